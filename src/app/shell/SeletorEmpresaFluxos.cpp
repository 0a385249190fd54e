/*
 * Carries out what the user asks of the company selector: switching, editing, deleting or
 * registering a company. Each request arrives as a signal; those that would replace typed work
 * first pass through confirmarDescarte, and the work then goes to the company controller or the
 * configuration screen. Answers and results come back through callbacks, possibly after objects
 * have gone, so each callback checks its QPointers before using them. Failures are logged and
 * shown as a short message over the selector.
 */
#include "app/shell/SeletorEmpresaFluxos.h"

#include "app/EmpresaAtivaController.h"
#include "app/ServiceRegistry.h"
#include "app/routes/AppRoutes.h"
#include "app/routes/Navigator.h"
#include "app/shell/GuardaDeAlteracoes.h"
#include "core/formatters/DocumentoFormatter.h"
#include "core/logging/AppLogger.h"
#include "ui/mixins/TextoDoErro.h"
#include "ui/pages/configuracao/ConfiguracaoController.h"
#include "ui/widgets/AppConfirmDialog.h"
#include "ui/widgets/SeletorEmpresa.h"
#include "ui/widgets/SnackBar.h"

#include <algorithm>

namespace {

void registrarFalha(const QString& acao, std::exception_ptr erro)
{
    GetAppLogger::instance().error(QStringLiteral("[SeletorEmpresa] ") + acao + QStringLiteral(" falhou"),
                                   textoDoErro(erro));
}

} // namespace

// The registry is kept by reference and used without a check, so it must outlive this object. The
// navigator, selector and company controller are tested for null before use.
SeletorEmpresaFluxos::SeletorEmpresaFluxos(ServiceRegistry& registry, Navigator& navigator,
                                           SeletorEmpresa* seletor, EmpresaAtivaController& empresas,
                                           QObject* parent)
    : QObject(parent), m_registry(registry), m_navigator(&navigator), m_seletor(seletor),
      m_empresas(&empresas)
{
    connect(seletor, &SeletorEmpresa::trocarPedido, this, &SeletorEmpresaFluxos::_trocar);
    connect(seletor, &SeletorEmpresa::editarPedido, this, &SeletorEmpresaFluxos::_editar);
    connect(seletor, &SeletorEmpresa::excluirPedido, this, &SeletorEmpresaFluxos::_excluir);
    connect(seletor, &SeletorEmpresa::cadastrarNovaPedido, this, &SeletorEmpresaFluxos::_cadastrarNova);
}

// Null when the controller is not registered, and callers then skip the reload. The shared pointer
// keeps it alive while they use it.
std::shared_ptr<ConfiguracaoController> SeletorEmpresaFluxos::configuracao() const
{
    if (!m_registry.isRegistered<ConfiguracaoController>())
        return nullptr;
    return m_registry.findShared<ConfiguracaoController>();
}

// Null unless the configuration route is the one on top. _editar and _cadastrarNova use this to
// choose between reusing the open form and pushing a new screen.
std::shared_ptr<ConfiguracaoController> SeletorEmpresaFluxos::configuracaoNaTela() const
{
    if (!m_navigator || m_navigator->rotaAtual() != AppRoutes::configuracao)
        return nullptr;
    return configuracao();
}

// Asks about all open screens or only the top one: with three screens stacked and todasAsTelas
// false, only the third is checked. seguir is dropped if the selector is gone by the time of the
// answer, since what follows works through it.
void SeletorEmpresaFluxos::confirmarDescarte(bool todasAsTelas, const QString& mensagem,
                                             std::function<void()> seguir)
{
    if (!m_seletor || !m_navigator)
        return;
    QList<QWidget*> paginas = m_navigator->paginas();
    if (!todasAsTelas && !paginas.isEmpty())
        paginas = {paginas.last()};
    QPointer<SeletorEmpresa> seletor = m_seletor;
    GuardaDeAlteracoes::antesDe(paginas, m_seletor, mensagem, [seletor, seguir = std::move(seguir)] {
        if (seletor)
            seguir();
    });
}

// Asks about all open screens, then switches; only a successful switch reloads the configuration
// form, without an id. A failure is logged even if this object is gone, but shown only while the
// selector exists.
void SeletorEmpresaFluxos::_trocar(qint64 empresaId)
{
    QPointer<SeletorEmpresaFluxos> self(this);
    confirmarDescarte(
        true,
        QStringLiteral("A empresa tem alterações não salvas. Deseja salvá-las antes de trocar de empresa?"),
        [self, empresaId] {
            if (!self || !self->m_empresas || !self->m_seletor)
                return;
            self->m_empresas->trocar(
                empresaId,
                [self] {
                    if (!self || !self->m_seletor)
                        return;
                    if (auto c = self->configuracao())
                        c->carregar();
                },
                [self](std::exception_ptr erro) {
                    registrarFalha(QStringLiteral("trocar"), erro);
                    if (self && self->m_seletor)
                        SnackBar::show(self->m_seletor, textoDoErro(erro));
                });
        });
}

void SeletorEmpresaFluxos::_editar(const Empresa& empresa)
{
    // Copied because the callback runs after this call may have returned, when the reference could
    // be dangling.
    const qint64 empresaId = empresa.id;
    if (configuracaoNaTela()) {
        QPointer<SeletorEmpresaFluxos> self(this);
        confirmarDescarte(
            false,
            QStringLiteral(
                "A empresa tem alterações não salvas. Deseja salvá-las antes de editar outra empresa?"),
            [self, empresaId] {
                if (!self)
                    return;
                // Looked up again after the answer: the user or a save may have changed the route
                // meanwhile, and then nothing is loaded.
                if (auto c = self->configuracaoNaTela())
                    c->carregar(empresaId);
            });
        return;
    }
    if (m_navigator)
        m_navigator->push(AppRoutes::configuracao,
                          QVariantMap{{QStringLiteral("empresaId"), QVariant::fromValue(empresaId)}});
}

// Same two paths as _editar: clears the form in view for a new company after asking about its
// unsaved work, or pushes the screen with an argument that requests a new one.
void SeletorEmpresaFluxos::_cadastrarNova()
{
    if (configuracaoNaTela()) {
        QPointer<SeletorEmpresaFluxos> self(this);
        confirmarDescarte(
            false,
            QStringLiteral("A empresa tem alterações não salvas. Deseja salvá-las antes de cadastrar uma "
                           "nova empresa?"),
            [self] {
                if (!self)
                    return;
                if (auto c = self->configuracaoNaTela())
                    c->iniciarNova();
            });
        return;
    }
    if (m_navigator)
        m_navigator->push(AppRoutes::configuracao, QVariantMap{{QStringLiteral("novaEmpresa"), true}});
}

void SeletorEmpresaFluxos::_excluir(const Empresa& empresa)
{
    if (!m_empresas || !m_seletor)
        return;
    const qint64 empresaId = empresa.id;
    const auto& todas = m_empresas->todasEmpresas();
    // Counts the companies that would be left, before the deletion, and keeps the number for the
    // success callback. With ids 1, 2 and 3, deleting 2 gives 2; deleting the only company gives
    // 0.
    const auto restantes = std::count_if(todas.begin(), todas.end(),
                                         [empresaId](const Empresa& e) { return e.id != empresaId; });
    // Whether the form holds the company about to go is also noted beforehand, as the deletion may
    // change what the controller holds.
    const auto configuracaoAberta = configuracao();
    const bool noFormulario = configuracaoAberta && configuracaoAberta->empresa.get() &&
                              configuracaoAberta->empresa.get()->id == empresaId;

    QPointer<SeletorEmpresaFluxos> self(this);
    AppConfirmDialog::show(
        m_seletor, QStringLiteral("Excluir empresa?"),
        QStringLiteral("Excluir \"") + empresa.razaoSocial + QStringLiteral("\" (CNPJ ") +
            DocumentoFormatter::format(empresa.cnpj) + QStringLiteral(")?"),
        QStringLiteral("Excluir"), true,
        [self, empresaId, restantes, noFormulario](bool confirmado) {
            if (!confirmado || !self || !self->m_empresas || !self->m_seletor)
                return;
            self->m_empresas->excluir(
                empresaId,
                [self, restantes, noFormulario] {
                    if (!self || !self->m_seletor)
                        return;
                    SnackBar::show(self->m_seletor, QStringLiteral("Empresa excluída."));
                    // With no company left, the user is taken to registering one. Otherwise the
                    // form is reloaded only if it held the deleted company, so work on another
                    // company stays as it was.
                    if (restantes == 0) {
                        self->_cadastrarNova();
                    } else if (noFormulario) {
                        if (auto c = self->configuracao())
                            c->carregar();
                    }
                },
                [self](std::exception_ptr erro) {
                    registrarFalha(QStringLiteral("excluir"), erro);
                    if (self && self->m_seletor)
                        SnackBar::show(self->m_seletor,
                                       QStringLiteral("Não foi possível excluir a empresa."));
                });
        },
        QStringLiteral(
            "Esta ação é local e permanente: os dados da empresa e o certificado serão removidos. Notas "
            "já autorizadas pela SEFIN não são canceladas."));
}
