#include "ui/widgets/AppTextField.h"

#include "ui/theme/AppTheme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

AppTextField::AppTextField(const QString& label, QLineEdit* controller, QWidget* parent)
    : QWidget(parent), m_rotulo(new QLabel(label, this)), m_caixa(new QFrame(this)),
      m_layoutCaixa(new QHBoxLayout(m_caixa)), m_lineEdit(controller ? controller : new QLineEdit),
      m_erroLabel(new QLabel(this))
{
    m_rotulo->setObjectName(QStringLiteral("appTextFieldRotuloLabel"));
    m_rotulo->setFont(AppTheme::fonte(AppTheme::tamanhoPequeno, true));
    m_rotulo->setProperty("papel", QStringLiteral("secundario"));
    m_rotulo->setVisible(!label.isEmpty());
    m_rotulo->setBuddy(m_lineEdit);

    m_caixa->setObjectName(QStringLiteral("appTextFieldCampo"));
    m_caixa->setProperty("campo", true);
    m_caixa->setProperty("foco", false);
    m_caixa->setProperty("erro", false);
    m_caixa->setFocusProxy(m_lineEdit);
    m_layoutCaixa->setContentsMargins(12, 8, 8, 8);
    m_layoutCaixa->setSpacing(4);

    // The field adopts the line edit: it moves into the box, whoever made it.
    m_lineEdit->setParent(m_caixa);
    m_lineEdit->setFont(AppTheme::fonte(AppTheme::tamanhoCorpo));
    m_lineEdit->setAccessibleName(label);
    m_lineEdit->setMinimumHeight(24);
    m_lineEdit->installEventFilter(this);
    m_lineEdit->show();
    m_layoutCaixa->addWidget(m_lineEdit, 1);

    m_erroLabel->setObjectName(QStringLiteral("appTextFieldErroLabel"));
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

    setFocusProxy(m_lineEdit);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(m_lineEdit, &QLineEdit::textEdited, this, [this](const QString& texto) {
        if (m_erro)
            validar();
        Q_EMIT textoAlterado(texto);
    });
}

QString AppTextField::text() const
{
    return m_lineEdit->text();
}

void AppTextField::setText(const QString& texto)
{
    if (m_lineEdit->text() != texto)
        m_lineEdit->setText(texto);
}

QString AppTextField::label() const
{
    return m_rotulo->text();
}

void AppTextField::setLabel(const QString& label)
{
    m_rotulo->setText(label);
    m_rotulo->setVisible(!label.isEmpty());
    m_lineEdit->setAccessibleName(label);
    setAccessibleName(label);
}

void AppTextField::setHint(const QString& hint)
{
    m_lineEdit->setPlaceholderText(hint);
}

void AppTextField::setObscure(bool obscure)
{
    m_lineEdit->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    m_lineEdit->setInputMethodHints(m_lineEdit->inputMethodHints()
                                        .setFlag(Qt::ImhSensitiveData, obscure)
                                        .setFlag(Qt::ImhNoPredictiveText, obscure));
}

void AppTextField::setKeyboard(Teclado teclado)
{
    Qt::InputMethodHints dicas =
        m_lineEdit->inputMethodHints() & ~(Qt::ImhDigitsOnly | Qt::ImhFormattedNumbersOnly |
                                           Qt::ImhEmailCharactersOnly | Qt::ImhDialableCharactersOnly);
    switch (teclado) {
    case Teclado::texto:
        break;
    case Teclado::numero:
        dicas |= Qt::ImhDigitsOnly;
        break;
    case Teclado::decimal:
        dicas |= Qt::ImhFormattedNumbersOnly;
        break;
    case Teclado::email:
        dicas |= Qt::ImhEmailCharactersOnly;
        break;
    case Teclado::telefone:
        dicas |= Qt::ImhDialableCharactersOnly;
        break;
    }
    m_lineEdit->setInputMethodHints(dicas);
}

void AppTextField::setValidator(Validador validador)
{
    m_validador = std::move(validador);
}

bool AppTextField::validar()
{
    _mostrarErro(m_validador ? m_validador(m_lineEdit->text()) : std::nullopt);
    return !m_erro;
}

void AppTextField::setErro(const std::optional<QString>& mensagem)
{
    _mostrarErro(mensagem);
}

void AppTextField::_mostrarErro(const std::optional<QString>& mensagem)
{
    m_erro = mensagem;
    m_erroLabel->setText(mensagem.value_or(QString()));
    m_erroLabel->setVisible(mensagem.has_value());
    AppTheme::definirPropriedade(m_caixa, "erro", mensagem.has_value());
    m_lineEdit->setAccessibleDescription(mensagem.value_or(QString()));
}

void AppTextField::setTrailing(QWidget* trailing)
{
    if (m_trailing == trailing)
        return;
    if (m_trailing)
        m_trailing->deleteLater();
    m_trailing = trailing;
    if (trailing) {
        trailing->setParent(m_caixa);
        m_layoutCaixa->addWidget(trailing, 0, Qt::AlignVCenter);
        trailing->show();
    }
}

bool AppTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_lineEdit) {
        if (event->type() == QEvent::FocusIn)
            AppTheme::definirPropriedade(m_caixa, "foco", true);
        else if (event->type() == QEvent::FocusOut)
            AppTheme::definirPropriedade(m_caixa, "foco", false);
    }
    return QWidget::eventFilter(watched, event);
}
