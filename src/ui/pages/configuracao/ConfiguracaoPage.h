#pragma once

#include "app/routes/RouteInfo.h"
#include "ui/mixins/Observable.h"
#include "ui/mixins/RxTextControllerSync.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class AppButton;
class AppTextField;
class ConfiguracaoController;
class EscolhaSegmentada;
class QFrame;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

// The configuration screen: the environment of the company, the import of
// its data from an XML, its fiscal data, its A1 certificate and who made the
// program. It edits one company at a time (a stored one or a new one) through
// the route's ConfiguracaoController; typed text reaches the controller only
// when the user saves.
//
// Route arguments: {"novaEmpresa": true} starts a new company,
// {"empresaId": id} edits that company, anything else the active one.
class ConfiguracaoPage final : public QWidget, private RxTextControllerSync
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfiguracaoPage)

public:
    ConfiguracaoPage(std::shared_ptr<ConfiguracaoController> controller, const RouteInfo& rota,
                     QWidget* parent = nullptr);
    ~ConfiguracaoPage() override;

private:
    struct Campos
    {
        AppTextField* cnpj = nullptr;
        AppTextField* razaoSocial = nullptr;
        AppTextField* inscricaoMunicipal = nullptr;
        AppTextField* codigoIbge = nullptr;
        AppTextField* opcaoSimples = nullptr;
        AppTextField* regimeEspecial = nullptr;
        AppTextField* aliquotaSimples = nullptr;
        AppTextField* email = nullptr;
        AppTextField* telefone = nullptr;
        AppTextField* serieDps = nullptr;
        AppTextField* ultimaNfse = nullptr;
        QList<AppTextField*> todos() const;
    };

    QFrame* _cardAmbiente();
    QFrame* _cardEmpresa();
    QFrame* _cardCertificado();
    QFrame* _cardDesenvolvedor();
    void _observar();
    void _abrirRota(const RouteInfo& rota);

    void _renderizarEmpresa();
    void _renderizarAmbiente();
    void _renderizarCertificado();
    void _renderizarErro();
    void _renderizarArquivo();

    void _salvar();
    void _selecionarCertificado();
    void _importarCertificado();
    void _esquecerArquivo();
    void _abrirEndereco(const QUrl& url);

    std::shared_ptr<ConfiguracaoController> m_controller;
    std::vector<Subscription> m_observacoes;

    QLabel* m_titulo = nullptr;
    QStackedWidget* m_corpo = nullptr;
    EscolhaSegmentada* m_ambiente = nullptr;
    QLabel* m_ambienteAtivoLabel = nullptr;
    Campos m_campos;
    AppButton* m_salvar = nullptr;

    QWidget* m_statusCertificado = nullptr;
    QLabel* m_iconeCertificado = nullptr;
    QLabel* m_cnCertificado = nullptr;
    QLabel* m_validadeCertificado = nullptr;
    QFrame* m_alertaCertificado = nullptr;
    QLabel* m_iconeAlerta = nullptr;
    QLabel* m_textoAlerta = nullptr;
    QLabel* m_arquivoLabel = nullptr;
    AppButton* m_selecionar = nullptr;
    AppTextField* m_senha = nullptr;
    AppButton* m_importar = nullptr;
    // The chosen certificate file, kept until it is imported.
    QByteArray m_arquivoBytes;
    QString m_arquivoNome;

    QVBoxLayout* m_erroLayout = nullptr;
    QPointer<QWidget> m_erro;
};
