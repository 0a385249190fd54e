#pragma once

#include "data/db/Records.h"

#include <QPointer>
#include <QWidget>

class AmbienteBadge;
class EmpresaAtivaController;
class QLabel;
class QPushButton;

// The active company above the navigation bar, and the way to ask for a
// switch, an edit, a new company or a removal. It holds no state of its own:
// the row follows the active-company holder, the sheet its list. What the
// user asks for leaves as a signal (the sheet already closed); the shell
// carries it out, so the control needs nothing but the holder. Without the
// holder the selector takes no space.
class SeletorEmpresa final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SeletorEmpresa)

public:
    explicit SeletorEmpresa(EmpresaAtivaController* empresas, QWidget* parent = nullptr);

    // The row's text before it is cut to the width.
    QString texto() const;

Q_SIGNALS:
    void trocarPedido(qint64 empresaId);
    void editarPedido(const Empresa& empresa);
    void excluirPedido(const Empresa& empresa);
    void cadastrarNovaPedido();

private:
    void renderizar();
    void abrirLista();

    QPointer<EmpresaAtivaController> m_empresas;
    QPushButton* m_botao = nullptr;
    QLabel* m_texto = nullptr;
    AmbienteBadge* m_badge = nullptr;
};
