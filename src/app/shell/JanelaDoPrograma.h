#pragma once

#include <QObject>
#include <QPointer>

class AppShell;
class EmpresaAtivaController;
class QAction;
class QMainWindow;

// Makes a QMainWindow the program's window around the shell: the title names
// the active company and its environment ("Vantora — Empresa · Homologação"),
// the icon, the place, size and maximised state remembered between runs, the
// menus (Arquivo, Ir, Ajuda) with only the destinations the route table has,
// the keys that act on the screen in view (Ctrl+S clicks its button marked
// "fiscoraSalvar", Ctrl+F focuses its widget marked "fiscoraBusca", F5 calls
// its recarregar()), and closing asks first about unsaved work.
class JanelaDoPrograma final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JanelaDoPrograma)

public:
    JanelaDoPrograma(QMainWindow* janela, AppShell* shell, EmpresaAtivaController* empresas);

    // "Vantora — <razão social> · <ambiente>", or "Vantora" with no company.
    static QString tituloPara(const QString& razaoSocial, qint64 ambiente);

    // The window's place as the next run will restore it.
    void guardarGeometria() const;

    void salvarTelaAtual();
    void buscarNaTelaAtual();
    void recarregarTelaAtual();
    void mostrarAtalhos();
    void mostrarSobre();

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
    void _montarMenus();
    void _atualizarTitulo();
    void _restaurarGeometria();

    // The window owns this object: a plain pointer, valid for our whole life
    // (a QPointer would be read while the window is half destroyed).
    QMainWindow* const m_janela;
    QPointer<AppShell> m_shell;
    QPointer<EmpresaAtivaController> m_empresas;
    // Set once the user has answered about unsaved work: the next close goes.
    bool m_fecharLiberado = false;
};
