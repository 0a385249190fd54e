#pragma once

#include "app/routes/RouteInfo.h"
#include "services/cadastros/TomadorCadastro.h"
#include "ui/mixins/Observable.h"
#include "ui/mixins/RxTextControllerSync.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

class AnelProgresso;
class AppButton;
class AppTextField;
class BarraDeTitulo;
class EscolhaSegmentada;
class QLabel;
class QToolButton;
class QVBoxLayout;
class TomadorFormController;

// Creates or edits one client (route argument: none, or the client's id).
// The CPF/CNPJ choice, the document with the CNPJ lookup at its end (a ring
// while it runs, a search button when the document is a valid CNPJ) and its
// message under it, then the address; fields are judged only when the user
// saves. A save that works shows "Tomador salvo com sucesso." and closes the
// form. The text fields are the rows of TomadorFormulario.
class TomadorFormPage final : public QWidget, private RxTextControllerSync
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TomadorFormPage)

public:
    TomadorFormPage(std::shared_ptr<TomadorFormController> controller, RouteInfo rota,
                    QWidget* parent = nullptr);
    ~TomadorFormPage() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _formulario(QWidget* pai);
    void _observar();
    void _renderizarConsulta();
    void _renderizarErro();
    TomadorCadastro::Textos _textosDoFormulario() const;
    void _salvar();
    void _fechar();

    std::shared_ptr<TomadorFormController> m_controller;
    RouteInfo m_rota;
    std::vector<Subscription> m_observacoes;

    BarraDeTitulo* m_barra = nullptr;
    EscolhaSegmentada* m_tipo = nullptr;
    std::vector<std::pair<TomadorCadastro::Campo, AppTextField*>> m_campos;
    AppTextField* m_documento = nullptr;
    QWidget* m_fimDoDocumento = nullptr;
    AnelProgresso* m_anel = nullptr;
    QToolButton* m_buscarCnpj = nullptr;
    QLabel* m_erroConsulta = nullptr;
    AppButton* m_salvar = nullptr;
    QVBoxLayout* m_erroLayout = nullptr;
    QPointer<QWidget> m_erro;
    bool m_focoInicial = false;
};
