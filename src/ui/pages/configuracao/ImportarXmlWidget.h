#pragma once

#include "ui/mixins/Observable.h"

#include <QFrame>
#include <QPointer>
#include <memory>
#include <vector>

class AppButton;
class AppLoading;
class ImportacaoXmlController;
class QLabel;
class QVBoxLayout;

// The card that fills the company form from an NFS-e XML the company issued:
// a note for a new company, the time of the last import, the button (or the
// busy view while the file is read) and the import's error. The questions on
// the way (another company's CNPJ, the field-by-field comparison) are asked
// here, on ImportacaoXmlController's behalf.
// Children: "importarXmlNotaLabel", "ultimaImportacaoLabel",
// "importarXmlButton", "importarXmlLoading", "erroXmlState".
class ImportarXmlWidget final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportarXmlWidget)

public:
    explicit ImportarXmlWidget(std::shared_ptr<ImportacaoXmlController> controller,
                               QWidget* parent = nullptr);
    ~ImportarXmlWidget() override;

private:
    void importar();
    void renderizar();

    std::shared_ptr<ImportacaoXmlController> m_controller;
    QLabel* m_nota;
    QLabel* m_ultimaImportacao;
    AppButton* m_botao;
    AppLoading* m_carregando;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_erro;
    std::vector<Subscription> m_observacoes;
};
