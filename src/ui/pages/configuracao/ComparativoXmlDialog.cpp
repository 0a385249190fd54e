/*
 * Shows stored and XML values field by field and hands the labels the user accepted to a callback.
 * show() lays out one bloco() per field and opens the window without waiting for the user. The
 * choices of the differing fields write into one shared set, Dialogo::aceitos, as they are
 * clicked. Closing the window ends in done(), which turns that set, or nothing at all, into the
 * single answer and queues the dialog's own deletion.
 */
#include "ui/pages/configuracao/ComparativoXmlDialog.h"

#include "ui/pages/configuracao/EscolhaSegmentada.h"
#include "ui/pages/configuracao/TextoSelecionavel.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/AppButton.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using Resposta = std::function<void(std::optional<QSet<QString>>)>;

// Answers through done(), which every way of closing passes; the destructor
// does not reach this override, so a dialog torn down with its parent
// answers nothing.
class Dialogo final : public QDialog
{
public:
    Dialogo(QWidget* parent, Resposta resposta)
        : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          m_resposta(std::move(resposta))
    {
    }

    // Labels switched to the XML's value so far. Empty at first, as each choice starts on the
    // stored value; the handlers in bloco() change it and done() reads it.
    QSet<QString> aceitos;

    // The base call hides the window first, so the callback runs with the dialog already closed.
    // Taking the callback out of the member makes a second close find it empty and answer nothing.
    // deleteLater() only queues the deletion, so aceitos is still alive when it is copied into the
    // answer. Confirming with no field switched gives an empty set, which is not the nullopt of a
    // cancel.
    void done(int resultado) override
    {
        QDialog::done(resultado);
        if (auto resposta = std::exchange(m_resposta, {})) {
            deleteLater();
            resposta(resultado == QDialog::Accepted ? std::optional<QSet<QString>>(aceitos) : std::nullopt);
        }
    }

private:
    Resposta m_resposta;
};

// The value that will be kept stands out: bold, in the primary colour.
void destacar(QLabel* label, bool destaque)
{
    // Weight and colour both in the style sheet: a style sheet set later
    // would undo a weight set with setFont.
    label->setStyleSheet(destaque
                             ? QStringLiteral("color: %1; font-weight: 700;").arg(AppTheme::primary.name())
                             : QStringLiteral("font-weight: 400;"));
    label->setProperty("destacado", destaque);
}

QWidget* bloco(Dialogo* dialogo, const ComparativoCampo& campo, QWidget* pai)
{
    auto* widget = new QWidget(pai);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(4);

    auto* cabecalho = new QHBoxLayout;
    auto* nome = textoSelecionavel(campo.campo, QStringLiteral("campo_") + campo.campo, widget);
    nome->setFont(AppTheme::fonte(AppTheme::tamanhoCorpoMedio, true));
    cabecalho->addWidget(nome, 1);
    if (campo.divergente) {
        auto* tag = new QLabel(QStringLiteral("Divergente"), widget);
        tag->setObjectName(QStringLiteral("divergente_") + campo.campo);
        tag->setFont(AppTheme::fonte(AppTheme::tamanhoPequeno, true));
        tag->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 2px 8px;")
                               .arg(AppTheme::error.name(), AppTheme::errorContainer.name()));
        cabecalho->addWidget(tag);
    }
    layout->addLayout(cabecalho);

    auto* atual = textoSelecionavel(QStringLiteral("Atual: ") + campo.valorAtual,
                                    QStringLiteral("atual_") + campo.campo, widget);
    auto* xml = textoSelecionavel(QStringLiteral("XML: ") + campo.valorXml,
                                  QStringLiteral("xml_") + campo.campo, widget);
    layout->addWidget(atual);
    layout->addWidget(xml);
    destacar(atual, true);
    destacar(xml, false);

    // A field without a difference gets no choice, so its label can never enter aceitos.
    if (campo.divergente) {
        enum
        {
            manterAtual,
            aceitarNovo
        };
        auto* escolha = new EscolhaSegmentada(
            {{QStringLiteral("Aceitar novo"), QStringLiteral("aceitarNovo_") + campo.campo, aceitarNovo},
             {QStringLiteral("Manter atual"), QStringLiteral("manterAtual_") + campo.campo, manterAtual}},
            widget);
        // Agrees with the highlights set above and with the empty aceitos. It comes before the
        // connection, so it cannot run the handler.
        escolha->setSelecionado(manterAtual);
        // Copied because the handler runs after this function has returned, when the caller's list
        // behind campo may be gone. The two label pointers stay valid: the labels belong to
        // widget, and the connection ends with widget.
        const QString chave = campo.campo;
        QObject::connect(escolha, &EscolhaSegmentada::escolhido, widget,
                         [dialogo, chave, atual, xml](int id) {
                             const bool aceito = id == aceitarNovo;
                             if (aceito)
                                 dialogo->aceitos.insert(chave);
                             else
                                 dialogo->aceitos.remove(chave);
                             destacar(atual, !aceito);
                             destacar(xml, aceito);
                         });
        layout->addWidget(escolha);
    }
    return widget;
}

} // namespace

namespace ComparativoXmlDialog {

void show(QWidget* parent, const QList<ComparativoCampo>& campos, Resposta resposta)
{
    auto* dialogo = new Dialogo(parent, std::move(resposta));
    dialogo->setObjectName(QStringLiteral("comparativoXmlDialog"));
    dialogo->setWindowTitle(QStringLiteral("Comparativo de dados"));
    dialogo->setWindowModality(Qt::WindowModal);
    dialogo->setMinimumWidth(420);
    dialogo->resize(480, 560);

    auto* layout = new QVBoxLayout(dialogo);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    // The title is the window's; the body starts with the fields.

    auto* area = new QScrollArea(dialogo);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* lista = new QWidget(area);
    auto* listaLayout = new QVBoxLayout(lista);
    listaLayout->setContentsMargins(0, 0, 8, 0);
    listaLayout->setSpacing(0);
    for (const ComparativoCampo& campo : campos) {
        listaLayout->addWidget(bloco(dialogo, campo, lista));
        auto* divisor = new QFrame(lista);
        divisor->setFrameShape(QFrame::HLine);
        divisor->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::outline.name()));
        listaLayout->addWidget(divisor);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    listaLayout->addStretch();
    area->setWidget(lista);
    layout->addWidget(area, 1);

    auto* cancelar = new AppButton(QStringLiteral("Cancelar"), AppButtonStyle::text, dialogo);
    cancelar->setObjectName(QStringLiteral("cancelarComparativoButton"));
    auto* confirmar = new AppButton(QStringLiteral("Confirmar"), AppButtonStyle::filled, dialogo);
    confirmar->setObjectName(QStringLiteral("confirmarComparativoButton"));
    // Every differing field to the XML's value at once, still to confirm.
    auto* todos = new AppButton(QStringLiteral("Aceitar todos"), AppButtonStyle::outlined, dialogo);
    todos->setObjectName(QStringLiteral("aceitarTodosButton"));
    todos->setExpand(false);
    todos->setMinimumHeight(40);
    // In a QDialog an auto-default button takes over Enter when it has the focus. With that off
    // for all three, Enter goes to "Confirmar", the default button.
    for (AppButton* b : {cancelar, confirmar, todos})
        b->setAutoDefault(false);
    confirmar->setDefault(true);
    QObject::connect(cancelar, &QPushButton::clicked, dialogo, &QDialog::reject);
    QObject::connect(confirmar, &QPushButton::clicked, dialogo, &QDialog::accept);
    // Goes through click() so that each choice runs its own handler in bloco(), which updates
    // aceitos and the highlights together. Choices already on the XML's value are skipped, and the
    // dialog stays open for single fields to be switched back.
    QObject::connect(todos, &QPushButton::clicked, dialogo, [dialogo] {
        for (auto* escolha : dialogo->findChildren<EscolhaSegmentada*>()) {
            if (QAbstractButton* aceitar = escolha->botao(1); aceitar && !aceitar->isChecked())
                aceitar->click();
        }
    });
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(todos);
    botoes->addStretch();
    botoes->addWidget(cancelar);
    botoes->addWidget(confirmar);
    layout->addLayout(botoes);

    dialogo->open();
}

} // namespace ComparativoXmlDialog
