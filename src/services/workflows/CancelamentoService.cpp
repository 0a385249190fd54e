/*
 * Cancels an authorised note at the national API and creates the draft that replaces a cancelled
 * one. cancelar checks the reason, loads the note and its company, builds and signs the event,
 * sends it, and marks the note cancelled only once the API has accepted. substituir requires the
 * status that cancelar leaves behind, so it comes second; it copies the original into a new draft
 * and returns its id. Refusals and caught exceptions are logged and come back as messages from
 * cancelar, but as an empty value from substituir.
 */
#include "services/workflows/CancelamentoService.h"

#include "core/errors/AppException.h"
#include "core/errors/DiagnosticoErro.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "platform/SecureStore.h"
#include "services/certificates/CertificadoService.h"
#include "services/fiscal/EventoCancelamentoBuilder.h"
#include "services/fiscal/XmlSigner.h"
#include "services/log/LogService.h"
#include "services/sefin/SefinResultados.h"
#include "services/workflows/SefinApi.h"

#include <QList>

namespace {

const QString kLog = QStringLiteral("[CancelamentoService] ");

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Accepts U+0020 to U+00FF: "ç" (U+00E7) passes, while a tab (U+0009), a line break (U+000A) or a
// curly quote (U+201C) does not.
bool aceito(char32_t c)
{
    return c >= 0x20 && c <= 0xFF;
}

// Pads to at least four digits and never cuts: 0x9 gives "U+0009", 0x1F600 gives "U+1F600".
QString codigoUnicode(char32_t c)
{
    return QStringLiteral("U+") + QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// How a refused character is named to the user: itself when it can be seen,
// else its code.
QString caractereVisivel(char32_t c)
{
    // An invisible character such as the zero-width space fails isPrint, so the message shows
    // "U+200B" instead of empty-looking quotes.
    if (QChar::isPrint(c) && !QChar::isSpace(c))
        return QLatin1Char('"') + QString::fromUcs4(&c, 1) + QLatin1Char('"');
    return codigoUnicode(c);
}

CancelamentoResult falha(QString mensagem)
{
    return CancelamentoResult{false, {std::move(mensagem)}};
}

} // namespace

CancelamentoService::CancelamentoService(NotaRepo& notas, std::shared_ptr<SefinApi> api, LogService& log,
                                         EmpresaRepo& empresas, CertificadoService& certificados,
                                         const XmlSigner& signer,
                                         const EventoCancelamentoBuilder& eventoBuilder,
                                         const AppLogger& logger)
    : m_notas(notas), m_api(std::move(api)), m_log(log), m_empresas(empresas), m_certificados(certificados),
      m_signer(signer), m_eventoBuilder(eventoBuilder), m_logger(logger)
{
}

// Works on whole code points, so a character stored as a surrogate pair is tested and copied as
// one. "erro\r\nno valor" becomes "erro no valor", while two plain spaces between words stay two.
// Characters that are not blanks pass through even when refused; _caractereRecusado reports them
// afterwards.
QString CancelamentoService::_normalizarMotivo(const QString& motivoAparado)
{
    const QList<uint> pontos = motivoAparado.toUcs4();
    QString resultado;
    resultado.reserve(motivoAparado.size());
    for (qsizetype i = 0; i < pontos.size();) {
        const char32_t c = pontos[i];
        if (!QChar::isSpace(c)) {
            resultado.append(QString::fromUcs4(&c, 1));
            ++i;
            continue;
        }
        // A run of blanks: kept as typed when every blank of it is one the
        // layout accepts, else one space.
        qsizetype fim = i;
        // One refused blank is enough to fold the whole run: space, tab, space becomes a single
        // space.
        bool recusado = false;
        while (fim < pontos.size() && QChar::isSpace(static_cast<char32_t>(pontos[fim]))) {
            recusado = recusado || !aceito(pontos[fim]);
            ++fim;
        }
        if (recusado) {
            resultado.append(QLatin1Char(' '));
        } else {
            for (qsizetype k = i; k < fim; ++k) {
                const char32_t b = pontos[k];
                resultado.append(QString::fromUcs4(&b, 1));
            }
        }
        // The run holds at least the blank at i, so fim is past i and the loop moves forward.
        i = fim;
    }
    return resultado;
}

// Gives the first refused character, or nothing when the text is acceptable. It must run on the
// output of _normalizarMotivo; on the raw text it would report line breaks that folding removes.
std::optional<char32_t> CancelamentoService::_caractereRecusado(const QString& texto)
{
    for (const uint c : texto.toUcs4())
        if (!aceito(c))
            return static_cast<char32_t>(c);
    return std::nullopt;
}

// The checks run from the reason to the note to the company, and each failure returns at once,
// before the certificate is opened or anything is sent.
CancelamentoResult CancelamentoService::cancelar(const QString& motivo, qint64 notaId)
{
    m_logger.info(kLog + S("cancelar: notaId=") + QString::number(notaId) + S(", motivo=\"") + motivo +
                  QLatin1Char('"'));

    const QString aparado = motivo.trimmed();
    // Gives the refusal to return, or nothing when the length is fine. Lengths are in UTF-16
    // units, so a character outside the basic plane counts as two. The messages spell out 15 and
    // 255, so a change to motivoMinimo or motivoMaximo needs the texts changed too.
    const auto checarTamanho = [&](const QString& texto) -> std::optional<CancelamentoResult> {
        if (texto.isEmpty()) {
            m_logger.info(kLog + S("motivo vazio, aborta"));
            return falha(S("Informe o motivo do cancelamento."));
        }
        if (texto.size() < motivoMinimo) {
            m_logger.info(kLog + S("motivo curto: ") + QString::number(texto.size()) + S(" < ") +
                          QString::number(motivoMinimo));
            return falha(S("Motivo muito curto. Informe no mínimo 15 caracteres."));
        }
        if (texto.size() > motivoMaximo) {
            m_logger.info(kLog + S("motivo longo: ") + QString::number(texto.size()) + S(" > ") +
                          QString::number(motivoMaximo));
            return falha(S("Motivo muito longo. Máximo de 255 caracteres."));
        }
        return std::nullopt;
    };
    if (auto recusa = checarTamanho(aparado))
        return *recusa;

    // The API refuses a reason with characters outside Latin-1 or with line
    // breaks: blanks are folded into spaces, anything else is refused here
    // with a text the user can act on.
    const QString razao = _normalizarMotivo(aparado);
    if (const std::optional<char32_t> recusado = _caractereRecusado(razao)) {
        m_logger.info(kLog + S("motivo com caractere não aceito: ") + codigoUnicode(*recusado));
        return falha(S("O motivo contém um caractere que o Sistema Nacional não aceita: ") +
                     caractereVisivel(*recusado) + S(". Use apenas letras, números e a pontuação comum."));
    }
    // Folding can only shorten the text, so an equal size means the earlier check still holds.
    // With a minimum of 15, a 15-unit reason containing CR LF drops to 14 and is refused here.
    if (razao.size() != aparado.size()) {
        if (auto recusa = checarTamanho(razao))
            return *recusa;
    }

    const std::optional<Nota> nota = m_notas.obterPorId(notaId);
    if (!nota) {
        m_logger.info(kLog + S("nota não encontrada: ") + QString::number(notaId));
        return falha(S("Nota não encontrada."));
    }
    m_logger.info(kLog + S("nota status=") + QString::number(nota->status) + S(" (") +
                  NotaStatus::nome(nota->status) + S("), ambiente=") + QString::number(nota->ambiente));

    // This also stops a repeated cancellation: after a success the stored status is Cancelada, so
    // a second call ends here.
    if (nota->status != NotaStatus::Autorizada) {
        m_logger.info(kLog + S("rejeitado: status ") + QString::number(nota->status) + S(" != ") +
                      QString::number(NotaStatus::Autorizada));
        return falha(S("Apenas notas autorizadas podem ser canceladas."));
    }
    // The key names the note both in the signed event and in the API call, so without it there is
    // nothing to cancel.
    if (!nota->chaveAcesso || nota->chaveAcesso->isEmpty()) {
        m_logger.info(kLog + S("nota sem chave de acesso"));
        return falha(S("Nota sem chave de acesso."));
    }
    const QString chaveAcesso = *nota->chaveAcesso;

    // The company supplies the CNPJ written as the event's author; the certificate is looked up by
    // the same empresaId, so author and signer belong together.
    const std::optional<Empresa> empresa = m_empresas.obterPorId(nota->empresaId);
    if (!empresa) {
        m_logger.info(kLog + S("nenhuma empresa cadastrada"));
        return falha(S("Nenhuma empresa cadastrada."));
    }

    // From here on, exceptions become failed results. The lookups above are outside the try, so
    // anything they throw goes to the caller.
    try {
        m_logger.info(kLog + S("extraindo key material..."));
        const KeyMaterial chave = m_certificados.extrairKeyMaterial(nota->empresaId);
        m_logger.info(kLog + S("key material extraído"));

        EventoCancelamentoDados dados;
        dados.chaveAcesso = chaveAcesso;
        dados.ambiente = nota->ambiente;
        dados.cnpjAutor = empresa->cnpj;
        // The folded reason, not the typed one, goes into the event, the API call and the log
        // entry, so all three carry the same text.
        dados.motivo = razao;
        // This code and the request number below are fixed for each cancellation sent from here,
        // whatever the reason says.
        dados.codigoMotivo = 9;
        dados.numeroPedido = 1;
        const QString pedido = m_eventoBuilder.build(dados);
        m_logger.info(kLog + S("pedRegEvento montado: ") + QString::number(pedido.size()) + S(" chars"));

        // Signing comes after the event is complete, because a later change to the signed content
        // would invalidate the signature.
        const QString assinado = m_signer.signEvento(chave.certificateDer(), chave.privateKeyPem(), pedido);
        m_logger.info(kLog + S("pedRegEvento assinado: ") + QString::number(assinado.size()) + S(" chars"));

        const SefinCancelamentoResult resultado =
            m_api->cancelar(nota->ambiente, chaveAcesso, nota->empresaId, razao, assinado);
        // The local status follows the API's answer: a refusal leaves the note Autorizada, so the
        // user can correct the problem and try again.
        if (resultado.sucesso) {
            m_notas.atualizarStatus(notaId, NotaStatus::Cancelada);
            m_log.registrarCancelamento(S("NFS-e #") + QString::number(notaId) + S(" cancelada: ") + razao);
            m_logger.info(kLog + S("marcada como cancelada (ok=true)"));
            return CancelamentoResult{true, {}};
        }

        QStringList descricoes;
        for (const SefinErro& erro : resultado.erros)
            descricoes << erro.descricao;
        m_logger.info(kLog + S("SEFIN rejeitou: ") + descricoes.join(S("; ")));
        // A refusal without error entries still gives the user one message. The log line above is
        // written first, so it shows the list as the API returned it.
        if (descricoes.isEmpty())
            descricoes << S("Falha ao cancelar no Sistema Nacional.");
        return CancelamentoResult{false, descricoes};
    } catch (const NetworkException& e) {
        // This is the one specific handler that shows the technical detail to the user; those for
        // certificate and SEFIN errors keep it in the log. A missing detail becomes an empty
        // string, and the message then goes out alone.
        const QString detalhe = e.detalheTecnico().value_or(QString());
        m_logger.info(kLog + S("NetworkException: ") + e.mensagem() + S(" (detail=") + detalhe + S(")"));
        return falha(detalhe.isEmpty() ? e.mensagem() : e.mensagem() + QLatin1Char(' ') + detalhe);
    } catch (const CertificateException& e) {
        m_logger.info(kLog + S("CertificateException: ") + e.mensagem() + S(" (detail=") +
                      e.detalheTecnico().value_or(QString()) + S(")"));
        return falha(e.mensagem());
    } catch (const SefinException& e) {
        m_logger.info(kLog + S("SefinException: ") + e.mensagem() + S(" (detail=") +
                      e.detalheTecnico().value_or(QString()) + S(")"));
        return falha(e.mensagem());
    } catch (const SecureStoreException& e) {
        // A locked or unreachable key store says itself what the user must do.
        m_logger.info(kLog + S("SecureStoreException: ") + e.mensagem());
        return falha(e.mensagem());
    } catch (const std::exception& e) {
        // Takes what no handler above has taken. Handlers are tried from top to bottom, so this
        // general one has to stay last.
        m_logger.info(kLog + S("erro inesperado: ") + DiagnosticoErro::texto(e) + S(" (") +
                      DiagnosticoErro::nomeDoTipo(e) + S(")"));
        m_logger.info(kLog + S("stack: ") + DiagnosticoErro::pilha());
        return falha(S("Erro inesperado: ") + DiagnosticoErro::texto(e));
    }
}

// Returns the id of the new draft, or nothing when the original is missing, is not cancelled, has
// no access key, or the copy fails; the caller sees no difference, and the reason is in the log.
std::optional<qint64> CancelamentoService::substituir(qint64 notaId)
{
    const std::optional<Nota> original = m_notas.obterPorId(notaId);
    if (!original) {
        m_logger.info(kLog + S("substituir: nota original não encontrada"));
        return std::nullopt;
    }
    if (original->status != NotaStatus::Cancelada) {
        m_logger.info(kLog + S("substituir: status ") + QString::number(original->status) + S(" != ") +
                      QString::number(NotaStatus::Cancelada));
        return std::nullopt;
    }
    if (!original->chaveAcesso || original->chaveAcesso->isEmpty()) {
        m_logger.info(kLog + S("substituir: sem chave de acesso"));
        return std::nullopt;
    }

    try {
        // Picking the next DPS number and inserting the draft that uses it belong in one
        // transaction; apart, another insert could take the same number in between.
        const qint64 novaId = m_notas.transaction([&] {
            NotasCompanion c =
                NotasCompanion::insert(original->empresaId, original->ambiente, original->competencia,
                                       original->tomadorId, original->descricaoServico, original->codigoNbs,
                                       original->codigoTribIss, original->valorCentavos);
            // Fields outside the insert arguments are copied one by one, so a new note field that
            // replacements should inherit must be added here. The original's access key is not
            // copied.
            c.serieDps = original->serieDps;
            c.servicoId = original->servicoId;
            c.codigoMunicipioIbgePrestacao = original->codigoMunicipioIbgePrestacao;
            c.observacoes = original->observacoes;
            // Drawn for the same series, environment and company as the original, so the draft
            // gets its own number in that sequence.
            c.numeroDps =
                m_notas.proximoNumeroDps(original->serieDps, original->ambiente, original->empresaId);
            // Links the draft to the note it replaces; the status below starts it as a draft
            // instead of inheriting Cancelada.
            c.notaOriginalId = std::optional<qint64>(original->id);
            c.status = qint64{NotaStatus::Rascunho};
            return m_notas.inserir(c);
        });
        // Recorded after the transaction returns, so a failed copy leaves no replacement entry in
        // the log.
        m_log.registrarSubstituicao(
            S("Substitui NFS-e #") + QString::number(notaId) + S(" por #") + QString::number(novaId), novaId);
        m_logger.info(kLog + S("substituir: nova nota ") + QString::number(novaId) +
                      S(" criada referenciando #") + QString::number(notaId));
        return novaId;
    } catch (const std::exception& e) {
        m_logger.info(kLog + S("substituir erro: ") + DiagnosticoErro::texto(e) + S(" (") +
                      DiagnosticoErro::nomeDoTipo(e) + S(")"));
        m_logger.info(kLog + S("stack: ") + DiagnosticoErro::pilha());
        return std::nullopt;
    }
}
