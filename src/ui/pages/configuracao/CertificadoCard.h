#pragma once

#include "ui/mixins/Observable.h"

#include <QByteArray>
#include <QFrame>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class AppButton;
class AppTextField;
class ConfiguracaoController;
class QLabel;

// The company's A1 certificate on the configuration screen: its status
// (shield coloured by state, subject, validity, the expiry banner), the file
// chosen to import and its password, and the import itself, which goes
// through the controller to the key store.
// Children: "certificadoStatus", "certificadoIconeLabel" (property "estado"),
// "certificadoCnLabel", "certificadoEstadoLabel" (the state in words),
// "certificadoValidadeLabel", "certificadoAlerta",
// "certificadoAlertaIconeLabel" (property "icone"), "certificadoAlertaLabel",
// "arquivoCertificadoLabel", "selecionarCertificadoButton",
// "senhaCertificadoField" / "senhaCertificadoLineEdit", "importarCertificadoButton".
class CertificadoCard final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CertificadoCard)

public:
    explicit CertificadoCard(std::shared_ptr<ConfiguracaoController> controller, QWidget* parent = nullptr);
    ~CertificadoCard() override;

private:
    void _renderizarStatus();
    void _renderizarArquivo();
    void _selecionar();
    void _importar();
    void _esquecerArquivo();

    std::shared_ptr<ConfiguracaoController> m_controller;
    std::vector<Subscription> m_observacoes;
    // The company the chosen file and password were meant for.
    std::optional<qint64> m_empresaId;

    QWidget* m_status = nullptr;
    QLabel* m_icone = nullptr;
    QLabel* m_cn = nullptr;
    QLabel* m_estadoTexto = nullptr;
    QLabel* m_validade = nullptr;
    QFrame* m_alerta = nullptr;
    QLabel* m_iconeAlerta = nullptr;
    QLabel* m_textoAlerta = nullptr;
    QLabel* m_arquivoLabel = nullptr;
    AppButton* m_selecionar = nullptr;
    AppTextField* m_senha = nullptr;
    AppButton* m_importar = nullptr;
    // The chosen certificate file, kept until it is imported.
    QByteArray m_arquivoBytes;
    QString m_arquivoNome;
};
