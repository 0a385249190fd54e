/*
 * Asks whether unsaved work should be saved, discarded or kept open, and hands the answer to a
 * callback. show() builds the dialog, opens it and returns without waiting, so whatever depends on
 * the answer belongs in the callback. The save and discard buttons record their choice in
 * `escolha` before accepting; any rejection counts as cancel. done() then delivers the answer and
 * schedules the dialog's deletion.
 */
#include "ui/widgets/AlteracoesNaoSalvasDialog.h"

#include "ui/theme/AppTheme.h"
#include "ui/widgets/AppButton.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

using Resposta = AlteracoesNaoSalvasDialog::Resposta;

// Answers through done(), which every way of closing passes; a dialog torn
// down with its parent answers nothing.
class Dialogo final : public QDialog
{
public:
    Dialogo(QWidget* parent, std::function<void(Resposta)> resposta)
        : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          m_resposta(std::move(resposta))
    {
    }

    Resposta escolha = Resposta::cancelar;

    // The base call comes first, so the dialog is already closed when the callback runs. The
    // exchange empties m_resposta, so a second done() finds nothing to call and cannot answer
    // twice.
    void done(int resultado) override
    {
        QDialog::done(resultado);
        if (auto resposta = std::exchange(m_resposta, {})) {
            // Deferred to the event loop, because done() usually runs inside a signal or event of
            // this very dialog.
            deleteLater();
            // "Salvar" sets `escolha` and accepts, giving salvar; Esc rejects, giving cancelar
            // whatever `escolha` holds.
            resposta(resultado == QDialog::Accepted ? escolha : Resposta::cancelar);
        }
    }

private:
    std::function<void(Resposta)> m_resposta;
};

} // namespace

namespace AlteracoesNaoSalvasDialog {

void show(QWidget* parent, const QString& mensagem, std::function<void(Resposta)> resposta)
{
    auto* dialogo = new Dialogo(parent, std::move(resposta));
    dialogo->setObjectName(QStringLiteral("alteracoesNaoSalvasDialog"));
    // The title names the question; the body does not repeat it.
    dialogo->setWindowTitle(QStringLiteral("Alterações não salvas"));
    dialogo->setWindowModality(Qt::WindowModal);
    dialogo->setMinimumWidth(400);
    dialogo->setMaximumWidth(560);

    auto* layout = new QVBoxLayout(dialogo);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    auto* texto = new QLabel(mensagem, dialogo);
    texto->setObjectName(QStringLiteral("mensagemLabel"));
    texto->setFont(AppTheme::fonte(AppTheme::tamanhoCorpoMedio));
    texto->setWordWrap(true);
    // Markup characters in the message appear as typed instead of being read as rich text.
    texto->setTextFormat(Qt::PlainText);
    layout->addWidget(texto);

    auto* descartar = new AppButton(QStringLiteral("Descartar"), AppButtonStyle::text, dialogo);
    descartar->setObjectName(QStringLiteral("descartarButton"));
    auto* cancelar = new AppButton(QStringLiteral("Cancelar"), AppButtonStyle::text, dialogo);
    cancelar->setObjectName(QStringLiteral("cancelarButton"));
    auto* salvar = new AppButton(QStringLiteral("Salvar"), AppButtonStyle::filled, dialogo);
    salvar->setObjectName(QStringLiteral("salvarButton"));
    for (AppButton* b : {descartar, cancelar, salvar}) {
        // Buttons in a dialog are auto-default and would take Enter when focused. With this off,
        // Enter means "Salvar" even while "Descartar" has the focus.
        b->setAutoDefault(false);
        b->setExpand(false);
    }
    salvar->setDefault(true);
    QObject::connect(descartar, &QPushButton::clicked, dialogo, [dialogo] {
        dialogo->escolha = Resposta::descartar;
        dialogo->accept();
    });
    QObject::connect(salvar, &QPushButton::clicked, dialogo, [dialogo] {
        dialogo->escolha = Resposta::salvar;
        dialogo->accept();
    });
    QObject::connect(cancelar, &QPushButton::clicked, dialogo, &QDialog::reject);

    auto* botoes = new QHBoxLayout;
    botoes->setSpacing(8);
    botoes->addWidget(descartar);
    botoes->addStretch();
    botoes->addWidget(cancelar);
    botoes->addWidget(salvar);
    layout->addSpacing(8);
    layout->addLayout(botoes);

    dialogo->open();
    salvar->setFocus();
}

} // namespace AlteracoesNaoSalvasDialog
