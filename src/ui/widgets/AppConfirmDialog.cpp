#include "ui/widgets/AppConfirmDialog.h"

#include "ui/theme/AppTheme.h"
#include "ui/widgets/AppButton.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Answers through done(), the one door every way of closing goes through
// (the buttons, Esc, the window's close button). The destructor does not
// reach this override, so a dialog torn down with its parent answers nothing.
class DialogoDeConfirmacao final : public QDialog
{
public:
    DialogoDeConfirmacao(QWidget* parent, std::function<void(bool)> resposta)
        // A question, not a document: no minimise or maximise buttons.
        : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          m_resposta(std::move(resposta))
    {
    }

    void done(int resultado) override
    {
        QDialog::done(resultado);
        if (auto resposta = std::exchange(m_resposta, {})) {
            deleteLater();
            resposta(resultado == QDialog::Accepted);
        }
    }

private:
    std::function<void(bool)> m_resposta;
};

QLabel* rotulo(const QString& texto, const QString& nome, int tamanho, bool semiNegrito, QWidget* pai)
{
    auto* label = new QLabel(texto, pai);
    label->setObjectName(nome);
    label->setFont(AppTheme::fonte(tamanho, semiNegrito));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

namespace AppConfirmDialog {

void show(QWidget* parent, const QString& titulo, const QString& mensagem, const QString& rotuloConfirmar,
          bool destrutivo, std::function<void(bool)> resposta, const std::optional<QString>& detalhe)
{
    auto* dialogo = new DialogoDeConfirmacao(parent, std::move(resposta));
    dialogo->setObjectName(QStringLiteral("appConfirmDialog"));
    dialogo->setWindowTitle(titulo);
    dialogo->setWindowModality(Qt::WindowModal);
    dialogo->setMinimumWidth(360);
    dialogo->setMaximumWidth(560);

    auto* layout = new QVBoxLayout(dialogo);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    // The title is the window's; the body goes straight to the message.
    layout->addWidget(
        rotulo(mensagem, QStringLiteral("mensagemLabel"), AppTheme::tamanhoCorpoMedio, false, dialogo));
    if (detalhe) {
        auto* detalheLabel =
            rotulo(*detalhe, QStringLiteral("detalheLabel"), AppTheme::tamanhoPequeno, false, dialogo);
        detalheLabel->setProperty("papel", QStringLiteral("pequeno"));
        layout->addSpacing(4);
        layout->addWidget(detalheLabel);
    }

    auto* cancelar = new AppButton(QStringLiteral("Cancelar"), AppButtonStyle::text, dialogo);
    cancelar->setObjectName(QStringLiteral("cancelarButton"));
    auto* confirmar = new AppButton(
        rotuloConfirmar, destrutivo ? AppButtonStyle::destructive : AppButtonStyle::filled, dialogo);
    confirmar->setObjectName(QStringLiteral("confirmarButton"));
    // Enter must not confirm a destructive question by accident: there the
    // default is to cancel.
    cancelar->setAutoDefault(false);
    confirmar->setAutoDefault(false);
    (destrutivo ? cancelar : confirmar)->setDefault(true);
    QObject::connect(cancelar, &QPushButton::clicked, dialogo, &QDialog::reject);
    QObject::connect(confirmar, &QPushButton::clicked, dialogo, &QDialog::accept);

    auto* botoes = new QHBoxLayout;
    botoes->setSpacing(8);
    botoes->addStretch();
    botoes->addWidget(cancelar);
    botoes->addWidget(confirmar);
    layout->addSpacing(8);
    layout->addLayout(botoes);

    dialogo->open();
    (destrutivo ? cancelar : confirmar)->setFocus();
}

} // namespace AppConfirmDialog
