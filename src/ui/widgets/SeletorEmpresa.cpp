#include "ui/widgets/SeletorEmpresa.h"

#include "app/EmpresaAtivaController.h"
#include "app/ServiceRegistry.h"
#include "app/routes/AppRoutes.h"
#include "app/routes/Navigator.h"
#include "core/formatters/DocumentoFormatter.h"
#include "core/logging/AppLogger.h"
#include "ui/mixins/TextoDoErro.h"
#include "ui/pages/configuracao/ConfiguracaoController.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/AmbienteBadge.h"
#include "ui/widgets/AppConfirmDialog.h"
#include "ui/widgets/ListaEmpresasSheet.h"
#include "ui/widgets/RotuloElidido.h"
#include "ui/widgets/SnackBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString tituloDescartar = QStringLiteral("Descartar alterações?");
const QString rotuloDescartar = QStringLiteral("Descartar");

template <class W> W* passivo(W* widget)
{
    // The whole row is the one button: its parts never take a click.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

void registrarFalha(const QString& acao, std::exception_ptr erro)
{
    GetAppLogger::instance().error(QStringLiteral("[SeletorEmpresa] ") + acao + QStringLiteral(" falhou"),
                                   textoDoErro(erro));
}

} // namespace

SeletorEmpresa::SeletorEmpresa(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("seletorEmpresa"));
    auto& registry = ServiceRegistry::instance();
    if (!registry.isRegistered<EmpresaAtivaController>()) {
        setMaximumHeight(0);
        hide();
        return;
    }
    m_empresas = &registry.find<EmpresaAtivaController>();

    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    m_botao = new QPushButton(this);
    m_botao->setObjectName(QStringLiteral("seletorEmpresaButton"));
    m_botao->setCursor(Qt::PointingHandCursor);
    m_botao->setMinimumHeight(48);
    m_botao->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_botao->setStyleSheet(
        QStringLiteral("QPushButton#seletorEmpresaButton { border: none; border-radius: 0px;"
                       " background-color: %1; }"
                       " QPushButton#seletorEmpresaButton:hover { background-color: %2; }")
            .arg(AppTheme::surfaceContainer.name(), AppTheme::campo.darker(104).name()));
    coluna->addWidget(m_botao);

    auto* linha = new QHBoxLayout(m_botao);
    linha->setContentsMargins(16, 6, 12, 6);
    linha->setSpacing(10);
    auto* icone = passivo(new QLabel(m_botao));
    icone->setPixmap(Icones::pixmap(QStringLiteral("business"), AppTheme::primary, 20));
    icone->setFixedSize(20, 20);
    linha->addWidget(icone);

    m_texto = passivo(new RotuloElidido(m_botao));
    m_texto->setObjectName(QStringLiteral("seletorEmpresaLabel"));
    m_texto->setFont(AppTheme::fonte(14));
    m_texto->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(AppTheme::onSurface.name()));
    linha->addWidget(m_texto, 1);

    m_badge = passivo(new AmbienteBadge(0, m_botao));
    linha->addWidget(m_badge);

    auto* expandir = passivo(new QLabel(m_botao));
    expandir->setPixmap(Icones::pixmap(QStringLiteral("expand_more"), AppTheme::textoSecundario, 24));
    expandir->setFixedSize(24, 24);
    linha->addWidget(expandir);

    connect(m_botao, &QPushButton::clicked, this, &SeletorEmpresa::abrirLista);
    connect(m_empresas, &EmpresaAtivaController::empresaAtivaChanged, this, &SeletorEmpresa::renderizar);
    renderizar();
}

QString SeletorEmpresa::texto() const
{
    return m_texto ? m_texto->text() : QString();
}

void SeletorEmpresa::renderizar()
{
    const std::optional<Empresa> ativa = m_empresas ? m_empresas->empresaAtiva() : std::nullopt;
    if (!ativa) {
        m_texto->setText(QStringLiteral("Nenhuma empresa cadastrada"));
        m_badge->hide();
        m_botao->setAccessibleName(QStringLiteral("Nenhuma empresa cadastrada. Toque para cadastrar."));
        return;
    }
    const QString cnpj = DocumentoFormatter::format(ativa->cnpj);
    m_texto->setText(ativa->razaoSocial + QStringLiteral(" · CNPJ ") + cnpj);
    m_badge->setAmbiente(static_cast<int>(ativa->ambienteAtivo));
    m_badge->show();
    m_botao->setAccessibleName(QStringLiteral("Empresa ativa: ") + ativa->razaoSocial +
                               QStringLiteral(", CNPJ ") + cnpj + QStringLiteral(", ambiente ") +
                               m_badge->rotulo() + QStringLiteral(". Toque para trocar de empresa."));
}

void SeletorEmpresa::abrirLista()
{
    if (!m_empresas)
        return;
    auto* sheet = ListaEmpresasSheet::abrir(this, *m_empresas);
    connect(sheet, &ListaEmpresasSheet::trocarPedido, this, &SeletorEmpresa::_trocar);
    connect(sheet, &ListaEmpresasSheet::editarPedido, this, &SeletorEmpresa::_editar);
    connect(sheet, &ListaEmpresasSheet::excluirPedido, this, &SeletorEmpresa::_excluir);
    connect(sheet, &ListaEmpresasSheet::cadastrarNovaPedido, this, &SeletorEmpresa::_cadastrarNova);
}

std::shared_ptr<ConfiguracaoController> SeletorEmpresa::configuracao()
{
    auto& registry = ServiceRegistry::instance();
    if (!registry.isRegistered<ConfiguracaoController>())
        return nullptr;
    return registry.findShared<ConfiguracaoController>();
}

std::shared_ptr<ConfiguracaoController> SeletorEmpresa::configuracaoNaTela()
{
    if (!Navigator::exists() || Navigator::instance().rotaAtual() != AppRoutes::configuracao)
        return nullptr;
    return configuracao();
}

void SeletorEmpresa::confirmarDescarte(const std::shared_ptr<ConfiguracaoController>& formulario,
                                       const QString& mensagem, std::function<void()> seguir)
{
    if (!formulario || !formulario->temAlteracoesNaoSalvas()) {
        seguir();
        return;
    }
    QPointer<SeletorEmpresa> self(this);
    AppConfirmDialog::show(this, tituloDescartar, mensagem, rotuloDescartar, true,
                           [self, seguir = std::move(seguir)](bool descartar) {
                               if (descartar && self)
                                   seguir();
                           });
}

void SeletorEmpresa::_trocar(qint64 empresaId)
{
    QPointer<SeletorEmpresa> self(this);
    confirmarDescarte(
        configuracao(),
        QStringLiteral("A empresa tem alterações não salvas. Ao trocar de empresa, elas serão descartadas."),
        [self, empresaId] {
            if (!self || !self->m_empresas)
                return;
            self->m_empresas->trocar(
                empresaId,
                [self] {
                    if (!self)
                        return;
                    if (auto c = configuracao())
                        c->carregar();
                },
                [self](std::exception_ptr erro) {
                    registrarFalha(QStringLiteral("trocar"), erro);
                    if (self)
                        SnackBar::show(self, textoDoErro(erro));
                });
        });
}

void SeletorEmpresa::_editar(const Empresa& empresa)
{
    const qint64 empresaId = empresa.id;
    if (auto naTela = configuracaoNaTela()) {
        confirmarDescarte(
            naTela,
            QStringLiteral(
                "A empresa tem alterações não salvas. Ao editar outra empresa, elas serão descartadas."),
            [empresaId] {
                if (auto c = configuracaoNaTela())
                    c->carregar(empresaId);
            });
        return;
    }
    if (Navigator::exists())
        Navigator::instance().push(AppRoutes::configuracao, QVariantMap{{QStringLiteral("empresaId"),
                                                                         QVariant::fromValue(empresaId)}});
}

void SeletorEmpresa::_cadastrarNova()
{
    if (auto naTela = configuracaoNaTela()) {
        confirmarDescarte(
            naTela,
            QStringLiteral("A empresa tem alterações não salvas. Ao cadastrar uma nova empresa, elas "
                           "serão descartadas."),
            [] {
                if (auto c = configuracaoNaTela())
                    c->iniciarNova();
            });
        return;
    }
    if (Navigator::exists())
        Navigator::instance().push(AppRoutes::configuracao,
                                   QVariantMap{{QStringLiteral("novaEmpresa"), true}});
}

void SeletorEmpresa::_excluir(const Empresa& empresa)
{
    if (!m_empresas)
        return;
    const qint64 empresaId = empresa.id;
    const auto& todas = m_empresas->todasEmpresas();
    const auto restantes = std::count_if(todas.begin(), todas.end(),
                                         [empresaId](const Empresa& e) { return e.id != empresaId; });
    const auto configuracaoAberta = configuracao();
    const bool noFormulario = configuracaoAberta && configuracaoAberta->empresa.get() &&
                              configuracaoAberta->empresa.get()->id == empresaId;

    QPointer<SeletorEmpresa> self(this);
    AppConfirmDialog::show(
        this, QStringLiteral("Excluir empresa?"),
        QStringLiteral("Excluir \"") + empresa.razaoSocial + QStringLiteral("\" (CNPJ ") +
            DocumentoFormatter::format(empresa.cnpj) + QStringLiteral(")?"),
        QStringLiteral("Excluir"), true,
        [self, empresaId, restantes, noFormulario](bool confirmado) {
            if (!confirmado || !self || !self->m_empresas)
                return;
            self->m_empresas->excluir(
                empresaId,
                [self, restantes, noFormulario] {
                    if (!self)
                        return;
                    SnackBar::show(self, QStringLiteral("Empresa excluída."));
                    if (restantes == 0) {
                        self->_cadastrarNova();
                    } else if (noFormulario) {
                        if (auto c = configuracao())
                            c->carregar();
                    }
                },
                [self](std::exception_ptr erro) {
                    registrarFalha(QStringLiteral("excluir"), erro);
                    if (self)
                        SnackBar::show(self, QStringLiteral("Não foi possível excluir a empresa."));
                });
        },
        QStringLiteral(
            "Esta ação é local e permanente: os dados da empresa e o certificado serão removidos. Notas "
            "já autorizadas pela SEFIN não são canceladas."));
}
