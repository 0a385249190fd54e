/*
 * Turns notes and their client names into the card rows shown by the notes list. linhasDe maps a
 * batch through linhaDe, which fills the visible lines, the sentence for screen readers and,
 * through chipDe, the status chip. The conversions are static and keep no state, so the first page
 * and the pages appended later get the same kind of card.
 */
#include "ui/pages/notas/NotasListModel.h"

#include "core/formatters/DataFormatter.h"
#include "core/formatters/MoedaFormatter.h"
#include "data/db/CodeSets.h"
#include "ui/pages/notas/NotasListController.h"
#include "ui/theme/AppTheme.h"

NotasListModel::NotasListModel(QObject* parent) : CardListModel(parent) {}

CardChip NotasListModel::chipDe(qint64 status)
{
    CardChip chip;
    // The label is set before the switch, so a status without a case of its own still shows its
    // text, in the colours CardChip starts with.
    chip.texto = NotasListController::statusLabel(status);
    switch (status) {
    case NotaStatus::Autorizada:
        chip.fundo = AppTheme::secondaryContainer;
        chip.cor = AppTheme::onSecondaryContainer;
        break;
    case NotaStatus::Rejeitada:
        chip.fundo = AppTheme::errorContainer;
        chip.cor = AppTheme::onErrorContainer;
        break;
    case NotaStatus::Cancelada:
        chip.fundo = AppTheme::surfaceContainerHighest;
        chip.cor = AppTheme::onSurface;
        break;
    default: // Rascunho, Enviando, Substituída and unknown codes
        break;
    }
    return chip;
}

CardLinha NotasListModel::linhaDe(const NotaComTomador& item)
{
    const Nota& nota = item.nota;
    const QString id = QString::number(nota.id);
    const QString valor = MoedaFormatter::format(nota.valorCentavos);
    const QString status = NotasListController::statusLabel(nota.status);
    CardLinha linha;
    linha.id = nota.id;
    linha.titulo = QStringLiteral("NFS-e #") + id;
    linha.linhas = {QStringLiteral("Tomador: ") + item.nomeTomador.value_or(QStringLiteral("—")),
                    QStringLiteral("Competência: ") + nota.competencia, QStringLiteral("Valor: ") + valor};
    const QString data = nota.emitidaEm ? DataFormatter::formatDate(nota.emitidaEm) : QString();
    linha.detalhe = nota.emitidaEm ? QString(QStringLiteral("Emitida em: ") + data) : QString();
    linha.chip = chipDe(nota.status);
    // Built apart from the visible lines: a missing client is a dash on the card but "não
    // informado" here, and the status, which the card shows only as a chip, is spoken as text.
    linha.acessivel = QStringLiteral("NFS-e número ") + id + QStringLiteral(". Tomador: ") +
                      item.nomeTomador.value_or(QStringLiteral("não informado")) +
                      QStringLiteral(". Competência: ") + nota.competencia + QStringLiteral(". Valor: ") +
                      valor + QStringLiteral(". Status: ") + status;
    if (nota.emitidaEm)
        linha.acessivel += QStringLiteral(". Emitida em ") + data;
    return linha;
}

QList<CardLinha> NotasListModel::linhasDe(const QList<NotaComTomador>& notas)
{
    QList<CardLinha> linhas;
    linhas.reserve(notas.size());
    for (const NotaComTomador& n : notas)
        linhas.append(linhaDe(n));
    return linhas;
}
