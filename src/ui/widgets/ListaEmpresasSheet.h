#pragma once

#include "data/db/Records.h"

#include <QPointer>
#include <QWidget>

class EmpresaAtivaController;
class QFrame;
class QScrollArea;
class QVBoxLayout;

// The list of companies as a bottom sheet: a panel anchored to the bottom of
// the window over a dimmed cover that takes every click meant for the screen
// below. It follows the holder's list while it is open. Every action closes
// the sheet first and then tells the selector what the user asked for; a
// click on the cover or Esc just closes it.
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
    ListaEmpresasSheet(QWidget* janela, EmpresaAtivaController& empresas);
    void renderizar();
    void posicionar();
    QWidget* linha(const Empresa& empresa);

    QPointer<EmpresaAtivaController> m_empresas;
    QFrame* m_painel = nullptr;
    QScrollArea* m_rolagem = nullptr;
    QVBoxLayout* m_linhas = nullptr;
    bool m_fechado = false;
};
