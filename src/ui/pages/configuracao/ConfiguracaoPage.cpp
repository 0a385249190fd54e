/*
 * Builds the configuration screen, a loading view stacked with a scrolling column of cards, and
 * keeps it in step with ConfiguracaoController. Values flow from the controller's observables into
 * the fields through bindings. Typed text goes back as a snapshot of the form, noted on edits so
 * unsaved changes can be detected, and copied into the values just before a save. Construction
 * builds the widgets first, then subscribes to the controller, and then lets the route start a
 * load or a new company. Callbacks that can return late hold a QPointer to the page and test it
 * before touching widgets.
 */
#include "ui/pages/configuracao/ConfiguracaoPage.h"

#include "core/validators/TextoValidacao.h"
#include "data/db/CodeSets.h"
#include "platform/UrlOpener.h"
#include "ui/pages/configuracao/CertificadoCard.h"
#include "ui/pages/configuracao/ConfiguracaoController.h"
#include "ui/pages/configuracao/ConfiguracaoFormulario.h"
#include "ui/pages/configuracao/EscolhaSegmentada.h"
#include "ui/pages/configuracao/ImportacaoXmlController.h"
#include "ui/pages/configuracao/ImportarXmlWidget.h"
#include "ui/pages/configuracao/TextoSelecionavel.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/AppCard.h"
#include "ui/widgets/AppButton.h"
#include "ui/widgets/AppConfirmDialog.h"
#include "ui/widgets/AppErrorState.h"
#include "ui/widgets/AppLoading.h"
#include "ui/widgets/AppTextField.h"
#include "ui/widgets/CampoEscolha.h"
#include "ui/widgets/SnackBar.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#ifndef FISCORA_DEV_NOME
// The build may define these four texts. The fallbacks keep the file compiling without them, and
// _cardDesenvolvedor tests the trimmed texts before it shows them.
#define FISCORA_DEV_NOME ""
#endif
#ifndef FISCORA_DEV_EMAIL
#define FISCORA_DEV_EMAIL ""
#endif
#ifndef FISCORA_DEV_TELEFONE
#define FISCORA_DEV_TELEFONE ""
#endif
#ifndef FISCORA_PROJETO_URL
#define FISCORA_PROJETO_URL ""
#endif

namespace {

// Positions in m_corpo. The loading view must be inserted before the content, because
// QStackedWidget appends when the index is beyond its end, and the numbers would then no longer
// match.
enum Indice
{
    indiceCarregando,
    indiceConteudo
};

// A form reads best at a bounded width, centred in a wide window.
constexpr int larguraMaximaConteudo = 880;

// Makes a label that reports its link through linkActivated instead of opening it. The caller has
// to connect that signal, or a click does nothing.
QLabel* link(const QString& texto, const QUrl& destino, const QString& nome, QWidget* pai)
{
    auto* label = new QLabel(pai);
    label->setObjectName(nome);
    label->setTextFormat(Qt::RichText);
    // Both texts go into a single arg call, so they are substituted in one pass. With chained
    // calls, an encoded address containing "%20" could have its "%2" taken for the second
    // placeholder. HTML escaping keeps quotes and angle brackets from breaking the anchor.
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(destino.toString(QUrl::FullyEncoded).toHtmlEscaped(), texto.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                   Qt::LinksAccessibleByKeyboard);
    // QLabel emits linkActivated only while this is false; the page needs the signal so that a
    // failed opening can be shown to the user.
    label->setOpenExternalLinks(false);
    return label;
}

} // namespace

ConfiguracaoPage::ConfiguracaoPage(std::shared_ptr<ConfiguracaoController> controller,
                                   std::shared_ptr<ImportacaoXmlController> importacao, const RouteInfo& rota,
                                   QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)), m_importacao(std::move(importacao))
{
    setObjectName(QStringLiteral("configuracaoPage"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    auto* barra = new QFrame(this);
    barra->setObjectName(QStringLiteral("tituloBar"));
    auto* barraLayout = new QHBoxLayout(barra);
    barraLayout->setContentsMargins(16, 10, 16, 4);
    m_titulo = new QLabel(barra);
    m_titulo->setObjectName(QStringLiteral("tituloLabel"));
    m_titulo->setFont(AppTheme::fonte(AppTheme::tamanhoTitulo + 4, true));
    // 880 - 32 = 848: the column's maximum width less the 16 pixel margins that the list of cards
    // has on either side, so the title is bounded like the cards below it.
    m_titulo->setMaximumWidth(larguraMaximaConteudo - 32);
    m_titulo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    barraLayout->addWidget(m_titulo, 0, Qt::AlignHCenter);
    raiz->addWidget(barra);

    m_corpo = new QStackedWidget(this);
    m_corpo->setObjectName(QStringLiteral("configuracaoCorpo"));
    auto* carregando = new AppLoading(QStringLiteral("Carregando configurações..."), m_corpo);
    carregando->setObjectName(QStringLiteral("configuracaoLoading"));
    m_corpo->insertWidget(indiceCarregando, carregando);

    auto* rolagem = new QScrollArea(m_corpo);
    m_rolagem = rolagem;
    rolagem->setObjectName(QStringLiteral("configuracaoScroll"));
    // Lets the content follow the viewport's width; otherwise it would keep its own size and the
    // centring stretches below would have no spare room to share.
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    auto* fundo = new QWidget(rolagem);
    auto* centro = new QHBoxLayout(fundo);
    centro->setContentsMargins(0, 0, 0, 0);
    auto* conteudo = new QWidget(fundo);
    conteudo->setObjectName(QStringLiteral("configuracaoConteudo"));
    conteudo->setMaximumWidth(larguraMaximaConteudo);
    // Side stretches centre the column; it grows up to its maximum width first.
    centro->addStretch(1);
    centro->addWidget(conteudo, 1000);
    centro->addStretch(1);
    conteudo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* lista = new QVBoxLayout(conteudo);
    lista->setContentsMargins(16, 12, 16, 24);
    lista->setSpacing(12);
    lista->addWidget(_cardAmbiente());
    lista->addWidget(new ImportarXmlWidget(m_importacao, conteudo));
    lista->addWidget(_cardEmpresa());
    lista->addWidget(new CertificadoCard(m_controller, conteudo));
    // A fixed place in the column for the load error. It stays in the layout while _renderizarErro
    // adds and removes the view inside it, so the error keeps its position between the cards.
    auto* erroContainer = new QWidget(conteudo);
    erroContainer->setObjectName(QStringLiteral("erroContainer"));
    m_erroLayout = new QVBoxLayout(erroContainer);
    m_erroLayout->setContentsMargins(0, 0, 0, 0);
    lista->addWidget(erroContainer);
    lista->addWidget(_cardDesenvolvedor());
    lista->addStretch();
    rolagem->setWidget(fundo);
    m_corpo->insertWidget(indiceConteudo, rolagem);
    raiz->addWidget(m_corpo, 1);

    // Subscribing comes after all the cards exist, because the first rendering touches their
    // widgets, and before the route is opened, so that the changes caused by the load are seen.
    _observar();
    _abrirRota(rota);
}

// The subscriptions are dropped first: their callbacks use this page's widgets, while the
// controller is shared and may outlive the page.
ConfiguracaoPage::~ConfiguracaoPage()
{
    m_observacoes.clear();
    dispose();
}

// Chooses what the screen starts with. A true novaEmpresa wins over empresaId, an integer
// empresaId loads that company, and anything else loads the active one. The last import is asked
// for in all three cases.
void ConfiguracaoPage::_abrirRota(const RouteInfo& rota)
{
    // Arguments that are not a map become an empty one, so both lookups below yield invalid
    // variants and the active company is loaded.
    const QVariantMap argumentos =
        rota.argumentos.typeId() == QMetaType::QVariantMap ? rota.argumentos.toMap() : QVariantMap();
    const QVariant nova = argumentos.value(QStringLiteral("novaEmpresa"));
    const QVariant id = argumentos.value(QStringLiteral("empresaId"));
    // The stored type is checked instead of trying a conversion: toLongLong gives 0 for a value it
    // cannot convert, which would ask for a company 0. A text such as "5" is therefore ignored
    // too.
    const bool idInteiro = id.typeId() == QMetaType::Int || id.typeId() == QMetaType::LongLong ||
                           id.typeId() == QMetaType::UInt || id.typeId() == QMetaType::ULongLong;
    if (nova.typeId() == QMetaType::Bool && nova.toBool())
        m_controller->iniciarNova();
    else if (idInteiro)
        m_controller->carregar(id.toLongLong());
    else
        m_controller->carregar();
    m_importacao->carregarUltimaImportacao();
}

// Creates the environment switch and its two labels without their state; _renderizarAmbiente fills
// in the selection, the texts and whether the switch is enabled.
QFrame* ConfiguracaoPage::_cardAmbiente()
{
    QVBoxLayout* layout = nullptr;
    auto* card = AppCard::novo(QStringLiteral("ambienteCard"), QStringLiteral("Ambiente"), this, &layout);
    layout->setSpacing(6);
    auto* linha = new QHBoxLayout;
    linha->setSpacing(16);
    // The last number of each option is the environment code that reaches _escolherAmbiente, the
    // same code that ambienteAtivo holds: 2 for Homologação, 1 for Produção.
    m_ambiente =
        new EscolhaSegmentada({{QStringLiteral("Homologação"), QStringLiteral("homologacaoButton"), 2},
                               {QStringLiteral("Produção"), QStringLiteral("producaoButton"), 1}},
                              card);
    m_ambiente->setObjectName(QStringLiteral("ambienteEscolha"));
    m_ambiente->setMaximumWidth(360);
    connect(m_ambiente, &EscolhaSegmentada::escolhido, this, &ConfiguracaoPage::_escolherAmbiente);
    linha->addWidget(m_ambiente, 1);
    m_ambienteAtivoLabel = new QLabel(card);
    m_ambienteAtivoLabel->setObjectName(QStringLiteral("ambienteAtivoLabel"));
    m_ambienteAtivoLabel->setProperty("papel", QStringLiteral("secundario"));
    linha->addWidget(m_ambienteAtivoLabel);
    linha->addStretch();
    layout->addLayout(linha);
    // A choice that cannot be made says why.
    m_ambienteMotivoLabel = new QLabel(card);
    m_ambienteMotivoLabel->setObjectName(QStringLiteral("ambienteMotivoLabel"));
    m_ambienteMotivoLabel->setProperty("papel", QStringLiteral("secundario"));
    m_ambienteMotivoLabel->setWordWrap(true);
    layout->addWidget(m_ambienteMotivoLabel);
    return card;
}

// Handles a choice made on the switch. Homologação is applied at once, while Produção first needs
// the user's confirmation; both then run the same lambda.
void ConfiguracaoPage::_escolherAmbiente(int codigo)
{
    // Choosing the environment already in force asks nothing and stores nothing.
    if (codigo == m_controller->ambienteAtivo.get())
        return;
    // The confirmation and the controller's answer both arrive later, when the page may already be
    // gone; the lambdas hold this guarded pointer instead of a bare this.
    QPointer<ConfiguracaoPage> self(this);
    auto alternar = [self, codigo] {
        if (!self)
            return;
        self->m_controller->alternarAmbiente(codigo, [self](bool ok) {
            if (self && !ok)
                SnackBar::show(self, self->m_controller->erro.get());
        });
    };
    if (codigo != Ambiente::Producao) {
        alternar();
        return;
    }
    // Until the user agrees, the choice shows the environment in force.
    m_ambiente->setSelecionado(static_cast<int>(m_controller->ambienteAtivo.get()));
    AppConfirmDialog::show(this, QStringLiteral("Usar o ambiente de Produção?"),
                           QStringLiteral("Notas emitidas em Produção têm validade jurídica."),
                           QStringLiteral("Usar Produção"), true, [self, alternar](bool confirmado) {
                               // On a refusal nothing is stored and the keyboard focus returns to
                               // the switch, so the user can go on from there.
                               if (confirmado)
                                   alternar();
                               else if (self)
                                   self->m_ambiente->setFocus();
                           });
}

// Builds the form from the table in ConfiguracaoFormulario, so a new row there gets its widget,
// binding, validator and place in m_campos without changes here. The save button and its error
// label close the card.
QFrame* ConfiguracaoPage::_cardEmpresa()
{
    QVBoxLayout* layout = nullptr;
    auto* card = AppCard::novo(QStringLiteral("empresaCard"), QStringLiteral("Empresa"), this, &layout);
    QHBoxLayout* linha = nullptr;
    for (const ConfiguracaoFormulario::Campo& campo : ConfiguracaoFormulario::campos()) {
        // The edit is bound to the controller's value for this row, so a loaded company shows up
        // without code per field. AppTextField or CampoEscolha is then built around this same
        // edit.
        QLineEdit* edit = bindString(m_controller->valor(campo.id));
        edit->setObjectName(campo.nome + QStringLiteral("LineEdit"));
        AppTextField* f = nullptr;
        // A row with official codes becomes a choice. The option's value is the bare code and its
        // label adds the description: code 2 gives the value "2" and a label starting with "2 — ".
        if (!campo.opcoes.isEmpty()) {
            QList<CampoEscolha::Opcao> opcoes;
            for (const CodigoRotulado& c : campo.opcoes)
                opcoes.append({QString::number(c.codigo),
                               QString::number(c.codigo) + QStringLiteral(" — ") + c.descricao});
            auto* escolha = new CampoEscolha(campo.rotulo, edit, opcoes,
                                             campo.opcional ? QStringLiteral("Nenhum informado")
                                                            : QStringLiteral("Selecione…"),
                                             campo.opcional, card);
            escolha->combo()->setObjectName(campo.nome + QStringLiteral("ComboBox"));
            f = escolha;
        } else {
            f = new AppTextField(campo.rotulo, edit, card);
        }
        f->setObjectName(campo.nome + QStringLiteral("Field"));
        if (!campo.hint.isEmpty())
            f->setHint(campo.hint);
        f->setKeyboard(campo.teclado);
        // The row is captured by copy, so the validator does not depend on the loop's reference.
        f->setValidator([campo](const QString& texto) { return campo.validar(texto); });
        if (campo.larguraMaxima > 0)
            f->setMaximumWidth(campo.larguraMaxima);
        connect(edit, &QLineEdit::textChanged, this, &ConfiguracaoPage::_anotarDigitados);
        // Starts a new row unless the field shares the previous one. For example, cnpj opens a row
        // with 2 parts, razaoSocial joins it with 3, and inscricaoMunicipal opens the next. The
        // test on linha covers a first field marked aoLado, which has no row to join.
        if (!campo.aoLado || !linha) {
            linha = new QHBoxLayout;
            linha->setContentsMargins(0, 0, 0, 0);
            linha->setSpacing(12);
            layout->addLayout(linha);
        }
        // Top alignment keeps neighbouring fields level even when their heights differ.
        linha->addWidget(f, campo.largura, Qt::AlignTop);
        // Kept in screen order, which is what lets _salvar find the topmost invalid field first.
        m_campos.emplace_back(campo.id, f);
    }

    m_salvar = new AppButton(QStringLiteral("Salvar empresa"), AppButtonStyle::filled, card);
    m_salvar->setObjectName(QStringLiteral("salvarEmpresaButton"));
    m_salvar->setIconName(QStringLiteral("save"));
    m_salvar->setProperty("fiscoraSalvar", true);
    m_salvar->setMinimumWidth(200);
    // The lambda drops the signal's checked flag, since the parameter of _salvar is a completion
    // callback and not a bool.
    connect(m_salvar, &QPushButton::clicked, this, [this] { _salvar(); });
    // A failed save says why right beside the button the user pressed.
    m_erroSalvarLabel = new QLabel(card);
    m_erroSalvarLabel->setObjectName(QStringLiteral("salvarErroLabel"));
    m_erroSalvarLabel->setProperty("papel", QStringLiteral("erro"));
    m_erroSalvarLabel->setWordWrap(true);
    m_erroSalvarLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_erroSalvarLabel->hide();
    auto* acoes = new QHBoxLayout;
    acoes->setSpacing(16);
    acoes->addWidget(m_erroSalvarLabel, 1);
    acoes->addStretch();
    acoes->addWidget(m_salvar, 0, Qt::AlignTop);
    layout->addSpacing(4);
    layout->addLayout(acoes);
    return card;
}

// Shows the contact details given to the build. When name, e-mail and telephone are all blank, the
// card falls back to the application's version and, if there is one, the project link; that link
// does not appear beside contact details.
QFrame* ConfiguracaoPage::_cardDesenvolvedor()
{
    QVBoxLayout* layout = nullptr;
    auto* card =
        AppCard::novo(QStringLiteral("desenvolvedorCard"), QStringLiteral("Desenvolvedor"), this, &layout);
    // Trimming makes a definition of nothing but spaces count as absent.
    const QString nome = QString::fromUtf8(FISCORA_DEV_NOME).trimmed();
    const QString email = QString::fromUtf8(FISCORA_DEV_EMAIL).trimmed();
    const QString telefone = QString::fromUtf8(FISCORA_DEV_TELEFONE).trimmed();
    const QString projeto = QString::fromUtf8(FISCORA_PROJETO_URL).trimmed();

    auto abrir = [this](const QString& endereco) { _abrirEndereco(QUrl(endereco)); };
    if (nome.isEmpty() && email.isEmpty() && telefone.isEmpty()) {
        layout->addWidget(textoSelecionavel(QStringLiteral("Vantora ") + QStringLiteral(FISCORA_VERSION),
                                            QStringLiteral("desenvolvedorVersaoLabel"), card));
        if (!projeto.isEmpty()) {
            auto* l = link(projeto, QUrl(projeto), QStringLiteral("desenvolvedorProjetoLabel"), card);
            connect(l, &QLabel::linkActivated, this, abrir);
            layout->addWidget(l);
        }
        return card;
    }
    if (!nome.isEmpty())
        layout->addWidget(textoSelecionavel(nome, QStringLiteral("desenvolvedorNomeLabel"), card));
    if (!email.isEmpty())
        layout->addWidget(textoSelecionavel(email, QStringLiteral("desenvolvedorEmailLabel"), card));
    // A wa.me address takes the number as bare digits, so punctuation is removed for the link
    // while the label keeps the telephone as it was written.
    if (!telefone.isEmpty()) {
        auto* l =
            link(telefone, QUrl(QStringLiteral("https://wa.me/") + TextoValidacao::somenteDigitos(telefone)),
                 QStringLiteral("desenvolvedorTelefoneLabel"), card);
        connect(l, &QLabel::linkActivated, this, abrir);
        layout->addWidget(l);
    }
    return card;
}

// Connects the controller's state to the rendering methods, then renders once by hand. Each
// rendering method reads the current state from the controller, so it can be called at any time
// and in any order.
void ConfiguracaoPage::_observar()
{
    auto& c = *m_controller;
    // The environment is rendered again as well, because whether the switch is enabled depends on
    // the company and on its ativa flag, not just on the code.
    m_observacoes.push_back(c.empresa.listen([this](const auto&) {
        _renderizarEmpresa();
        _renderizarAmbiente();
    }));
    m_observacoes.push_back(c.ambienteAtivo.listen([this](const auto&) { _renderizarAmbiente(); }));
    m_observacoes.push_back(c.carregando.listen(
        [this](bool sim) { m_corpo->setCurrentIndex(sim ? indiceCarregando : indiceConteudo); }));
    m_observacoes.push_back(c.salvando.listen([this](bool sim) { m_salvar->setLoading(sim); }));
    // This follows erroAoCarregar and not erro: failures of a save or of the environment switch
    // have their own messages and must not bring up the retry view.
    m_observacoes.push_back(c.erroAoCarregar.listen([this](const auto&) { _renderizarErro(); }));
    // A fresh company or a reload: the messages of the last save no longer apply.
    connect(&c, &ConfiguracaoController::valoresRecarregados, this, [this] {
        for (const auto& [id, f] : m_campos)
            f->setErro(std::nullopt);
        _mostrarErroAoSalvar({});
    });

    // The controller may already hold a state by the time the page subscribes, so the present
    // values are drawn here instead of waiting for a change.
    m_corpo->setCurrentIndex(c.carregando.get() ? indiceCarregando : indiceConteudo);
    m_salvar->setLoading(c.salvando.get());
    _renderizarEmpresa();
    _renderizarAmbiente();
    _renderizarErro();
}

void ConfiguracaoPage::_renderizarEmpresa()
{
    m_titulo->setText(m_controller->empresa.get() ? QStringLiteral("Configuração")
                                                  : QStringLiteral("Nova empresa"));
}

// Brings the switch, the label of the environment in force and the reason for a disabled switch
// into line with the controller. There are three cases: no stored company, a stored but inactive
// one, and the active one, which has no reason to show.
void ConfiguracaoPage::_renderizarAmbiente()
{
    const auto& empresa = m_controller->empresa.get();
    const qint64 codigo = m_controller->ambienteAtivo.get();
    m_ambiente->setSelecionado(static_cast<int>(codigo));
    // The switch acts on the active company only.
    const bool habilitado = empresa && empresa->ativa;
    m_ambiente->setEnabled(habilitado);
    m_ambienteAtivoLabel->setText(QStringLiteral("Ambiente ativo: ") + Ambiente::nome(codigo));
    const QString motivo =
        habilitado ? QString()
        : !empresa ? QStringLiteral("Salve a empresa para escolher o ambiente.")
                   : QStringLiteral("O ambiente só pode ser trocado na empresa ativa. Ative esta empresa no "
                                    "seletor de empresas.");
    // An empty reason hides the label and also clears the tooltip left from an earlier state.
    m_ambienteMotivoLabel->setText(motivo);
    m_ambienteMotivoLabel->setVisible(!motivo.isEmpty());
    m_ambiente->setToolTip(motivo);
}

// Replaces the error view instead of updating it, so there is at most one. With no load error, the
// old view is removed and nothing takes its place.
void ConfiguracaoPage::_renderizarErro()
{
    // Later: the retry button of the view being replaced may be the caller.
    if (m_erro) {
        // Hidden at once because deleteLater waits for the event loop, and until then the old view
        // would be visible together with the new one.
        m_erro->hide();
        m_erro->deleteLater();
        m_erro = nullptr;
    }
    const QString& texto = m_controller->erroAoCarregar.get();
    if (texto.isEmpty())
        return;
    // Only a failed load is worth the same load again; it never throws away
    // what is being typed without asking.
    QPointer<ConfiguracaoPage> self(this);
    m_erro = new AppErrorState(
        texto, QStringLiteral("Tentar novamente"),
        [self] {
            if (self)
                self->recarregar();
        },
        m_erroLayout->parentWidget());
    m_erro->setObjectName(QStringLiteral("erroConfiguracaoState"));
    m_erroLayout->addWidget(m_erro);
}

// Takes a snapshot of what the fields show, typed or loaded, valid or not. EmpresaCadastro::texto
// returns the slot for an id by reference, so the assignment writes into the result.
EmpresaCadastro::Textos ConfiguracaoPage::_textosDoFormulario() const
{
    EmpresaCadastro::Textos textos;
    for (const auto& [id, f] : m_campos)
        EmpresaCadastro::texto(textos, id) = f->text();
    return textos;
}

// Sends the whole form on any field's change. QLineEdit emits textChanged for setText too, so
// texts filled in by a load or an import are noted as well as typed ones.
void ConfiguracaoPage::_anotarDigitados()
{
    m_controller->anotarDigitados(_textosDoFormulario());
}

// The fields are noted again right before the question, so the answer rests on what they hold now.
// The method can be const because it changes the controller and not the page.
bool ConfiguracaoPage::temAlteracoesNaoSalvas() const
{
    m_controller->anotarDigitados(_textosDoFormulario());
    return m_controller->temAlteracoesNaoSalvas();
}

// Lets a caller outside the page save and learn the result. The callback gets false at once if a
// field is invalid, otherwise the outcome of the controller's save.
void ConfiguracaoPage::salvarAlteracoes(std::function<void(bool)> concluido)
{
    _salvar(std::move(concluido));
}

// Loads again, but asks first if that would lose unsaved texts. The retry button of the error view
// comes through here.
void ConfiguracaoPage::recarregar()
{
    QPointer<ConfiguracaoPage> self(this);
    _confirmarDescarte(
        QStringLiteral("A empresa tem alterações não salvas. Ao recarregar, elas serão descartadas."),
        [self] {
            if (self)
                self->m_controller->carregar();
        });
}

// Runs seguir immediately when nothing is unsaved, otherwise only after the user agrees; a refusal
// leaves everything as it is. Since seguir may run after the page is gone, the caller has to guard
// its own captures.
void ConfiguracaoPage::_confirmarDescarte(const QString& mensagem, std::function<void()> seguir)
{
    if (!temAlteracoesNaoSalvas()) {
        seguir();
        return;
    }
    AppConfirmDialog::show(this, QStringLiteral("Descartar alterações?"), mensagem,
                           QStringLiteral("Descartar"), true, [seguir = std::move(seguir)](bool descartar) {
                               if (descartar)
                                   seguir();
                           });
}

// An empty message hides the label, so the same call both shows and clears an error.
void ConfiguracaoPage::_mostrarErroAoSalvar(const QString& mensagem)
{
    m_erroSalvarLabel->setText(mensagem);
    m_erroSalvarLabel->setVisible(!mensagem.isEmpty());
}

// Validates the form, copies its texts into the controller and starts the save. An invalid field
// ends it before the controller is touched. A given concluido is told false in that case, and the
// save's result otherwise.
void ConfiguracaoPage::_salvar(std::function<void(bool)> concluido)
{
    // Every field shows its own message, not only the first one that fails.
    AppTextField* primeiroInvalido = nullptr;
    for (const auto& [id, f] : m_campos) {
        // validar() must stay on the left of the &&: with the operands swapped, the fields after
        // the first invalid one would be skipped and show no message.
        if (!f->validar() && !primeiroInvalido)
            primeiroInvalido = f;
    }
    if (primeiroInvalido) {
        _mostrarErroAoSalvar(QStringLiteral("Corrija os campos destacados."));
        // The user is taken to what needs fixing.
        m_rolagem->ensureWidgetVisible(primeiroInvalido, 16, 48);
        primeiroInvalido->setFocus(Qt::OtherFocusReason);
        // Selecting the text lets the user type over the wrong value; this is left out when the
        // edit itself is not on screen.
        if (auto* edit = primeiroInvalido->lineEdit(); edit->isVisible())
            edit->selectAll();
        if (concluido)
            concluido(false);
        return;
    }
    // Removes the message of an earlier attempt, so it does not stay beside the button while the
    // new save runs.
    _mostrarErroAoSalvar({});
    // This has to come before salvarEmpresa, which stores the controller's values and does not
    // read the fields; without it, what was typed would not be saved.
    m_controller->copiarTextos(_textosDoFormulario());
    QPointer<ConfiguracaoPage> self(this);
    m_controller->salvarEmpresa([self, concluido = std::move(concluido)](bool ok) {
        if (self) {
            if (ok) {
                SnackBar::show(self, QStringLiteral("Empresa salva com sucesso."));
            } else {
                const QString mensagem = self->m_controller->erro.get();
                self->_mostrarErroAoSalvar(mensagem);
                SnackBar::show(self, mensagem);
            }
        }
        // Outside the test on self, so whoever asked for the save gets the answer even if the page
        // was closed meanwhile. The button's own call passes no callback, hence the check.
        if (concluido)
            concluido(ok);
    });
}

void ConfiguracaoPage::_abrirEndereco(const QUrl& url)
{
    // A failure to open arrives as an exception. It is caught here because this runs from a
    // label's signal, and exceptions must not pass through Qt's signal delivery; the user sees the
    // address in the message instead.
    try {
        UrlOpener::platform()->open(url);
    } catch (const std::exception&) {
        SnackBar::show(this, QStringLiteral("Não foi possível abrir o endereço ") + url.toString() +
                                 QStringLiteral("."));
    }
}
