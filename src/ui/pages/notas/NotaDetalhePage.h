#pragma once

#include "app/routes/RouteInfo.h"
#include "ui/mixins/Observable.h"

#include <QWidget>
#include <memory>
#include <vector>

class AppButton;
class NotaDetalheController;
class QFrame;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

// One note: its status, its data (with the retention figures as preview or
// final), its client and the actions its status allows, each on a card; the
// cancellation and deletion dialogs. Replacing a cancelled note gives this
// route's place to the emission screen on the new draft; editing opens the
// emission screen over it; a deleted note closes it.
//
// Children tests rely on: "tituloLabel", "voltarToolButton", the body's
// "notaDetalheLoading", "notaDetalheErro", "notaDetalheVazio" and
// "notaDetalheScroll"; the cards "statusCard", "dadosCard", "tomadorCard",
// "acoesCard"; the actions "pdfButton", "xmlButton", "cancelarNotaButton",
// "substituirNotaButton", "editarNotaButton", "excluirNotaButton" and the
// label "semAcoesLabel".
class NotaDetalhePage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotaDetalhePage)

public:
    NotaDetalhePage(std::shared_ptr<NotaDetalheController> controller, RouteInfo rota, QWidget* parent = nullptr);
    ~NotaDetalhePage() override;

    // F5: the note loaded again.
    Q_INVOKABLE void recarregar();

private:
    QWidget* _barraDeTitulo();
    void _voltar();
    void _observar();
    void _renderizar();
    void _renderizarStatus();
    void _renderizarDados();
    void _renderizarTomador();
    void _renderizarAcoes();
    void _abrirCancelamento();
    void _abrirExclusao();

    std::shared_ptr<NotaDetalheController> m_controller;
    RouteInfo m_rota;
    std::vector<Subscription> m_observacoes;

    QLabel* m_titulo = nullptr;
    QStackedWidget* m_corpo = nullptr;
    QWidget* m_carregando = nullptr;
    QWidget* m_erroView = nullptr;
    QWidget* m_vazio = nullptr;
    QWidget* m_conteudo = nullptr;
    QWidget* m_rolagem = nullptr;
    // Which case of the actions card is built, and its busy buttons, so a
    // busy state changes the button in place (the focus stays on it).
    int m_casoAcoes = -1;
    AppButton* m_pdf = nullptr;
    AppButton* m_xml = nullptr;
    AppButton* m_substituir = nullptr;
    QFrame* m_statusCard = nullptr;
    QFrame* m_dadosCard = nullptr;
    QFrame* m_tomadorCard = nullptr;
    QFrame* m_acoesCard = nullptr;
};
