/*
 * Shows the import card and turns the controller's state into visible parts: a hint, the last
 * import's time, a loading indicator or the button, and an error. Changes in four observables all
 * lead to renderizar, which rebuilds the view from the current values, so their order of arrival
 * does not matter. A click starts importar, which supplies the controller with the dialogs for its
 * questions and a closing notice. Those callbacks hold guarded pointers, since the widget may be
 * gone when they run.
 */
#include "ui/pages/configuracao/ImportarXmlWidget.h"

#include "ui/mixins/FocoPreservado.h"
#include "ui/pages/configuracao/ComparativoXmlDialog.h"
#include "ui/pages/configuracao/ConfiguracaoController.h"
#include "ui/pages/configuracao/ImportacaoXmlController.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/AppButton.h"
#include "ui/widgets/AppConfirmDialog.h"
#include "ui/widgets/AppErrorState.h"
#include "ui/widgets/AppLoading.h"
#include "ui/widgets/SnackBar.h"

#include <QLabel>
#include <QVBoxLayout>

ImportarXmlWidget::ImportarXmlWidget(std::shared_ptr<ImportacaoXmlController> controller, QWidget* parent)
    : QFrame(parent), m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("importarXmlCard"));
    setProperty("card", true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 16, 16, 16);
    m_layout->setSpacing(12);

    auto* titulo = new QLabel(QStringLiteral("Importar dados da empresa a partir de um XML"), this);
    titulo->setObjectName(QStringLiteral("importarXmlTituloLabel"));
    titulo->setFont(AppTheme::fonte(AppTheme::tamanhoCorpo, true));
    titulo->setWordWrap(true);
    m_layout->addWidget(titulo);

    m_nota = new QLabel(
        QStringLiteral("Importe um XML de NFS-e emitida para preencher automaticamente os dados da empresa."),
        this);
    m_nota->setObjectName(QStringLiteral("importarXmlNotaLabel"));
    m_nota->setWordWrap(true);
    m_nota->setProperty("papel", QStringLiteral("secundario"));
    m_layout->addWidget(m_nota);

    m_ultimaImportacao = new QLabel(this);
    m_ultimaImportacao->setObjectName(QStringLiteral("ultimaImportacaoLabel"));
    m_ultimaImportacao->setProperty("papel", QStringLiteral("secundario"));
    m_layout->addWidget(m_ultimaImportacao);

    m_carregando = new AppLoading(QStringLiteral("Processando XML..."), this);
    m_carregando->setObjectName(QStringLiteral("importarXmlLoading"));
    m_layout->addWidget(m_carregando);

    m_botao = new AppButton(QStringLiteral("Importar XML da NFS-e"), AppButtonStyle::outlined, this);
    m_botao->setObjectName(QStringLiteral("importarXmlButton"));
    m_botao->setIconName(QStringLiteral("upload_file"));
    m_botao->setExpand(true);
    connect(m_botao, &QPushButton::clicked, this, &ImportarXmlWidget::importar);
    m_layout->addWidget(m_botao);

    auto& c = *m_controller;
    // The generic parameter lets one lambda listen to observables of different types; the value is
    // ignored because renderizar reads everything from the controller.
    auto redesenhar = [this](const auto&) { renderizar(); };
    m_observacoes.push_back(c.configuracao().empresa.listen(redesenhar));
    m_observacoes.push_back(c.ultimaImportacaoXml.listen(redesenhar));
    m_observacoes.push_back(c.importandoXml.listen(redesenhar));
    m_observacoes.push_back(c.erroXml.listen(redesenhar));
    // Draws the starting state, so that the card is right before anything changes.
    renderizar();
}

ImportarXmlWidget::~ImportarXmlWidget() = default;

void ImportarXmlWidget::renderizar()
{
    const auto& c = *m_controller;
    // The hint is for a first setup only, so it goes away once a company is loaded.
    m_nota->setVisible(!c.configuracao().empresa.get().has_value());
    const auto& quando = c.ultimaImportacaoXml.get();
    m_ultimaImportacao->setVisible(quando.has_value());
    if (quando)
        m_ultimaImportacao->setText(QStringLiteral("Última importação: ") +
                                    quando->toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    // The indicator and the button take turns: one is visible exactly while the other is hidden,
    // so a second import cannot be started from this button during the first.
    m_carregando->setVisible(c.importandoXml.get());
    // The focus waits for the button through the import and its questions.
    if (c.importandoXml.get())
        FocoPreservado::guardar(m_botao);
    // Focus is saved before this line because Qt moves it away from a widget being hidden, and
    // given back after it because a hidden widget cannot take focus.
    m_botao->setVisible(!c.importandoXml.get());
    if (!c.importandoXml.get())
        FocoPreservado::devolver(m_botao);

    // The error is rebuilt on each redraw. deleteLater acts only when control returns to the event
    // loop, so the old one is hidden first, or both would show for a moment.
    if (m_erro) {
        m_erro->hide();
        m_erro->deleteLater();
        m_erro = nullptr;
    }
    if (!c.erroXml.get().isEmpty()) {
        m_erro = new AppErrorState(c.erroXml.get(), std::nullopt, {}, this);
        m_erro->setObjectName(QStringLiteral("erroXmlState"));
        m_layout->addWidget(m_erro);
    }
}

void ImportarXmlWidget::importar()
{
    // The controller is shared and may outlive this card, so the callbacks check the pointer
    // before using the widget as a parent.
    QPointer<ImportarXmlWidget> self(this);
    m_controller->importarXml(
        [self](const QString& cnpjXml, const QString& cnpjCadastrado,
               ImportacaoXmlController::Resposta resposta) {
            // The question must still be answered when the card is gone: false makes the
            // controller close the import, while silence would leave importandoXml true.
            if (!self) {
                resposta(false);
                return;
            }
            AppConfirmDialog::show(self, QStringLiteral("CNPJ divergente"),
                                   QStringLiteral("O CNPJ do XML (") + cnpjXml +
                                       QStringLiteral(") difere da empresa cadastrada (") + cnpjCadastrado +
                                       QStringLiteral("). Substituir a empresa cadastrada?"),
                                   QStringLiteral("Substituir empresa cadastrada"), true,
                                   std::move(resposta));
        },
        [self](const QList<ComparativoCampo>& campos,
               std::function<void(std::optional<QSet<QString>>)> resposta) {
            // Answers as a cancellation. An empty set would instead count as an accepted
            // comparison with no fields chosen.
            if (!self) {
                resposta(std::nullopt);
                return;
            }
            ComparativoXmlDialog::show(self, campos, std::move(resposta));
        },
        [self](bool aplicado) {
            // Only applied data are announced here; a failure appears through erroXml in
            // renderizar, and a cancellation shows nothing.
            if (self && aplicado)
                SnackBar::show(self, QStringLiteral("Dados importados — revise e salve."));
        });
}
