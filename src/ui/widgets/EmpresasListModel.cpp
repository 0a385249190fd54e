/*
 * Turns company records into card rows and keeps a copy of each record by its id, so that an index
 * coming back from the view can be traded for the full company. definirEmpresas refreshes rows and
 * records together; empresa() goes from the index to the id and from the id to the record. The
 * selected mark of a row also answers as its check state.
 */
#include "ui/widgets/EmpresasListModel.h"

#include "core/validators/CnpjValidator.h"
#include "ui/theme/AppTheme.h"

EmpresasListModel::EmpresasListModel(QObject* parent) : CardListModel(parent) {}

CardLinha EmpresasListModel::linhaDe(const Empresa& empresa)
{
    const QString cnpj = CnpjValidator::format(empresa.cnpj);
    CardLinha linha;
    linha.id = empresa.id;
    linha.icone =
        empresa.ativa ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked");
    linha.corIcone = empresa.ativa ? AppTheme::primary : AppTheme::textoSecundario;
    linha.titulo = empresa.razaoSocial;
    linha.linhas = {QStringLiteral("CNPJ ") + cnpj};
    linha.selecionada = empresa.ativa;
    linha.acoes = {
        {editar, QStringLiteral("edit"), AppTheme::textoSecundario,
         QStringLiteral("Editar ") + empresa.razaoSocial},
        {excluir, QStringLiteral("delete"), AppTheme::error,
         QStringLiteral("Excluir ") + empresa.razaoSocial},
    };
    linha.acessivel = empresa.razaoSocial + QStringLiteral(", CNPJ ") + cnpj;
    return linha;
}

void EmpresasListModel::definirEmpresas(const QList<Empresa>& empresas)
{
    QList<CardLinha> linhas;
    linhas.reserve(empresas.size());
    m_empresas.clear();
    for (const Empresa& empresa : empresas) {
        linhas.append(linhaDe(empresa));
        // Records are keyed by id: if an id came twice there would be two rows, both leading to
        // the last record given.
        m_empresas.insert(empresa.id, empresa);
    }
    // Handed over last, so that code reacting to the new rows already finds their companies.
    substituir(std::move(linhas));
}

std::optional<Empresa> EmpresasListModel::empresa(const QModelIndex& index) const
{
    if (!index.isValid())
        return std::nullopt;
    // Looked up by the id the row carries, not by its position.
    const auto it = m_empresas.constFind(index.data(IdRole).toLongLong());
    if (it == m_empresas.constEnd())
        return std::nullopt;
    return *it;
}

QVariant EmpresasListModel::data(const QModelIndex& index, int role) const
{
    // An index that fails the check falls through to the base class.
    if (role == Qt::CheckStateRole && checkIndex(index, CheckIndexOption::IndexIsValid))
        return CardListModel::data(index, SelecionadaRole).toBool() ? Qt::Checked : Qt::Unchecked;
    return CardListModel::data(index, role);
}

Qt::ItemFlags EmpresasListModel::flags(const QModelIndex& index) const
{
    // Checkable for what it tells; the delegate never toggles it, a click
    // asks the holder to switch instead.
    Qt::ItemFlags f = CardListModel::flags(index);
    if (index.isValid())
        f |= Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
    return f;
}
