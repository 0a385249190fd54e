/*
 * Builds the export screen and keeps it in step with its controller. The constructor lays out the
 * filter card, a place for the result and the history card; _observar then subscribes to the
 * controller's observables and draws the state they hold at that moment. User input travels the
 * other way: widgets set the controller's values or call its operations, and the _renderizar
 * methods redraw from what the controller then holds. The widgets have to exist before _observar
 * runs, because its callbacks use them unchecked.
 */
#include "ui/pages/exportacao/ExportacaoPage.h"

#include "ui/pages/configuracao/EscolhaSegmentada.h"
#include "ui/pages/exportacao/ExportacaoController.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/AppCard.h"
#include "ui/widgets/BarraDeTitulo.h"
#include "ui/widgets/AppButton.h"
#include "ui/widgets/AppEmptyState.h"
#include "ui/widgets/AppErrorState.h"
#include "ui/widgets/AppTextField.h"
#include "ui/widgets/CaixaData.h"
#include "ui/widgets/CardListModel.h"
#include "ui/widgets/CardListView.h"
#include "ui/widgets/SnackBar.h"

#include <QFrame>
#include <QShortcut>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// As tall as its contents: the page's spare height goes below the cards.
QFrame* novoCard(const QString& nome, const QString& titulo, QWidget* pai, QVBoxLayout** layout)
{
    QFrame* card = AppCard::novo(nome, titulo, pai, layout);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return card;
}

// A history row: the period, then when it ran and how many notes it carried.
// Ids count from the oldest run, so a new run at the top leaves the others'
// ids (and the view's place) as they were.
CardLinha linhaDoHistorico(const ExportacaoResumo& r, qint64 id)
{
    const QString quando = r.exportadaEm.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    const QString subtitulo =
        quando + QStringLiteral(" • ") + QString::number(r.quantidadeNotas) + QStringLiteral(" nota(s)");
    CardLinha linha;
    linha.id = id;
    linha.icone = QStringLiteral("inventory_2");
    linha.titulo = r.periodoLabel();
    linha.linhas = {subtitulo};
    // Title and subtitle joined by a comma, so that one string carries the whole row.
    linha.acessivel = linha.titulo + QStringLiteral(", ") + subtitulo;
    return linha;
}

} // namespace

// The page shares ownership of the controller, which keeps the observables alive for as long as
// the page listens to them.
ExportacaoPage::ExportacaoPage(std::shared_ptr<ExportacaoController> controller, RouteInfo rota,
                               QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)), m_rota(std::move(rota))
{
    setObjectName(QStringLiteral("exportacaoPage"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    // Not a destination of the navigation: the way back is the bar's arrow,
    // Esc or the platform's "back", as on the note's detail.
    auto* barra = new BarraDeTitulo(QStringLiteral("Exportação"), true, this);
    connect(barra, &BarraDeTitulo::voltarPedido, this, &ExportacaoPage::_voltar);
    // A QShortcut works by default across the window that holds its parent, so both keys go back
    // even while a field inside the page has the focus.
    for (const QKeySequence& tecla : {QKeySequence(QKeySequence::Back), QKeySequence(Qt::Key_Escape)})
        connect(new QShortcut(tecla, this), &QShortcut::activated, this, &ExportacaoPage::_voltar);
    raiz->addWidget(barra);

    auto* rolagem = new QScrollArea(this);
    rolagem->setObjectName(QStringLiteral("exportacaoScroll"));
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    auto* conteudo = new QWidget(rolagem);
    auto* coluna = new QVBoxLayout(conteudo);
    coluna->setContentsMargins(16, 16, 16, 24);
    coluna->setSpacing(16);
    coluna->addWidget(_cardFiltro());
    // The result gets a container of its own so that _renderizarResultado can swap or hide its
    // view without losing the place between the two cards.
    auto* resultado = new QWidget(conteudo);
    resultado->setObjectName(QStringLiteral("resultadoContainer"));
    m_resultadoLayout = new QVBoxLayout(resultado);
    m_resultadoLayout->setContentsMargins(0, 0, 0, 0);
    coluna->addWidget(resultado);
    coluna->addWidget(_cardHistorico());
    coluna->addStretch();
    rolagem->setWidget(conteudo);
    raiz->addWidget(rolagem, 1);

    // A refused share arrives as a signal and not through erro: an error there would take the
    // place of the result card, and with it the file's path and the button to try again.
    connect(m_controller.get(), &ExportacaoController::compartilhamentoFalhou, this,
            [this](const QString& mensagem) { SnackBar::show(this, mensagem); });
    _observar();
}

// Drops the handles that listen returned before any member or child widget goes. The callbacks
// capture this page, and the controller is shared and may outlive it.
ExportacaoPage::~ExportacaoPage()
{
    m_observacoes.clear();
}

// The route supplies the way to close the page; when it gave none, a request to go back does
// nothing.
void ExportacaoPage::_voltar()
{
    if (m_rota.fechar)
        m_rota.fechar({});
}

// Only asks for a new read; the rows change once the controller publishes the answer in historico.
void ExportacaoPage::recarregar()
{
    m_controller->carregarHistorico();
}

// Builds the filter card and stores the widgets that the _renderizar methods change later. Nothing
// is filled in here: the first values come from _observar.
QFrame* ExportacaoPage::_cardFiltro()
{
    QVBoxLayout* layout = nullptr;
    auto* card = novoCard(QStringLiteral("filtroCard"), QString(), this, &layout);

    // The enum values double as the segments' ids, so a choice comes back as an int that casts
    // straight to ModoFiltroExportacao, and _renderizarModo can select a segment the same way.
    m_modo = new EscolhaSegmentada({{QStringLiteral("Competência"), QStringLiteral("competenciaButton"),
                                     static_cast<int>(ModoFiltroExportacao::competencia)},
                                    {QStringLiteral("Intervalo"), QStringLiteral("intervaloButton"),
                                     static_cast<int>(ModoFiltroExportacao::intervalo)}},
                                   card);
    m_modo->setObjectName(QStringLiteral("modoEscolha"));
    connect(m_modo, &EscolhaSegmentada::escolhido, this,
            [this](int id) { m_controller->modo.set(static_cast<ModoFiltroExportacao>(id)); });
    layout->addWidget(m_modo);

    // Page 0 is the competência field and page 1 the pair of dates, by the order in which they are
    // added below. _renderizarModo relies on these indexes.
    m_periodo = new QStackedWidget(card);
    m_periodo->setObjectName(QStringLiteral("periodoStackedWidget"));
    m_periodo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("competenciaLineEdit"));
    m_competencia = new AppTextField(QStringLiteral("Competência (AAAA-MM)"), edit, m_periodo);
    m_competencia->setObjectName(QStringLiteral("competenciaField"));
    // Only what the user types: clearing the field when it shows again keeps
    // the competência the controller holds.
    connect(m_competencia, &AppTextField::textoAlterado, this,
            [this](const QString& texto) { m_controller->competencia.set(texto); });
    // Enter exports just as the button does. A second request while an export runs is turned away
    // by exportar itself.
    connect(edit, &QLineEdit::returnPressed, this, [this] { m_controller->exportar(); });
    m_periodo->addWidget(m_competencia);

    auto* datas = new QWidget(m_periodo);
    auto* datasLayout = new QHBoxLayout(datas);
    datasLayout->setContentsMargins(0, 0, 0, 0);
    datasLayout->setSpacing(12);
    // The controller holds both dates and _observar writes them back into the boxes, so a date set
    // from elsewhere shows here too.
    m_dataInicial = new CaixaData(QStringLiteral("Data inicial"), datas);
    m_dataInicial->setObjectName(QStringLiteral("dataInicialCaixaData"));
    connect(m_dataInicial, &CaixaData::dataEscolhida, this,
            [this](const QDate& d) { m_controller->dataInicio.set(d); });
    m_dataFinal = new CaixaData(QStringLiteral("Data final"), datas);
    m_dataFinal->setObjectName(QStringLiteral("dataFinalCaixaData"));
    connect(m_dataFinal, &CaixaData::dataEscolhida, this,
            [this](const QDate& d) { m_controller->dataFim.set(d); });
    datasLayout->addWidget(m_dataInicial);
    datasLayout->addWidget(m_dataFinal);
    m_periodo->addWidget(datas);
    layout->addWidget(m_periodo);

    auto* nota =
        new QLabel(QStringLiteral("PDF não disponível na exportação em lote. Use \"Baixar PDF\" na tela de "
                                  "detalhe de cada nota autorizada para obter o DANFSE oficial."),
                   card);
    nota->setObjectName(QStringLiteral("pdfNotaLabel"));
    nota->setProperty("papel", QStringLiteral("pequeno"));
    nota->setWordWrap(true);
    layout->addWidget(nota);

    m_exportar = new AppButton(QStringLiteral("Exportar"), AppButtonStyle::filled, card);
    m_exportar->setObjectName(QStringLiteral("exportarButton"));
    m_exportar->setIconName(QStringLiteral("inventory_2"));
    m_exportar->setExpand(true);
    connect(m_exportar, &QPushButton::clicked, this, [this] { m_controller->exportar(); });
    layout->addWidget(m_exportar);

    // Bar and label share one parent so that _renderizarProgresso can show or hide them together.
    m_progresso = new QWidget(card);
    m_progresso->setObjectName(QStringLiteral("progressoWidget"));
    auto* progressoLayout = new QVBoxLayout(m_progresso);
    progressoLayout->setContentsMargins(0, 0, 0, 0);
    progressoLayout->setSpacing(4);
    m_progressoBarra = new QProgressBar(m_progresso);
    m_progressoBarra->setObjectName(QStringLiteral("progressoProgressBar"));
    m_progressoBarra->setTextVisible(false);
    m_progressoBarra->setMaximumHeight(6);
    m_progressoLabel = new QLabel(m_progresso);
    m_progressoLabel->setObjectName(QStringLiteral("progressoLabel"));
    m_progressoLabel->setProperty("papel", QStringLiteral("pequeno"));
    progressoLayout->addWidget(m_progressoBarra);
    progressoLayout->addWidget(m_progressoLabel);
    layout->addWidget(m_progresso);
    return card;
}

QFrame* ExportacaoPage::_cardHistorico()
{
    QVBoxLayout* layout = nullptr;
    auto* card =
        novoCard(QStringLiteral("historicoCard"), QStringLiteral("Histórico de exportações"), this, &layout);
    // Shown one at a time, each at its own height (a stack would keep the taller).
    m_historicoVazio =
        new AppEmptyState(QStringLiteral("history"), QStringLiteral("Nenhuma exportação realizada ainda."),
                          std::nullopt, std::nullopt, {}, card);
    m_historicoVazio->setObjectName(QStringLiteral("historicoEmptyState"));
    layout->addWidget(m_historicoVazio);

    m_historicoModel = new CardListModel(this);
    m_historicoView = new CardListView(CardDelegate::Aparencia::linha, card);
    m_historicoView->setObjectName(QStringLiteral("historicoListView"));
    m_historicoView->setModel(m_historicoModel);
    // Every row has one title and one subtitle, so the view may measure one and reuse its size.
    // _ajustarAlturaDaLista counts on the same uniformity.
    m_historicoView->setUniformItemSizes(true);
    m_historicoView->cardDelegate()->setDivisores(true);
    m_historicoView->setFrameShape(QFrame::NoFrame);
    // The page scrolls as a whole: the list is as tall as its rows.
    m_historicoView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_historicoView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_historicoView);
    return card;
}

// Subscribes first and then draws everything once from the current values. The second half makes
// the page right even when the controller changed before the page was built, for instance with an
// export already running.
void ExportacaoPage::_observar()
{
    auto& c = *m_controller;
    m_observacoes.push_back(c.modo.listen([this](const auto&) { _renderizarModo(); }));
    m_observacoes.push_back(c.dataInicio.listen([this](const auto& d) { m_dataInicial->setData(d); }));
    m_observacoes.push_back(c.dataFim.listen([this](const auto& d) { m_dataFinal->setData(d); }));
    // The progress area depends on exportando as well as on the counts: it has to appear before
    // the first note is written and go away when the run ends, though no count changes then.
    m_observacoes.push_back(c.exportando.listen([this](bool sim) {
        m_exportar->setLoading(sim);
        _renderizarProgresso();
    }));
    m_observacoes.push_back(c.progresso.listen([this](const auto&) { _renderizarProgresso(); }));
    // The error and the file share one place on the page, so a change in either rebuilds it from
    // both.
    m_observacoes.push_back(c.erro.listen([this](const auto&) { _renderizarResultado(); }));
    m_observacoes.push_back(c.ultimoArquivo.listen([this](const auto&) { _renderizarResultado(); }));
    m_observacoes.push_back(c.historico.listen([this](const auto&) { _renderizarHistorico(); }));

    m_dataInicial->setData(c.dataInicio.get());
    m_dataFinal->setData(c.dataFim.get());
    m_exportar->setLoading(c.exportando.get());
    _renderizarModo();
    _renderizarProgresso();
    _renderizarResultado();
    _renderizarHistorico();
}

void ExportacaoPage::_renderizarModo()
{
    const ModoFiltroExportacao modo = m_controller->modo.get();
    m_modo->setSelecionado(static_cast<int>(modo));
    const bool competencia = modo == ModoFiltroExportacao::competencia;
    // Checked before the stack is switched below: index 0 means the field was already on show, and
    // text being typed there must stay. After typing a month, a switch to the interval and back
    // leaves the field empty with that month as its hint, and exportar still takes it.
    if (competencia && m_periodo->currentIndex() != 0) {
        // Shown again empty; the competência in effect stays the controller's.
        m_competencia->setText({});
    }
    // The month that "Exportar" takes while the field is empty.
    m_competencia->setHint(m_controller->competencia.get());
    m_periodo->setCurrentIndex(competencia ? 0 : 1);
}

// Serves changes of exportando and of progresso alike, so it reads both from the controller each
// time. Outside a run it hides the area and leaves the old text, which is not visible.
void ExportacaoPage::_renderizarProgresso()
{
    const ProgressoExportacao& p = m_controller->progresso.get();
    m_progresso->setVisible(m_controller->exportando.get());
    if (!m_controller->exportando.get())
        return;
    // QProgressBar turns into a busy indicator when both ends of its range are 0, so an unknown
    // total needs no second widget.
    if (p.total == 0) {
        // Still selecting: a bar that only says "working".
        m_progressoBarra->setRange(0, 0);
        m_progressoLabel->setText(QStringLiteral("Selecionando as notas..."));
        return;
    }
    // The range comes before the value: it ends the busy state, and QProgressBar ignores a value
    // outside its range. With 30 of 120 notes written the bar stands at a quarter and the label
    // reads "30 de 120 notas gravadas". The bar counts in int, so the total has to fit one.
    m_progressoBarra->setRange(0, static_cast<int>(p.total));
    m_progressoBarra->setValue(static_cast<int>(p.gravadas));
    QString texto = QStringLiteral("%1 de %2 notas gravadas").arg(p.gravadas).arg(p.total);
    // The run and its notes are recorded after the file is written.
    if (p.gravadas == p.total)
        texto += QStringLiteral(". Registrando a exportação...");
    m_progressoLabel->setText(texto);
}

// Rebuilds the result view from scratch. An error wins over a file, and with neither the place is
// hidden. Starting an export clears both values, so the former outcome disappears; a request
// refused for a missing period only sets erro, and the message then replaces the card of an
// earlier file.
void ExportacaoPage::_renderizarResultado()
{
    // Later: a button of the view being replaced may be the caller.
    if (m_resultado) {
        // Nameless while it waits for deletion: only the view shown answers to its name.
        m_resultado->setObjectName({});
        // Hidden at once because deleteLater acts only when control returns to the event loop;
        // until then the old view is still in the layout and would show together with the new one.
        m_resultado->hide();
        m_resultado->deleteLater();
        m_resultado = nullptr;
    }
    QWidget* pai = m_resultadoLayout->parentWidget();
    const QString& erro = m_controller->erro.get();
    const QString& arquivo = m_controller->ultimoArquivo.get();
    if (!erro.isEmpty()) {
        m_resultado = new AppErrorState(erro, std::nullopt, {}, pai);
        m_resultado->setObjectName(QStringLiteral("erroExportacaoState"));
    } else if (!arquivo.isEmpty()) {
        QVBoxLayout* layout = nullptr;
        auto* card = novoCard(QStringLiteral("resultadoCard"), QString(), pai, &layout);
        auto* cabecalho = new QHBoxLayout;
        cabecalho->setSpacing(8);
        auto* icone = new QLabel(card);
        icone->setObjectName(QStringLiteral("concluidaIconeLabel"));
        icone->setPixmap(Icones::pixmap(QStringLiteral("check_circle"), AppTheme::secondary, 24));
        auto* concluida = new QLabel(QStringLiteral("Exportação concluída!"), card);
        concluida->setObjectName(QStringLiteral("concluidaLabel"));
        concluida->setFont(AppTheme::fonte(AppTheme::tamanhoCorpo, true));
        cabecalho->addWidget(icone);
        cabecalho->addWidget(concluida, 1);
        layout->addLayout(cabecalho);
        auto* caminho = new QLabel(QStringLiteral("Arquivo: ") + arquivo, card);
        caminho->setObjectName(QStringLiteral("arquivoLabel"));
        caminho->setProperty("papel", QStringLiteral("pequeno"));
        // A path can be longer than the card is wide.
        caminho->setWordWrap(true);
        caminho->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        layout->addWidget(caminho);
        auto* compartilhar = new AppButton(QStringLiteral("Compartilhar"), AppButtonStyle::outlined, card);
        compartilhar->setObjectName(QStringLiteral("compartilharButton"));
        compartilhar->setIconName(QStringLiteral("share"));
        compartilhar->setExpand(true);
        // compartilhar reads ultimoArquivo itself, so the button carries no path. The connection
        // ends with the button when the card is deleted.
        connect(compartilhar, &QPushButton::clicked, this, [this] { m_controller->compartilhar(); });
        layout->addWidget(compartilhar);
        m_resultado = card;
    }
    // An empty place would still take the column's spacing.
    pai->setVisible(m_resultado != nullptr);
    if (m_resultado)
        m_resultadoLayout->addWidget(m_resultado);
}

void ExportacaoPage::_renderizarHistorico()
{
    const QList<ExportacaoResumo>& lista = m_controller->historico.get();
    QList<CardLinha> linhas;
    linhas.reserve(lista.size());
    // The list comes newest first, so row i takes the id size - i. Three runs get 3, 2 and 1; a
    // fourth enters at the top as 4 and the others keep theirs.
    for (qsizetype i = 0; i < lista.size(); ++i)
        linhas.append(linhaDoHistorico(lista[i], lista.size() - i));
    m_historicoModel->substituir(std::move(linhas));
    m_historicoVazio->setVisible(lista.isEmpty());
    m_historicoView->setVisible(!lista.isEmpty());
    // Has to follow substituir, since the height is taken from the model's new rows.
    _ajustarAlturaDaLista();
}

// Fixes the view at the height of all its rows, so that only the page's scroll area scrolls. Row 0
// is measured and multiplied, which is right only while the rows are uniform: four rows of 60
// pixels give 240, plus the frame above and below. An empty model has no row to measure, and
// sizeHintForRow would answer -1, so the height is then taken as 0.
void ExportacaoPage::_ajustarAlturaDaLista()
{
    const int linhas = m_historicoModel->rowCount();
    const int altura = linhas > 0 ? m_historicoView->sizeHintForRow(0) * linhas : 0;
    m_historicoView->setFixedHeight(altura + 2 * m_historicoView->frameWidth());
}
