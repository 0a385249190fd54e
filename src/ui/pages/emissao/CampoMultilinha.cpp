/*
 * Wraps a plain text editor in a box that draws its frame, with a label above and a hidden error
 * line below. User edits go through one textChanged handler, which cuts the text to the limit,
 * checks it again if an error is showing and then signals the page. Changes made by the code raise
 * m_programatico first, so that handler ignores them. Errors from the validator and from setErro
 * meet in _mostrarErro, and an event filter on the editor copies its focus state to the box.
 */
#include "ui/pages/emissao/CampoMultilinha.h"

#include "ui/theme/AppTheme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

CampoMultilinha::CampoMultilinha(const QString& label, int linhas, QWidget* parent)
    : QWidget(parent), m_rotulo(new QLabel(label, this)), m_caixa(new QFrame(this)),
      m_editor(new QPlainTextEdit(m_caixa)), m_erroLabel(new QLabel(this))
{
    m_rotulo->setObjectName(QStringLiteral("campoMultilinhaRotuloLabel"));
    m_rotulo->setFont(AppTheme::fonte(AppTheme::tamanhoPequeno, true));
    m_rotulo->setProperty("papel", QStringLiteral("secundario"));
    m_rotulo->setBuddy(m_editor);

    m_caixa->setObjectName(QStringLiteral("campoMultilinhaCampo"));
    m_caixa->setProperty("campo", true);
    m_caixa->setProperty("foco", false);
    m_caixa->setProperty("erro", false);
    // Focus given to the box, or to the whole field through the proxy set further down, lands in
    // the editor.
    m_caixa->setFocusProxy(m_editor);
    auto* layoutCaixa = new QHBoxLayout(m_caixa);
    layoutCaixa->setContentsMargins(8, 4, 4, 4);

    m_editor->setFont(AppTheme::fonte(AppTheme::tamanhoCorpo));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setTabChangesFocus(true);
    m_editor->setAccessibleName(label);
    // The box draws the frame and the focus; the editor inside it draws neither.
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit, QPlainTextEdit:focus { background: transparent; "
                                           "border: none; padding: 0px; margin: 0px; }"));
    const int alturaLinha = QFontMetrics(m_editor->font()).lineSpacing();
    // Fixed height from the font's line spacing plus 12 pixels: 3 lines at a spacing of 18 give 3
    // * 18 + 12 = 66. Longer text scrolls.
    m_editor->setFixedHeight(linhas * alturaLinha + 12);
    m_editor->installEventFilter(this);
    layoutCaixa->addWidget(m_editor, 1);

    m_erroLabel->setObjectName(QStringLiteral("campoMultilinhaErroLabel"));
    m_erroLabel->setFont(AppTheme::fonte(AppTheme::tamanhoPequeno));
    m_erroLabel->setProperty("papel", QStringLiteral("erro"));
    m_erroLabel->setWordWrap(true);
    m_erroLabel->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_rotulo);
    layout->addWidget(m_caixa);
    layout->addWidget(m_erroLabel);

    setFocusProxy(m_editor);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText emits textChanged before it returns, so without this guard the cut below
        // would enter the handler again and setText would be announced as a user edit.
        if (m_programatico)
            return;
        QString texto = m_editor->toPlainText();
        if (m_maximo > 0 && texto.size() > m_maximo) {
            // Cut what went past the limit, keeping the caret where it can be.
            const int posicao = std::min(m_editor->textCursor().position(), m_maximo);
            // The cut takes the end of the text, not what was just inserted: with a limit of 10, a
            // letter typed at position 3 of a full box stays, the caret goes to 4 and the last
            // letter drops out.
            texto.truncate(m_maximo);
            m_programatico = true;
            m_editor->setPlainText(texto);
            QTextCursor cursor = m_editor->textCursor();
            cursor.setPosition(posicao);
            m_editor->setTextCursor(cursor);
            m_programatico = false;
        }
        // Checks while typing only once an error is showing, so a first entry is not interrupted
        // and a corrected one loses its message at once.
        if (m_erro)
            validar();
        Q_EMIT textoAlterado(texto);
    });
}

QString CampoMultilinha::text() const
{
    return m_editor->toPlainText();
}

void CampoMultilinha::setText(const QString& texto)
{
    // Setting the same text again would also reset the undo history.
    if (m_editor->toPlainText() == texto)
        return;
    // The flag skips the whole handler: a text set here is neither cut to the limit nor checked,
    // and an error already showing stays.
    m_programatico = true;
    m_editor->setPlainText(texto);
    m_editor->moveCursor(QTextCursor::End);
    m_programatico = false;
}

void CampoMultilinha::setMaxLength(int maximo)
{
    // Text already in the box is not cut now, but at the user's next edit.
    m_maximo = maximo;
}

void CampoMultilinha::setValidator(AppTextField::Validador validador)
{
    m_validador = std::move(validador);
}

bool CampoMultilinha::validar()
{
    // Without a validator the result is nullopt, which clears any message, one given through
    // setErro included, and counts as valid.
    _mostrarErro(m_validador ? m_validador(text()) : std::nullopt);
    return !m_erro;
}

void CampoMultilinha::_mostrarErro(const std::optional<QString>& mensagem)
{
    // The textChanged handler reads m_erro, so a message from setErro also lasts only until the
    // next user edit, when the validator's answer replaces it.
    m_erro = mensagem;
    m_erroLabel->setText(mensagem.value_or(QString()));
    m_erroLabel->setVisible(mensagem.has_value());
    AppTheme::definirPropriedade(m_caixa, "erro", mensagem.has_value());
    m_editor->setAccessibleDescription(mensagem.value_or(QString()));
}

bool CampoMultilinha::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor) {
        if (event->type() == QEvent::FocusIn)
            AppTheme::definirPropriedade(m_caixa, "foco", true);
        else if (event->type() == QEvent::FocusOut)
            AppTheme::definirPropriedade(m_caixa, "foco", false);
    }
    // The filter only observes: the base class returns false, so the editor still receives its
    // focus events.
    return QWidget::eventFilter(watched, event);
}
