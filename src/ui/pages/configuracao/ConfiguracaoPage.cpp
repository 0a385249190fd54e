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
#include "ui/widgets/AppButton.h"
#include "ui/widgets/AppErrorState.h"
#include "ui/widgets/AppLoading.h"
#include "ui/widgets/AppTextField.h"
#include "ui/widgets/SnackBar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#ifndef FISCORA_DEV_NOME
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

enum Indice
{
    indiceCarregando,
    indiceConteudo
};

QFrame* novoCard(const QString& nome, const QString& titulo, QWidget* pai, QVBoxLayout** layout)
{
    auto* card = new QFrame(pai);
    card->setObjectName(nome);
    card->setProperty("card", true);
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(16, 16, 16, 16);
    l->setSpacing(12);
    auto* rotulo = new QLabel(titulo, card);
    rotulo->setObjectName(nome + QStringLiteral("TituloLabel"));
    rotulo->setFont(AppTheme::fonte(AppTheme::tamanhoCorpo, true));
    l->addWidget(rotulo);
    *layout = l;
    return card;
}

QLabel* link(const QString& texto, const QUrl& destino, const QString& nome, QWidget* pai)
{
    auto* label = new QLabel(pai);
    label->setObjectName(nome);
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(destino.toString(QUrl::FullyEncoded).toHtmlEscaped(), texto.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                   Qt::LinksAccessibleByKeyboard);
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
    barraLayout->setContentsMargins(16, 12, 16, 12);
    m_titulo = new QLabel(barra);
    m_titulo->setObjectName(QStringLiteral("tituloLabel"));
    m_titulo->setFont(AppTheme::fonte(AppTheme::tamanhoTitulo + 4, true));
    barraLayout->addWidget(m_titulo);
    raiz->addWidget(barra);

    m_corpo = new QStackedWidget(this);
    m_corpo->setObjectName(QStringLiteral("configuracaoCorpo"));
    auto* carregando = new AppLoading(QStringLiteral("Carregando configurações..."), m_corpo);
    carregando->setObjectName(QStringLiteral("configuracaoLoading"));
    m_corpo->insertWidget(indiceCarregando, carregando);

    auto* rolagem = new QScrollArea(m_corpo);
    rolagem->setObjectName(QStringLiteral("configuracaoScroll"));
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    auto* conteudo = new QWidget(rolagem);
    auto* lista = new QVBoxLayout(conteudo);
    lista->setContentsMargins(16, 16, 16, 24);
    lista->setSpacing(16);
    lista->addWidget(_cardAmbiente());
    lista->addWidget(new ImportarXmlWidget(m_importacao, conteudo));
    lista->addWidget(_cardEmpresa());
    lista->addWidget(new CertificadoCard(m_controller, conteudo));
    auto* erroContainer = new QWidget(conteudo);
    erroContainer->setObjectName(QStringLiteral("erroContainer"));
    m_erroLayout = new QVBoxLayout(erroContainer);
    m_erroLayout->setContentsMargins(0, 0, 0, 0);
    lista->addWidget(erroContainer);
    lista->addWidget(_cardDesenvolvedor());
    lista->addStretch();
    rolagem->setWidget(conteudo);
    m_corpo->insertWidget(indiceConteudo, rolagem);
    raiz->addWidget(m_corpo, 1);

    // The desktop's form of pulling the list down: reload the active company.
    auto* recarregar = new QShortcut(QKeySequence::Refresh, this);
    connect(recarregar, &QShortcut::activated, this, [this] { m_controller->carregar(); });

    _observar();
    _abrirRota(rota);
}

ConfiguracaoPage::~ConfiguracaoPage()
{
    m_observacoes.clear();
    dispose();
}

void ConfiguracaoPage::_abrirRota(const RouteInfo& rota)
{
    const QVariantMap argumentos =
        rota.argumentos.typeId() == QMetaType::QVariantMap ? rota.argumentos.toMap() : QVariantMap();
    const QVariant nova = argumentos.value(QStringLiteral("novaEmpresa"));
    const QVariant id = argumentos.value(QStringLiteral("empresaId"));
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

QFrame* ConfiguracaoPage::_cardAmbiente()
{
    QVBoxLayout* layout = nullptr;
    auto* card = novoCard(QStringLiteral("ambienteCard"), QStringLiteral("Ambiente"), this, &layout);
    m_ambiente =
        new EscolhaSegmentada({{QStringLiteral("Homologação"), QStringLiteral("homologacaoButton"), 2},
                               {QStringLiteral("Produção"), QStringLiteral("producaoButton"), 1}},
                              card);
    m_ambiente->setObjectName(QStringLiteral("ambienteEscolha"));
    connect(m_ambiente, &EscolhaSegmentada::escolhido, this, [this](int codigo) {
        if (codigo != m_controller->ambienteAtivo.get())
            m_controller->alternarAmbiente(codigo);
    });
    layout->addWidget(m_ambiente);
    m_ambienteAtivoLabel = new QLabel(card);
    m_ambienteAtivoLabel->setObjectName(QStringLiteral("ambienteAtivoLabel"));
    m_ambienteAtivoLabel->setProperty("papel", QStringLiteral("secundario"));
    layout->addWidget(m_ambienteAtivoLabel);
    return card;
}

QFrame* ConfiguracaoPage::_cardEmpresa()
{
    QVBoxLayout* layout = nullptr;
    auto* card = novoCard(QStringLiteral("empresaCard"), QStringLiteral("Empresa"), this, &layout);
    QHBoxLayout* linha = nullptr;
    for (const ConfiguracaoFormulario::Campo& campo : ConfiguracaoFormulario::campos()) {
        QLineEdit* edit = bindString(m_controller->valor(campo.id));
        edit->setObjectName(campo.nome + QStringLiteral("LineEdit"));
        auto* f = new AppTextField(campo.rotulo, edit, card);
        f->setObjectName(campo.nome + QStringLiteral("Field"));
        if (!campo.hint.isEmpty())
            f->setHint(campo.hint);
        f->setKeyboard(campo.teclado);
        f->setValidator([campo](const QString& texto) { return campo.validar(texto); });
        if (!campo.aoLado || !linha) {
            linha = new QHBoxLayout;
            linha->setContentsMargins(0, 0, 0, 0);
            linha->setSpacing(12);
            layout->addLayout(linha);
        }
        linha->addWidget(f, campo.largura);
        m_campos.emplace_back(campo.id, f);
    }

    m_salvar = new AppButton(QStringLiteral("Salvar empresa"), AppButtonStyle::filled, card);
    m_salvar->setObjectName(QStringLiteral("salvarEmpresaButton"));
    m_salvar->setIconName(QStringLiteral("save"));
    m_salvar->setExpand(true);
    connect(m_salvar, &QPushButton::clicked, this, &ConfiguracaoPage::_salvar);
    layout->addSpacing(4);
    layout->addWidget(m_salvar);
    return card;
}

QFrame* ConfiguracaoPage::_cardDesenvolvedor()
{
    QVBoxLayout* layout = nullptr;
    auto* card =
        novoCard(QStringLiteral("desenvolvedorCard"), QStringLiteral("Desenvolvedor"), this, &layout);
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
    if (!telefone.isEmpty()) {
        auto* l =
            link(telefone, QUrl(QStringLiteral("https://wa.me/") + TextoValidacao::somenteDigitos(telefone)),
                 QStringLiteral("desenvolvedorTelefoneLabel"), card);
        connect(l, &QLabel::linkActivated, this, abrir);
        layout->addWidget(l);
    }
    return card;
}

void ConfiguracaoPage::_observar()
{
    auto& c = *m_controller;
    m_observacoes.push_back(c.empresa.listen([this](const auto&) {
        _renderizarEmpresa();
        _renderizarAmbiente();
    }));
    m_observacoes.push_back(c.ambienteAtivo.listen([this](const auto&) { _renderizarAmbiente(); }));
    m_observacoes.push_back(c.carregando.listen(
        [this](bool sim) { m_corpo->setCurrentIndex(sim ? indiceCarregando : indiceConteudo); }));
    m_observacoes.push_back(c.salvando.listen([this](bool sim) { m_salvar->setLoading(sim); }));
    m_observacoes.push_back(c.erro.listen([this](const auto&) { _renderizarErro(); }));
    // A fresh company or a reload: the messages of the last save no longer apply.
    connect(&c, &ConfiguracaoController::valoresRecarregados, this, [this] {
        for (const auto& [id, f] : m_campos)
            f->setErro(std::nullopt);
    });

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

void ConfiguracaoPage::_renderizarAmbiente()
{
    const auto& empresa = m_controller->empresa.get();
    const qint64 codigo = m_controller->ambienteAtivo.get();
    m_ambiente->setSelecionado(static_cast<int>(codigo));
    // The switch acts on the active company only.
    m_ambiente->setEnabled(empresa && empresa->ativa);
    m_ambienteAtivoLabel->setText(QStringLiteral("Ambiente ativo: ") + Ambiente::nome(codigo));
}

void ConfiguracaoPage::_renderizarErro()
{
    // Later: the retry button of the view being replaced may be the caller.
    if (m_erro) {
        m_erro->hide();
        m_erro->deleteLater();
        m_erro = nullptr;
    }
    const QString& texto = m_controller->erro.get();
    if (texto.isEmpty())
        return;
    m_erro = new AppErrorState(
        texto, QStringLiteral("Tentar novamente"), [this] { m_controller->carregar(); },
        m_erroLayout->parentWidget());
    m_erro->setObjectName(QStringLiteral("erroConfiguracaoState"));
    m_erroLayout->addWidget(m_erro);
}

EmpresaCadastro::Textos ConfiguracaoPage::_textosDoFormulario() const
{
    EmpresaCadastro::Textos textos;
    for (const auto& [id, f] : m_campos)
        EmpresaCadastro::texto(textos, id) = f->text();
    return textos;
}

void ConfiguracaoPage::_salvar()
{
    // Every field shows its own message, not only the first one that fails.
    bool valido = true;
    for (const auto& [id, f] : m_campos)
        valido = f->validar() && valido;
    if (!valido)
        return;
    m_controller->copiarTextos(_textosDoFormulario());
    QPointer<ConfiguracaoPage> self(this);
    m_controller->salvarEmpresa([self](bool ok) {
        if (self && ok)
            SnackBar::show(self, QStringLiteral("Empresa salva com sucesso."));
    });
}

void ConfiguracaoPage::_abrirEndereco(const QUrl& url)
{
    try {
        UrlOpener::platform()->open(url);
    } catch (const std::exception&) {
        SnackBar::show(this, QStringLiteral("Não foi possível abrir o endereço ") + url.toString() +
                                 QStringLiteral("."));
    }
}
