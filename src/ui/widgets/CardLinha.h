#pragma once

#include "ui/theme/AppTheme.h"

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

// A pill at the row's end (a note's status).
struct CardChip
{
    QString texto{};
    QColor fundo = AppTheme::campo;
    QColor cor = AppTheme::onSurface;

    bool operator==(const CardChip&) const = default;
};

// A small icon button at the row's end, painted by CardDelegate (no widget):
// a click on it reaches CardListView::acaoPedida with its name.
struct CardAcao
{
    QString nome{};  // what acaoPedida reports, e.g. "editar"
    QString icone{}; // Material Design ligature, e.g. "edit"
    QColor cor = AppTheme::textoSecundario;
    QString dica{}; // tooltip

    bool operator==(const CardAcao&) const = default;
};

// One row of a list screen as plain data: what CardListModel holds and
// CardDelegate paints. The screen builds one from each of its records (every
// member has a default, so designated initializers may name only some).
struct CardLinha
{
    // The record's id: rows are matched by it when the list is replaced, so
    // it must be unique within a list.
    qint64 id = 0;
    // Leading icon (Material ligature); empty: none.
    QString icone{};
    QColor corIcone = AppTheme::primary;
    QString titulo{};
    // The lines under the title, in the body style (one for most lists;
    // the notes list has three).
    QStringList linhas{};
    // A last line in the small style.
    std::optional<QString> detalhe{};
    // At the row's end, e.g. a value.
    std::optional<QString> textoFinal{};
    std::optional<CardChip> chip{};
    // Drawn as the chosen one (the active company).
    bool selecionada = false;
    // Trailing buttons, in this order, before the menu button.
    QList<CardAcao> acoes{};
    // Present: a trailing "more_vert" button with this tooltip, which asks
    // for the row's menu (CardListView::menuPedido).
    std::optional<QString> dicaMenu{};
    // What a screen reader says for the row; the title when empty.
    QString acessivel{};

    bool operator==(const CardLinha&) const = default;
};

Q_DECLARE_METATYPE(CardAcao)
