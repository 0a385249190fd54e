#pragma once

#include "data/db/Records.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class AmbienteBadge;
class ConfiguracaoController;
class EmpresaAtivaController;
class QLabel;
class QPushButton;

// The active company above the navigation bar, and the way to switch, edit,
// add or remove companies. It holds no state of its own: the row follows the
// active-company holder, the sheet its list. When the configuration screen is
// open, the actions go through its controller, and unsaved changes there are
// only discarded after the user agrees. Without the holder in the registry
// the selector takes no space.
class SeletorEmpresa final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SeletorEmpresa)

public:
    explicit SeletorEmpresa(QWidget* parent = nullptr);

    // The row's text before it is cut to the width.
    QString texto() const;

private:
    void renderizar();
    void abrirLista();

    void _trocar(qint64 empresaId);
    void _editar(const Empresa& empresa);
    void _cadastrarNova();
    void _excluir(const Empresa& empresa);

    // Runs `seguir` at once when the configuration form has nothing unsaved,
    // otherwise only after the user agrees to discard it.
    void confirmarDescarte(const std::shared_ptr<ConfiguracaoController>& formulario, const QString& mensagem,
                           std::function<void()> seguir);
    // The configuration screen's controller when it is registered.
    static std::shared_ptr<ConfiguracaoController> configuracao();
    // ...and only when the configuration screen is the one on top.
    static std::shared_ptr<ConfiguracaoController> configuracaoNaTela();

    QPointer<EmpresaAtivaController> m_empresas;
    QPushButton* m_botao = nullptr;
    QLabel* m_texto = nullptr;
    AmbienteBadge* m_badge = nullptr;
};
