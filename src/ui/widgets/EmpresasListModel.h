#pragma once

#include "data/db/Records.h"
#include "ui/widgets/CardListModel.h"

#include <QHash>
#include <optional>

// The company sheet's rows: one per company, in the holder's order, each a
// radio mark (filled for the active company, whose row is also drawn as
// selected), the razão social, "CNPJ <cnpj>" below, and the edit and delete
// buttons with their tooltips.
class EmpresasListModel final : public CardListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmpresasListModel)

public:
    // The names CardListView::acaoPedida reports for the two buttons.
    static inline const QString editar = QStringLiteral("editar");
    static inline const QString excluir = QStringLiteral("excluir");

    explicit EmpresasListModel(QObject* parent = nullptr);

    static CardLinha linhaDe(const Empresa& empresa);

    void definirEmpresas(const QList<Empresa>& empresas);
    // The company of the row as last delivered.
    std::optional<Empresa> empresa(const QModelIndex& index) const;

    // The active company's row reads as checked to a screen reader, as the
    // radio mark shows it.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QHash<qint64, Empresa> m_empresas;
};
