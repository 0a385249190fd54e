#pragma once

#include "ui/mixins/Observable.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QScrollArea;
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
};

// The untyped half of ListStateView: the four views and the choice among them.
class ListStateViewBase : public QWidget
{
    Q_OBJECT
public:
    enum class Estado
    {
        carregando,
        erro,
        lista,
        vazio
    };

    Estado estado() const { return m_estado; }
    // The view on show: an AppLoading ("listStateLoading"), an AppErrorState
    // ("listStateError"), the scroll area of rows ("listStateLista", rows in
    // its widget "listStateLinhas") or an AppEmptyState ("listStateEmpty").
    QWidget* atual() const { return m_atual; }

protected:
    ListStateViewBase(ListStateConfig config, QWidget* parent);

    // Shows the first that applies: loading; error text; rows; empty.
    void _mostrar(bool carregando, const QString& erro, int quantidade,
                  const std::function<QWidget*(int)>& construirLinha);

private:
    void _trocarPara(QWidget* novo, Estado estado);

    ListStateConfig m_config;
    QStackedLayout* m_pilha;
    QWidget* m_atual = nullptr;
    QScrollArea* m_lista = nullptr;
    Estado m_estado = Estado::vazio;
    QString m_erroMostrado;
};

// A list screen's body: follows the controller's rows, loading flag and error
// text, and shows loading, error, rows or the empty state, in that order of
// precedence. Rows are rebuilt from `construirLinha(item, indice)` whenever the
// list changes; the scroll position is kept.
template <class T> class ListStateView final : public ListStateViewBase
{
public:
    using ConstrutorLinha = std::function<QWidget*(const T& item, int indice)>;

    ListStateView(Observable<QList<T>>& itens, Observable<bool>& carregando, Observable<QString>& erro,
                  ConstrutorLinha construirLinha, ListStateConfig config, QWidget* parent = nullptr)
        : ListStateViewBase(std::move(config), parent), m_itens(itens.get()), m_carregando(carregando.get()),
          m_erro(erro.get()), m_construirLinha(std::move(construirLinha))
    {
        m_inscricoes.push_back(itens.listen([this](const QList<T>& v) {
            m_itens = v;
            _atualizar();
        }));
        m_inscricoes.push_back(carregando.listen([this](const bool& v) {
            m_carregando = v;
            _atualizar();
        }));
        m_inscricoes.push_back(erro.listen([this](const QString& v) {
            m_erro = v;
            _atualizar();
        }));
        _atualizar();
    }

private:
    void _atualizar()
    {
        _mostrar(m_carregando, m_erro, int(m_itens.size()),
                 [this](int i) { return m_construirLinha(m_itens.at(i), i); });
    }

    QList<T> m_itens;
    bool m_carregando;
    QString m_erro;
    ConstrutorLinha m_construirLinha;
    std::vector<Subscription> m_inscricoes;
};
