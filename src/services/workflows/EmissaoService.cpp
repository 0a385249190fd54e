/*
 * Issues an NFS-e for one note, from the screen's input to the stored result. emitir first checks
 * the company, certificate, series, tomador, place of service and retention, then stores the note
 * as a draft that holds its DPS number. With the certificate's secrets loaded, it builds, signs
 * and sends the DPS in a bounded loop, where the number and the Registro state carry what one
 * refusal taught into the next attempt. A success goes to _sucesso, which records the
 * authorisation and the files; a final refusal or an error in the loop marks the note Rejeitada.
 */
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
#include "services/workflows/NumeroDpsService.h"
#include "services/workflows/SefinApi.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

const QString kLog = QStringLiteral("[EmissaoService] ");

// Decodes the literal explicitly as UTF-8, so accented letters in the messages do not depend on
// the system's locale.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The code must match exactly. An empty list contains nothing, so a refusal that names no error
// triggers none of the retries in emitir.
bool contem(const QList<SefinErro>& erros, const char* codigo)
{
    const QLatin1String alvo(codigo);
    return std::any_of(erros.begin(), erros.end(), [&](const SefinErro& e) { return e.codigo == alvo; });
}

// Widens an optional number to the column's 64-bit type. An empty optional still gives a value to
// write, namely null, which differs from a companion field that was never assigned and so leaves
// its column alone.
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
    // Settled once before the first attempt. When false there is nothing to send or leave out, so
    // the toggle is disabled.
    bool temInscricao = false;
    // The choice for the next DPS to be built, not a record of what the company has stored.
    bool enviar = true;
    // Set by the first toggle. Without it, an API that answered E0120 and E0116 in turn would use
    // up the attempts flipping back and forth.
    bool alternado = false;
};

// An empty espera is replaced by a real sleep, which blocks the thread that called emitir. Passing
// another function lets the caller decide how the pause between attempts is spent.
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
                      : Espera([](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }))
{
}

// Joins fixed-width fields: 3 letters, 7 digits of municipality, the literal 2, 14 of CNPJ, 5 of
// series and 15 of number, 45 characters in all. Series "1" and number 42 become 00001 and
// 000000000000042.
QString EmissaoService::_gerarIdDps(const QString& cnpj, const QString& codigoMunicipioIbge, qint64 numero,
                                    const QString& serie)
{
    const QString ibge = codigoMunicipioIbge.rightJustified(7, QLatin1Char('0'));
    const QString cnpjPad = cnpj.rightJustified(14, QLatin1Char('0'));
    const QString seriePad = serie.rightJustified(5, QLatin1Char('0'));
    const QString numeroPad = QString::number(numero).rightJustified(15, QLatin1Char('0'));
    const QString id = QStringLiteral("DPS") + ibge + QLatin1Char('2') + cnpjPad + seriePad + numeroPad;
    constexpr int esperado = 45;
    // Padding lengthens a short field but does not cut a long one. A CNPJ kept with its
    // punctuation has 18 characters instead of 14, so the Id would have 49 and is refused here.
    // emitir catches the exception around the build and rejects the note.
    if (id.size() != esperado) {
        const QString mensagem = S("Id do infDPS com tamanho inválido: ") + QString::number(id.size()) +
                                 S(" chars (esperado ") + QString::number(esperado) + S("). IBGE=") + ibge +
                                 S(", CNPJ=") + cnpjPad + S(", série=") + seriePad + S(", nDPS=") +
                                 numeroPad + QLatin1Char('.');
        throw std::logic_error(mensagem.toStdString());
    }
    return id;
}

// sucesso keeps its default of false. notaId is empty as long as no note is concerned, and
// otherwise lets the screen send the same note again.
EmissaoOutput EmissaoService::_falha(std::optional<qint64> notaId, QStringList erros) const
{
    EmissaoOutput out;
    out.notaId = notaId;
    out.erros = std::move(erros);
    return out;
}

void EmissaoService::_rejeitar(qint64 notaId)
{
    m_notas.atualizarStatus(notaId, NotaStatus::Rejeitada);
}

// Fills just the columns that follow from the input, so that a new note and an edited one share
// them. Company, environment, series, number and status are left to emitir, because an existing
// note keeps its own number.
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
    // Without retention the base and the rate are stored as null, while the retained amount and
    // the net value are still written, as 0 and the full value.
    c.baseIssCentavos = input.issRetido ? std::optional<qint64>(input.valorCentavos) : std::nullopt;
    c.aliquotaIssEscalada = input.issRetido ? comoColuna(input.aliquotaIssEscalada) : std::optional<qint64>();
    c.issRetidoCentavos = std::optional<qint64>(issRetidoCentavos);
    c.valorLiquidoCentavos = std::optional<qint64>(valorLiquidoCentavos);
    return c;
}

// Called again for each attempt, since the number and the choice about the registration can change
// between two sends. The rest comes from the copies of company and tomador read at the start of
// emitir.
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
    // A rate left over in the input while issRetido is false is dropped, so the DPS agrees with
    // the columns written by _colunasDaEntrada.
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
    // Padded exactly as in _gerarIdDps, so the series field and the Id inside the same DPS match.
    // The note and the counter use the series as the company has it.
    d.serieDps = empresa.serieDps.rightJustified(5, QLatin1Char('0'));
    d.numeroDps = numero;
    return d;
}

// The checks that need no number come first, so that an input refused by them neither consumes a
// DPS number nor leaves a draft.
EmissaoOutput EmissaoService::emitir(const EmissaoInput& input)
{
    m_logger.info(kLog + S("emitir iniciado: tomadorId=") + QString::number(input.tomadorId));

    // This copy is not refreshed during the emission. What the loop learns about the registration
    // goes to the repository and to Registro, and _sucesso has to consult both this copy and
    // Registro.
    const std::optional<Empresa> ativa = m_empresas.obterAtiva();
    if (!ativa) {
        m_logger.info(kLog + S("nenhuma empresa cadastrada"));
        return _falha(std::nullopt, {S("Nenhuma empresa cadastrada. Configure a empresa primeiro.")});
    }
    const Empresa& empresa = *ativa;
    m_logger.info(kLog + S("empresa: cnpj=") + empresa.cnpj + S(", ambiente=") +
                  QString::number(empresa.ambienteAtivo));

    const std::optional<CertificadoMetaData> meta = m_certificadoMeta.obterPorEmpresa(empresa.id);
    if (!meta) {
        m_logger.info(kLog + S("nenhum certificado cadastrado"));
        return _falha(std::nullopt, {S("Nenhum certificado digital cadastrado.")});
    }
    m_logger.info(kLog + S("certificado: ") + meta->subjectCn);
    // Expiry is judged from the stored metadata, before the secrets are read and before a note
    // exists.
    if (!m_certificados.podeEmitir(CertificadoInfo{meta->subjectCn, meta->validoDe, meta->validoAte})) {
        m_logger.info(kLog + S("certificado expirado"));
        return _falha(std::nullopt, {S("Certificado digital expirado. Renove para emitir notas.")});
    }

    // The series is part of the lock key, the counter key and the Id, so it must be valid before a
    // number is taken under it.
    if (const std::optional<QString> erroSerie = SerieDpsValidator::validate(empresa.serieDps))
        return _falha(std::nullopt, {*erroSerie});

    const std::optional<Tomadore> tomador = m_tomadores.obterPorId(input.tomadorId);
    if (!tomador) {
        m_logger.info(kLog + S("tomador não encontrado: ") + QString::number(input.tomadorId));
        return _falha(std::nullopt, {S("Tomador não encontrado.")});
    }
    m_logger.info(kLog + S("tomador: ") + tomador->nomeRazaoSocial);

    // A field holding only blanks counts as empty and falls back to the company's municipality. A
    // typed code is validated, then reduced to its digits, and that one form goes to both the note
    // and the DPS.
    QString localPrestacao;
    const QString localDigitado = input.codigoMunicipioIbgePrestacao.trimmed();
    if (!localDigitado.isEmpty()) {
        if (const std::optional<QString> erroIbge = ObrigatorioValidator::validateCodigoIbge(localDigitado))
            return _falha(std::nullopt, {*erroIbge});
        localPrestacao = TextoValidacao::somenteDigitos(localDigitado);
    } else {
        localPrestacao = empresa.codigoMunicipioIbge;
    }

    // The starting pair is the case without retention: for a note of 100000 cents, 0 retained and
    // 100000 net. It is replaced only when issRetido is set.
    IssRetentionPreview retencao{0, input.valorCentavos};
    if (input.issRetido) {
        if (!input.aliquotaIssEscalada)
            return _falha(std::nullopt, {S("Informe a alíquota do ISS para calcular a retenção.")});
        // The note's full value is passed both as the base and as the value. Numbers the
        // calculator refuses become an answer to the user, still before any number is taken.
        try {
            retencao = IssRetentionCalculator::calcular(*input.aliquotaIssEscalada, input.valorCentavos,
                                                        input.valorCentavos);
        } catch (const ArgumentError&) {
            return _falha(std::nullopt, {S("Confira a base, a alíquota e o valor da nota.")});
        }
    }

    NotasCompanion colunas =
        _colunasDaEntrada(input, localPrestacao, retencao.issRetidoCentavos, retencao.valorLiquidoCentavos);
    // Both branches below must fill these two: the attempts build the DPS from numero and write
    // every result to notaId.
    qint64 notaId = 0;
    qint64 numero = 0;
    if (!input.notaId) {
        colunas.empresaId = empresa.id;
        colunas.ambiente = empresa.ambienteAtivo;
        colunas.serieDps = empresa.serieDps;
        colunas.status = qint64{NotaStatus::Rascunho};
        {
            // The number and the note that holds it are taken together: the
            // next allocation of this key sees the note in the repository's
            // maximum, confirmed or not. The transaction also keeps a
            // replacement draft (numbered from the notes alone) from slipping
            // in between.
            const std::lock_guard lock(
                m_numeros.lockPara(empresa.ambienteAtivo, empresa.cnpj, empresa.serieDps));
            try {
                m_notas.transaction([&] {
                    // Nothing has been refused yet, hence the nullopt; the E0014 branch passes the
                    // refused number in that place.
                    numero = m_numeros.proximo(empresa.ambienteAtivo, empresa.cnpj, empresa.id,
                                               empresa.serieDps, std::nullopt, empresa.ultimaNfseEmitida);
                    colunas.numeroDps = numero;
                    notaId = m_notas.inserir(colunas);
                });
            } catch (const SecureStoreException& e) {
                // The counter lives in the key store: locked or unreachable,
                // it is an answer like any other, and no draft is left.
                m_logger.info(kLog + S("chaveiro indisponível ao numerar: ") + e.mensagem());
                return _falha(std::nullopt, {e.mensagem()});
            }
        }
        m_logger.info(kLog + S("rascunho criado: notaId=") + QString::number(notaId) + S(", numeroDps=") +
                      QString::number(numero));
    } else {
        // An existing note is sent under the number it already holds, so this branch allocates
        // nothing and takes no lock.
        const std::optional<Nota> existente = m_notas.obterPorId(*input.notaId);
        if (!existente) {
            m_logger.info(kLog + S("nota existente não encontrada: ") + QString::number(*input.notaId));
            return _falha(input.notaId, {S("Nota não encontrada para edição.")});
        }
        notaId = existente->id;
        numero = existente->numeroDps;
        m_logger.info(kLog + S("editando nota existente: notaId=") + QString::number(notaId) +
                      S(", numeroDps=") + QString::number(numero));
        // The note goes back to draft and the reason of an earlier rejection is written as null,
        // so it does not linger beside the new attempt.
        colunas.status = qint64{NotaStatus::Rascunho};
        colunas.motivoRejeicaoCodigo = std::optional<QString>();
        colunas.motivoRejeicaoMsg = std::optional<QString>();
        colunas.updatedAt = m_clock->now();
        // The note was read a moment ago, but it may have been removed since. No row updated means
        // there is nothing to issue.
        if (!m_notas.atualizar(notaId, colunas)) {
            m_logger.info(kLog + S("nota existente não encontrada: ") + QString::number(notaId));
            return _falha(notaId, {S("Nota não encontrada para edição.")});
        }
    }

    // From here on the note exists, and every answer names it.
    m_logger.info(kLog + S("carregando certificado do storage..."));
    std::optional<CertificadoService::Segredos> segredos;
    try {
        segredos = m_certificados.lerSegredos(empresa.id);
    } catch (const std::exception& e) {
        // A locked or unreachable key store: the note must not stay a draft
        // that looks as if it were still on its way.
        m_logger.info(kLog + S("erro ao ler certificado do storage: ") + DiagnosticoErro::texto(e));
        _rejeitar(notaId);
        // The program's own exceptions carry a message fit for the user, shown as it is. Others
        // give only technical text, which gets a prefix.
        const auto* app = dynamic_cast<const AppException*>(&e);
        return _falha(notaId, {app ? app->mensagem() : S("Erro inesperado: ") + DiagnosticoErro::texto(e)});
    }
    // Unlike the exception above, this is a key store that answered but holds no certificate for
    // the company.
    if (!segredos) {
        m_logger.info(kLog + S("certificado não encontrado no storage"));
        _rejeitar(notaId);
        return _falha(notaId, {S("Certificado não encontrado no armazenamento seguro.")});
    }
    m_logger.info(kLog + S("certificado carregado do storage"));

    // The client is configured again only when it is not set up for this company, environment and
    // certificate. A replaced certificate or a switch of environment therefore takes effect on the
    // next emission.
    if (!m_api->estaConfiguradoPara(empresa.id, empresa.ambienteAtivo, segredos->pkcs12.view())) {
        m_logger.info(kLog + S("configurando SefinClient com certificado..."));
        m_api->configurar(empresa.ambienteAtivo, segredos->pkcs12, empresa.id, segredos->senhaUtf8);
        m_logger.info(kLog + S("SefinClient configurado"));
    }

    m_logger.info(kLog + S("extraindo key material para assinatura..."));
    // Held in an optional so that it can be created inside the try and still be there for each
    // attempt; the key is extracted once, not per send.
    std::optional<KeyMaterial> chave;
    try {
        chave.emplace(m_certificados.extrairKeyMaterial(empresa.id));
    } catch (const std::exception& e) {
        m_logger.info(kLog + S("erro ao extrair key material: ") + DiagnosticoErro::texto(e));
        m_logger.info(kLog + S("stack: ") + DiagnosticoErro::pilha());
        _rejeitar(notaId);
        return _falha(notaId, {S("Erro ao extrair chave do certificado: ") + DiagnosticoErro::texto(e)});
    }
    m_logger.info(kLog + S("key material extraído para assinatura"));

    Registro registro;
    // A null registration and an empty one count alike as having none.
    registro.temInscricao = empresa.inscricaoMunicipal && !empresa.inscricaoMunicipal->isEmpty();
    // The stored value has three states: absent while nothing was learned, true when the
    // registration is to be sent, false when it is to be left out. Absent means trying with it
    // first.
    registro.enviar = empresa.imExigidaMunicipio.value_or(true);

    try {
        // Each continue below costs one attempt, whatever its cause, so the different recoveries
        // share a single limit. The other paths return.
        for (int tentativa = 1; tentativa <= maxTentativas; ++tentativa) {
            QString assinada;
            // Building and signing are repeated because a changed number or registration
            // invalidates the previous signature. A failure here ends the emission at once, with
            // its own message, instead of using another attempt.
            try {
                const QString dps = m_dpsBuilder.build(
                    _dadosDps(empresa, *tomador, input, localPrestacao, numero, registro.enviar));
                assinada = m_signer.sign(chave->certificateDer(), chave->privateKeyPem(), dps);
            } catch (const std::exception& e) {
                m_logger.info(kLog + S("erro ao montar/assinar: ") + DiagnosticoErro::texto(e));
                m_logger.info(kLog + S("stack: ") + DiagnosticoErro::pilha());
                _rejeitar(notaId);
                return _falha(notaId, {S("Erro ao montar/assinar DPS: ") + DiagnosticoErro::texto(e)});
            }

            const EmissaoResult resultado = m_api->emitir(assinada);
            if (resultado.sucesso)
                return _sucesso(empresa, notaId, numero, assinada, resultado, registro);

            // A refusal without an error list is treated as an empty list and ends in the generic
            // message further down.
            const QList<SefinErro> erros = resultado.erros.value_or(QList<SefinErro>());
            const bool ultima = tentativa == maxTentativas;

            // E0120 counts only if the registration was sent, E0116 only if it was left out. For a
            // company with nothing learned yet, E0120 on the first attempt makes the second go
            // without the registration; an E0116 after that finds alternado set and ends in
            // rejection. The DPS number stays the same. There is no test for the last attempt, so
            // the lesson is stored even when no attempt is left.
            if (registro.temInscricao && !registro.alternado &&
                ((contem(erros, "E0120") && registro.enviar) ||
                 (contem(erros, "E0116") && !registro.enviar))) {
                registro.enviar = !registro.enviar;
                m_empresas.atualizarImExigida(registro.enviar);
                registro.alternado = true;
                continue;
            }
            // The number is already taken. If 41 is refused, it is confirmed in the counter and
            // handed to proximo as the refused one; if that gives 42, the note is changed to 42
            // and the next DPS carries it. On the last attempt the note keeps its number and is
            // rejected.
            if (contem(erros, "E0014") && !ultima) {
                m_numeros.confirmar(empresa.ambienteAtivo, empresa.cnpj, numero, empresa.serieDps);
                const qint64 seguinte = m_numeros.proximo(empresa.ambienteAtivo, empresa.cnpj, empresa.id,
                                                          empresa.serieDps, numero);
                NotasCompanion renumeracao;
                renumeracao.numeroDps = seguinte;
                renumeracao.updatedAt = m_clock->now();
                // Stored before the next send, so the note already holds the number under which
                // the API may register it.
                m_notas.atualizar(notaId, renumeracao);
                numero = seguinte;
                continue;
            }
            // Sent again after a pause with the same number and the same registration choice. On
            // the last attempt there is no wait, and the error is reported like any other.
            if (contem(erros, "E0008") && !ultima) {
                m_espera(std::chrono::seconds(1));
                continue;
            }

            // Reached by errors with no recovery and by recoverable ones that have no attempt or
            // toggle left.
            _rejeitar(notaId);
            QStringList mensagens;
            for (const SefinErro& erro : erros)
                mensagens << erro.codigo + S(": ") + erro.descricao;
            // The screen shows what is in this list, so a failure must not leave it empty.
            if (mensagens.isEmpty())
                mensagens << S("Erro desconhecido na emissão.");
            const QString juntas = mensagens.join(S("; "));
            m_logger.info(kLog + S("nota #") + QString::number(notaId) + S(" rejeitada: ") + juntas);
            // The developer log above and this activity log are separate; the activity entry names
            // the note and joins the messages, while the screen receives them one by one.
            m_log.registrarEmissao(S("Falha na emissão (nota #") + QString::number(notaId) + S("): ") +
                                   juntas);
            return _falha(notaId, mensagens);
        }

        // Only a registration toggle on the last attempt gets here.
        m_numeros.confirmar(empresa.ambienteAtivo, empresa.cnpj, numero, empresa.serieDps);
        _rejeitar(notaId);
        return _falha(notaId, {S("Máximo de tentativas excedido para E0014.")});
    } catch (const NetworkException& e) {
        // This handler must stand before the one for std::exception, which would otherwise take
        // the error and show it as unexpected. The technical detail goes to the developer log
        // only; the user and the activity log get the plain message.
        m_logger.info(kLog + S("NetworkException: ") + e.mensagem() + S(" | detail: ") +
                      e.detalheTecnico().value_or(QString()));
        m_logger.info(kLog + S("stack: ") + DiagnosticoErro::pilha());
        _rejeitar(notaId);
        m_log.registrarEmissao(S("Erro de rede na emissão (nota #") + QString::number(notaId) + S("): ") +
                               e.mensagem());
        return _falha(notaId, {e.mensagem()});
    } catch (const std::exception& e) {
        // Also receives failures of the repositories and the counter during the attempts, not just
        // those of the API.
        m_logger.info(kLog + S("erro inesperado: ") + DiagnosticoErro::texto(e));
        m_logger.info(kLog + S("stack: ") + DiagnosticoErro::pilha());
        _rejeitar(notaId);
        return _falha(notaId, {S("Erro inesperado: ") + DiagnosticoErro::texto(e)});
    }
}

// Runs inside the try of emitir, so an exception that left this method would reach a handler that
// calls _rejeitar. That is why the steps below have handlers of their own.
EmissaoOutput EmissaoService::_sucesso(const Empresa& empresa, qint64 notaId, qint64 numero,
                                       const QString& dpsAssinada, const EmissaoResult& resultado,
                                       const Registro& registro)
{
    // Stays empty if the answer has no XML or the XML cannot be read; neither stops the note from
    // being authorised.
    std::optional<NfseValoresIss> valores;
    if (!resultado.xmlNfse.isEmpty()) {
        try {
            valores = m_nfseParser.extrairValoresIss(resultado.xmlNfse);
        } catch (const std::exception& e) {
            m_logger.info(kLog + S("valores ISS finais não extraídos: ") + DiagnosticoErro::texto(e));
        }
    }

    // From here on the national system has issued the NFS-e: nothing that
    // fails below may turn the note into Rejeitada, or the user would send it
    // again and get a second NFS-e for the same service. Secondary steps are
    // logged and skipped; only a failure to store the note itself is reported.
    try {
        // Acceptance proves something new only if the registration was sent, no toggle has already
        // stored the answer, and the company had none stored. The last test asks whether the value
        // is absent, not whether it is false.
        if (registro.temInscricao && registro.enviar && !registro.alternado && !empresa.imExigidaMunicipio)
            m_empresas.atualizarImExigida(true);
    } catch (const std::exception& e) {
        m_logger.info(kLog + S("erro ao registrar exigência de IM: ") + DiagnosticoErro::texto(e));
    }

    try {
        m_numeros.confirmar(empresa.ambienteAtivo, empresa.cnpj, numero, empresa.serieDps);
    } catch (const std::exception& e) {
        // The note keeps the number, so the next proposal still goes above it.
        m_logger.info(kLog + S("erro ao confirmar número da DPS: ") + DiagnosticoErro::texto(e));
    }

    // Filled one at a time, so that an exception keeps what was saved before it: if the DANFSE
    // fails, the paths of the DPS and NFS-e files are still recorded.
    std::optional<QString> caminhoDps;
    std::optional<QString> caminhoNfse;
    std::optional<QString> caminhoDanfse;
    // The DANFSE is fetched by access key, so it is skipped when the key is missing or empty.
    const bool temChave = resultado.chaveAcesso && !resultado.chaveAcesso->isEmpty();
    try {
        caminhoDps = m_arquivos.salvarXmlDps(notaId, dpsAssinada);
        if (!resultado.xmlNfse.isEmpty())
            caminhoNfse = m_arquivos.salvarXmlNfse(notaId, resultado.xmlNfse);
        if (temChave)
            caminhoDanfse =
                m_arquivos.baixarEPersistirDanfse(*resultado.chaveAcesso, notaId, resultado.xmlNfse);
    } catch (const std::exception& e) {
        m_logger.info(kLog + S("erro ao persistir arquivos: ") + DiagnosticoErro::texto(e));
        m_logger.info(kLog + S("stack: ") + DiagnosticoErro::pilha());
    }

    NotasCompanion c;
    c.status = qint64{NotaStatus::Autorizada};
    c.chaveAcesso = resultado.chaveAcesso;
    c.emitidaEm = resultado.dataEmissao;
    // When the NFS-e XML was read, its ISS values replace those calculated from the input for the
    // draft.
    const NfseValoresIss lidos = valores.value_or(NfseValoresIss{});
    c.issRetido = lidos.issRetido;
    c.baseIssCentavos = lidos.baseIssCentavos;
    c.aliquotaIssEscalada = comoColuna(lidos.aliquotaIssEscalada);
    c.issRetidoCentavos = lidos.issRetidoCentavos;
    c.valorLiquidoCentavos = lidos.valorLiquidoCentavos;
    // A path is assigned only if its file was saved. Assigning an empty one would write null over
    // a path the note may already have.
    if (caminhoDps)
        c.xmlDpsPath = caminhoDps;
    if (caminhoNfse)
        c.xmlNfsePath = caminhoNfse;
    if (caminhoDanfse)
        c.danfsePdfPath = caminhoDanfse;
    c.updatedAt = m_clock->now();
    try {
        m_notas.atualizar(notaId, c);
    } catch (const std::exception& e) {
        m_logger.info(kLog + S("erro ao gravar nota autorizada: ") + DiagnosticoErro::texto(e));
        // Built by hand because _falha carries neither the access key nor the NFS-e number, and
        // the user needs them to find the issued document. sucesso is false although the NFS-e
        // exists, and the status is deliberately not changed to Rejeitada.
        EmissaoOutput out;
        out.sucesso = false;
        out.notaId = notaId;
        out.chaveAcesso = resultado.chaveAcesso;
        out.numeroNfse = resultado.numeroNfse;
        out.erros = {S("A NFS-e foi autorizada (chave de acesso ") +
                     resultado.chaveAcesso.value_or(S("não informada")) +
                     S("), mas não foi possível registrá-la: ") + DiagnosticoErro::texto(e) +
                     S(". Não envie esta nota de novo; consulte-a no portal da NFS-e.")};
        return out;
    }

    // The note is already stored as Autorizada, so a failed activity entry must not alter the
    // answer.
    try {
        m_log.registrarEmissao(S("NFS-e emitida (nota #") + QString::number(notaId) + S(")."));
    } catch (const std::exception& e) {
        m_logger.info(kLog + S("erro ao registrar atividade: ") + DiagnosticoErro::texto(e));
    }
    m_logger.info(kLog + S("nota #") + QString::number(notaId) + S(" autorizada"));

    EmissaoOutput out;
    out.sucesso = true;
    out.notaId = notaId;
    out.chaveAcesso = resultado.chaveAcesso;
    out.numeroNfse = resultado.numeroNfse;
    return out;
}
