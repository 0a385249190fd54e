#include "services/workflows/EmissaoService.h"

#include "core/errors/AppException.h"
#include "core/errors/DiagnosticoErro.h"
#include "core/validators/ObrigatorioValidator.h"
#include "core/validators/SerieDpsValidator.h"
#include "core/validators/TextoValidacao.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "platform/SecureStore.h"
#include "services/arquivos/NotaArquivoService.h"
#include "services/certificates/CertificadoService.h"
#include "services/fiscal/ArgumentError.h"
#include "services/fiscal/DpsBuilder.h"
#include "services/fiscal/IssRetentionCalculator.h"
#include "services/fiscal/XmlSigner.h"
#include "services/log/LogService.h"
#include "services/sefin/SefinResultados.h"
#include "services/sefin/SefinService.h"
#include "services/workflows/NumeroDpsService.h"
#include "services/workflows/SefinApi.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

const QString kLog = QStringLiteral("[EmissaoService] ");

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

bool contem(const QList<SefinErro>& erros, const char* codigo)
{
    const QLatin1String alvo(codigo);
    return std::any_of(erros.begin(), erros.end(), [&](const SefinErro& e) { return e.codigo == alvo; });
}

template <class T> Value<std::optional<qint64>> comoColuna(const std::optional<T>& valor)
{
    return valor ? std::optional<qint64>(*valor) : std::optional<qint64>();
}

} // namespace

// Whether the DPS carries the company's municipal registration. A company
// with a registration sends it unless it learned that its municipality
// refuses it; one refusal or demand of the API flips the choice, once per
// emission, and the company remembers it.
struct EmissaoService::Registro
{
    bool temInscricao = false;
    bool enviar = true;
    bool alternado = false;
};

struct EmissaoService::Pedido
{
    Empresa empresa;
    Tomadore tomador;
    QString localPrestacao;
    IssRetentionPreview retencao{0, 0};
    qint64 notaId = 0;
    qint64 numero = 0;
    bool enviando = false; // the note is already Enviando
    // The DPS id the note went out with before this emission, if any: only
    // then can an E0014 be our own earlier send.
    std::optional<QString> idDpsAnterior;
    std::optional<KeyMaterial> chave;
    Registro registro;
};

EmissaoService::EmissaoService(EmpresaRepo& empresas, CertificadoMetaRepo& certificadoMeta,
                               CertificadoService& certificados, TomadorRepo& tomadores, NotaRepo& notas,
                               NumeroDpsService& numeros, const DpsBuilder& dpsBuilder,
                               const XmlSigner& signer, std::shared_ptr<SefinApi> api,
                               NotaArquivoService& arquivos, LogService& log,
                               std::shared_ptr<const Clock> clock, const AppLogger& logger, Espera espera)
    : m_empresas(empresas), m_certificadoMeta(certificadoMeta), m_certificados(certificados),
      m_tomadores(tomadores), m_notas(notas), m_numeros(numeros), m_dpsBuilder(dpsBuilder), m_signer(signer),
      m_api(std::move(api)), m_arquivos(arquivos), m_log(log), m_clock(std::move(clock)), m_logger(logger),
      m_espera(espera ? std::move(espera)
                      : Espera([](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); })),
      m_reconciliacao(notas, empresas, m_api, arquivos, log, &numeros, m_clock, logger, kLog)
{
}

void EmissaoService::observarEtapas(ObservadorEtapas observador)
{
    m_observador = observador;
    m_reconciliacao.observarEtapas(std::move(observador));
}

QString EmissaoService::_gerarIdDps(const QString& cnpj, const QString& codigoMunicipioIbge, qint64 numero,
                                    const QString& serie)
{
    const QString ibge = codigoMunicipioIbge.rightJustified(7, QLatin1Char('0'));
    const QString cnpjPad = cnpj.rightJustified(14, QLatin1Char('0'));
    const QString seriePad = serie.rightJustified(5, QLatin1Char('0'));
    const QString numeroPad = QString::number(numero).rightJustified(15, QLatin1Char('0'));
    const QString id = QStringLiteral("DPS") + ibge + QLatin1Char('2') + cnpjPad + seriePad + numeroPad;
    constexpr int esperado = 45;
    if (id.size() != esperado) {
        const QString mensagem = S("Id do infDPS com tamanho inválido: ") + QString::number(id.size()) +
                                 S(" chars (esperado ") + QString::number(esperado) + S("). IBGE=") + ibge +
                                 S(", CNPJ=") + cnpjPad + S(", série=") + seriePad + S(", nDPS=") +
                                 numeroPad + QLatin1Char('.');
        throw std::logic_error(mensagem.toStdString());
    }
    return id;
}

EmissaoOutput EmissaoService::_falha(std::optional<qint64> notaId, QStringList erros) const
{
    EmissaoOutput out;
    out.notaId = notaId;
    out.erros = std::move(erros);
    return out;
}

void EmissaoService::_rejeitar(qint64 notaId, const std::optional<QString>& codigo,
                               const std::optional<QString>& mensagem)
{
    NotasCompanion c;
    c.status = qint64{NotaStatus::Rejeitada};
    c.motivoRejeicaoCodigo = codigo;
    c.motivoRejeicaoMsg = mensagem;
    c.updatedAt = m_clock->now();
    m_notas.atualizar(notaId, c);
}

NotasCompanion EmissaoService::_colunasDaEntrada(const EmissaoInput& input, const QString& localPrestacao,
                                                 qint64 issRetidoCentavos, qint64 valorLiquidoCentavos) const
{
    NotasCompanion c;
    c.competencia = input.competencia;
    c.tomadorId = input.tomadorId;
    c.descricaoServico = input.descricaoServico;
    c.codigoNbs = input.codigoNbs;
    c.codigoTribIss = input.codigoTribIss;
    c.codigoMunicipioIbgePrestacao = std::optional<QString>(localPrestacao);
    c.valorCentavos = input.valorCentavos;
    c.observacoes = input.observacoes;
    c.issRetido = std::optional<bool>(input.issRetido);
    c.baseIssCentavos = input.issRetido ? std::optional<qint64>(input.valorCentavos) : std::nullopt;
    c.aliquotaIssEscalada = input.issRetido ? comoColuna(input.aliquotaIssEscalada) : std::optional<qint64>();
    c.issRetidoCentavos = std::optional<qint64>(issRetidoCentavos);
    c.valorLiquidoCentavos = std::optional<qint64>(valorLiquidoCentavos);
    return c;
}

DpsDados EmissaoService::_dadosDps(const Empresa& empresa, const Tomadore& tomador, const EmissaoInput& input,
                                   const QString& localPrestacao, qint64 numero, bool enviarInscricao) const
{
    DpsDados d;
    d.idDps = _gerarIdDps(empresa.cnpj, empresa.codigoMunicipioIbge, numero, empresa.serieDps);
    d.ambiente = empresa.ambienteAtivo;
    d.cnpjPrestador = empresa.cnpj;
    d.inscricaoMunicipal = enviarInscricao ? empresa.inscricaoMunicipal : std::nullopt;
    d.codigoMunicipioIbgePrestador = empresa.codigoMunicipioIbge;
    d.codigoMunicipioIbgePrestacao = localPrestacao;
    d.opcaoSimplesNacional = empresa.opcaoSimplesNacional;
    d.regimeEspecialTributacao = empresa.regimeEspecialTributacao;
    d.pTotTribSnEscalada = empresa.pTotTribSnEscalada;
    d.codigoNbs = input.codigoNbs;
    d.codigoTributacaoIss = input.codigoTribIss;
    d.competencia = input.competencia;
    d.valorCentavos = input.valorCentavos;
    d.descricaoServico = input.descricaoServico;
    d.observacoes = input.observacoes;
    d.issRetido = input.issRetido;
    d.aliquotaIssEscalada = input.issRetido && input.aliquotaIssEscalada
                                ? std::optional<qint64>(*input.aliquotaIssEscalada)
                                : std::nullopt;
    d.tomadorDocumento = tomador.documento;
    d.tomadorTipoDocumento = tomador.tipoDocumento;
    d.tomadorNome = tomador.nomeRazaoSocial;
    d.tomadorMunicipioIbge = tomador.codigoMunicipioIbge;
    d.tomadorCep = tomador.cep;
    d.tomadorLogradouro = tomador.logradouro;
    d.tomadorNumero = tomador.numero;
    d.tomadorBairro = tomador.bairro;
    d.tomadorComplemento = tomador.complemento;
    d.tomadorEmail = tomador.email;
    d.serieDps = empresa.serieDps.rightJustified(5, QLatin1Char('0'));
    d.numeroDps = numero;
    return d;
}

EmissaoOutput EmissaoService::emitir(const EmissaoInput& input)
{
    m_logger.info(kLog + S("emitir iniciado: tomadorId=") + QString::number(input.tomadorId));
    Pedido p;
    if (auto resposta = _conferirEntrada(input, p))
        return *resposta;
    if (auto resposta = _abrirNota(input, p))
        return *resposta;
    // From here on the note exists, and every answer names it.
    const ReconciliacaoService::EnvioEmCurso emCurso(p.notaId);
    if (auto resposta = _carregarCertificado(p))
        return *resposta;
    return _enviar(input, p);
}

std::optional<EmissaoOutput> EmissaoService::_conferirEntrada(const EmissaoInput& input, Pedido& p)
{
    const std::optional<Empresa> ativa = m_empresas.obterAtiva();
    if (!ativa) {
        m_logger.info(kLog + S("nenhuma empresa cadastrada"));
        return _falha(std::nullopt, {S("Nenhuma empresa cadastrada. Configure a empresa primeiro.")});
    }
    p.empresa = *ativa;
    const Empresa& empresa = p.empresa;
    m_logger.info(kLog + S("empresa: cnpj=") + empresa.cnpj + S(", ambiente=") +
                  QString::number(empresa.ambienteAtivo));

    const std::optional<CertificadoMetaData> meta = m_certificadoMeta.obterPorEmpresa(empresa.id);
    if (!meta) {
        m_logger.info(kLog + S("nenhum certificado cadastrado"));
        return _falha(std::nullopt, {S("Nenhum certificado digital cadastrado.")});
    }
    m_logger.info(kLog + S("certificado: ") + meta->subjectCn);
    if (!m_certificados.podeEmitir(CertificadoInfo{meta->subjectCn, meta->validoDe, meta->validoAte})) {
        m_logger.info(kLog + S("certificado expirado"));
        return _falha(std::nullopt, {S("Certificado digital expirado. Renove para emitir notas.")});
    }

    if (const std::optional<QString> erroSerie = SerieDpsValidator::validate(empresa.serieDps))
        return _falha(std::nullopt, {*erroSerie});

    const std::optional<Tomadore> tomador = m_tomadores.obterPorId(input.tomadorId);
    if (!tomador) {
        m_logger.info(kLog + S("tomador não encontrado: ") + QString::number(input.tomadorId));
        return _falha(std::nullopt, {S("Tomador não encontrado.")});
    }
    p.tomador = *tomador;
    m_logger.info(kLog + S("tomador: ") + tomador->nomeRazaoSocial);

    const QString localDigitado = input.codigoMunicipioIbgePrestacao.trimmed();
    if (!localDigitado.isEmpty()) {
        if (const std::optional<QString> erroIbge = ObrigatorioValidator::validateCodigoIbge(localDigitado))
            return _falha(std::nullopt, {*erroIbge});
        p.localPrestacao = TextoValidacao::somenteDigitos(localDigitado);
    } else {
        p.localPrestacao = empresa.codigoMunicipioIbge;
    }

    p.retencao = IssRetentionPreview{0, input.valorCentavos};
    if (input.issRetido) {
        if (!input.aliquotaIssEscalada)
            return _falha(std::nullopt, {S("Informe a alíquota do ISS para calcular a retenção.")});
        try {
            p.retencao = IssRetentionCalculator::calcular(*input.aliquotaIssEscalada, input.valorCentavos,
                                                          input.valorCentavos);
        } catch (const ArgumentError&) {
            return _falha(std::nullopt, {S("Confira a base, a alíquota e o valor da nota.")});
        }
    }
    return std::nullopt;
}

std::optional<EmissaoOutput> EmissaoService::_abrirNota(const EmissaoInput& input, Pedido& p)
{
    const Empresa& empresa = p.empresa;
    NotasCompanion colunas = _colunasDaEntrada(input, p.localPrestacao, p.retencao.issRetidoCentavos,
                                               p.retencao.valorLiquidoCentavos);
    if (!input.notaId) {
        colunas.empresaId = empresa.id;
        colunas.ambiente = empresa.ambienteAtivo;
        colunas.serieDps = empresa.serieDps;
        colunas.status = qint64{NotaStatus::Rascunho};
        try {
            // The number and the note that holds it are taken together: the
            // next allocation of this key sees the note in the repository's
            // maximum, confirmed or not. The transaction also keeps a
            // replacement draft (numbered from the notes alone) from slipping
            // in between.
            const std::lock_guard lock(
                m_numeros.lockPara(empresa.ambienteAtivo, empresa.cnpj, empresa.serieDps));
            m_notas.transaction([&] {
                p.numero = m_numeros.proximo(empresa.ambienteAtivo, empresa.cnpj, empresa.id,
                                             empresa.serieDps, std::nullopt, empresa.ultimaNfseEmitida);
                colunas.numeroDps = p.numero;
                p.notaId = m_notas.inserir(colunas);
            });
        } catch (const SecureStoreException& e) {
            // A locked or absent keyring while reading the counter: the draft
            // was rolled back with the transaction.
            m_logger.info(kLog + S("chaveiro indisponível ao numerar: ") + e.mensagem());
            return _falha(std::nullopt, {e.mensagem()});
        }
        m_logger.info(kLog + S("rascunho criado: notaId=") + QString::number(p.notaId) + S(", numeroDps=") +
                      QString::number(p.numero));
        return std::nullopt;
    }

    const std::optional<Nota> existente = m_notas.obterPorId(*input.notaId);
    if (!existente) {
        m_logger.info(kLog + S("nota existente não encontrada: ") + QString::number(*input.notaId));
        return _falha(input.notaId, {S("Nota não encontrada para edição.")});
    }
    p.notaId = existente->id;
    p.numero = existente->numeroDps;
    p.idDpsAnterior = existente->idDps;
    m_logger.info(kLog + S("editando nota existente: notaId=") + QString::number(p.notaId) +
                  S(", numeroDps=") + QString::number(p.numero));

    // A note that went out before may already be an NFS-e: ask before
    // sending anything again, and adopt it if so.
    if (existente->idDps && !NotaStatus::terminal(existente->status)) {
        if (ReconciliacaoService::emEnvio(p.notaId))
            return _falha(p.notaId, {S("A nota já está sendo enviada.")});
        const std::optional<QString> dps = m_reconciliacao.dpsGravada(*existente);
        const ResumoDps enviada = m_reconciliacao.resumoDoEnvio(*existente, dps);
        try {
            const ReconciliacaoService::Consulta consulta =
                m_reconciliacao.consultarEmissao(empresa.id, enviada);
            if (consulta.origem == ReconciliacaoService::Origem::nossa) {
                m_logger.info(kLog + S("nota #") + QString::number(p.notaId) + S(" já autorizada antes"));
                return m_reconciliacao.registrarAutorizacao(p.notaId, enviada, dps, *consulta.autorizacao);
            }
        } catch (const SecureStoreException& e) {
            return _falha(p.notaId, {e.mensagem()});
        } catch (const std::exception& e) {
            m_logger.info(kLog + S("envio anterior não conferido: ") + DiagnosticoErro::texto(e));
            return _falha(p.notaId, {ReconciliacaoService::mensagemSemResposta()});
        }
    }

    colunas.status = qint64{NotaStatus::Rascunho};
    colunas.motivoRejeicaoCodigo = std::optional<QString>();
    colunas.motivoRejeicaoMsg = std::optional<QString>();
    colunas.updatedAt = m_clock->now();
    const bool atualizada = m_notas.transaction([&] {
        // A note left Enviando by a send the API never turned into an NFS-e
        // passes through Rejeitada, the status a resendable note has.
        if (existente->status == NotaStatus::Enviando)
            m_notas.atualizarStatus(p.notaId, NotaStatus::Rejeitada);
        return m_notas.atualizar(p.notaId, colunas);
    });
    if (!atualizada) {
        m_logger.info(kLog + S("nota existente não encontrada: ") + QString::number(p.notaId));
        return _falha(p.notaId, {S("Nota não encontrada para edição.")});
    }
    return std::nullopt;
}

std::optional<EmissaoOutput> EmissaoService::_carregarCertificado(Pedido& p)
{
    const Empresa& empresa = p.empresa;
    m_logger.info(kLog + S("carregando certificado do storage..."));
    std::optional<CertificadoService::Segredos> segredos;
    try {
        segredos = m_certificados.lerSegredos(empresa.id);
    } catch (const std::exception& e) {
        // A locked or unreachable key store: the note must not stay a draft
        // that looks as if it were still on its way.
        m_logger.info(kLog + S("erro ao ler certificado do storage: ") + DiagnosticoErro::texto(e));
        _rejeitar(p.notaId);
        const auto* app = dynamic_cast<const AppException*>(&e);
        return _falha(p.notaId, {app ? app->mensagem() : S("Erro inesperado: ") + DiagnosticoErro::texto(e)});
    }
    if (!segredos) {
        m_logger.info(kLog + S("certificado não encontrado no storage"));
        _rejeitar(p.notaId);
        return _falha(p.notaId, {S("Certificado não encontrado no armazenamento seguro.")});
    }
    m_logger.info(kLog + S("certificado carregado do storage"));

    if (!m_api->estaConfiguradoPara(empresa.id, empresa.ambienteAtivo, segredos->pkcs12.view())) {
        m_logger.info(kLog + S("configurando SefinClient com certificado..."));
        m_api->configurar(empresa.ambienteAtivo, segredos->pkcs12, empresa.id, segredos->senhaUtf8);
        m_logger.info(kLog + S("SefinClient configurado"));
    }

    m_logger.info(kLog + S("extraindo key material para assinatura..."));
    try {
        p.chave.emplace(m_certificados.extrairKeyMaterial(empresa.id));
    } catch (const std::exception& e) {
        m_logger.info(kLog + S("erro ao extrair key material: ") + DiagnosticoErro::texto(e));
        m_logger.info(kLog + S("stack: ") + DiagnosticoErro::pilha());
        _rejeitar(p.notaId);
        return _falha(p.notaId, {S("Erro ao extrair chave do certificado: ") + DiagnosticoErro::texto(e)});
    }
    m_logger.info(kLog + S("key material extraído para assinatura"));

    p.registro.temInscricao = empresa.inscricaoMunicipal && !empresa.inscricaoMunicipal->isEmpty();
    p.registro.enviar = empresa.imExigidaMunicipio.value_or(true);
    return std::nullopt;
}

QString EmissaoService::_preparar(const EmissaoInput& input, const Pedido& p) const
{
    const QString dps = m_dpsBuilder.build(
        _dadosDps(p.empresa, p.tomador, input, p.localPrestacao, p.numero, p.registro.enviar));
    return m_signer.sign(p.chave->certificateDer(), p.chave->privateKeyPem(), dps);
}

void EmissaoService::_registrarEnvio(Pedido& p, const QString& dpsAssinada)
{
    std::optional<QString> caminho;
    try {
        caminho = m_arquivos.salvarXmlDps(p.notaId, dpsAssinada);
    } catch (const std::exception& e) {
        // The id and the number below are enough to ask the API later.
        m_logger.info(kLog + S("DPS não gravada antes do envio: ") + DiagnosticoErro::texto(e));
    }
    NotasCompanion c;
    c.idDps = std::optional<QString>(
        _gerarIdDps(p.empresa.cnpj, p.empresa.codigoMunicipioIbge, p.numero, p.empresa.serieDps));
    c.numeroDps = p.numero;
    if (caminho)
        c.xmlDpsPath = caminho;
    if (!p.enviando)
        c.status = qint64{NotaStatus::Enviando};
    c.updatedAt = m_clock->now();
    m_notas.atualizar(p.notaId, c);
    p.enviando = true;
    if (m_observador)
        m_observador(EtapaEmissao::dpsRegistrada);
}

ReconciliacaoService::Consulta EmissaoService::_consultar(const Pedido& p, const QString& dpsAssinada)
{
    const std::optional<Nota> nota = m_notas.obterPorId(p.notaId);
    return m_reconciliacao.consultarEmissao(
        p.empresa.id, m_reconciliacao.resumoDoEnvio(nota.value_or(Nota{}), dpsAssinada));
}

EmissaoOutput EmissaoService::_registrarAutorizacao(const Pedido& p, const QString& dpsAssinada,
                                                    const Autorizacao& a)
{
    // From here on the national system has issued the NFS-e: nothing that
    // fails below may turn the note into Rejeitada, or the user would send it
    // again and get a second NFS-e for the same service.
    try {
        const Registro& r = p.registro;
        if (r.temInscricao && r.enviar && !r.alternado && !p.empresa.imExigidaMunicipio)
            m_empresas.atualizarImExigida(true);
    } catch (const std::exception& e) {
        m_logger.info(kLog + S("erro ao registrar exigência de IM: ") + DiagnosticoErro::texto(e));
    }
    const std::optional<Nota> nota = m_notas.obterPorId(p.notaId);
    return m_reconciliacao.registrarAutorizacao(
        p.notaId, m_reconciliacao.resumoDoEnvio(nota.value_or(Nota{}), dpsAssinada), dpsAssinada, a);
}

EmissaoOutput EmissaoService::_semConfirmacao(const Pedido& p, QStringList erros) const
{
    // The API may hold the DPS and cannot be asked: the note stays Enviando
    // and is checked before anything is sent for it again.
    m_logger.info(kLog + S("nota #") + QString::number(p.notaId) + S(" fica em Enviando"));
    erros << ReconciliacaoService::mensagemSemResposta();
    return _falha(p.notaId, erros);
}

EmissaoOutput EmissaoService::_enviar(const EmissaoInput& input, Pedido& p)
{
    using Origem = ReconciliacaoService::Origem;
    try {
        for (int tentativa = 1; tentativa <= maxTentativas; ++tentativa) {
            QString assinada;
            std::optional<QString> recusa;
            try {
                assinada = _preparar(input, p);
                recusa = m_leiaute.recusaDps(assinada, p.empresa.ambienteAtivo);
            } catch (const std::exception& e) {
                m_logger.info(kLog + S("erro ao montar/assinar: ") + DiagnosticoErro::texto(e));
                m_logger.info(kLog + S("stack: ") + DiagnosticoErro::pilha());
                _rejeitar(p.notaId);
                return _falha(p.notaId, {S("Erro ao montar/assinar DPS: ") + DiagnosticoErro::texto(e)});
            }
            if (recusa) {
                // Nothing was sent: the note keeps its number for the next try.
                m_logger.info(kLog + S("recusada pelo esquema antes do envio: ") + *recusa);
                _rejeitar(p.notaId);
                return _falha(p.notaId, {*recusa});
            }
            _registrarEnvio(p, assinada);

            EmissaoResult resultado;
            try {
                resultado = m_api->emitir(assinada);
            } catch (const NetworkException& e) {
                if (e.codigoErro() != SefinService::codigoEnvioIncerto())
                    throw;
                m_logger.info(kLog + S("envio sem resposta: ") + e.mensagem() + S(" | detail: ") +
                              e.detalheTecnico().value_or(QString()));
                ReconciliacaoService::Consulta consulta;
                try {
                    consulta = _consultar(p, assinada);
                } catch (const std::exception&) {
                    return _semConfirmacao(p, {e.mensagem()});
                }
                if (consulta.origem == Origem::nossa)
                    return _registrarAutorizacao(p, assinada, *consulta.autorizacao);
                throw; // the DPS did not become an NFS-e: a network failure like any other
            }
            if (resultado.sucesso) {
                if (m_observador)
                    m_observador(EtapaEmissao::respostaRecebida);
                Autorizacao a;
                a.chaveAcesso = resultado.chaveAcesso.value_or(QString());
                a.xmlNfse = resultado.xmlNfse;
                a.numeroNfse = resultado.numeroNfse;
                a.emitidaEm = resultado.dataEmissao;
                return _registrarAutorizacao(p, assinada, a);
            }

            const QList<SefinErro> erros = resultado.erros.value_or(QList<SefinErro>());
            const bool ultima = tentativa == maxTentativas;

            // A 5xx, or E0014 on a DPS id this note went out with before:
            // the API may already hold our own DPS. Adopt it rather than
            // renumber or resend. (E0014 on an id never sent before is
            // another system's number.)
            const QString idAtual =
                _gerarIdDps(p.empresa.cnpj, p.empresa.codigoMunicipioIbge, p.numero, p.empresa.serieDps);
            if ((contem(erros, "E0014") && p.idDpsAnterior == idAtual) || resultado.desfechoIncerto) {
                ReconciliacaoService::Consulta consulta;
                try {
                    consulta = _consultar(p, assinada);
                } catch (const std::exception&) {
                    QStringList mensagens;
                    for (const SefinErro& erro : erros)
                        mensagens << erro.codigo + S(": ") + erro.descricao;
                    return _semConfirmacao(p, mensagens);
                }
                if (consulta.origem == Origem::nossa)
                    return _registrarAutorizacao(p, assinada, *consulta.autorizacao);
            }

            Registro& registro = p.registro;
            if (registro.temInscricao && !registro.alternado &&
                ((contem(erros, "E0120") && registro.enviar) ||
                 (contem(erros, "E0116") && !registro.enviar))) {
                registro.enviar = !registro.enviar;
                m_empresas.atualizarImExigida(registro.enviar);
                registro.alternado = true;
                continue;
            }
            if (contem(erros, "E0014") && !ultima) {
                const Empresa& empresa = p.empresa;
                m_numeros.confirmar(empresa.ambienteAtivo, empresa.cnpj, p.numero, empresa.serieDps);
                const qint64 seguinte = m_numeros.proximo(empresa.ambienteAtivo, empresa.cnpj, empresa.id,
                                                          empresa.serieDps, p.numero);
                NotasCompanion renumeracao;
                renumeracao.numeroDps = seguinte;
                renumeracao.updatedAt = m_clock->now();
                m_notas.atualizar(p.notaId, renumeracao);
                p.numero = seguinte;
                continue;
            }
            if (contem(erros, "E0008") && !ultima) {
                m_espera(std::chrono::seconds(1));
                continue;
            }

            QStringList mensagens;
            for (const SefinErro& erro : erros)
                mensagens << erro.codigo + S(": ") + erro.descricao;
            if (mensagens.isEmpty())
                mensagens << S("Erro desconhecido na emissão.");
            const QString juntas = mensagens.join(S("; "));
            _rejeitar(p.notaId, erros.isEmpty() ? std::nullopt : std::optional(erros.first().codigo), juntas);
            m_logger.info(kLog + S("nota #") + QString::number(p.notaId) + S(" rejeitada: ") + juntas);
            m_log.registrarEmissao(S("Falha na emissão (nota #") + QString::number(p.notaId) + S("): ") +
                                   juntas);
            return _falha(p.notaId, mensagens);
        }

        // Only a registration toggle on the last attempt gets here.
        m_numeros.confirmar(p.empresa.ambienteAtivo, p.empresa.cnpj, p.numero, p.empresa.serieDps);
        _rejeitar(p.notaId, std::nullopt, S("Máximo de tentativas excedido para E0014."));
        return _falha(p.notaId, {S("Máximo de tentativas excedido para E0014.")});
    } catch (const NetworkException& e) {
        m_logger.info(kLog + S("NetworkException: ") + e.mensagem() + S(" | detail: ") +
                      e.detalheTecnico().value_or(QString()));
        m_logger.info(kLog + S("stack: ") + DiagnosticoErro::pilha());
        _rejeitar(p.notaId, std::nullopt, e.mensagem());
        m_log.registrarEmissao(S("Erro de rede na emissão (nota #") + QString::number(p.notaId) + S("): ") +
                               e.mensagem());
        return _falha(p.notaId, {e.mensagem()});
    } catch (const std::exception& e) {
        m_logger.info(kLog + S("erro inesperado: ") + DiagnosticoErro::texto(e));
        m_logger.info(kLog + S("stack: ") + DiagnosticoErro::pilha());
        _rejeitar(p.notaId);
        return _falha(p.notaId, {S("Erro inesperado: ") + DiagnosticoErro::texto(e)});
    }
}
