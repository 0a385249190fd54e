#pragma once

#include "ui/mixins/Observable.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class CardListView;
class QAbstractItemModel;
class QModelIndex;
class QStackedLayout;

// What a ListStateView shows when it is not showing rows.
struct ListStateConfig
{
    QString vazioIcone = QStringLiteral("inbox");
    QString vazioTitulo;
    std::optional<QString> vazioMensagem;
    std::optional<QString> vazioRotuloAcao;
    std::function<void()> vazioAcao;
    // The action of the error view's "Tentar novamente" button.
    std::function<void()> retry;
    QString mensagemCarregando;
    // Every row has the same shape (same lines, same parts): the list then
    // measures one row instead of all of them.
    bool alturasUniformes = false;
};

// A list screen's body: the rows of a model, or what stands instead of them.
// Shows the first that applies: the controller's loading flag set (an
// AppLoading, "listStateLoading"); its error text not empty (an
// AppErrorState with "Tentar novamente", "listStateError"); the model's rows
// (a CardListView, "listStateLista"); otherwise the empty state
// ("listStateEmpty"). Loading and error follow the observables; rows or empty
// follow the model's row count. The list is one view over the model that
// lives as long as this widget, so its scroll position and current row
// survive every update and every trip through the other states.
class ListStateView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListStateView)

public:
    enum class Estado
    {
        carregando,
        erro,
        lista,
        vazio
    };

    // `modelo` is not taken: it must outlive this view (a child of the page,
    // say). Rows are painted by a CardDelegate in the card look.
    ListStateView(QAbstractItemModel* modelo, Observable<bool>& carregando, Observable<QString>& erro,
                  ListStateConfig config, QWidget* parent = nullptr);

    Estado estado() const { return m_estado; }
    // The view on show.
    QWidget* atual() const { return m_atual; }
    CardListView* lista() const { return m_lista; }
    // The empty view's icon, texts and action, which may follow the screen's
    // state (a search): takes the vazio* members of `vazio`; an empty view on
    // show is built again with them.
    void setVazio(const ListStateConfig& vazio);

Q_SIGNALS:
    // A click on a row, or Enter on the current row.
    void linhaAtivada(const QModelIndex& index);
    // A click on a row's menu button, a right click on a row, or the Menu
    // key; `global` is where the menu should open.
    void menuPedido(const QModelIndex& index, const QPoint& global);

private:
    void _atualizar();
    void _mostrarVazio();
    void _trocarPara(QWidget* novo, Estado estado);

    ListStateConfig m_config;
    QPointer<QAbstractItemModel> m_modelo;
    QStackedLayout* m_pilha;
    CardListView* m_lista;
    QWidget* m_atual = nullptr;
    Estado m_estado = Estado::vazio;
    bool m_carregando;
    QString m_erro;
    QString m_erroMostrado;
    std::vector<Subscription> m_inscricoes;
};
