#pragma once

#include "data/db/Records.h"

#include <QPointer>
#include <QWidget>

class CardListView;
class EmpresaAtivaController;
class EmpresasListModel;
class QFrame;
class QModelIndex;

// The list of companies: on a wide window a popup anchored under what opened
// it (property "forma" = "popup"), on a narrow one a bottom sheet anchored to
// the bottom of the window over a dimmed cover ("sheet"). Either way a cover
// takes every click meant for the screen below. It follows the holder's list while it is open: the rows are
// an EmpresasListModel in a CardListView ("listaEmpresasLista"), then a divider and the button "Cadastrar
// nova empresa" ("cadastrarNovaEmpresaButton"). Every action closes the sheet first and then tells the
// selector what the user asked for; a click on the cover or Esc just closes it.
class ListaEmpresasSheet final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListaEmpresasSheet)

public:
    // Opens over the window that holds `origem`; closes by itself when
    // `origem` goes away.
    static ListaEmpresasSheet* abrir(QWidget* origem, EmpresaAtivaController& empresas);

    // Hides the sheet at once; it is deleted later, so this may run from
    // inside one of its own handlers.
    void fechar();

Q_SIGNALS:
    void trocarPedido(qint64 empresaId);
    void editarPedido(const Empresa& empresa);
    void excluirPedido(const Empresa& empresa);
    void cadastrarNovaPedido();

protected:
    bool eventFilter(QObject* observado, QEvent* evento) override;
    void mousePressEvent(QMouseEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;
    void paintEvent(QPaintEvent* evento) override;

private:
    ListaEmpresasSheet(QWidget* janela, QWidget* origem, EmpresaAtivaController& empresas);
    bool _comoPopup() const;
    void renderizar();
    void posicionar();
    void _agir(const QModelIndex& index, const QString& acao);
    void _mostrarMenu(const QModelIndex& index, const QPoint& global);

    QPointer<EmpresaAtivaController> m_empresas;
    QPointer<QWidget> m_origem;
    QFrame* m_painel = nullptr;
    EmpresasListModel* m_modelo = nullptr;
    CardListView* m_lista = nullptr;
    bool m_fechado = false;
};
