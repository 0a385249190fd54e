#pragma once

#include "app/routes/RouteInfo.h"
#include "services/cadastros/ServicoCadastro.h"
#include "ui/mixins/Observable.h"
#include "ui/mixins/RxTextControllerSync.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class AppButton;
class AppTextField;
class BarraDeTitulo;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class ServicoFormController;
class TabelaAutocompleteField;

// Creates or edits one service (route argument: none, or the service's id):
// its description, its NBS and national tax codes picked from the official
// tables (or typed; a code the table lacks is flagged in the warning colour
// and never blocks the save) and an optional default value. Fields are
// judged only when the user saves; a save that works shows "Serviço salvo com
// sucesso." and closes the form.
class ServicoFormPage final : public QWidget, private RxTextControllerSync
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServicoFormPage)

public:
    ServicoFormPage(std::shared_ptr<ServicoFormController> controller, RouteInfo rota,
                    QWidget* parent = nullptr);
    ~ServicoFormPage() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _formulario(QWidget* pai);
    TabelaAutocompleteField* _campoDeCodigo(ServicoCadastro::Campo campo, const QString& rotulo,
                                            const QString& nome, const QString& hint, QWidget* pai);
    static QLabel* _aviso(const QString& texto, const QString& nome, QWidget* pai);
    void _observar();
    void _renderizarAvisos();
    void _renderizarErro();
    ServicoCadastro::Textos _textosDoFormulario() const;
    void _salvar();
    void _fechar();

    std::shared_ptr<ServicoFormController> m_controller;
    RouteInfo m_rota;
    std::vector<Subscription> m_observacoes;

    BarraDeTitulo* m_barra = nullptr;
    AppTextField* m_descricao = nullptr;
    QStackedWidget* m_codigos = nullptr;
    TabelaAutocompleteField* m_nbs = nullptr;
    QLabel* m_avisoNbs = nullptr;
    TabelaAutocompleteField* m_ctribnac = nullptr;
    QLabel* m_avisoCtribnac = nullptr;
    AppTextField* m_valor = nullptr;
    AppButton* m_salvar = nullptr;
    QVBoxLayout* m_erroLayout = nullptr;
    QPointer<QWidget> m_erro;
    bool m_focoInicial = false;
};
