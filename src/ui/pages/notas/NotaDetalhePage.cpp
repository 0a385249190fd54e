/*
 * Draws one note from the controller's observables as a title bar over a stack of views: loading,
 * empty, error or the scrolling cards. The constructor builds the fixed widgets, connects the
 * controller's signals, subscribes and draws once, and only then asks for the load. A change in an
 * observable leads to a full render or to a single card being redrawn, and a card is emptied and
 * refilled rather than patched, except the actions card while its case stays the same. Clicks go
 * to the controller or open a dialog, and leaving the page goes through the callbacks in m_rota.
 */
#include "ui/pages/notas/NotaDetalhePage.h"

#include "app/routes/AppRoutes.h"
#include "data/db/CodeSets.h"
#include "ui/pages/notas/CancelamentoDialog.h"
#include "ui/pages/notas/ExclusaoNotaDialog.h"
#include "ui/pages/notas/NotaDetalheController.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/AppCard.h"
#include "ui/widgets/AppButton.h"
#include "ui/widgets/AppEmptyState.h"
#include "ui/widgets/AppErrorState.h"
#include "ui/widgets/AppLoading.h"
#include "ui/widgets/SnackBar.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Empties a card below its title (the first item), for it to be filled again.
void limparCard(QFrame* card)
{
    // The cast is unchecked, so the card's layout must be a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(card->layout());
    // Index 0 stays and later items move down as one is taken, so index 1 is always the next: with
    // four items the loop runs three times.
    while (layout->count() > 1) {
        QLayoutItem* item = layout->takeAt(1);
        // Taking the item only removes the widget from the layout. Its deletion waits for the
        // event loop because the redraw may have been started by a click on this very widget.
        if (QWidget* w = item->widget())
            w->deleteLater();
        else if (QLayout* l = item->layout()) {
            // Widgets in a nested row, such as the PDF and XML buttons, are children of the card
            // and not of the row's layout, so they have to be deleted one by one. Only one level
            // of nesting is handled.
            while (QLayoutItem* filho = l->takeAt(0)) {
                if (filho->widget())
                    filho->widget()->deleteLater();
                delete filho;
            }
        }
        // takeAt hands over ownership. For a nested row the item is the layout itself, so this
        // also frees it.
        delete item;
    }
}

// Label and value rows: the label in the small style in a fixed column.
QWidget* grade(const QList<LinhaDoCard>& linhas, QWidget* pai)
{
    auto* w = new QWidget(pai);
    auto* g = new QGridLayout(w);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(16);
    g->setVerticalSpacing(8);
    // One label column for every card, wide enough for the longest label.
    g->setColumnMinimumWidth(0, 200);
    // The value column takes the remaining width, which gives the wrapped values their room.
    g->setColumnStretch(1, 1);
    int i = 0;
    for (const LinhaDoCard& linha : linhas) {
        auto* rotulo = new QLabel(linha.rotulo, w);
        rotulo->setProperty("papel", QStringLiteral("pequeno"));
        rotulo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* valor = new QLabel(linha.valor, w);
        valor->setWordWrap(true);
        valor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Label and value are separate widgets, so the value carries both texts and a screen
        // reader can announce them together.
        valor->setAccessibleName(linha.rotulo);
        valor->setAccessibleDescription(linha.valor);
        rotulo->setBuddy(valor);
        g->addWidget(rotulo, i, 0);
        g->addWidget(valor, i, 1);
        ++i;
    }
    return w;
}

// Builds an action button that fills the width it is given. An empty icon name gives a button
// without an icon, and the object name is the one the tests look up.
AppButton* botao(const QString& rotulo, AppButtonStyle estilo, const QString& icone, const QString& nome,
                 QWidget* pai)
{
    auto* b = new AppButton(rotulo, estilo, pai);
    b->setObjectName(nome);
    if (!icone.isEmpty())
        b->setIconName(icone);
    b->setExpand(true);
    return b;
}

} // namespace

// The order matters at both ends: the widgets must exist before _observar renders into them, and
// the subscriptions must exist before carregar starts changing state.
NotaDetalhePage::NotaDetalhePage(std::shared_ptr<NotaDetalheController> controller, RouteInfo rota,
                                 QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)), m_rota(std::move(rota))
{
    setObjectName(QStringLiteral("notaDetalhePage"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    raiz->addWidget(_barraDeTitulo());

    m_corpo = new QStackedWidget(this);
    m_corpo->setObjectName(QStringLiteral("notaDetalheCorpo"));
    m_carregando = new AppLoading(QStringLiteral("Carregando nota..."), m_corpo);
    m_carregando->setObjectName(QStringLiteral("notaDetalheLoading"));
    m_corpo->addWidget(m_carregando);
    m_vazio = new AppEmptyState(QStringLiteral("receipt"), QStringLiteral("Nota não encontrada"),
                                std::nullopt, std::nullopt, {}, m_corpo);
    m_vazio->setObjectName(QStringLiteral("notaDetalheVazio"));
    m_corpo->addWidget(m_vazio);

    auto* rolagem = new QScrollArea(m_corpo);
    m_rolagem = rolagem;
    rolagem->setObjectName(QStringLiteral("notaDetalheScroll"));
    // The content follows the width of the viewport, so long values wrap instead of widening the
    // page.
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    m_conteudo = new QWidget(rolagem);
    auto* coluna = new QVBoxLayout(m_conteudo);
    coluna->setContentsMargins(16, 16, 16, 24);
    coluna->setSpacing(16);
    m_statusCard = AppCard::novo(QStringLiteral("statusCard"), QString(), m_conteudo, nullptr, 10);
    m_dadosCard = AppCard::novo(QStringLiteral("dadosCard"), QStringLiteral("Dados da nota"), m_conteudo, nullptr, 10);
    m_tomadorCard = AppCard::novo(QStringLiteral("tomadorCard"), QStringLiteral("Tomador"), m_conteudo, nullptr, 10);
    m_acoesCard = AppCard::novo(QStringLiteral("acoesCard"), QStringLiteral("Ações"), m_conteudo, nullptr, 10);
    // The four cards are made once and kept; renders change only what is inside them and whether
    // the client card is visible.
    for (QFrame* card : {m_statusCard, m_dadosCard, m_tomadorCard, m_acoesCard})
        coluna->addWidget(card);
    // The stretch takes the spare height, keeping the cards together at the top.
    coluna->addStretch();
    rolagem->setWidget(m_conteudo);
    m_corpo->addWidget(rolagem);
    raiz->addWidget(m_corpo, 1);

    // Back to the list from the keyboard: the platform's "back" and Esc.
    for (const QKeySequence& tecla : {QKeySequence(QKeySequence::Back), QKeySequence(Qt::Key_Escape)}) {
        // A QKeySequence made from a standard key holds only the platform's first binding for it,
        // so each of the two shortcuts answers to one sequence.
        auto* voltar = new QShortcut(tecla, this);
        connect(voltar, &QShortcut::activated, this,
                [this] { _voltar(); });
    }

    // The route's callbacks may be unset, hence the test before each call. The id travels in a
    // QVariant as a qlonglong, which is the type the emission screen has to read.
    connect(m_controller.get(), &NotaDetalheController::substituida, this, [this](qint64 novaId) {
        if (m_rota.substituir)
            m_rota.substituir(AppRoutes::emissao, QVariant::fromValue(qlonglong(novaId)));
    });
    connect(m_controller.get(), &NotaDetalheController::edicaoPedida, this, [this](qint64 id) {
        if (m_rota.abrir)
            m_rota.abrir(AppRoutes::emissao, QVariant::fromValue(qlonglong(id)), {});
    });
    // The finding is only a passing message; the cards change through the observables and not
    // through this signal.
    connect(m_controller.get(), &NotaDetalheController::conferida, this,
            [this](const QString& mensagem) { SnackBar::show(this, mensagem); });
    connect(m_controller.get(), &NotaDetalheController::excluida, this,
            [this] { _voltar(); });

    // Subscribing first lets the page see the changes carregar makes from its very start, such as
    // the switch to the loading view.
    _observar();
    m_controller->carregar();
}

// Members are destroyed in reverse order of declaration, so the subscriptions go before the page's
// share of the controller. The child widgets go later, in the base class destructor.
NotaDetalhePage::~NotaDetalhePage() = default;

// Shared by the toolbar button, both shortcuts and the deletion signal. Without a fechar callback
// it does nothing, and it passes an empty result to the one that is there.
void NotaDetalhePage::_voltar()
{
    if (m_rota.fechar)
        m_rota.fechar({});
}

// Also creates m_titulo, which _renderizar writes to without a null check, so this has to run
// before the first render.
QWidget* NotaDetalhePage::_barraDeTitulo()
{
    auto* barra = new QFrame(this);
    barra->setObjectName(QStringLiteral("tituloBar"));
    auto* layout = new QHBoxLayout(barra);
    layout->setContentsMargins(8, 12, 16, 12);
    auto* voltar = new QToolButton(barra);
    voltar->setObjectName(QStringLiteral("voltarToolButton"));
    voltar->setIcon(Icones::icone(QStringLiteral("arrow_back"), AppTheme::onSurface, 24));
    voltar->setIconSize(QSize(24, 24));
    voltar->setToolTip(QStringLiteral("Voltar"));
    // The button shows only an icon, so its name for assistive tools has to be given.
    voltar->setAccessibleName(QStringLiteral("Voltar"));
    voltar->setAutoRaise(true);
    // A tool button normally takes focus by Tab alone; this lets a click focus it as well.
    voltar->setFocusPolicy(Qt::StrongFocus);
    connect(voltar, &QToolButton::clicked, this,
            [this] { _voltar(); });
    layout->addWidget(voltar);
    m_titulo = new QLabel(QStringLiteral("NFS-e #"), barra);
    m_titulo->setObjectName(QStringLiteral("tituloLabel"));
    m_titulo->setFont(AppTheme::fonte(AppTheme::tamanhoTitulo + 4, true));
    layout->addWidget(m_titulo, 1);
    return barra;
}

// Ties each observable to the smallest redraw that covers it. The returned subscriptions are kept
// in m_observacoes for as long as the page lives.
void NotaDetalhePage::_observar()
{
    // The generic parameter lets one lambda serve observables of different value types. The value
    // is ignored because the render reads everything from the controller.
    auto tudo = [this](const auto&) { _renderizar(); };
    m_observacoes.push_back(m_controller->nota.listen(tudo));
    m_observacoes.push_back(m_controller->tomador.listen(tudo));
    m_observacoes.push_back(m_controller->carregando.listen(tudo));
    m_observacoes.push_back(m_controller->erro.listen(tudo));
    // The identification appears only among the note's data rows, so the other cards are left
    // alone when it changes.
    m_observacoes.push_back(m_controller->identificacao.listen([this](const auto&) { _renderizarDados(); }));
    // Busy states reach only the actions card, where they can be applied to the existing buttons.
    auto acoes = [this](const auto&) { _renderizarAcoes(); };
    m_observacoes.push_back(m_controller->arquivoOcupado.listen(acoes));
    m_observacoes.push_back(m_controller->substituindo.listen(acoes));
    // Draws the current state without counting on listen to deliver it.
    _renderizar();
}

// Picks one view by precedence: loading, then error, then no note, then the cards. With carregando
// true and an error set, for example, the loading view wins; with a note present and an error set,
// the error view covers the cards.
void NotaDetalhePage::_renderizar()
{
    const auto& nota = m_controller->nota.get();
    // "NFS-e #" alone until the note is loaded.
    m_titulo->setText(QStringLiteral("NFS-e #") + (nota ? QString::number(nota->id) : QString()));
    if (m_controller->carregando.get()) {
        m_corpo->setCurrentWidget(m_carregando);
        return;
    }
    const QString erro = m_controller->erro.get();
    if (!erro.isEmpty()) {
        // The view is built anew for each message. The old one leaves the stack at once but is
        // deleted later, since its own retry button may be what led here.
        if (m_erroView) {
            m_corpo->removeWidget(m_erroView);
            m_erroView->deleteLater();
        }
        m_erroView = new AppErrorState(
            erro, QStringLiteral("Tentar novamente"), [this] { m_controller->carregar(); }, m_corpo);
        m_erroView->setObjectName(QStringLiteral("notaDetalheErro"));
        m_corpo->addWidget(m_erroView);
        m_corpo->setCurrentWidget(m_erroView);
        return;
    }
    // Neither loading nor failed, and still without a note: it was not found.
    if (!nota) {
        m_corpo->setCurrentWidget(m_vazio);
        return;
    }
    // The cards are filled before the stack turns to them, so contents from an earlier state are
    // not shown in between.
    _renderizarStatus();
    _renderizarDados();
    _renderizarTomador();
    _renderizarAcoes();
    m_corpo->setCurrentWidget(m_rolagem);
}

void NotaDetalhePage::_renderizarStatus()
{
    limparCard(m_statusCard);
    const auto& nota = m_controller->nota.get();
    if (!nota)
        return;
    // These defaults stand for any status the switch does not name, so a status added later shows
    // as pending until it gets its own case.
    QString icone = QStringLiteral("pending");
    QColor cor = AppTheme::outline;
    switch (nota->status) {
    case NotaStatus::Autorizada:
        icone = QStringLiteral("check_circle");
        cor = AppTheme::secondary;
        break;
    case NotaStatus::Rejeitada:
        icone = QStringLiteral("error");
        cor = AppTheme::error;
        break;
    case NotaStatus::Cancelada:
        icone = QStringLiteral("cancel");
        cor = AppTheme::error;
        break;
    default:
        break;
    }
    auto* linha = new QWidget(m_statusCard);
    auto* l = new QHBoxLayout(linha);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    auto* icon = new QLabel(linha);
    icon->setObjectName(QStringLiteral("statusIconeLabel"));
    icon->setPixmap(Icones::pixmap(icone, cor, 32));
    l->addWidget(icon);
    // Created without a parent; addLayout below gives it one. Its labels belong to the row widget,
    // so deleting that row clears them too.
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    auto* legenda = new QLabel(QStringLiteral("Status"), linha);
    legenda->setProperty("papel", QStringLiteral("pequeno"));
    textos->addWidget(legenda);
    auto* rotulo = new QLabel(m_controller->statusLabel(), linha);
    rotulo->setObjectName(QStringLiteral("statusLabel"));
    rotulo->setFont(AppTheme::fonte(AppTheme::tamanhoTitulo, true));
    textos->addWidget(rotulo);
    l->addLayout(textos, 1);
    // The icon, caption and label are read as one phrase, and the card repeats it so that either
    // widget gives the full status.
    linha->setAccessibleName(QStringLiteral("Status da nota: ") + m_controller->statusLabel());
    m_statusCard->setAccessibleName(linha->accessibleName());
    m_statusCard->layout()->addWidget(linha);
}

// Runs on a full render and also alone when the identification changes, which can happen without a
// note; the card is then left empty below its title.
void NotaDetalhePage::_renderizarDados()
{
    limparCard(m_dadosCard);
    const auto& nota = m_controller->nota.get();
    if (!nota)
        return;
    auto* g =
        grade(NotaDetalheController::linhasDaNota(*nota, m_controller->identificacao.get()), m_dadosCard);
    g->setObjectName(QStringLiteral("dadosGrade"));
    m_dadosCard->layout()->addWidget(g);
}

void NotaDetalhePage::_renderizarTomador()
{
    limparCard(m_tomadorCard);
    const auto& tomador = m_controller->tomador.get();
    // Without a client the whole card is hidden, title included, rather than shown empty.
    m_tomadorCard->setVisible(tomador.has_value());
    if (!tomador)
        return;
    auto* g = grade(NotaDetalheController::linhasDoTomador(*tomador), m_tomadorCard);
    g->setObjectName(QStringLiteral("tomadorGrade"));
    m_tomadorCard->layout()->addWidget(g);
}

// Reduces the controller's state to a case number and rebuilds the card only when that number
// changes. m_casoAcoes starts at -1, so the first call builds even for case 0.
void NotaDetalhePage::_renderizarAcoes()
{
    // The first permission that holds decides, so a note that can be cancelled gives 1 whatever
    // the later ones say. A loaded note that allows none of them gives 4.
    const int caso = !m_controller->nota.get()        ? 0
                     : m_controller->podeCancelar()   ? 1
                     : m_controller->podeSubstituir() ? 2
                     : m_controller->podeEditar()     ? 3
                                                      : 4;
    const QString ocupado = m_controller->arquivoOcupado.get();
    // In case 1 with ocupado equal to "pdf", the PDF button turns busy and the XML one is set
    // idle; m_substituir is null there and is skipped.
    if (caso == m_casoAcoes) {
        if (m_pdf)
            m_pdf->setLoading(ocupado == NotaDetalheController::arquivoPdf);
        if (m_xml)
            m_xml->setLoading(ocupado == NotaDetalheController::arquivoXml);
        if (m_substituir)
            m_substituir->setLoading(m_controller->substituindo.get());
        return;
    }
    m_casoAcoes = caso;
    // The buttons are about to be deleted, so the pointers are cleared first; a stale one would be
    // used by the in-place update above.
    m_pdf = m_xml = m_substituir = nullptr;
    limparCard(m_acoesCard);
    if (caso == 0)
        return;
    auto* layout = static_cast<QVBoxLayout*>(m_acoesCard->layout());
    // These branches must keep the order used for caso, or m_casoAcoes would describe a card other
    // than the one built.
    if (m_controller->podeCancelar()) {
        auto* arquivos = new QHBoxLayout;
        arquivos->setSpacing(12);
        auto* pdf = botao(QStringLiteral("PDF"), AppButtonStyle::filled, QStringLiteral("picture_as_pdf"),
                          QStringLiteral("pdfButton"), m_acoesCard);
        // A card can be built while a copy is already under way, so the new button takes the
        // current busy state here instead of waiting for the next change.
        pdf->setLoading(ocupado == NotaDetalheController::arquivoPdf);
        connect(pdf, &QPushButton::clicked, this, [this] { m_controller->baixarPdf(); });
        auto* xml = botao(QStringLiteral("XML"), AppButtonStyle::filled, QStringLiteral("code"),
                          QStringLiteral("xmlButton"), m_acoesCard);
        xml->setLoading(ocupado == NotaDetalheController::arquivoXml);
        connect(xml, &QPushButton::clicked, this, [this] { m_controller->baixarXml(); });
        m_pdf = pdf;
        m_xml = xml;
        arquivos->addWidget(pdf, 1);
        arquivos->addWidget(xml, 1);
        layout->addLayout(arquivos);
        auto* cancelar = botao(QStringLiteral("Cancelar nota"), AppButtonStyle::destructive, QString(),
                               QStringLiteral("cancelarNotaButton"), m_acoesCard);
        // Cancelling goes through a dialog, unlike the two copies above, which start on the click.
        connect(cancelar, &QPushButton::clicked, this, &NotaDetalhePage::_abrirCancelamento);
        layout->addWidget(cancelar);
    } else if (m_controller->podeSubstituir()) {
        auto* substituir = botao(QStringLiteral("Substituir por nova nota"), AppButtonStyle::filled,
                                 QString(), QStringLiteral("substituirNotaButton"), m_acoesCard);
        substituir->setLoading(m_controller->substituindo.get());
        m_substituir = substituir;
        connect(substituir, &QPushButton::clicked, this, [this] { m_controller->substituir(); });
        layout->addWidget(substituir);
    } else if (m_controller->podeEditar()) {
        // Deletion has no permission of its own here: it is offered exactly when editing is.
        // Neither button is kept in a member because the in-place update has nothing to set on
        // them.
        auto* editar = botao(QStringLiteral("Editar nota"), AppButtonStyle::filled, QStringLiteral("edit"),
                             QStringLiteral("editarNotaButton"), m_acoesCard);
        connect(editar, &QPushButton::clicked, this, [this] { m_controller->editar(); });
        layout->addWidget(editar);
        auto* excluir = botao(QStringLiteral("Excluir nota"), AppButtonStyle::destructive,
                              QStringLiteral("delete"), QStringLiteral("excluirNotaButton"), m_acoesCard);
        connect(excluir, &QPushButton::clicked, this, &NotaDetalhePage::_abrirExclusao);
        layout->addWidget(excluir);
    } else {
        auto* nada = new QLabel(QStringLiteral("Nenhuma ação disponível para este status."), m_acoesCard);
        nada->setObjectName(QStringLiteral("semAcoesLabel"));
        nada->setProperty("papel", QStringLiteral("secundario"));
        layout->addWidget(nada);
    }
}

// open returns at once, so the dialog is created on the heap with the page as parent; on the stack
// it would be destroyed as this method ends. It shares the page's controller.
void NotaDetalhePage::_abrirCancelamento()
{
    auto* dialogo = new CancelamentoDialog(m_controller, this);
    dialogo->open();
}

// Opened the same way. The page does not wait for its result: it closes when the controller emits
// excluida.
void NotaDetalhePage::_abrirExclusao()
{
    auto* dialogo = new ExclusaoNotaDialog(m_controller, this);
    dialogo->open();
}

void NotaDetalhePage::recarregar()
{
    m_controller->carregar();
}
