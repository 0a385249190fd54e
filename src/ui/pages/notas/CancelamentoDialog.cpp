/*
 * Builds the modal form that asks for a cancellation reason and hands it to the shared
 * NotaDetalheController. Nothing is decided here: the confirm button calls cancelar(), and the
 * outcome comes back by two ways, the controller's erro and cancelando observables, which drive
 * the label and the button, and a yes/no answer that closes the dialog. Because erro belongs to
 * the controller and not to the dialog, the constructor clears it before it starts to listen.
 */
#include "ui/pages/notas/CancelamentoDialog.h"

#include "ui/pages/notas/NotaDetalheController.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/AppButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

CancelamentoDialog::CancelamentoDialog(std::shared_ptr<NotaDetalheController> controller, QWidget* parent)
    : QDialog(parent), m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("cancelamentoDialog"));
    setWindowTitle(QStringLiteral("Cancelar NFS-e"));
    setWindowModality(Qt::WindowModal);
    // Closing destroys the object, by accept() and reject() too, so an answer that arrives later
    // must not assume the dialog still exists; _confirmar() guards for that.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(460, 330);
    // A fresh start: no message of an earlier attempt, an empty reason.
    m_controller->erro.set({});

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(24, 20, 24, 16);
    raiz->setSpacing(12);
    auto* titulo = new QLabel(QStringLiteral("Cancelar NFS-e"), this);
    titulo->setFont(AppTheme::fonte(AppTheme::tamanhoTitulo, true));
    raiz->addWidget(titulo);

    // The message and the field scroll while the buttons stay outside the area, so a long list of
    // messages can't push them out of the window.
    auto* rolagem = new QScrollArea(this);
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    auto* conteudo = new QWidget(rolagem);
    auto* layout = new QVBoxLayout(conteudo);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_erro = new QLabel(conteudo);
    m_erro->setObjectName(QStringLiteral("cancelamentoErroLabel"));
    m_erro->setProperty("papel", QStringLiteral("erro"));
    m_erro->setWordWrap(true);
    m_erro->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_erro->hide();
    layout->addWidget(m_erro);
    auto* rotulo = new QLabel(QStringLiteral("Motivo do cancelamento"), conteudo);
    layout->addWidget(rotulo);
    m_motivo = new QPlainTextEdit(conteudo);
    m_motivo->setObjectName(QStringLiteral("motivoCancelamentoTextEdit"));
    m_motivo->setAccessibleName(QStringLiteral("Motivo do cancelamento"));
    // Tab leaves the field for the buttons instead of typing a tab into the reason.
    m_motivo->setTabChangesFocus(true);
    // Up to three lines high.
    const int linha = m_motivo->fontMetrics().lineSpacing();
    // Three text lines, the document's margin above and below, and 8 pixels to spare: with a line
    // spacing of 16 and a margin of 4 that is 48 + 8 + 8 = 64.
    m_motivo->setFixedHeight(linha * 3 + 2 * int(m_motivo->document()->documentMargin()) + 8);
    rotulo->setBuddy(m_motivo);
    layout->addWidget(m_motivo);
    auto* ajuda = new QLabel(QStringLiteral("Mínimo 15 e máximo 255 caracteres."), conteudo);
    ajuda->setProperty("papel", QStringLiteral("pequeno"));
    layout->addWidget(ajuda);
    rolagem->setWidget(conteudo);
    raiz->addWidget(rolagem, 1);

    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    auto* fechar = new AppButton(QStringLiteral("Cancelar"), AppButtonStyle::text, this);
    fechar->setObjectName(QStringLiteral("fecharCancelamentoButton"));
    connect(fechar, &QPushButton::clicked, this, &QDialog::reject);
    botoes->addWidget(fechar);
    m_confirmar = new AppButton(QStringLiteral("Confirmar cancelamento"), AppButtonStyle::destructive, this);
    m_confirmar->setObjectName(QStringLiteral("confirmarCancelamentoButton"));
    // Keeps this button from becoming the dialog's default, so pressing Enter elsewhere does not
    // confirm a cancellation.
    m_confirmar->setAutoDefault(false);
    connect(m_confirmar, &QPushButton::clicked, this, &CancelamentoDialog::_confirmar);
    botoes->addWidget(m_confirmar);
    raiz->addLayout(botoes);

    connect(m_motivo, &QPlainTextEdit::textChanged, this, &CancelamentoDialog::_limitar);
    auto mostrarErro = [this](const QString& texto) {
        m_erro->setText(texto);
        m_erro->setVisible(!texto.isEmpty());
    };
    // The present value is applied by hand and the subscription follows later changes. The
    // callbacks capture this, so the subscriptions are kept in a member of the dialog.
    mostrarErro(m_controller->erro.get());
    m_observacoes.push_back(m_controller->erro.listen(mostrarErro));
    m_confirmar->setLoading(m_controller->cancelando.get());
    m_observacoes.push_back(
        m_controller->cancelando.listen([this](const bool& ocupado) { m_confirmar->setLoading(ocupado); }));
    m_motivo->setFocus();
}

CancelamentoDialog::~CancelamentoDialog() = default;

QString CancelamentoDialog::motivo() const
{
    return m_motivo->toPlainText();
}

void CancelamentoDialog::_limitar()
{
    const QString texto = m_motivo->toPlainText();
    if (texto.size() <= maximoMotivo)
        return;
    // Typing or pasting past the limit keeps the first 255 characters.
    QSignalBlocker bloqueio(m_motivo);
    // setPlainText() emits textChanged, which would call this method again, hence the blocker. It
    // also puts the cursor at the start, so the cursor is moved back to the end.
    m_motivo->setPlainText(texto.left(maximoMotivo));
    QTextCursor cursor = m_motivo->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_motivo->setTextCursor(cursor);
}

void CancelamentoDialog::_confirmar()
{
    QPointer<CancelamentoDialog> eu(this);
    // A false answer leaves the dialog open with the typed reason; its message arrives through
    // erro. The visibility test skips a dialog that was already closed but not yet deleted.
    m_controller->cancelar(motivo(), [eu](bool cancelada) {
        if (cancelada && eu && eu->isVisible())
            eu->accept();
    });
}
