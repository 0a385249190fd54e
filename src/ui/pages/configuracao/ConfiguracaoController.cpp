#include "ui/pages/configuracao/ConfiguracaoController.h"

#include "core/errors/AppException.h"
#include "data/repositories/CnpjDuplicadoException.h"
#include "core/errors/XmlImportException.h"
#include "core/logging/AppLogger.h"
#include "core/validators/CnpjValidator.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "data/repositories/EmpresaRepo.h"
#include "platform/FileChooser.h"
#include "services/log/LogService.h"
#include "core/async/ControllerTask.h"
#include "ui/mixins/TextoDoErro.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>
#include <cmath>

namespace {

const QString kSemValor = QStringLiteral("\u2014");

const QString kCampoCnpj = QStringLiteral("CNPJ");
const QString kCampoRazaoSocial = QStringLiteral("Razão social");
const QString kCampoInscricaoMunicipal = QStringLiteral("Inscrição municipal");
const QString kCampoCodigoIbge = QStringLiteral("Código IBGE");
const QString kCampoSimples = QStringLiteral("Simples Nacional");
const QString kCampoRegime = QStringLiteral("Regime especial");
const QString kCampoEmail = QStringLiteral("E-mail");
const QString kCampoTelefone = QStringLiteral("Telefone");

// A chosen file larger than this is no NFS-e; reading it whole would only
// stall the import.
constexpr qint64 kTamanhoMaximoXml = 20 * 1024 * 1024;

QString ouTraco(const std::optional<QString>& texto)
{
    return texto && !texto->isEmpty() ? *texto : kSemValor;
}

QString ouTraco(const std::optional<qint64>& valor)
{
    return valor ? QString::number(*valor) : kSemValor;
}

QString ouNull(const std::optional<qint64>& valor)
{
    return valor ? QString::number(*valor) : QStringLiteral("null");
}

std::optional<QString> vazioComoNada(const QString& texto)
{
    return texto.isEmpty() ? std::nullopt : std::optional<QString>(texto);
}

std::optional<qint64> lerInteiro(const QString& texto)
{
    bool ok = false;
    const qint64 valor = texto.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(valor) : std::nullopt;
}

QString mascararCnpj(const QString& cnpj)
{
    return cnpj.size() == 14 ? CnpjValidator::format(cnpj) : cnpj;
}

void registrarFalha(const QString& operacao, std::exception_ptr erro)
{
    GetAppLogger::instance().error(
        QStringLiteral("[ConfiguracaoCtrl] ") + operacao + QStringLiteral(" falhou"), textoDoErro(erro));
}

// The screen's text for a failed save: the company that already holds the
// CNPJ is named by its corporate name only.
QString mensagemErroSalvar(std::exception_ptr erro)
{
    try {
        std::rethrow_exception(erro);
    } catch (const CnpjDuplicadoException& e) {
        return QStringLiteral("CNPJ já cadastrado para ") + e.existente().razaoSocial + QStringLiteral(".");
    } catch (...) {
        return textoDoErro(std::current_exception());
    }
}

} // namespace

ConfiguracaoController::ConfiguracaoController(std::shared_ptr<EmpresaRepo> empresaRepo,
                                               std::shared_ptr<CertificadoMetaRepo> certificadoMetaRepo,
                                               std::shared_ptr<CertificadoService> certificadoService,
                                               std::shared_ptr<LogService> logService, QObject* parent)
    : QObject(parent), m_empresaRepo(std::move(empresaRepo)),
      m_certificadoMetaRepo(std::move(certificadoMetaRepo)),
      m_certificadoService(std::move(certificadoService)), m_logService(std::move(logService))
{
    _tirarSnapshot();
}

ConfiguracaoController::~ConfiguracaoController() = default;

ConfiguracaoController::Carregado ConfiguracaoController::_ler(EmpresaRepo& empresaRepo,
                                                               CertificadoMetaRepo& metaRepo,
                                                               const CertificadoService& certificados,
                                                               std::optional<qint64> empresaId)
{
    Carregado carregado;
    carregado.empresa = empresaId ? empresaRepo.obterPorId(*empresaId) : empresaRepo.obterAtiva();
    if (carregado.empresa) {
        if (const auto meta = metaRepo.obterPorEmpresa(carregado.empresa->id))
            carregado.info = CertificadoService::infoDe(*meta);
        carregado.estado = certificados.estado(carregado.info);
    }
    return carregado;
}

void ConfiguracaoController::carregar(std::optional<qint64> empresaId)
{
    const quint64 geracao = ++m_geracao;
    m_ultimaCarga = geracao;
    carregando.set(true);
    erro.set({});
    // The work keeps its own references to the collaborators, so it may end
    // after the controller has gone (its result is then dropped).
    auto ler = [empresaRepo = m_empresaRepo, metaRepo = m_certificadoMetaRepo,
                certificados = m_certificadoService,
                empresaId] { return _ler(*empresaRepo, *metaRepo, *certificados, empresaId); };
    ControllerTask::run(
        this, std::move(ler),
        [this, geracao](Carregado carregado) {
            if (geracao == m_geracao) {
                if (carregado.empresa)
                    _aplicar(carregado);
                else
                    iniciarNova();
            }
            if (geracao == m_ultimaCarga)
                carregando.set(false);
        },
        [this, geracao](std::exception_ptr e) {
            registrarFalha(QStringLiteral("carregar"), e);
            if (geracao == m_geracao)
                erro.set(textoDoErro(e));
            if (geracao == m_ultimaCarga)
                carregando.set(false);
        });
}

void ConfiguracaoController::iniciarNova()
{
    ++m_geracao;
    m_ultimaCarga = 0;
    empresa.set(std::nullopt);
    cnpj.set({});
    razaoSocial.set({});
    inscricaoMunicipal.set({});
    codigoMunicipioIbge.set({});
    opcaoSimplesNacional.set(0);
    regimeEspecialTributacao.set(std::nullopt);
    pTotTribSnEscalada.set(std::nullopt);
    email.set({});
    telefone.set({});
    ambienteAtivo.set(2);
    serieDps.set(QStringLiteral("1"));
    ultimaNfseEmitida.set(std::nullopt);
    certificadoInfo.set(std::nullopt);
    certificadoEstado.set(CertificadoEstado::ausente);
    // Data imported into the form just discarded are no longer pending.
    prestadorPendente.set(std::nullopt);
    erro.set({});
    carregando.set(false);
    _tirarSnapshot();
    _recarregarFormulario();
}

void ConfiguracaoController::_aplicar(const Carregado& carregado)
{
    _aplicarEmpresa(*carregado.empresa);
    certificadoInfo.set(carregado.info);
    certificadoEstado.set(carregado.estado);
    prestadorPendente.set(std::nullopt);
    _tirarSnapshot();
    empresa.set(carregado.empresa);
    _recarregarFormulario();
}

void ConfiguracaoController::_recarregarFormulario()
{
    // Typing never changes a value, so a value equal to the last one would
    // leave the typed text on screen: tell the fields again.
    cnpj.notify();
    razaoSocial.notify();
    inscricaoMunicipal.notify();
    codigoMunicipioIbge.notify();
    opcaoSimplesNacional.notify();
    regimeEspecialTributacao.notify();
    pTotTribSnEscalada.notify();
    email.notify();
    telefone.notify();
    ambienteAtivo.notify();
    serieDps.notify();
    ultimaNfseEmitida.notify();
    Q_EMIT valoresRecarregados();
}

void ConfiguracaoController::_aplicarEmpresa(const Empresa& e)
{
    cnpj.set(e.cnpj);
    razaoSocial.set(e.razaoSocial);
    inscricaoMunicipal.set(e.inscricaoMunicipal.value_or(QString()));
    codigoMunicipioIbge.set(e.codigoMunicipioIbge);
    opcaoSimplesNacional.set(e.opcaoSimplesNacional);
    regimeEspecialTributacao.set(e.regimeEspecialTributacao);
    pTotTribSnEscalada.set(e.pTotTribSnEscalada);
    email.set(e.email);
    telefone.set(e.telefone.value_or(QString()));
    ambienteAtivo.set(e.ambienteAtivo);
    serieDps.set(e.serieDps);
    ultimaNfseEmitida.set(e.ultimaNfseEmitida);
}

void ConfiguracaoController::copiarTextos(const TextosEmpresa& t)
{
    // Stored as digits only, whatever mask the user typed.
    cnpj.set(CnpjValidator::sanitize(t.cnpj));
    razaoSocial.set(t.razaoSocial);
    inscricaoMunicipal.set(t.inscricaoMunicipal);
    codigoMunicipioIbge.set(t.codigoMunicipioIbge);
    email.set(t.email);
    telefone.set(t.telefone);
    opcaoSimplesNacional.set(lerInteiro(t.opcaoSimplesNacional).value_or(0));
    regimeEspecialTributacao.set(lerInteiro(t.regimeEspecialTributacao));
    ultimaNfseEmitida.set(lerInteiro(t.ultimaNfseEmitida));
    pTotTribSnEscalada.set(lerPercentual(t.pTotTribSnEscalada));
    serieDps.set(t.serieDps.isEmpty() ? QStringLiteral("1") : t.serieDps);
}

void ConfiguracaoController::salvarEmpresa(Resposta concluido)
{
    const quint64 geracao = ++m_geracao;
    salvando.set(true);
    erro.set({});

    EmpresasCompanion c;
    c.cnpj = cnpj.get();
    c.razaoSocial = razaoSocial.get();
    c.inscricaoMunicipal = vazioComoNada(inscricaoMunicipal.get());
    c.codigoMunicipioIbge = codigoMunicipioIbge.get();
    c.opcaoSimplesNacional = opcaoSimplesNacional.get();
    c.regimeEspecialTributacao = regimeEspecialTributacao.get();
    c.pTotTribSnEscalada = pTotTribSnEscalada.get();
    c.email = email.get();
    c.telefone = vazioComoNada(telefone.get());
    c.ambienteAtivo = ambienteAtivo.get();
    c.serieDps = serieDps.get();
    c.ultimaNfseEmitida = ultimaNfseEmitida.get();
    std::optional<qint64> existenteId;
    if (const auto& atual = empresa.get()) {
        existenteId = atual->id;
        // Whether the municipality demands the registration was learned for
        // the old municipality; it must be learned again.
        if (atual->codigoMunicipioIbge != codigoMunicipioIbge.get())
            c.imExigidaMunicipio = std::optional<bool>();
    }
    const std::optional<PrestadorXml> pendente = prestadorPendente.get();

    auto salvar = [empresaRepo = m_empresaRepo, metaRepo = m_certificadoMetaRepo,
                   certificados = m_certificadoService, logService = m_logService, c, existenteId, pendente] {
        const Empresa salva = existenteId ? empresaRepo->atualizar(*existenteId, c) : empresaRepo->criar(c);
        if (pendente) {
            logService->registrarImportXmlConfig(QStringLiteral("Importação XML: CNPJ ") + pendente->cnpj +
                                                 QStringLiteral(", arquivo ") + pendente->nomeArquivo);
        }
        // A stored company that is not the active one stays on screen; after
        // creating a company (or editing the active one) the active company is
        // shown, which is the first one when a second is created.
        const bool mostrarSalva = existenteId && !salva.ativa;
        return _ler(*empresaRepo, *metaRepo, *certificados,
                    mostrarSalva ? std::optional<qint64>(salva.id) : std::nullopt);
    };
    ControllerTask::run(
        this, std::move(salvar),
        [this, geracao, pendente, concluido](Carregado carregado) {
            if (pendente && prestadorPendente.get() == pendente)
                prestadorPendente.set(std::nullopt);
            if (geracao == m_geracao) {
                if (carregado.empresa)
                    _aplicar(carregado);
                else
                    iniciarNova();
            }
            salvando.set(false);
            if (pendente)
                carregarUltimaImportacao();
            if (concluido)
                concluido(true);
        },
        [this, concluido](std::exception_ptr e) {
            registrarFalha(QStringLiteral("salvarEmpresa"), e);
            erro.set(mensagemErroSalvar(e));
            salvando.set(false);
            if (concluido)
                concluido(false);
        });
}

void ConfiguracaoController::importarCertificado(const QByteArray& bytes, const QString& senha,
                                                 Resposta concluido)
{
    const auto& atual = empresa.get();
    if (!atual) {
        erro.set(QStringLiteral("Salve a empresa antes de importar o certificado."));
        if (concluido)
            concluido(false);
        return;
    }
    salvando.set(true);
    erro.set({});
    struct Importado
    {
        CertificadoInfo info;
        CertificadoEstado estado = CertificadoEstado::ausente;
    };
    auto importar = [certificados = m_certificadoService, logService = m_logService, bytes, senha,
                     cnpjEmpresa = atual->cnpj, empresaId = atual->id] {
        Importado r;
        r.info = certificados->importar(bytes, cnpjEmpresa, empresaId, senha);
        r.estado = certificados->estado(r.info);
        logService->registrarCertificadoImport(QStringLiteral("Certificado \"") + r.info.subjectCn +
                                               QStringLiteral("\" importado."));
        return r;
    };
    ControllerTask::runBloqueante(
        this, std::move(importar),
        [this, concluido](Importado r) {
            certificadoInfo.set(r.info);
            certificadoEstado.set(r.estado);
            salvando.set(false);
            if (concluido)
                concluido(true);
        },
        [this, concluido](std::exception_ptr e) {
            registrarFalha(QStringLiteral("importarCertificado"), e);
            erro.set(textoDoErro(e));
            salvando.set(false);
            if (concluido)
                concluido(false);
        });
}

void ConfiguracaoController::alternarAmbiente(qint64 codigo, Resposta concluido)
{
    if (!empresa.get()) {
        if (concluido)
            concluido(false);
        return;
    }
    ControllerTask::run(
        this, [empresaRepo = m_empresaRepo, codigo] { empresaRepo->atualizarAmbiente(codigo); },
        [this, codigo, concluido] {
            ambienteAtivo.set(codigo);
            // Logged after the switch is stored; a failed log leaves the switch.
            ControllerTask::run(
                this,
                [logService = m_logService, codigo] {
                    logService->registrarConfigAmbiente(QStringLiteral("Ambiente alterado para ") +
                                                        nomeAmbiente(codigo) + QStringLiteral("."));
                },
                [concluido] {
                    if (concluido)
                        concluido(true);
                },
                [this, concluido](std::exception_ptr e) {
                    registrarFalha(QStringLiteral("alternarAmbiente"), e);
                    erro.set(textoDoErro(e));
                    if (concluido)
                        concluido(false);
                });
        },
        [this, concluido](std::exception_ptr e) {
            registrarFalha(QStringLiteral("alternarAmbiente"), e);
            erro.set(textoDoErro(e));
            // The choice on screen goes back to the environment in force.
            ambienteAtivo.notify();
            if (concluido)
                concluido(false);
        });
}

void ConfiguracaoController::importarXml(ConfirmarCnpjDivergente confirmarCnpjDivergente,
                                         MostrarComparativo mostrarComparativo, Resposta concluido)
{
    importandoXml.set(true);
    erroXml.set({});
    OpenFileOptions opcoes;
    opcoes.title = QStringLiteral("Selecionar XML da NFS-e");
    opcoes.allowedExtensions = {QStringLiteral("xml")};
    FileChooser::platform()->openFile(
        opcoes, this,
        [this, confirmarCnpjDivergente = std::move(confirmarCnpjDivergente),
         mostrarComparativo = std::move(mostrarComparativo), concluido](std::optional<QString> caminho) mutable {
            if (!caminho) {
                _encerrarImportacao(false, concluido);
                return;
            }
            _lerXml(*caminho, std::move(confirmarCnpjDivergente), std::move(mostrarComparativo), concluido);
        },
        [this, concluido](std::exception_ptr e) {
            registrarFalha(QStringLiteral("importarXml"), e);
            erroXml.set(mensagemErroXml(e));
            _encerrarImportacao(false, concluido);
        });
}

void ConfiguracaoController::_lerXml(const QString& caminho, ConfirmarCnpjDivergente confirmarCnpjDivergente,
                                     MostrarComparativo mostrarComparativo, Resposta concluido)
{
    auto ler = [parser = m_parser, caminho]() -> std::optional<PrestadorXml> {
        QFile arquivo(caminho);
        if (!arquivo.open(QIODevice::ReadOnly))
            throw AppException(QStringLiteral("Não foi possível ler o arquivo selecionado."), std::nullopt,
                               arquivo.errorString());
        if (arquivo.size() > kTamanhoMaximoXml)
            throw AppException(
                QStringLiteral("O arquivo selecionado é grande demais para ser o XML de uma NFS-e."));
        const QByteArray bytes = arquivo.readAll();
        return parser.extrairPrestador(bytes, QFileInfo(caminho).fileName());
    };
    ControllerTask::runBloqueante(
        this, std::move(ler),
        [this, confirmarCnpjDivergente = std::move(confirmarCnpjDivergente),
         mostrarComparativo = std::move(mostrarComparativo),
         concluido](std::optional<PrestadorXml> prestador) {
            if (!prestador) {
                _encerrarImportacao(false, concluido);
                return;
            }
            const auto& atual = empresa.get();
            if (atual && prestador->cnpj != atual->cnpj) {
                QPointer<ConfiguracaoController> self(this);
                confirmarCnpjDivergente(
                    mascararCnpj(prestador->cnpj), mascararCnpj(atual->cnpj),
                    [self, p = *prestador, mostrarComparativo, concluido](bool substituir) {
                        if (!self)
                            return;
                        if (!substituir) {
                            self->_encerrarImportacao(false, concluido);
                            return;
                        }
                        self->_continuarImportacao(p, mostrarComparativo, concluido);
                    });
                return;
            }
            _continuarImportacao(*prestador, mostrarComparativo, concluido);
        },
        [this, concluido](std::exception_ptr e) {
            registrarFalha(QStringLiteral("importarXml"), e);
            erroXml.set(mensagemErroXml(e));
            _encerrarImportacao(false, concluido);
        });
}

void ConfiguracaoController::_continuarImportacao(const PrestadorXml& prestador,
                                                  const MostrarComparativo& mostrarComparativo,
                                                  const Resposta& concluido)
{
    const auto campos = compararComCadastrado(prestador);
    if (!campos || campos->isEmpty()) {
        aplicarPrestador(prestador);
        _encerrarImportacao(true, concluido);
        return;
    }
    QPointer<ConfiguracaoController> self(this);
    mostrarComparativo(*campos, [self, prestador, concluido](std::optional<QSet<QString>> aceitos) {
        if (!self)
            return;
        if (!aceitos) {
            self->_encerrarImportacao(false, concluido);
            return;
        }
        self->aplicarPrestadorSeletivo(prestador, *aceitos);
        self->_encerrarImportacao(true, concluido);
    });
}

void ConfiguracaoController::_encerrarImportacao(bool aplicado, const Resposta& concluido)
{
    importandoXml.set(false);
    if (concluido)
        concluido(aplicado);
}

void ConfiguracaoController::aplicarPrestador(const PrestadorXml& prestador)
{
    for (const QString& campo : {kCampoCnpj, kCampoRazaoSocial, kCampoInscricaoMunicipal, kCampoCodigoIbge,
                                 kCampoSimples, kCampoRegime, kCampoEmail, kCampoTelefone})
        _aplicarCampo(prestador, campo);
    prestadorPendente.set(prestador);
}

void ConfiguracaoController::aplicarPrestadorSeletivo(const PrestadorXml& prestador,
                                                      const QSet<QString>& aceitos)
{
    for (const QString& campo : aceitos)
        _aplicarCampo(prestador, campo);
    prestadorPendente.set(prestador);
}

void ConfiguracaoController::_aplicarCampo(const PrestadorXml& p, const QString& campo)
{
    if (campo == kCampoCnpj) {
        cnpj.set(p.cnpj);
    } else if (campo == kCampoRazaoSocial) {
        razaoSocial.set(p.razaoSocial);
    } else if (campo == kCampoCodigoIbge) {
        codigoMunicipioIbge.set(p.codigoMunicipioIbge);
    } else if (campo == kCampoSimples) {
        opcaoSimplesNacional.set(p.opcaoSimplesNacional);
    } else if (campo == kCampoRegime) {
        regimeEspecialTributacao.set(
            p.regimeEspecialTributacao ? std::optional<qint64>(*p.regimeEspecialTributacao) : std::nullopt);
    } else if (campo == kCampoInscricaoMunicipal) {
        if (p.inscricaoMunicipal)
            inscricaoMunicipal.set(*p.inscricaoMunicipal);
    } else if (campo == kCampoEmail) {
        if (p.email)
            email.set(*p.email);
    } else if (campo == kCampoTelefone) {
        if (p.telefone)
            telefone.set(*p.telefone);
    }
}

std::optional<QList<ComparativoCampo>>
ConfiguracaoController::compararComCadastrado(const PrestadorXml& p) const
{
    const auto& atual = empresa.get();
    if (!atual)
        return std::nullopt;
    const auto regimeXml =
        p.regimeEspecialTributacao ? std::optional<qint64>(*p.regimeEspecialTributacao) : std::nullopt;
    const QList<ComparativoCampo> todos = {
        {kCampoCnpj, atual->cnpj, p.cnpj, false},
        {kCampoRazaoSocial, atual->razaoSocial, p.razaoSocial, false},
        {kCampoInscricaoMunicipal, ouTraco(atual->inscricaoMunicipal), ouTraco(p.inscricaoMunicipal), false},
        {kCampoCodigoIbge, atual->codigoMunicipioIbge, p.codigoMunicipioIbge, false},
        {kCampoSimples, QString::number(atual->opcaoSimplesNacional), QString::number(p.opcaoSimplesNacional),
         atual->opcaoSimplesNacional != p.opcaoSimplesNacional},
        {kCampoRegime, ouTraco(atual->regimeEspecialTributacao), ouTraco(regimeXml),
         atual->regimeEspecialTributacao != regimeXml},
        {kCampoEmail, atual->email, ouTraco(p.email), false},
        {kCampoTelefone, ouTraco(atual->telefone), ouTraco(p.telefone), false},
    };
    QList<ComparativoCampo> divergentes;
    for (ComparativoCampo campo : todos) {
        // The two numeric fields compare their values; the others what is shown.
        if (campo.campo != kCampoSimples && campo.campo != kCampoRegime)
            campo.divergente = campo.valorAtual != campo.valorXml;
        if (campo.divergente)
            divergentes.append(campo);
    }
    return divergentes;
}

void ConfiguracaoController::carregarUltimaImportacao()
{
    ControllerTask::run(
        this,
        [logService = m_logService]() -> std::optional<QDateTime> {
            for (const LogEntry& entrada : logService->listarRecentes()) {
                if (entrada.acao == LogAcao::ImportXmlConfig)
                    return entrada.ocorridaEm;
            }
            return std::nullopt;
        },
        [this](std::optional<QDateTime> quando) {
            if (quando)
                ultimaImportacaoXml.set(quando);
        },
        [](std::exception_ptr e) { registrarFalha(QStringLiteral("carregarUltimaImportacao"), e); });
}

QString ConfiguracaoController::_valores() const
{
    return QStringList{cnpj.get(),
                       razaoSocial.get(),
                       inscricaoMunicipal.get(),
                       codigoMunicipioIbge.get(),
                       QString::number(opcaoSimplesNacional.get()),
                       ouNull(regimeEspecialTributacao.get()),
                       ouNull(pTotTribSnEscalada.get()),
                       email.get(),
                       telefone.get(),
                       QString::number(ambienteAtivo.get()),
                       serieDps.get(),
                       ouNull(ultimaNfseEmitida.get())}
        .join(QLatin1Char('|'));
}

void ConfiguracaoController::_tirarSnapshot()
{
    m_snapshot = _valores();
}

bool ConfiguracaoController::temAlteracoesNaoSalvas() const
{
    return _valores() != m_snapshot;
}

std::optional<QString> ConfiguracaoController::mensagemAlertaCertificado() const
{
    return m_certificadoService->mensagemAlerta(certificadoInfo.get());
}

QString ConfiguracaoController::textoPercentual(const std::optional<qint64>& escalado)
{
    if (!escalado)
        return {};
    const qint64 v = *escalado;
    const qint64 absoluto = v < 0 ? -v : v;
    return (v < 0 ? QStringLiteral("-") : QString()) + QString::number(absoluto / 100) + QLatin1Char(',') +
           QString::number(absoluto % 100).rightJustified(2, QLatin1Char('0'));
}

QString ConfiguracaoController::textoInteiro(const std::optional<qint64>& valor)
{
    return valor ? QString::number(*valor) : QString();
}

std::optional<qint64> ConfiguracaoController::lerPercentual(const QString& texto)
{
    QString normalizado = texto.trimmed();
    normalizado.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double percentual = normalizado.toDouble(&ok);
    // Far beyond any rate; keeps the rounding inside qint64.
    if (!ok || !std::isfinite(percentual) || std::fabs(percentual) > 1e12)
        return std::nullopt;
    return static_cast<qint64>(std::llround(percentual * 100.0));
}

std::optional<QString> ConfiguracaoController::validarPercentual(const QString& texto)
{
    if (texto.trimmed().isEmpty())
        return std::nullopt;
    const auto escalado = lerPercentual(texto);
    if (escalado && *escalado >= 1 && *escalado <= 9999)
        return std::nullopt;
    return QStringLiteral("Informe um percentual entre 0,01 e 99,99.");
}

QString ConfiguracaoController::mensagemErroXml(std::exception_ptr erro)
{
    try {
        std::rethrow_exception(erro);
    } catch (const XmlImportException& e) {
        switch (e.categoria()) {
        case XmlImportErroCategoria::arquivoNaoXml:
            return QStringLiteral(
                "Arquivo selecionado não é um XML válido. Selecione o XML da NFS-e emitida.");
        case XmlImportErroCategoria::xmlCorrompido:
            return QStringLiteral(
                "O XML está corrompido. Obtenha uma nova cópia do arquivo da nota e tente novamente.");
        case XmlImportErroCategoria::formatoNaoReconhecido:
            return QStringLiteral(
                "O formato do XML não é reconhecido como NFS-e do Sistema Nacional. Selecione um "
                "XML emitido pelo padrão nacional (www.nfse.gov.br).");
        case XmlImportErroCategoria::campoObrigatorioAusente:
            return QStringLiteral("O XML não contém o(s) campo(s) obrigatório(s): ") +
                   e.campos().join(QStringLiteral(", ")) +
                   QStringLiteral(". Preencha manualmente os campos destacados.");
        }
        return e.mensagem();
    } catch (const FileChooserException&) {
        return QStringLiteral(
            "Acesso ao armazenamento negado. Conceda a permissão nas configurações do dispositivo "
            "para selecionar o arquivo.");
    } catch (...) {
        return textoDoErro(std::current_exception());
    }
}

QString ConfiguracaoController::nomeAmbiente(qint64 codigo)
{
    switch (codigo) {
    case 1:
        return QStringLiteral("Produção");
    case 2:
        return QStringLiteral("Homologação");
    default:
        return QStringLiteral("Desconhecido");
    }
}
