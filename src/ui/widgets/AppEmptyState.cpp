/*
 * Builds a centred column with an icon, a title, an optional message and an optional action
 * button. All of it is made in the constructor and nothing is kept in members, so showing another
 * state takes a new widget. A click on the button runs the caller's action, which lives in the
 * button's connection.
 */
#include "ui/widgets/AppEmptyState.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/AppButton.h"

#include <QLabel>
#include <QVBoxLayout>

AppEmptyState::AppEmptyState(const QString& icone, const QString& titulo,
                             const std::optional<QString>& mensagem, const std::optional<QString>& rotuloAcao,
                             std::function<void()> acao, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(8);
    // Paired with the stretch at the end; the two share the spare height and keep the column in
    // the vertical middle.
    layout->addStretch();

    auto* iconeLabel = new QLabel(this);
    iconeLabel->setObjectName(QStringLiteral("emptyStateIcone"));
    iconeLabel->setPixmap(Icones::pixmap(icone, AppTheme::hint, 56));
    iconeLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(iconeLabel);
    layout->addSpacing(8);

    auto* tituloLabel = new QLabel(titulo, this);
    tituloLabel->setObjectName(QStringLiteral("emptyStateTituloLabel"));
    tituloLabel->setFont(AppTheme::fonte(AppTheme::tamanhoCorpo, true));
    tituloLabel->setAlignment(Qt::AlignCenter);
    tituloLabel->setWordWrap(true);
    layout->addWidget(tituloLabel);

    if (mensagem) {
        auto* mensagemLabel = new QLabel(*mensagem, this);
        mensagemLabel->setObjectName(QStringLiteral("emptyStateMensagemLabel"));
        mensagemLabel->setFont(AppTheme::fonte(AppTheme::tamanhoCorpoMedio));
        mensagemLabel->setProperty("papel", QStringLiteral("secundario"));
        mensagemLabel->setAlignment(Qt::AlignCenter);
        mensagemLabel->setWordWrap(true);
        layout->addWidget(mensagemLabel);
    }

    // A label without an action (or the reverse) would be a button that
    // does nothing: neither shows.
    if (rotuloAcao && acao) {
        auto* botao = new AppButton(*rotuloAcao, AppButtonStyle::outlined, this);
        botao->setObjectName(QStringLiteral("emptyStateButton"));
        // Outlined buttons start out expanding; this one keeps its natural width.
        botao->setExpand(false);
        // The action is moved into the lambda, so it must be tested before this point and not used
        // after it. It runs again on each click.
        connect(botao, &QPushButton::clicked, this, [acao = std::move(acao)] { acao(); });
        layout->addSpacing(16);
        layout->addWidget(botao, 0, Qt::AlignHCenter);
    }
    layout->addStretch();

    // Screen readers get title and message as one phrase; without a message the name is just the
    // title followed by ". ".
    setAccessibleName(titulo + QStringLiteral(". ") + mensagem.value_or(QString()));
}
