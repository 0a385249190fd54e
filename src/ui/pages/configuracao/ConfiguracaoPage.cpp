#include "ui/pages/configuracao/ConfiguracaoPage.h"

#include "core/errors/AppException.h"
#include "core/formatters/DataFormatter.h"
#include "core/validators/CnpjValidator.h"
#include "core/validators/ObrigatorioValidator.h"
#include "core/validators/SerieDpsValidator.h"
#include "platform/FileChooser.h"
#include "platform/UrlOpener.h"
#include "core/async/ControllerTask.h"
#include "ui/mixins/TextoDoErro.h"
#include "ui/pages/configuracao/ConfiguracaoController.h"
#include "ui/pages/configuracao/EscolhaSegmentada.h"
#include "ui/pages/configuracao/ImportarXmlWidget.h"
#include "ui/pages/configuracao/TextoSelecionavel.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/AppButton.h"
#include "ui/widgets/AppErrorState.h"
#include "ui/widgets/AppLoading.h"
#include "ui/widgets/AppTextField.h"
#include "ui/widgets/SnackBar.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <stdexcept>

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

QColor corDoEstado(CertificadoEstado estado)
{
    switch (estado) {
    case CertificadoEstado::valido:
        return AppTheme::secondary;
    case CertificadoEstado::expiraEmBreve:
    case CertificadoEstado::expirado:
        return AppTheme::error;
    case CertificadoEstado::ausente:
        break;
    }
    return AppTheme::outline;
}

QString descricaoDoEstado(CertificadoEstado estado)
{
    switch (estado) {
    case CertificadoEstado::valido:
        return QStringLiteral("Certificado válido");
    case CertificadoEstado::expiraEmBreve:
        return QStringLiteral("Certificado perto de expirar");
    case CertificadoEstado::expirado:
        return QStringLiteral("Certificado expirado");
    case CertificadoEstado::ausente:
        break;
    }
    return QStringLiteral("Sem certificado");
}

// What the chooser's failure says to the user.
QString textoDaFalhaDoSeletor(std::exception_ptr erro)
{
    try {
        std::rethrow_exception(erro);
    } catch (const FileChooserException& e) {
        return e.mensagem();
    } catch (...) {
        return textoDoErro(std::current_exception());
    }
}

struct ArquivoEscolhido
{
    QString nome;
    QByteArray bytes;
};

} // namespace

QList<AppTextField*> ConfiguracaoPage::Campos::todos() const
{
    return {cnpj,  razaoSocial, inscricaoMunicipal, codigoIbge, opcaoSimples, regimeEspecial, aliquotaSimples,
            email, telefone,    serieDps,           ultimaNfse};
}

ConfiguracaoPage::ConfiguracaoPage(std::shared_ptr<ConfiguracaoController> controller, const RouteInfo& rota,
                                   QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller))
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
    lista->addWidget(new ImportarXmlWidget(m_controller, conteudo));
    lista->addWidget(_cardEmpresa());
    lista->addWidget(_cardCertificado());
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
    _esquecerArquivo();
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
    m_controller->carregarUltimaImportacao();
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
    auto& c = *m_controller;

    auto campo = [&](const QString& rotulo, const QString& nome, QLineEdit* edit, const QString& hint,
                     Teclado teclado, AppTextField::Validador validador) {
        edit->setObjectName(nome + QStringLiteral("LineEdit"));
        auto* f = new AppTextField(rotulo, edit, card);
        f->setObjectName(nome + QStringLiteral("Field"));
        if (!hint.isEmpty())
            f->setHint(hint);
        f->setKeyboard(teclado);
        if (validador)
            f->setValidator(std::move(validador));
        layout->addWidget(f);
        return f;
    };
    auto inteiro = [](const qint64& v) { return QString::number(v); };

    m_campos.cnpj = campo(QStringLiteral("CNPJ"), QStringLiteral("cnpj"), bindString(c.cnpj),
                          QStringLiteral("00.000.000/0000-00"), Teclado::numero,
                          [](const QString& t) { return CnpjValidator::validate(t); });
    m_campos.razaoSocial = campo(QStringLiteral("Razão social"), QStringLiteral("razaoSocial"),
                                 bindString(c.razaoSocial), {}, Teclado::texto, [](const QString& t) {
                                     return ObrigatorioValidator::validate(t, QStringLiteral("Razão social"));
                                 });
    m_campos.inscricaoMunicipal =
        campo(QStringLiteral("Inscrição municipal (opcional)"), QStringLiteral("inscricaoMunicipal"),
              bindString(c.inscricaoMunicipal), {}, Teclado::texto, {});
    m_campos.codigoIbge =
        campo(QStringLiteral("Código IBGE do município"), QStringLiteral("codigoIbge"),
              bindString(c.codigoMunicipioIbge), QStringLiteral("7 dígitos"), Teclado::numero,
              [](const QString& t) { return ObrigatorioValidator::validateCodigoIbge(t); });
    m_campos.opcaoSimples = campo(
        QStringLiteral("Código de opção pelo Simples Nacional"), QStringLiteral("opcaoSimples"),
        bindTransformed<qint64>(c.opcaoSimplesNacional, inteiro), {}, Teclado::numero, [](const QString& t) {
            return ObrigatorioValidator::validate(t, QStringLiteral("Código do Simples"));
        });
    m_campos.regimeEspecial =
        campo(QStringLiteral("Regime especial de tributação (opcional)"), QStringLiteral("regimeEspecial"),
              bindTransformed<std::optional<qint64>>(c.regimeEspecialTributacao,
                                                     &ConfiguracaoController::textoInteiro),
              {}, Teclado::numero, {});
    m_campos.aliquotaSimples =
        campo(QStringLiteral("Alíquota aproximada de tributos do Simples (%) (opcional)"),
              QStringLiteral("aliquotaSimples"),
              bindTransformed<std::optional<qint64>>(c.pTotTribSnEscalada,
                                                     &ConfiguracaoController::textoPercentual),
              QStringLiteral("Ex.: 6,00"), Teclado::decimal, &ConfiguracaoController::validarPercentual);
    m_campos.email =
        campo(QStringLiteral("E-mail"), QStringLiteral("email"), bindString(c.email), {}, Teclado::email,
              [](const QString& t) { return ObrigatorioValidator::validateEmail(t); });
    m_campos.telefone = campo(QStringLiteral("Telefone (opcional)"), QStringLiteral("telefone"),
                              bindString(c.telefone), {}, Teclado::telefone, {});
    m_campos.serieDps =
        campo(QStringLiteral("Série da DPS"), QStringLiteral("serieDps"), bindString(c.serieDps),
              QStringLiteral("1"), Teclado::numero, [](const QString& t) {
                  if (auto obrigatorio = ObrigatorioValidator::validate(t, QStringLiteral("Série da DPS")))
                      return obrigatorio;
                  return SerieDpsValidator::validate(t);
              });
    m_campos.ultimaNfse = campo(
        QStringLiteral("Última NFS-e emitida (opcional)"), QStringLiteral("ultimaNfse"),
        bindTransformed<std::optional<qint64>>(c.ultimaNfseEmitida, &ConfiguracaoController::textoInteiro),
        QStringLiteral("Ex.: 15 (a próxima será 16)"), Teclado::numero, {});

    m_salvar = new AppButton(QStringLiteral("Salvar empresa"), AppButtonStyle::filled, card);
    m_salvar->setObjectName(QStringLiteral("salvarEmpresaButton"));
    m_salvar->setIconName(QStringLiteral("save"));
    m_salvar->setExpand(true);
    connect(m_salvar, &QPushButton::clicked, this, &ConfiguracaoPage::_salvar);
    layout->addSpacing(4);
    layout->addWidget(m_salvar);
    return card;
}

QFrame* ConfiguracaoPage::_cardCertificado()
{
    QVBoxLayout* layout = nullptr;
    auto* card =
        novoCard(QStringLiteral("certificadoCard"), QStringLiteral("Certificado digital A1"), this, &layout);

    m_statusCertificado = new QWidget(card);
    m_statusCertificado->setObjectName(QStringLiteral("certificadoStatus"));
    auto* status = new QVBoxLayout(m_statusCertificado);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(4);
    auto* linha = new QHBoxLayout;
    m_iconeCertificado = new QLabel(m_statusCertificado);
    m_iconeCertificado->setObjectName(QStringLiteral("certificadoIconeLabel"));
    linha->addWidget(m_iconeCertificado);
    m_cnCertificado = textoSelecionavel({}, QStringLiteral("certificadoCnLabel"), m_statusCertificado);
    m_cnCertificado->setFont(AppTheme::fonte(AppTheme::tamanhoCorpoMedio, true));
    linha->addWidget(m_cnCertificado, 1);
    status->addLayout(linha);
    m_validadeCertificado =
        textoSelecionavel({}, QStringLiteral("certificadoValidadeLabel"), m_statusCertificado);
    m_validadeCertificado->setProperty("papel", QStringLiteral("secundario"));
    status->addWidget(m_validadeCertificado);

    m_alertaCertificado = new QFrame(m_statusCertificado);
    m_alertaCertificado->setObjectName(QStringLiteral("certificadoAlerta"));
    auto* alerta = new QHBoxLayout(m_alertaCertificado);
    alerta->setContentsMargins(12, 8, 12, 8);
    m_iconeAlerta = new QLabel(m_alertaCertificado);
    m_iconeAlerta->setObjectName(QStringLiteral("certificadoAlertaIconeLabel"));
    alerta->addWidget(m_iconeAlerta, 0, Qt::AlignTop);
    m_textoAlerta = textoSelecionavel({}, QStringLiteral("certificadoAlertaLabel"), m_alertaCertificado);
    alerta->addWidget(m_textoAlerta, 1);
    status->addWidget(m_alertaCertificado);
    layout->addWidget(m_statusCertificado);

    m_arquivoLabel = textoSelecionavel({}, QStringLiteral("arquivoCertificadoLabel"), card);
    layout->addWidget(m_arquivoLabel);

    m_selecionar =
        new AppButton(QStringLiteral("Selecionar certificado (.pfx/.p12)"), AppButtonStyle::outlined, card);
    m_selecionar->setObjectName(QStringLiteral("selecionarCertificadoButton"));
    m_selecionar->setIconName(QStringLiteral("folder_open"));
    connect(m_selecionar, &QPushButton::clicked, this, &ConfiguracaoPage::_selecionarCertificado);
    layout->addWidget(m_selecionar);

    auto* senha = new QLineEdit;
    senha->setObjectName(QStringLiteral("senhaCertificadoLineEdit"));
    m_senha = new AppTextField(QStringLiteral("Senha do certificado"), senha, card);
    m_senha->setObjectName(QStringLiteral("senhaCertificadoField"));
    m_senha->setObscure(true);
    layout->addWidget(m_senha);

    m_importar = new AppButton(QStringLiteral("Importar certificado"), AppButtonStyle::filled, card);
    m_importar->setObjectName(QStringLiteral("importarCertificadoButton"));
    m_importar->setIconName(QStringLiteral("shield"));
    m_importar->setExpand(true);
    connect(m_importar, &QPushButton::clicked, this, &ConfiguracaoPage::_importarCertificado);
    layout->addWidget(m_importar);
    _renderizarArquivo();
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
        QString digitos;
        for (const QChar ch : telefone)
            if (ch.isDigit())
                digitos += ch;
        auto* l = link(telefone, QUrl(QStringLiteral("https://wa.me/") + digitos),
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
    m_observacoes.push_back(c.salvando.listen([this](bool sim) {
        m_salvar->setLoading(sim);
        m_importar->setLoading(sim);
    }));
    m_observacoes.push_back(c.erro.listen([this](const auto&) { _renderizarErro(); }));
    m_observacoes.push_back(c.certificadoInfo.listen([this](const auto&) { _renderizarCertificado(); }));
    m_observacoes.push_back(c.certificadoEstado.listen([this](const auto&) { _renderizarCertificado(); }));
    // A fresh company or a reload: the messages of the last save no longer apply.
    connect(&c, &ConfiguracaoController::valoresRecarregados, this, [this] {
        for (AppTextField* f : m_campos.todos())
            f->setErro(std::nullopt);
    });

    m_corpo->setCurrentIndex(c.carregando.get() ? indiceCarregando : indiceConteudo);
    m_salvar->setLoading(c.salvando.get());
    m_importar->setLoading(c.salvando.get());
    _renderizarEmpresa();
    _renderizarAmbiente();
    _renderizarCertificado();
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
    m_ambienteAtivoLabel->setText(QStringLiteral("Ambiente ativo: ") +
                                  ConfiguracaoController::nomeAmbiente(codigo));
}

void ConfiguracaoPage::_renderizarCertificado()
{
    const auto& info = m_controller->certificadoInfo.get();
    m_statusCertificado->setVisible(info.has_value());
    if (!info)
        return;
    const CertificadoEstado estado = m_controller->certificadoEstado.get();
    m_iconeCertificado->setPixmap(Icones::pixmap(QStringLiteral("shield"), corDoEstado(estado), 24));
    m_iconeCertificado->setToolTip(descricaoDoEstado(estado));
    m_iconeCertificado->setAccessibleName(descricaoDoEstado(estado));
    m_iconeCertificado->setProperty("estado", static_cast<int>(estado));
    m_cnCertificado->setText(info->subjectCn);
    m_validadeCertificado->setText(QStringLiteral("Válido de ") + DataFormatter::formatDate(info->validoDe) +
                                   QStringLiteral(" a ") + DataFormatter::formatDate(info->validoAte));
    const auto alerta = m_controller->mensagemAlertaCertificado();
    m_alertaCertificado->setVisible(alerta.has_value());
    if (alerta) {
        const bool expirado = estado == CertificadoEstado::expirado;
        const QString icone = expirado ? QStringLiteral("error") : QStringLiteral("warning");
        m_iconeAlerta->setPixmap(Icones::pixmap(icone, expirado ? AppTheme::error : AppTheme::warning, 20));
        m_iconeAlerta->setProperty("icone", icone);
        m_alertaCertificado->setStyleSheet(
            QStringLiteral("QFrame#certificadoAlerta { background: %1; border-radius: 8px; }")
                .arg((expirado ? AppTheme::errorContainer : AppTheme::tertiaryContainer).name()));
        m_textoAlerta->setText(*alerta);
    }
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

void ConfiguracaoPage::_renderizarArquivo()
{
    m_arquivoLabel->setText(m_arquivoNome.isEmpty() ? QStringLiteral("Nenhum arquivo selecionado")
                                                    : QStringLiteral("Arquivo: ") + m_arquivoNome);
}

void ConfiguracaoPage::_salvar()
{
    // Every field shows its own message, not only the first one that fails.
    bool valido = true;
    for (AppTextField* f : m_campos.todos())
        valido = f->validar() && valido;
    if (!valido)
        return;
    TextosEmpresa t;
    t.cnpj = m_campos.cnpj->text();
    t.razaoSocial = m_campos.razaoSocial->text();
    t.inscricaoMunicipal = m_campos.inscricaoMunicipal->text();
    t.codigoMunicipioIbge = m_campos.codigoIbge->text();
    t.opcaoSimplesNacional = m_campos.opcaoSimples->text();
    t.regimeEspecialTributacao = m_campos.regimeEspecial->text();
    t.pTotTribSnEscalada = m_campos.aliquotaSimples->text();
    t.email = m_campos.email->text();
    t.telefone = m_campos.telefone->text();
    t.serieDps = m_campos.serieDps->text();
    t.ultimaNfseEmitida = m_campos.ultimaNfse->text();
    m_controller->copiarTextos(t);
    QPointer<ConfiguracaoPage> self(this);
    m_controller->salvarEmpresa([self](bool ok) {
        if (self && ok)
            SnackBar::show(self, QStringLiteral("Empresa salva com sucesso."));
    });
}

void ConfiguracaoPage::_selecionarCertificado()
{
    m_selecionar->setEnabled(false);
    OpenFileOptions opcoes;
    opcoes.title = QStringLiteral("Selecionar certificado (.pfx/.p12)");
    opcoes.allowedExtensions = {QStringLiteral("pfx"), QStringLiteral("p12")};
    auto falhou = [this](std::exception_ptr erro) {
        m_selecionar->setEnabled(true);
        SnackBar::show(this, QStringLiteral("Erro ao abrir seletor: ") + textoDaFalhaDoSeletor(erro));
    };
    FileChooser::platform()->openFile(
        opcoes, this,
        [this, falhou](std::optional<QString> caminho) {
            if (!caminho) {
                m_selecionar->setEnabled(true);
                return;
            }
            ControllerTask::runBloqueante(
                this,
                [caminho = *caminho] {
                    QFile arquivo(caminho);
                    if (!arquivo.open(QIODevice::ReadOnly))
                        throw AppException(QStringLiteral("Não foi possível ler o arquivo selecionado."),
                                           std::nullopt, arquivo.errorString());
                    return ArquivoEscolhido{QFileInfo(caminho).fileName(), arquivo.readAll()};
                },
                [this](ArquivoEscolhido escolhido) {
                    m_selecionar->setEnabled(true);
                    _esquecerArquivo();
                    m_arquivoNome = escolhido.nome;
                    m_arquivoBytes = std::move(escolhido.bytes);
                    _renderizarArquivo();
                },
                falhou);
        },
        falhou);
}

void ConfiguracaoPage::_importarCertificado()
{
    if (m_arquivoBytes.isEmpty()) {
        SnackBar::show(this, QStringLiteral("Selecione um arquivo de certificado."));
        return;
    }
    const QString senha = m_senha->text();
    if (senha.isEmpty()) {
        SnackBar::show(this, QStringLiteral("Informe a senha do certificado."));
        return;
    }
    QPointer<ConfiguracaoPage> self(this);
    m_controller->importarCertificado(m_arquivoBytes, senha, [self](bool ok) {
        if (!self)
            return;
        if (ok) {
            self->m_senha->lineEdit()->clear();
            self->_esquecerArquivo();
            self->_renderizarArquivo();
            SnackBar::show(self, QStringLiteral("Certificado importado com sucesso."));
        } else {
            SnackBar::show(self, self->m_controller->erro.get());
        }
    });
}

void ConfiguracaoPage::_esquecerArquivo()
{
    // The file holds the private key: overwrite our copy before letting it go.
    m_arquivoBytes.fill('\0');
    m_arquivoBytes.clear();
    m_arquivoNome.clear();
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
