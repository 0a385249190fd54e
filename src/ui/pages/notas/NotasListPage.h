#pragma once

#include "app/routes/RouteInfo.h"
#include "ui/mixins/Observable.h"

#include <QWidget>
#include <memory>
#include <vector>

class ListStateView;
class NotasListController;
class NotasListModel;
class QAction;
class QLineEdit;
class QToolButton;

// The notes list: the title bar ("Notas NFS-e", the export and new-note
// actions), the search box, and the rows of the active company's notes, a
// page at a time as the user scrolls. A row opens the note's detail. The
// list reloads in place when the user comes back to it from a screen opened
// over it, so a note issued, cancelled or deleted there shows its new state.
//
// Children tests rely on: "buscaNotasLineEdit" (its clear action
// "limparBuscaAction"), "emitirNotaToolButton", "exportarNotasToolButton"
// (only when the export screen exists), and the ListStateView's own.
class NotasListPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotasListPage)

public:
    NotasListPage(std::shared_ptr<NotasListController> controller, RouteInfo rota, QWidget* parent = nullptr);
    ~NotasListPage() override;

    NotasListModel* modelo() const { return m_modelo; }
    ListStateView* estados() const { return m_estados; }

    // F5: the list loaded again.
    Q_INVOKABLE void recarregar();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _barraDeTitulo();
    QWidget* _caixaDeBusca();
    void _renderizarBusca(const QString& busca);
    void _abrir(const QString& caminho);

    std::shared_ptr<NotasListController> m_controller;
    RouteInfo m_rota;
    NotasListModel* m_modelo = nullptr;
    ListStateView* m_estados = nullptr;
    QLineEdit* m_busca = nullptr;
    QAction* m_limpar = nullptr;
    bool m_jaMostrada = false;
    std::vector<Subscription> m_observacoes;
};
