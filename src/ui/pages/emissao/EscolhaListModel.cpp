/*
 * Turns clients and services into card rows that look and read like radio buttons. The page builds
 * rows with linhaDe and replaces them on each change; data and flags then expose the mark as a
 * check state.
 */
#include "ui/pages/emissao/EscolhaListModel.h"

#include "core/formatters/DocumentoFormatter.h"
#include "core/formatters/MoedaFormatter.h"
#include "ui/theme/AppTheme.h"

namespace {

// Icon, colour and selected flag all come from escolhido, so they cannot disagree. The accessible
// text joins title and line, as in "Ana, 123".
CardLinha linha(qint64 id, const QString& titulo, const QString& texto, bool escolhido)
{
    CardLinha l;
    l.id = id;
    l.icone = escolhido ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked");
    l.corIcone = escolhido ? AppTheme::primary : AppTheme::textoSecundario;
    l.titulo = titulo;
    l.linhas = {texto};
    l.selecionada = escolhido;
    l.acessivel = titulo + QStringLiteral(", ") + texto;
    return l;
}

} // namespace

EscolhaListModel::EscolhaListModel(QObject* parent) : CardListModel(parent) {}

CardLinha EscolhaListModel::linhaDe(const Tomadore& tomador, bool escolhido)
{
    return linha(tomador.id, tomador.nomeRazaoSocial, DocumentoFormatter::format(tomador.documento),
                 escolhido);
}

CardLinha EscolhaListModel::linhaDe(const Servico& servico, bool escolhido)
{
    QString texto = QStringLiteral("NBS: ") + servico.codigoNbs;
    // Without a default value the line ends after the code, instead of showing a zero price.
    if (servico.valorPadraoCentavos >= 1)
        texto += QStringLiteral(" • ") + MoedaFormatter::format(servico.valorPadraoCentavos);
    return linha(servico.id, servico.descricao, texto, escolhido);
}

QVariant EscolhaListModel::data(const QModelIndex& index, int role) const
{
    // Derived from the row's selected flag, so no separate check state is stored. An invalid index
    // goes to the base class.
    if (role == Qt::CheckStateRole && checkIndex(index, CheckIndexOption::IndexIsValid))
        return CardListModel::data(index, SelecionadaRole).toBool() ? Qt::Checked : Qt::Unchecked;
    return CardListModel::data(index, role);
}

Qt::ItemFlags EscolhaListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = CardListModel::flags(index);
    if (index.isValid())
        f |= Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
    return f;
}
