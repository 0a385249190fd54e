#pragma once

#include "ui/mixins/Observable.h"
#include "ui/widgets/CardLinha.h"

#include <QAbstractListModel>
#include <QList>
#include <functional>

// The rows of a list screen as cards (CardLinha), for a CardListView with a
// CardDelegate. The screen fills it in one of two ways:
// - substituir(linhas): the whole list anew; the model works out which rows
//   went, came, moved or changed by their ids and tells the view only that,
//   so the scroll position, the current row and the selection stay;
// - paging: with a page loader set, the view asks for more rows when it
//   reaches the end (fetchMore); the loader fetches the next page off the UI
//   thread and hands it back with acrescentarPagina.
class CardListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardListModel)

public:
    // The parts of a card, one role each (CardDelegate reads them).
    enum Papel
    {
        IdRole = Qt::UserRole + 1, // qint64
        IconeRole,                 // QString
        CorIconeRole,              // QColor
        LinhasRole,                // QStringList
        DetalheRole,               // QString; invalid when absent
        TextoFinalRole,            // QString; invalid when absent
        ChipTextoRole,             // QString; invalid when there is no chip
        ChipFundoRole,             // QColor
        ChipCorRole,               // QColor
        SelecionadaRole,           // bool
        AcoesRole,                 // QList<CardAcao>
        DicaMenuRole,              // QString; invalid when there is no menu button
    };

    // Asked for the rows after the last one. Loads them off the UI thread
    // (ControllerTask) and answers, on the UI thread, with
    // acrescentarPagina(pedido, ...) or paginaFalhou(pedido).
    using CarregadorDePagina = std::function<void(int pedido)>;

    explicit CardListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    const QList<CardLinha>& linhas() const { return m_linhas; }
    // The row of that id, or -1.
    int linhaDoId(qint64 id) const;

    // Makes the rows equal to `linhas` (ids unique) with the fewest changes:
    // removals, insertions, moves and changes of the rows whose ids the old
    // and the new list share. A list that shares no id with the old one is a
    // new list: a reset. `haMais` says whether a page loader may bring more
    // rows after these; a page on its way is dropped.
    void substituir(QList<CardLinha> linhas, bool haMais = false);

    // Keeps the rows in step with `itens`, each row made by `paraLinha`: at
    // once and after every change, through substituir.
    template <class T, class ParaLinha> void acompanhar(Observable<QList<T>>& itens, ParaLinha paraLinha)
    {
        auto converter = [paraLinha](const QList<T>& lista) {
            QList<CardLinha> linhas;
            linhas.reserve(lista.size());
            for (const T& item : lista)
                linhas.append(paraLinha(item));
            return linhas;
        };
        substituir(converter(itens.get()));
        m_acompanhamento =
            itens.listen([this, converter](const QList<T>& lista) { substituir(converter(lista)); });
    }

    void setCarregadorDePagina(CarregadorDePagina carregador);
    // The page the loader was asked for with `pedido`, appended; `haMais`
    // says whether another may follow. An answer to a request made before
    // the last substituir, or already answered, is ignored.
    void acrescentarPagina(int pedido, QList<CardLinha> linhas, bool haMais);
    // The page could not be loaded: no more pages are asked for until the
    // list is replaced (the screen shows its error and reloads).
    void paginaFalhou(int pedido);
    // A page has been asked for and not yet answered.
    bool carregandoPagina() const { return m_pedidoPendente != 0; }

private:
    void _removerAusentes(const QList<CardLinha>& novas);
    void _ordenarEInserir(QList<CardLinha>& novas);
    void _avisarAlteradas(const QList<int>& alteradas);

    QList<CardLinha> m_linhas;
    CarregadorDePagina m_carregador;
    bool m_haMais = false;
    int m_pedidoPendente = 0; // 0: none
    int m_ultimoPedido = 0;
    Subscription m_acompanhamento;
};
