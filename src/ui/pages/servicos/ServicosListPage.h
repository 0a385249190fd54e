#pragma once

#include "app/routes/RouteInfo.h"
#include "data/db/Records.h"
#include "ui/widgets/CardLinha.h"

#include <QWidget>
#include <memory>
#include <optional>

class CardListModel;
class ListStateView;
class QModelIndex;
class ServicosListController;

// The active company's services: one row each (the description, its NBS
// code, the default value at the end when there is one, and a menu with
// "Editar" and "Remover"), or what stands in their place. "Adicionar serviço"
// and the empty view's "Cadastrar serviço" open the form; the list loads
// again when the form closes.
class ServicosListPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServicosListPage)

public:
    ServicosListPage(std::shared_ptr<ServicosListController> controller, RouteInfo rota,
                     QWidget* parent = nullptr);
    ~ServicosListPage() override;

    static CardLinha linhaDe(const Servico& servico);

    // F5: the list as stored now.
    Q_INVOKABLE void recarregar();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _abrirFormulario(std::optional<qint64> id);
    void _mostrarMenu(const QModelIndex& index, const QPoint& global);
    void _remover(qint64 id);

    std::shared_ptr<ServicosListController> m_controller;
    RouteInfo m_rota;
    CardListModel* m_modelo = nullptr;
    ListStateView* m_estado = nullptr;
    QWidget* m_adicionar = nullptr;
};
