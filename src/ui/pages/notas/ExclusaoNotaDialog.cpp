/*
 * Asks for confirmation before a note is deleted and leaves the deletion itself to the shared
 * NotaDetalheController. The button starts excluir(); while it runs the excluindo observable keeps
 * the button loading, a failure reaches the label through erro, and only a true answer closes the
 * dialog.
 */
#include "ui/pages/notas/ExclusaoNotaDialog.h"

#include "ui/pages/notas/NotaDetalheController.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/AppButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

ExclusaoNotaDialog::ExclusaoNotaDialog(std::shared_ptr<NotaDetalheController> controller, QWidget* parent)
    : QDialog(parent), m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("exclusaoNotaDialog"));
    setWindowTitle(QStringLiteral("Excluir nota"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(420);
    // The controller uses the same erro for its other operations, so an older message is dropped
    // before this dialog can show it.
    m_controller->erro.set({});

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(24, 20, 24, 16);
    raiz->setSpacing(12);
    auto* titulo = new QLabel(QStringLiteral("Excluir nota"), this);
    titulo->setFont(AppTheme::fonte(AppTheme::tamanhoTitulo, true));
    raiz->addWidget(titulo);
    auto* texto =
        new QLabel(QStringLiteral("Esta ação remove permanentemente a nota e seus arquivos. A nota não foi "
                                  "transmitida à API, então não há efeito fiscal."),
                   this);
    texto->setWordWrap(true);
    raiz->addWidget(texto);
    m_erro = new QLabel(this);
    m_erro->setObjectName(QStringLiteral("exclusaoErroLabel"));
    m_erro->setProperty("papel", QStringLiteral("erro"));
    m_erro->setWordWrap(true);
    m_erro->hide();
    raiz->addWidget(m_erro);

    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    auto* fechar = new AppButton(QStringLiteral("Cancelar"), AppButtonStyle::text, this);
    fechar->setObjectName(QStringLiteral("fecharExclusaoButton"));
    connect(fechar, &QPushButton::clicked, this, &QDialog::reject);
    botoes->addWidget(fechar);
    m_excluir = new AppButton(QStringLiteral("Excluir"), AppButtonStyle::destructive, this);
    m_excluir->setObjectName(QStringLiteral("confirmarExclusaoButton"));
    // Enter pressed elsewhere in the dialog must not trigger a permanent removal.
    m_excluir->setAutoDefault(false);
    connect(m_excluir, &QPushButton::clicked, this, [this] {
        // The dialog may be closed, and so deleted, while the removal runs; the guarded pointer
        // then turns null and the answer is ignored.
        QPointer<ExclusaoNotaDialog> eu(this);
        m_controller->excluir([eu](bool excluida) {
            if (excluida && eu)
                eu->accept();
        });
    });
    botoes->addWidget(m_excluir);
    raiz->addLayout(botoes);

    // The label starts hidden and erro was emptied above, so following later changes is enough.
    m_observacoes.push_back(m_controller->erro.listen([this](const QString& t) {
        m_erro->setText(t);
        m_erro->setVisible(!t.isEmpty());
    }));
    m_observacoes.push_back(
        m_controller->excluindo.listen([this](const bool& ocupado) { m_excluir->setLoading(ocupado); }));
}

ExclusaoNotaDialog::~ExclusaoNotaDialog() = default;
