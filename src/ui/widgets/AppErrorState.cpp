/*
 * Builds a centred column with an error icon, the message and an optional retry button, all in the
 * constructor. A click on the button calls the caller's function and changes nothing here, so
 * taking this widget off the screen is the caller's task.
 */
#include "ui/widgets/AppErrorState.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/AppButton.h"

#include <QLabel>
#include <QVBoxLayout>

AppErrorState::AppErrorState(const QString& mensagem, const std::optional<QString>& rotuloRetry,
                             std::function<void()> retry, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(8);
    layout->addStretch();

    auto* iconeLabel = new QLabel(this);
    iconeLabel->setObjectName(QStringLiteral("errorStateIcone"));
    iconeLabel->setPixmap(Icones::pixmap(QStringLiteral("error_outline"), AppTheme::error, 56));
    iconeLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(iconeLabel);
    layout->addSpacing(8);

    auto* mensagemLabel = new QLabel(mensagem, this);
    mensagemLabel->setObjectName(QStringLiteral("errorStateMensagemLabel"));
    mensagemLabel->setFont(AppTheme::fonte(AppTheme::tamanhoCorpo, true));
    mensagemLabel->setAlignment(Qt::AlignCenter);
    mensagemLabel->setWordWrap(true);
    // Lets the user copy the error text. This replaces QLabel's default flags, so links in a
    // message would not respond to clicks.
    mensagemLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(mensagemLabel);

    if (rotuloRetry && retry) {
        auto* botao = new AppButton(*rotuloRetry, AppButtonStyle::filled, this);
        botao->setObjectName(QStringLiteral("errorStateButton"));
        botao->setIconName(QStringLiteral("refresh"));
        // Moving `retry` leaves the parameter unusable, so the test above has to come first.
        connect(botao, &QPushButton::clicked, this, [retry = std::move(retry)] { retry(); });
        layout->addSpacing(16);
        layout->addWidget(botao, 0, Qt::AlignHCenter);
    }
    layout->addStretch();

    // The prefix says in words what sighted users learn from the icon.
    setAccessibleName(QStringLiteral("Erro: ") + mensagem);
}
