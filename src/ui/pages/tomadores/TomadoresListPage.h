#pragma once

#include "app/routes/RouteInfo.h"
#include "data/db/Records.h"
#include "ui/widgets/CardLinha.h"

#include <QHash>
#include <QWidget>
#include <memory>
#include <optional>

class CardListModel;
class ListStateView;
class QLineEdit;
class QModelIndex;
class TomadoresListController;

// The active company's clients: a search box, then the rows (name, document
// and a menu with "Editar" and "Remover"), or what stands in their place.
// "Adicionar tomador" and the empty view's "Cadastrar tomador" open the form;
// the list loads again when the form closes.
class TomadoresListPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TomadoresListPage)

public:
    TomadoresListPage(std::shared_ptr<TomadoresListController> controller, RouteInfo rota,
                      QWidget* parent = nullptr);
    ~TomadoresListPage() override;

    static CardLinha linhaDe(const Tomadore& tomador);

    // F5: the list as stored now.
    Q_INVOKABLE void recarregar();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _abrirFormulario(std::optional<qint64> id);
    void _mostrarMenu(const QModelIndex& index, const QPoint& global);
    void _remover(qint64 id);
    std::optional<Tomadore> _tomador(qint64 id) const;

    std::shared_ptr<TomadoresListController> m_controller;
    RouteInfo m_rota;
    CardListModel* m_modelo = nullptr;
    ListStateView* m_estado = nullptr;
    QLineEdit* m_busca = nullptr;
};
