#pragma once

#include "data/repositories/NotaRepo.h"
#include "ui/widgets/CardListModel.h"

// The notes list's rows as cards: "NFS-e #<id>", the client, the competência
// and the value, the emission date in the small style, and the status chip;
// for a screen reader, one sentence per row. Every row has the same shape
// (a note not issued yet keeps its date line blank), so the list measures
// one row instead of a hundred thousand.
class NotasListModel final : public CardListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotasListModel)

public:
    explicit NotasListModel(QObject* parent = nullptr);

    static CardLinha linhaDe(const NotaComTomador& nota);
    static QList<CardLinha> linhasDe(const QList<NotaComTomador>& notas);
    static CardChip chipDe(qint64 status);
};
