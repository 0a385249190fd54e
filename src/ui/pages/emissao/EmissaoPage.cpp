/*
 * Builds the screen that issues an NFS-e and keeps it in step with an EmissaoController holding
 * the form's state. The constructor stacks three views, _ligarCampos ties the fields to that state
 * in both directions, _observar subscribes the _renderizar methods, and onInit runs last so that
 * what it changes reaches widgets already built and listening. Typing writes to the controller,
 * whose notifications come back as a setText or a redraw of one area. _emitir validates the fields
 * and then lets the controller work from the values it already holds.
 */
#include "ui/pages/emissao/EmissaoPage.h"

#include "core/formatters/MoedaFormatter.h"
#include "core/formatters/MoedaInputFormatter.h"
#include "core/validators/CompetenciaValidator.h"
#include "core/validators/ObrigatorioValidator.h"
#include "ui/pages/emissao/CampoMultilinha.h"
#include "ui/pages/emissao/EmissaoController.h"
#include "ui/pages/emissao/EscolhaListModel.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/AppCard.h"
#include "ui/widgets/AppButton.h"
#include "ui/widgets/AppErrorState.h"
#include "ui/widgets/AppLoading.h"
#include "ui/widgets/AppSwitchTile.h"
#include "ui/widgets/AppTextField.h"
#include "ui/widgets/CardListView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Page positions inside m_corpo. The constructor inserts the views at these indexes and
// _renderizarCorpo selects by them, so a new view needs its place in both.
enum Indice
{
    indiceFormulario,
    indiceEmitindo,
    indiceSucesso
};

// The box of the client list, as tall as the form gives it.
constexpr int alturaTomadores = 200;
// The service list grows with the catalogue up to this, then scrolls.
constexpr int alturaMaximaServicos = 240;

// Decodes the literal's bytes as UTF-8, so accented text such as "Serviço" keeps its letters.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Builds a word-wrapped label, so a long message grows downwards instead of widening the card. The
// object name identifies the label to style sheets and findChild.
QLabel* texto(const QString& conteudo, const QString& nome, QWidget* pai,
              int tamanho = AppTheme::tamanhoCorpoMedio)
{
    auto* label = new QLabel(conteudo, pai);
    label->setObjectName(nome);
    label->setFont(AppTheme::fonte(tamanho));
    label->setWordWrap(true);
    return label;
}

// A money field shows centavos as "1.234,56", "" for nothing.
QString textoDoValor(qint64 centavos)
{
    return centavos > 0 ? MoedaFormatter::formatSemSimbolo(centavos) : QString();
}

// Text that cannot be parsed counts as 0 centavos. The value validator refuses 0, so unreadable
// input ends in the same message as a missing value, and no exception leaves a Qt slot.
qint64 valorDoTexto(const QString& texto)
{
    try {
        return MoedaFormatter::parse(texto);
    } catch (const std::exception&) {
        return 0;
    }
}

// Accepts integer variants alone. A route argument holding the string "12" could be converted by
// QVariant, but here it gives nullopt, as an absent argument does.
std::optional<qint64> notaDaRota(const RouteInfo& rota)
{
    const QVariant& a = rota.argumentos;
    const bool inteiro = a.typeId() == QMetaType::Int || a.typeId() == QMetaType::LongLong ||
                         a.typeId() == QMetaType::UInt || a.typeId() == QMetaType::ULongLong;
    return inteiro ? std::optional<qint64>(a.toLongLong()) : std::nullopt;
}

} // namespace

EmissaoPage::EmissaoPage(std::shared_ptr<EmissaoController> controller, const RouteInfo& rota,
                         QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("emissaoPage"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    auto* barra = new QFrame(this);
    barra->setObjectName(QStringLiteral("tituloBar"));
    auto* barraLayout = new QHBoxLayout(barra);
    barraLayout->setContentsMargins(16, 12, 16, 12);
    auto* titulo = new QLabel(QStringLiteral("Emitir NFS-e"), barra);
    titulo->setObjectName(QStringLiteral("tituloLabel"));
    titulo->setFont(AppTheme::fonte(AppTheme::tamanhoTitulo + 4, true));
    barraLayout->addWidget(titulo);
    raiz->addWidget(barra);

    m_corpo = new QStackedWidget(this);
    m_corpo->setObjectName(QStringLiteral("emissaoCorpo"));
    // Insertion follows the order of Indice: insertWidget appends when the index is past the end,
    // so inserting the views in another order would shift their positions. The first one inserted
    // becomes the current page, so the screen starts on the form.
    m_corpo->insertWidget(indiceFormulario, _formulario());
    auto* emitindo = new AppLoading(QStringLiteral("Emitindo NFS-e..."), m_corpo);
    emitindo->setObjectName(QStringLiteral("emissaoLoading"));
    m_corpo->insertWidget(indiceEmitindo, emitindo);
    m_corpo->insertWidget(indiceSucesso, _sucesso());
    raiz->addWidget(m_corpo, 1);

    auto* atalho = new QShortcut(QKeySequence::Refresh, this);
    connect(atalho, &QShortcut::activated, this, &EmissaoPage::recarregar);

    // Both calls need every widget built above, since they fill fields and draw all areas at once.
    // They come before onInit so that a note it loads finds the listeners in place.
    _ligarCampos();
    _observar();
    m_controller->onInit(notaDaRota(rota));
}

// The listeners capture this, and the controller is shared and may outlive the page. They are
// dropped here, while the child widgets they touch still exist; QWidget deletes the children
// later, in its own destructor.
EmissaoPage::~EmissaoPage()
{
    m_inscricoes.clear();
}

void EmissaoPage::recarregar()
{
    // Repeats the search with the text now in the box, so a refresh keeps the user's filter
    // instead of going back to the full list.
    m_controller->tomadorSelection().buscar(m_busca->text());
    m_controller->servicoSelection().carregar();
}

QWidget* EmissaoPage::_formulario()
{
    auto* rolagem = new QScrollArea(this);
    m_rolagemFormulario = rolagem;
    rolagem->setObjectName(QStringLiteral("emissaoScroll"));
    // Makes the content follow the width of the viewport, so the cards stretch with the window and
    // the wrapped labels reflow.
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    auto* conteudo = new QWidget(rolagem);
    auto* coluna = new QVBoxLayout(conteudo);
    coluna->setContentsMargins(16, 16, 16, 24);
    coluna->setSpacing(16);
    coluna->addWidget(_cardTomador(conteudo));
    coluna->addWidget(_cardServico(conteudo));

    auto* erro = new QWidget(conteudo);
    erro->setObjectName(QStringLiteral("erroFormularioContainer"));
    // Starts empty and takes no message of its own: _renderizarErro puts the error widget here,
    // just above the button the user pressed.
    m_erroFormulario = new QVBoxLayout(erro);
    m_erroFormulario->setContentsMargins(0, 0, 0, 0);
    coluna->addWidget(erro);

    m_emitir = new AppButton(QStringLiteral("Emitir NFS-e"), AppButtonStyle::filled, conteudo);
    m_emitir->setObjectName(QStringLiteral("emitirButton"));
    m_emitir->setIconName(QStringLiteral("send"));
    m_emitir->setExpand(true);
    // Deliberately not the window's save shortcut: Ctrl+S must never issue
    // a tax document.
    connect(m_emitir, &QPushButton::clicked, this, &EmissaoPage::_emitir);
    coluna->addWidget(m_emitir);
    coluna->addStretch();
    // Handed over once its layout is filled, because QScrollArea expects the widget to have its
    // layout before setWidget.
    rolagem->setWidget(conteudo);
    return rolagem;
}

QFrame* EmissaoPage::_cardTomador(QWidget* pai)
{
    // An output of AppCard::novo: it receives the layout that the rest of the card is added to.
    QVBoxLayout* layout = nullptr;
    auto* card = AppCard::novo(QStringLiteral("tomadorCard"), QStringLiteral("Tomador"), pai, &layout);

    m_busca = new QLineEdit;
    m_busca->setObjectName(QStringLiteral("buscaTomadorLineEdit"));
    m_busca->setProperty("fiscoraBusca", true);
    m_busca->setClearButtonEnabled(true);
    m_busca->addAction(Icones::icone(QStringLiteral("search"), AppTheme::textoSecundario, 20),
                       QLineEdit::LeadingPosition);
    auto* busca = new AppTextField(QString(), m_busca, card);
    busca->setObjectName(QStringLiteral("buscaTomadorField"));
    busca->setHint(QStringLiteral("Buscar tomador (nome ou documento)"));
    m_busca->setAccessibleName(QStringLiteral("Buscar tomador (nome ou documento)"));
    // Every change, the clear button's included.
    connect(m_busca, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_controller->tomadorSelection().buscar(t); });
    layout->addWidget(busca);

    m_tomadoresCaixa = new QStackedWidget(card);
    m_tomadoresCaixa->setObjectName(QStringLiteral("tomadoresCaixa"));
    // Fixed, so that switching between the list and the loading page does not move the rest of the
    // form while the user types a search.
    m_tomadoresCaixa->setFixedHeight(alturaTomadores);
    m_tomadoresModelo = new EscolhaListModel(this);
    m_tomadoresLista = new CardListView(CardDelegate::Aparencia::linha, m_tomadoresCaixa);
    m_tomadoresLista->setObjectName(QStringLiteral("tomadoresListView"));
    m_tomadoresLista->setAccessibleName(QStringLiteral("Tomadores"));
    m_tomadoresLista->setModel(m_tomadoresModelo);
    // The list is page 0 and the loading indicator page 1. _observar switches between them by
    // these numbers, so the order of the two addWidget calls matters.
    m_tomadoresCaixa->addWidget(m_tomadoresLista);
    auto* carregando = new AppLoading(QString(), m_tomadoresCaixa);
    carregando->setObjectName(QStringLiteral("tomadoresLoading"));
    m_tomadoresCaixa->addWidget(carregando);
    connect(m_tomadoresLista, &CardListView::linhaAtivada, this, [this](const QModelIndex& index) {
        // The row carries just the id, so the full record is looked up in the list the controller
        // holds now. An id that has since left that list selects nothing. The radio mark is not
        // set here; it changes when tomadorId notifies _renderizarTomadores.
        const qint64 id = index.data(CardListModel::IdRole).toLongLong();
        for (const Tomadore& t : m_controller->tomadorSelection().tomadores.get()) {
            if (t.id == id)
                m_controller->tomadorSelection().selecionar(t);
        }
    });
    layout->addWidget(m_tomadoresCaixa);
    return card;
}

QFrame* EmissaoPage::_cardServico(QWidget* pai)
{
    QVBoxLayout* layout = nullptr;
    auto* card = AppCard::novo(QStringLiteral("servicoCard"), QStringLiteral("Serviço e valores"), pai, &layout);

    // This container and m_semServicos are alternatives: _renderizarServicos shows the list with
    // its heading and divider, or the hint when there are no services.
    m_servicosComLista = new QWidget(card);
    m_servicosComLista->setObjectName(QStringLiteral("servicosContainer"));
    auto* comLista = new QVBoxLayout(m_servicosComLista);
    comLista->setContentsMargins(0, 0, 0, 0);
    comLista->setSpacing(8);
    comLista->addWidget(texto(S("Selecionar serviço cadastrado:"), QStringLiteral("selecionarServicoLabel"),
                              m_servicosComLista));
    m_servicosModelo = new EscolhaListModel(this);
    m_servicosLista = new CardListView(CardDelegate::Aparencia::linha, m_servicosComLista);
    m_servicosLista->setObjectName(QStringLiteral("servicosListView"));
    m_servicosLista->setAccessibleName(S("Serviços cadastrados"));
    m_servicosLista->setModel(m_servicosModelo);
    connect(m_servicosLista, &CardListView::linhaAtivada, this, [this](const QModelIndex& index) {
        // Same lookup as for the clients, but the choice goes to the controller itself and not to
        // servicoSelection(), whose selecionar also wants the current description and the
        // callbacks that receive codes, value and description.
        const qint64 id = index.data(CardListModel::IdRole).toLongLong();
        for (const Servico& s : m_controller->servicoSelection().servicos.get()) {
            if (s.id == id)
                m_controller->selecionarServico(s);
        }
    });
    comLista->addWidget(m_servicosLista);
    auto* divisor = new QFrame(m_servicosComLista);
    divisor->setObjectName(QStringLiteral("servicosDivisor"));
    divisor->setFrameShape(QFrame::NoFrame);
    divisor->setFixedHeight(1);
    // The line is the background of a frame one pixel high, which takes the theme's outline
    // colour.
    divisor->setStyleSheet(QStringLiteral("background: %1;").arg(AppTheme::outline.name()));
    comLista->addWidget(divisor);
    layout->addWidget(m_servicosComLista);

    m_semServicos = texto(S("Nenhum serviço cadastrado. Preencha manualmente ou cadastre em Serviços."),
                          QStringLiteral("semServicosLabel"), card);
    m_semServicos->setProperty("papel", QStringLiteral("secundario"));
    layout->addWidget(m_semServicos);

    m_retencao = new AppSwitchTile(QStringLiteral("Reter ISS pelo tomador"), false, card);
    m_retencao->setObjectName(QStringLiteral("retencaoIssSwitchTile"));
    layout->addWidget(m_retencao);

    auto* aliquota = new QLineEdit;
    aliquota->setObjectName(QStringLiteral("aliquotaIssLineEdit"));
    m_aliquota = new AppTextField(QStringLiteral("Alíquota do ISS (%)"), aliquota, card);
    m_aliquota->setObjectName(QStringLiteral("aliquotaIssField"));
    m_aliquota->setHint(QStringLiteral("De ") + EmissaoController::aliquotaIssMinTexto() +
                        QStringLiteral(" a 5,00%"));
    m_aliquota->setKeyboard(Teclado::decimal);
    // The text passed in is ignored: the controller judges the rate it holds. This works because
    // _ligarCampos forwards each edit to atualizarAliquotaIss, so the stored rate must be current
    // before validar runs.
    m_aliquota->setValidator([this](const QString&) { return m_controller->validarAliquota(); });
    layout->addWidget(m_aliquota);

    m_previa = new QWidget(card);
    m_previa->setObjectName(QStringLiteral("previaIssContainer"));
    auto* previa = new QVBoxLayout(m_previa);
    previa->setContentsMargins(0, 0, 0, 0);
    previa->setSpacing(4);
    // Both labels start empty. _renderizarRetencao writes the amounts and hides the whole
    // container while there is no preview.
    m_previaIss = texto({}, QStringLiteral("previaIssLabel"), m_previa);
    m_previaLiquido = texto({}, QStringLiteral("previaLiquidoLabel"), m_previa);
    auto* aviso = texto(S("Valores finais sujeitos à validação da SEFIN."),
                        QStringLiteral("previaAvisoLabel"), m_previa, AppTheme::tamanhoPequeno);
    aviso->setProperty("papel", QStringLiteral("secundario"));
    previa->addWidget(m_previaIss);
    previa->addWidget(m_previaLiquido);
    previa->addWidget(aviso);
    layout->addWidget(m_previa);

    auto* competencia = new QLineEdit;
    competencia->setObjectName(QStringLiteral("competenciaLineEdit"));
    m_competencia = new AppTextField(S("Competência (AAAA-MM)"), competencia, card);
    m_competencia->setObjectName(QStringLiteral("competenciaField"));
    m_competencia->setValidator([](const QString& t) { return CompetenciaValidator::validate(t); });

    auto* local = new QLineEdit;
    local->setObjectName(QStringLiteral("localPrestacaoLineEdit"));
    m_local = new AppTextField(S("Local da prestação (código IBGE, opcional)"), local, card);
    m_local->setObjectName(QStringLiteral("localPrestacaoField"));
    m_local->setHint(S("7 dígitos. Vazio = município da empresa"));
    m_local->setKeyboard(Teclado::numero);
    // Blank text, spaces included, is valid because the field is optional. Otherwise
    // validateCodigoIbge returns a value when it objects, and its message is replaced by one that
    // also mentions leaving the field empty.
    m_local->setValidator([](const QString& t) -> std::optional<QString> {
        if (t.trimmed().isEmpty() || !ObrigatorioValidator::validateCodigoIbge(t))
            return std::nullopt;
        return S("Informe 7 dígitos ou deixe vazio para usar o município da empresa");
    });

    auto* linha = new QHBoxLayout;
    linha->setContentsMargins(0, 0, 0, 0);
    linha->setSpacing(12);
    // The stretch factors share the row 1 to 2: with 612 pixels, 12 go to the spacing, 200 to the
    // competência and 400 to the place, as long as the minimum widths allow it.
    linha->addWidget(m_competencia, 1);
    linha->addWidget(m_local, 2);
    layout->addLayout(linha);

    auto* valor = new QLineEdit;
    valor->setObjectName(QStringLiteral("valorLineEdit"));
    m_valor = new AppTextField(QStringLiteral("Valor (R$)"), valor, card);
    m_valor->setObjectName(QStringLiteral("valorField"));
    m_valor->setKeyboard(Teclado::decimal);
    // Empty, unreadable and zero amounts all reach this test as 0 through valorDoTexto, so one
    // message covers them.
    m_valor->setValidator([](const QString& t) -> std::optional<QString> {
        if (valorDoTexto(t) <= 0)
            return QStringLiteral("Valor deve ser maior que zero");
        return std::nullopt;
    });
    layout->addWidget(m_valor);

    m_descricao = new CampoMultilinha(S("Descrição do serviço"), 3, card);
    m_descricao->setObjectName(QStringLiteral("descricaoField"));
    m_descricao->editor()->setObjectName(QStringLiteral("descricaoTextEdit"));
    m_descricao->setValidator(
        [](const QString& t) { return ObrigatorioValidator::validate(t, S("Descrição do serviço")); });
    layout->addWidget(m_descricao);

    m_observacoes = new CampoMultilinha(S("Informações complementares (opcional)"), 3, card);
    m_observacoes->setObjectName(QStringLiteral("observacoesField"));
    m_observacoes->editor()->setObjectName(QStringLiteral("observacoesTextEdit"));
    // The remarks get a length limit but no validator, which is why _emitir does not check them.
    m_observacoes->setMaxLength(2000);
    layout->addWidget(m_observacoes);
    return card;
}

QWidget* EmissaoPage::_sucesso()
{
    auto* rolagem = new QScrollArea(this);
    rolagem->setObjectName(QStringLiteral("sucessoView"));
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    auto* conteudo = new QWidget(rolagem);
    auto* coluna = new QVBoxLayout(conteudo);
    coluna->setContentsMargins(24, 32, 24, 24);
    coluna->setSpacing(16);
    // Paired with the stretch at the end of the column, this centres the content vertically when
    // the window is taller than it.
    coluna->addStretch();

    auto* icone = new QLabel(conteudo);
    icone->setObjectName(QStringLiteral("sucessoIcone"));
    icone->setPixmap(Icones::pixmap(QStringLiteral("check_circle"), AppTheme::secondary, 72));
    icone->setAlignment(Qt::AlignCenter);
    coluna->addWidget(icone);

    auto* titulo = texto(S("NFS-e emitida com sucesso!"), QStringLiteral("sucessoTituloLabel"), conteudo,
                         AppTheme::tamanhoTitulo + 2);
    titulo->setFont(AppTheme::fonte(AppTheme::tamanhoTitulo + 2, true));
    titulo->setAlignment(Qt::AlignCenter);
    coluna->addWidget(titulo);

    m_chave = texto({}, QStringLiteral("chaveAcessoLabel"), conteudo);
    m_chave->setAlignment(Qt::AlignCenter);
    // Lets the user select and copy the access key by mouse or keyboard, which a QLabel does not
    // allow by default.
    m_chave->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    coluna->addWidget(m_chave);

    auto* botoes = new QHBoxLayout;
    botoes->setSpacing(12);
    m_pdf = new AppButton(QStringLiteral("PDF"), AppButtonStyle::outlined, conteudo);
    m_pdf->setObjectName(QStringLiteral("pdfButton"));
    m_pdf->setIconName(QStringLiteral("description"));
    m_pdf->setAccessibleName(QStringLiteral("Salvar PDF"));
    connect(m_pdf, &QPushButton::clicked, this, [this] { m_controller->baixarPdf(); });
    m_xml = new AppButton(QStringLiteral("XML"), AppButtonStyle::outlined, conteudo);
    m_xml->setObjectName(QStringLiteral("xmlButton"));
    m_xml->setIconName(QStringLiteral("code"));
    m_xml->setAccessibleName(QStringLiteral("Salvar XML"));
    connect(m_xml, &QPushButton::clicked, this, [this] { m_controller->baixarXml(); });
    botoes->addWidget(m_pdf, 1);
    botoes->addWidget(m_xml, 1);
    coluna->addLayout(botoes);

    auto* erro = new QWidget(conteudo);
    erro->setObjectName(QStringLiteral("erroSucessoContainer"));
    // The success view's counterpart of m_erroFormulario. A failure reported while this view is
    // current, such as in a PDF or XML copy, is shown here instead of on the hidden form.
    m_erroSucesso = new QVBoxLayout(erro);
    m_erroSucesso->setContentsMargins(0, 0, 0, 0);
    coluna->addWidget(erro);

    m_novaNota = new AppButton(QStringLiteral("Emitir nova nota"), AppButtonStyle::filled, conteudo);
    m_novaNota->setObjectName(QStringLiteral("novaNotaButton"));
    m_novaNota->setIconName(QStringLiteral("add"));
    m_novaNota->setExpand(true);
    connect(m_novaNota, &QPushButton::clicked, this, [this] { m_controller->limpar(); });
    coluna->addWidget(m_novaNota);
    coluna->addStretch();

    // A readable column on a wide window.
    conteudo->setMaximumWidth(720);
    // The wrapper fills the viewport and its layout centres the column once the column reaches its
    // maximum width. In a viewport 1000 pixels wide, 140 are left on each side of the 720. Set
    // directly on the scroll area, the column would sit at the left edge.
    auto* centro = new QWidget(rolagem);
    auto* centroLayout = new QHBoxLayout(centro);
    centroLayout->setContentsMargins(0, 0, 0, 0);
    centroLayout->addWidget(conteudo);
    rolagem->setWidget(centro);
    return rolagem;
}

// Ties fields and state both ways. The first connections carry edits to the controller; the
// listeners further down carry its values back to the fields.
void EmissaoPage::_ligarCampos()
{
    auto& c = *m_controller;
    connect(m_competencia, &AppTextField::textoAlterado, this,
            [this](const QString& t) { m_controller->competencia.set(t); });
    connect(m_local, &AppTextField::textoAlterado, this,
            [this](const QString& t) { m_controller->localPrestacao.set(t); });
    connect(m_descricao, &CampoMultilinha::textoAlterado, this,
            [this](const QString& t) { m_controller->descricao.set(t); });
    connect(m_observacoes, &CampoMultilinha::textoAlterado, this,
            [this](const QString& t) { m_controller->observacoes.set(t); });
    connect(m_aliquota, &AppTextField::textoAlterado, this,
            [this](const QString& t) { m_controller->atualizarAliquotaIss(t); });
    connect(m_retencao, &AppSwitchTile::alterado, this,
            [this](bool v) { m_controller->alterarRetencaoIss(v); });
    // The money field is formatted as it is typed: digits only, read as centavos.
    QLineEdit* valor = m_valor->lineEdit();
    valor->setMaxLength(MoedaInputFormatter::maxDigitos + MoedaInputFormatter::maxDigitos / 3 + 1);
    // textEdited fires for the user's edits and not for setText, so rewriting the text inside this
    // handler does not call it again.
    connect(valor, &QLineEdit::textEdited, this, [this, valor](const QString& t) {
        const TextEditValue novo =
            MoedaInputFormatter::formatEditUpdate({}, TextEditValue{t, valor->cursorPosition()});
        valor->setText(novo.text);
        // setText moves the cursor to the end, so the position worked out by the formatter has to
        // be restored after it. Without this, typing in the middle of an amount would throw the
        // cursor to the right.
        valor->setCursorPosition(novo.cursor);
        // Set after the field already shows the new text. The valorCentavos listener below then
        // reads the same number from the field and leaves it alone, so the cursor stays where it
        // was put.
        m_controller->valorCentavos.set(valorDoTexto(novo.text));
    });

    // The state reaches the fields whenever it differs from what they show.
    m_inscricoes.push_back(c.competencia.listen([this](const QString& v) { m_competencia->setText(v); }));
    m_inscricoes.push_back(c.localPrestacao.listen([this](const QString& v) { m_local->setText(v); }));
    m_inscricoes.push_back(c.descricao.listen([this](const QString& v) { m_descricao->setText(v); }));
    m_inscricoes.push_back(c.observacoes.listen([this](const QString& v) { m_observacoes->setText(v); }));
    m_inscricoes.push_back(c.aliquotaIssTexto.listen([this](const QString& v) { m_aliquota->setText(v); }));
    // Compares amounts, not text. When the user types "12,34" the state becomes 1234 and the field
    // already reads as 1234, so nothing is rewritten. When a chosen service brings a default
    // value, the numbers differ and the field is replaced.
    m_inscricoes.push_back(c.valorCentavos.listen([this](qint64 v) {
        if (valorDoTexto(m_valor->text()) != v)
            m_valor->setText(textoDoValor(v));
    }));
    // A reload rewrites every field, including those whose value in the controller did not change.
    connect(&c, &EmissaoController::formularioRecarregado, this, &EmissaoPage::_preencherCampos);
    _preencherCampos();
}

// Copies the whole form state into the fields. Unlike the listener on valorCentavos, it writes the
// value without comparing first, so a leftover "0,00" becomes blank when the state is 0.
void EmissaoPage::_preencherCampos()
{
    auto& c = *m_controller;
    m_competencia->setText(c.competencia.get());
    m_local->setText(c.localPrestacao.get());
    m_descricao->setText(c.descricao.get());
    m_observacoes->setText(c.observacoes.get());
    m_aliquota->setText(c.aliquotaIssTexto.get());
    m_valor->setText(textoDoValor(c.valorCentavos.get()));
    // The checks of the last attempt no longer apply to a fresh form.
    for (AppTextField* f : {m_aliquota, m_competencia, m_local, m_valor})
        f->setErro(std::nullopt);
    // The remarks are not in this clean-up because they have no validator and so get no message
    // from _emitir.
    m_descricao->setErro(std::nullopt);
}

// Subscribes each area's redraw to the values it depends on, then draws all areas once from the
// current state. An area that starts reading another value needs a listener for it here, or it
// will show old data.
void EmissaoPage::_observar()
{
    auto& c = *m_controller;
    auto& tomadores = c.tomadorSelection();
    auto& servicos = c.servicoSelection();
    m_inscricoes.push_back(c.emitindo.listen([this](bool v) {
        m_emitir->setLoading(v);
        _renderizarCorpo();
    }));
    m_inscricoes.push_back(c.emitida.listen([this](bool) { _renderizarCorpo(); }));
    m_inscricoes.push_back(c.erro.listen([this](const QString&) { _renderizarErro(); }));
    m_inscricoes.push_back(c.chaveAcesso.listen([this](const QString&) { _renderizarSucesso(); }));
    m_inscricoes.push_back(c.baixando.listen([this](const QString&) { _renderizarSucesso(); }));
    m_inscricoes.push_back(tomadores.tomadores.listen([this](const auto&) { _renderizarTomadores(); }));
    m_inscricoes.push_back(tomadores.tomadorId.listen([this](const auto&) { _renderizarTomadores(); }));
    m_inscricoes.push_back(
        tomadores.carregando.listen([this](bool v) { m_tomadoresCaixa->setCurrentIndex(v ? 1 : 0); }));
    m_inscricoes.push_back(servicos.servicos.listen([this](const auto&) { _renderizarServicos(); }));
    m_inscricoes.push_back(servicos.servicoId.listen([this](const auto&) { _renderizarServicos(); }));
    m_inscricoes.push_back(c.issRetido.listen([this](bool) { _renderizarRetencao(); }));
    m_inscricoes.push_back(c.opcaoSimplesNacional.listen([this](qint64) { _renderizarRetencao(); }));
    m_inscricoes.push_back(c.aliquotaIssEscalada.listen([this](const auto&) { _renderizarRetencao(); }));
    // A second listener on valorCentavos: the one in _ligarCampos updates the field, this one
    // recalculates the ISS preview.
    m_inscricoes.push_back(c.valorCentavos.listen([this](qint64) { _renderizarRetencao(); }));

    // The drawing below does not wait for a first change, so values the controller already holds
    // show at once.
    m_tomadoresCaixa->setCurrentIndex(tomadores.carregando.get() ? 1 : 0);
    _renderizarTomadores();
    _renderizarServicos();
    _renderizarRetencao();
    _renderizarErro();
    _renderizarSucesso();
    _renderizarCorpo();
}

// Picks the view from two flags. emitindo is tested first, so a running emission shows the
// progress view even if emitida is still true from an earlier note.
void EmissaoPage::_renderizarCorpo()
{
    // Read before the switch, since the steps below depend on whether the view changed and on
    // which one was left.
    const int antes = m_corpo->currentIndex();
    const int indice = m_controller->emitindo.get()  ? indiceEmitindo
                       : m_controller->emitida.get() ? indiceSucesso
                                                     : indiceFormulario;
    m_corpo->setCurrentIndex(indice);
    // The message area moves with the view that shows it.
    if (antes != indice)
        _renderizarErro();
    // Keyboard users land on the first thing to do in the new view.
    if (antes != indice && isVisible()) {
        if (indice == indiceSucesso)
            m_pdf->setFocus();
        else if (indice == indiceFormulario && antes == indiceSucesso) {
            // A new note starts at the top, with the client search.
            m_rolagemFormulario->ensureVisible(0, 0);
            m_busca->setFocus();
        }
    }
}

// Rebuilds all rows whenever the list or the choice changes. With no choice the optional is empty
// and equals no id, so no row is marked. A chosen client that the current search leaves out stays
// chosen in the controller, with no row marked.
void EmissaoPage::_renderizarTomadores()
{
    const auto& selecao = m_controller->tomadorSelection();
    const std::optional<qint64> escolhido = selecao.tomadorId.get();
    QList<CardLinha> linhas;
    for (const Tomadore& t : selecao.tomadores.get())
        linhas.append(EscolhaListModel::linhaDe(t, escolhido == t.id));
    m_tomadoresModelo->substituir(std::move(linhas));
}

void EmissaoPage::_renderizarServicos()
{
    const auto& selecao = m_controller->servicoSelection();
    const std::optional<qint64> escolhido = selecao.servicoId.get();
    QList<CardLinha> linhas;
    for (const Servico& s : selecao.servicos.get())
        linhas.append(EscolhaListModel::linhaDe(s, escolhido == s.id));
    // The rows must be in the model before the lines below, which count and measure them.
    m_servicosModelo->substituir(std::move(linhas));
    const bool temServicos = m_servicosModelo->rowCount() > 0;
    m_servicosComLista->setVisible(temServicos);
    m_semServicos->setVisible(!temServicos);
    // Sums the row heights, caps the sum and adds the frame above and below. Three rows of 50 with
    // a 1-pixel frame give 150 + 2 = 152, with no inner scrolling; six rows give 300, capped to
    // 240 + 2 = 242, and the list scrolls.
    int altura = 0;
    for (int i = 0; i < m_servicosModelo->rowCount(); ++i)
        altura += m_servicosLista->sizeHintForRow(i);
    m_servicosLista->setFixedHeight(std::min(altura, alturaMaximaServicos) +
                                    2 * m_servicosLista->frameWidth());
}

// Shows the retention controls according to podeReterIss. The switch appears when retention is
// allowed, and the rate when it is also turned on.
void EmissaoPage::_renderizarRetencao()
{
    const auto& c = *m_controller;
    const bool pode = c.podeReterIss();
    m_retencao->setVisible(pode);
    m_retencao->setValue(c.issRetido.get());
    m_aliquota->setVisible(pode && c.issRetido.get());
    // A message left on the rate would reappear with the field when retention is turned on again,
    // so it is removed as soon as retention is off.
    if (!c.issRetido.get())
        m_aliquota->setErro(std::nullopt);
    // An empty preview hides the container and leaves the old label texts as they are. They are
    // rewritten before they can be seen again, because a later preview passes through here.
    const std::optional<IssRetentionPreview> previa = c.previaIss();
    m_previa->setVisible(previa.has_value());
    if (previa) {
        m_previaIss->setText(S("ISS retido (prévia): ") + MoedaFormatter::format(previa->issRetidoCentavos));
        m_previaLiquido->setText(S("Valor líquido (prévia): ") +
                                 MoedaFormatter::format(previa->valorLiquidoCentavos));
    }
}

// Replaces the message widget instead of updating it, since it may have to move to the other
// view's container.
void EmissaoPage::_renderizarErro()
{
    if (m_erro) {
        // deleteLater waits for the event loop, so without hide the old message would be visible
        // beside the new one until then.
        m_erro->hide();
        m_erro->deleteLater();
        // Cleared at once, so that a second call before the deletion does not handle the old
        // widget again.
        m_erro = nullptr;
    }
    const QString& mensagem = m_controller->erro.get();
    if (mensagem.isEmpty())
        return;
    // Anything but the success view uses the form's container. An error set while the progress
    // view is still up therefore goes to the form, the view shown after a failure.
    QVBoxLayout* destino = m_corpo->currentIndex() == indiceSucesso ? m_erroSucesso : m_erroFormulario;
    m_erro = new AppErrorState(mensagem, std::nullopt, {}, destino->parentWidget());
    m_erro->setObjectName(QStringLiteral("erroEmissaoState"));
    destino->addWidget(m_erro);
}

// Redraws the access key and the state of both buttons. The key label is hidden while the key is
// empty, so its prefix does not stand alone.
void EmissaoPage::_renderizarSucesso()
{
    const auto& c = *m_controller;
    const QString& chave = c.chaveAcesso.get();
    m_chave->setVisible(!chave.isEmpty());
    m_chave->setText(QStringLiteral("Chave de acesso: ") + chave);
    // baixando names the copy being saved, so each button shows progress for its own format and
    // not for the other.
    m_pdf->setLoading(c.baixando.get() == EmissaoController::exportandoPdf);
    m_xml->setLoading(c.baixando.get() == EmissaoController::exportandoXml);
}

void EmissaoPage::_emitir()
{
    // Every field shows its own message, not only the first that fails.
    bool valido = true;
    // The same condition that shows the rate field in _renderizarRetencao. A hidden rate is not
    // checked, or it would block the emission with a message nobody can see.
    if (m_controller->issRetido.get() && m_controller->podeReterIss())
        valido = m_aliquota->validar() && valido;
    for (AppTextField* f : {m_competencia, m_local, m_valor})
        valido = f->validar() && valido;
    valido = m_descricao->validar() && valido;
    if (valido)
        m_controller->emitir();
}
