#pragma once

#include "data/db/Records.h"
#include "ui/widgets/CardListModel.h"

#include <optional>

// The emission screen's two radio lists (clients, catalogued services): one
// row per record, a radio mark filled for the chosen one, which a screen
// reader hears as checked. Choosing is the screen's: a row's activation asks
// the controller, and the mark follows its answer.
class EscolhaListModel final : public CardListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EscolhaListModel)

public:
    explicit EscolhaListModel(QObject* parent = nullptr);

    // Title: the name; line: the document, masked.
    static CardLinha linhaDe(const Tomadore& tomador, bool escolhido);
    // Title: the description; line: "NBS: <code>" and, with a default value,
    // " • " and the value.
    static CardLinha linhaDe(const Servico& servico, bool escolhido);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};
