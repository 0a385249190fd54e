/*
 * Switches one stacked area between loading, error, rows and empty. Changes of the observables and
 * of the model's rows all end in _atualizar, which picks the state in that order of priority and
 * hands a view to _trocarPara. The list stays in the stack for good, while the other views are
 * built when needed and deleted once replaced.
 */
#include "ui/widgets/ListStateView.h"

#include "ui/widgets/AppEmptyState.h"
#include "ui/widgets/AppErrorState.h"
#include "ui/widgets/AppLoading.h"
#include "ui/widgets/CardListView.h"

#include <QAbstractItemModel>
#include <QStackedLayout>

ListStateView::ListStateView(QAbstractItemModel* modelo, Observable<bool>& carregando,
                             Observable<QString>& erro, ListStateConfig config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_modelo(modelo), m_pilha(new QStackedLayout(this)),
      m_lista(new CardListView(CardDelegate::Aparencia::card)), m_carregando(carregando.get()),
      m_erro(erro.get())
{
    m_pilha->setContentsMargins(0, 0, 0, 0);
    m_lista->setObjectName(QStringLiteral("listStateLista"));
    m_lista->setUniformItemSizes(m_config.alturasUniformes);
    m_lista->setModel(modelo);
    // Kept in the stack while hidden: it holds the scroll position.
    m_pilha->addWidget(m_lista);
    connect(m_lista, &CardListView::linhaAtivada, this, &ListStateView::linhaAtivada);
    connect(m_lista, &CardListView::menuPedido, this, &ListStateView::menuPedido);

    // A null model is accepted: with no loading and no error the empty state shows.
    if (modelo) {
        // Rows or empty is the model's to say; the rest of its changes are
        // the list's business.
        connect(modelo, &QAbstractItemModel::rowsInserted, this, &ListStateView::_atualizar);
        connect(modelo, &QAbstractItemModel::rowsRemoved, this, &ListStateView::_atualizar);
        connect(modelo, &QAbstractItemModel::modelReset, this, &ListStateView::_atualizar);
        connect(modelo, &QAbstractItemModel::layoutChanged, this, &ListStateView::_atualizar);
        // Qt clears QPointers before it emits destroyed, so _atualizar already sees a null model
        // here and leaves the list.
        connect(modelo, &QObject::destroyed, this, &ListStateView::_atualizar);
    }
    m_inscricoes.push_back(carregando.listen([this](const bool& v) {
        m_carregando = v;
        _atualizar();
    }));
    m_inscricoes.push_back(erro.listen([this](const QString& v) {
        m_erro = v;
        _atualizar();
    }));
    // The first view comes from the values copied out of the observables above.
    _atualizar();
}

void ListStateView::_trocarPara(QWidget* novo, Estado estado)
{
    // Set before the early return, so the state is recorded even when the widget stays the same.
    m_estado = estado;
    if (novo == m_atual)
        return;
    QWidget* antigo = m_atual;
    m_atual = novo;
    if (novo != m_lista)
        m_pilha->addWidget(novo);
    // The new view becomes current before the old one leaves: removing the current widget first
    // would make the stack pick another page in between.
    m_pilha->setCurrentWidget(novo);
    if (antigo && antigo != m_lista) {
        m_pilha->removeWidget(antigo);
        // Later: the old view may be the one whose button (retry, the
        // empty state's action) is running this change.
        antigo->hide();
        antigo->deleteLater();
    }
}

void ListStateView::_atualizar()
{
    // A view already on show for the same state stays (no flicker, and a
    // ring keeps turning).
    if (m_carregando) {
        // m_estado starts as vazio with no view built, so the state counts only once m_atual is
        // set; the empty branch below depends on this to build its first view.
        if (m_atual && m_estado == Estado::carregando)
            return;
        auto* loading = new AppLoading(m_config.mensagemCarregando);
        loading->setObjectName(QStringLiteral("listStateLoading"));
        _trocarPara(loading, Estado::carregando);
        return;
    }
    if (!m_erro.isEmpty()) {
        // A different error text needs a new view; the same text keeps the one on show.
        if (m_atual && m_estado == Estado::erro && m_erroMostrado == m_erro)
            return;
        m_erroMostrado = m_erro;
        auto* erroView = new AppErrorState(m_erro, QStringLiteral("Tentar novamente"), m_config.retry);
        erroView->setObjectName(QStringLiteral("listStateError"));
        _trocarPara(erroView, Estado::erro);
        return;
    }
    if (m_modelo && m_modelo->rowCount() > 0) {
        _trocarPara(m_lista, Estado::lista);
        return;
    }
    if (m_atual && m_estado == Estado::vazio)
        return;
    _mostrarVazio();
}

void ListStateView::setVazio(const ListStateConfig& vazio)
{
    m_config.vazioIcone = vazio.vazioIcone;
    m_config.vazioTitulo = vazio.vazioTitulo;
    m_config.vazioMensagem = vazio.vazioMensagem;
    m_config.vazioRotuloAcao = vazio.vazioRotuloAcao;
    m_config.vazioAcao = vazio.vazioAcao;
    // In the other states the new values simply wait in m_config until the empty view is next
    // built.
    if (m_atual && m_estado == Estado::vazio)
        _mostrarVazio();
}

void ListStateView::_mostrarVazio()
{
    auto* vazio = new AppEmptyState(m_config.vazioIcone, m_config.vazioTitulo, m_config.vazioMensagem,
                                    m_config.vazioRotuloAcao, m_config.vazioAcao);
    vazio->setObjectName(QStringLiteral("listStateEmpty"));
    _trocarPara(vazio, Estado::vazio);
}
