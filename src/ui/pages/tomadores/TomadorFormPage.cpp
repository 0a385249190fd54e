/*
 * Builds the client form's widgets from the rows of TomadorFormulario and keeps them in step with
 * the controller's observables. The constructor creates the widgets, then subscribes to the
 * controller and renders its current state, and only then starts loading a client, so the load's
 * changes find every widget in place. Texts are read back from the fields when the user saves:
 * they are validated, copied into the controller and then stored. The document field is the
 * exception, as its keystrokes go straight to the controller, which decides when to look the CNPJ
 * up.
 */
#include "ui/pages/tomadores/TomadorFormPage.h"

#include "data/db/CodeSets.h"
#include "ui/pages/configuracao/EscolhaSegmentada.h"
#include "ui/pages/tomadores/TomadorFormController.h"
#include "ui/pages/tomadores/TomadorFormulario.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/AppButton.h"
#include "ui/widgets/AppErrorState.h"
#include "ui/widgets/AppLoading.h"
#include "ui/widgets/AppTextField.h"
#include "ui/widgets/BarraDeTitulo.h"
#include "ui/widgets/SnackBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Forms read best in a column, not across a wide window.
constexpr int larguraMaximaDoFormulario = 720;

} // namespace

TomadorFormPage::TomadorFormPage(std::shared_ptr<TomadorFormController> controller, RouteInfo rota,
                                 QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)), m_rota(std::move(rota))
{
    setObjectName(QStringLiteral("tomadorFormPage"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    m_barra = new BarraDeTitulo(QStringLiteral("Novo tomador"), true, this);
    connect(m_barra, &BarraDeTitulo::voltarPedido, this, &TomadorFormPage::_fechar);
    raiz->addWidget(m_barra);

    auto* rolagem = new QScrollArea(this);
    rolagem->setObjectName(QStringLiteral("tomadorFormScroll"));
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    auto* conteudo = new QWidget(rolagem);
    auto* colunas = new QHBoxLayout(conteudo);
    colunas->setContentsMargins(16, 16, 16, 24);
    colunas->addStretch();
    // The form's stretch of 100 against zero on both sides gives it all the width until it reaches
    // its maximum; only then do the side stretches grow and centre it. In a 1032 px viewport the
    // margins leave 1000 px, so the form takes 720 and each side 140.
    auto* formulario = _formulario(conteudo);
    formulario->setMaximumWidth(larguraMaximaDoFormulario);
    colunas->addWidget(formulario, 100);
    colunas->addStretch();
    rolagem->setWidget(conteudo);
    raiz->addWidget(rolagem, 1);

    _observar();
    // Only an integer argument names a client to edit. An empty QVariant, or any other type such
    // as a string of digits, leaves the form as a new client.
    const QVariant& argumento = m_rota.argumentos;
    const bool inteiro = argumento.typeId() == QMetaType::Int || argumento.typeId() == QMetaType::LongLong ||
                         argumento.typeId() == QMetaType::UInt || argumento.typeId() == QMetaType::ULongLong;
    if (inteiro)
        m_controller->carregar(argumento.toLongLong());
}

TomadorFormPage::~TomadorFormPage()
{
    // The listeners capture this page and use its child widgets, while the controller is shared
    // and may live longer, so they are dropped before anything else is torn down.
    m_observacoes.clear();
    dispose();
}

QWidget* TomadorFormPage::_formulario(QWidget* pai)
{
    auto* card = new QFrame(pai);
    card->setObjectName(QStringLiteral("tomadorCard"));
    card->setProperty("card", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    m_tipo =
        new EscolhaSegmentada({{QStringLiteral("CPF"), QStringLiteral("cpfButton"), TipoDocumento::Cpf},
                               {QStringLiteral("CNPJ"), QStringLiteral("cnpjButton"), TipoDocumento::Cnpj}},
                              card);
    m_tipo->setObjectName(QStringLiteral("tipoDocumentoEscolha"));
    // The choice goes through the controller, whose tipoDocumento listener updates the selection
    // and the lookup button. The document is judged again only if it already shows a message;
    // otherwise it stays unjudged until the save.
    connect(m_tipo, &EscolhaSegmentada::escolhido, this, [this](int tipo) {
        m_controller->tipoDocumento.set(tipo);
        // The document is judged by the kind now chosen.
        if (m_documento->erro())
            m_documento->validar();
    });
    layout->addWidget(m_tipo);

    QHBoxLayout* linha = nullptr;
    for (const TomadorFormulario::Campo& campo : TomadorFormulario::campos()) {
        QLineEdit* edit = bindString(m_controller->valor(campo.id));
        edit->setObjectName(campo.nome + QStringLiteral("LineEdit"));
        auto* f = new AppTextField(campo.rotulo, edit, card);
        f->setObjectName(campo.nome + QStringLiteral("Field"));
        f->setKeyboard(campo.teclado);
        // The text passed in is ignored: the rules need the whole form. m_campos is read when the
        // validator runs, not when it is set, so rows added later in this loop are included.
        f->setValidator([this, campo](const QString&) { return campo.validar(_textosDoFormulario()); });
        // A field marked `aoLado` joins the row in progress and any other starts a new one. Número
        // (2) and Complemento (3) so share one row in the ratio 2:3, and Código IBGE and UF
        // another in 3:1.
        if (!campo.aoLado || !linha) {
            linha = new QHBoxLayout;
            linha->setContentsMargins(0, 0, 0, 0);
            linha->setSpacing(12);
            layout->addLayout(linha);
        }
        linha->addWidget(f, campo.largura, Qt::AlignTop);
        m_campos.emplace_back(campo.id, f);

        // What follows in the loop belongs to the document alone: the lookup's ring, button and
        // message.
        if (campo.id != TomadorCadastro::Campo::documento)
            continue;
        m_documento = f;
        connect(f, &AppTextField::textoAlterado, m_controller.get(),
                &TomadorFormController::onDocumentoChanged);
        // Ring and button share the end of the field; _renderizarConsulta shows at most one of
        // them at a time.
        m_fimDoDocumento = new QWidget;
        auto* fim = new QHBoxLayout(m_fimDoDocumento);
        fim->setContentsMargins(0, 0, 0, 0);
        m_anel = new AnelProgresso(18, AppTheme::primary, m_fimDoDocumento);
        m_anel->setObjectName(QStringLiteral("consultaCnpjAnel"));
        m_anel->setToolTip(QStringLiteral("Consultando CNPJ..."));
        fim->addWidget(m_anel);
        m_buscarCnpj = new QToolButton(m_fimDoDocumento);
        m_buscarCnpj->setObjectName(QStringLiteral("buscarCnpjButton"));
        m_buscarCnpj->setIcon(Icones::icone(QStringLiteral("search"), AppTheme::primary, 20));
        m_buscarCnpj->setIconSize(QSize(20, 20));
        m_buscarCnpj->setToolTip(QStringLiteral("Buscar dados do CNPJ"));
        m_buscarCnpj->setAccessibleName(QStringLiteral("Buscar dados do CNPJ"));
        m_buscarCnpj->setAutoRaise(true);
        m_buscarCnpj->setCursor(Qt::PointingHandCursor);
        connect(m_buscarCnpj, &QToolButton::clicked, m_controller.get(),
                &TomadorFormController::buscarCnpjAtual);
        fim->addWidget(m_buscarCnpj);
        f->setTrailing(m_fimDoDocumento);

        m_erroConsulta = new QLabel(card);
        m_erroConsulta->setObjectName(QStringLiteral("erroConsultaLabel"));
        m_erroConsulta->setProperty("papel", QStringLiteral("erro"));
        m_erroConsulta->setFont(AppTheme::fonte(AppTheme::tamanhoPequeno));
        m_erroConsulta->setWordWrap(true);
        m_erroConsulta->hide();
        layout->addWidget(m_erroConsulta);
        // The lookup's message now stands below the document's row, so that row is closed: a next
        // field marked `aoLado` would otherwise be placed above the message, beside the document.
        linha = nullptr;
    }

    m_salvar = new AppButton(QStringLiteral("Salvar"), AppButtonStyle::filled, card);
    m_salvar->setObjectName(QStringLiteral("salvarTomadorButton"));
    m_salvar->setIconName(QStringLiteral("save"));
    m_salvar->setExpand(true);
    m_salvar->setProperty("fiscoraSalvar", true);
    connect(m_salvar, &QPushButton::clicked, this, &TomadorFormPage::_salvar);
    layout->addSpacing(4);
    layout->addWidget(m_salvar);

    // This container has no member of its own; _renderizarErro reaches it as the parent widget of
    // m_erroLayout.
    auto* erroContainer = new QWidget(card);
    erroContainer->setObjectName(QStringLiteral("erroContainer"));
    m_erroLayout = new QVBoxLayout(erroContainer);
    m_erroLayout->setContentsMargins(0, 0, 0, 0);
    erroContainer->hide();
    layout->addWidget(erroContainer);
    return card;
}

void TomadorFormPage::_observar()
{
    auto& c = *m_controller;
    m_observacoes.push_back(c.id.listen([this](const std::optional<qint64>& id) {
        m_barra->setTitulo(id ? QStringLiteral("Editar tomador") : QStringLiteral("Novo tomador"));
    }));
    // Whether a lookup is possible depends on both the kind and the document, so a change of
    // either renders the lookup again.
    m_observacoes.push_back(c.tipoDocumento.listen([this](int tipo) {
        m_tipo->setSelecionado(tipo);
        _renderizarConsulta();
    }));
    m_observacoes.push_back(c.documento.listen([this](const QString&) { _renderizarConsulta(); }));
    m_observacoes.push_back(c.consultando.listen([this](bool) { _renderizarConsulta(); }));
    m_observacoes.push_back(c.erroConsulta.listen([this](const QString&) { _renderizarConsulta(); }));
    m_observacoes.push_back(c.salvando.listen([this](bool sim) { m_salvar->setLoading(sim); }));
    m_observacoes.push_back(c.erro.listen([this](const QString&) { _renderizarErro(); }));
    // A loaded client or a lookup's answer: the messages of the last save no
    // longer apply.
    connect(&c, &TomadorFormController::valoresRecarregados, this, [this] {
        for (const auto& [id, f] : m_campos)
            f->setErro(std::nullopt);
    });

    // The controller may already hold values when the page is built, so its current state is shown
    // once here instead of waiting for a change.
    m_barra->setTitulo(c.id.get() ? QStringLiteral("Editar tomador") : QStringLiteral("Novo tomador"));
    m_tipo->setSelecionado(c.tipoDocumento.get());
    m_salvar->setLoading(c.salvando.get());
    _renderizarConsulta();
    _renderizarErro();
}

void TomadorFormPage::_renderizarConsulta()
{
    const bool consultando = m_controller->consultando.get();
    m_anel->setVisible(consultando);
    m_buscarCnpj->setVisible(!consultando && m_controller->podeConsultar());
    // isVisibleTo asks whether the child would show if its parent did. isVisible would be false
    // for both children while the parent is hidden, so once hidden the parent could never appear
    // again.
    m_fimDoDocumento->setVisible(m_anel->isVisibleTo(m_fimDoDocumento) ||
                                 m_buscarCnpj->isVisibleTo(m_fimDoDocumento));
    const QString& erro = m_controller->erroConsulta.get();
    m_erroConsulta->setText(erro);
    m_erroConsulta->setVisible(!erro.isEmpty());
}

void TomadorFormPage::keyPressEvent(QKeyEvent* event)
{
    // The title bar's back action, from the keyboard.
    if (event->key() == Qt::Key_Escape) {
        // Returning here skips the base class, which would ignore the event and let it travel on
        // to the parent widget.
        event->accept();
        _fechar();
        return;
    }
    QWidget::keyPressEvent(event);
}

// std::exchange sets the flag and hands back its old value, so only the first show event moves the
// focus; a later one leaves it where the user put it.
void TomadorFormPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keyboard starts in the first field, once.
    if (!std::exchange(m_focoInicial, true))
        m_documento->setFocus(Qt::OtherFocusReason);
}

void TomadorFormPage::_renderizarErro()
{
    // deleteLater acts only once control is back in the event loop, so the old message is hidden
    // at once; otherwise it could appear together with its replacement.
    if (m_erro) {
        m_erro->hide();
        m_erro->deleteLater();
        m_erro = nullptr;
    }
    const QString& texto = m_controller->erro.get();
    m_erroLayout->parentWidget()->setVisible(!texto.isEmpty());
    if (texto.isEmpty())
        return;
    m_erro = new AppErrorState(texto, std::nullopt, {}, m_erroLayout->parentWidget());
    m_erro->setObjectName(QStringLiteral("erroTomadorState"));
    m_erroLayout->addWidget(m_erro);
}

TomadorCadastro::Textos TomadorFormPage::_textosDoFormulario() const
{
    TomadorCadastro::Textos textos;
    for (const auto& [id, f] : m_campos)
        TomadorCadastro::regras().texto(textos, id) = f->text();
    // The kind has no row in m_campos, so it comes from the controller, as "1" or "2".
    textos.tipoDocumento = QString::number(m_controller->tipoDocumento.get());
    return textos;
}

void TomadorFormPage::_salvar()
{
    // A second click while a save is running is dropped, so it cannot store the client twice.
    if (m_controller->salvando.get())
        return;
    // Every field shows its own message, not only the first one that fails.
    bool valido = true;
    // validar stands first in the condition on purpose: with `valido && f->validar()`, the first
    // failure would keep the remaining fields from being judged.
    for (const auto& [id, f] : m_campos)
        valido = f->validar() && valido;
    if (!valido)
        return;
    // salvar stores the controller's values, not the fields' texts, so the copy has to come first.
    m_controller->copiarTextos(_textosDoFormulario());
    // The answer arrives later, when the page may already be gone, hence the guarded pointer. On
    // failure the form stays open and the `erro` listener shows the reason.
    const QPointer<TomadorFormPage> self(this);
    m_controller->salvar([self](bool ok) {
        if (!self || !ok)
            return;
        // Closing may destroy the page, so the message is shown first and nothing uses the page
        // afterwards.
        SnackBar::show(self, QStringLiteral("Tomador salvo com sucesso."));
        self->_fechar();
    });
}

// Back, Escape and a successful save all end here with the same empty result, so whoever opened
// the form cannot tell from it whether anything was stored.
void TomadorFormPage::_fechar()
{
    if (m_rota.fechar)
        m_rota.fechar(QVariant());
}
