/*
 * Plays back scripted answers to emissions and cancellations, keeps what it was sent, and answers
 * consultations from maps the test fills. emitir and cancelar each take the next answer from the
 * front of their own queue, so the script must be set before the code under test calls them;
 * running past its end fails the test and throws. One mutex guards the shared state, and the hooks
 * run with it released.
 */
#include "support/SefinApiFake.h"

#include "services/sefin/SefinService.h"

#include <gtest/gtest.h>
#include <stdexcept>

// Replaces whatever was left of an earlier script instead of adding to it.
void SefinApiFake::roteiroEmissao(QList<RespostaEmissao> respostas)
{
    const std::lock_guard lock(m_mutex);
    m_emissoes = std::move(respostas);
}

void SefinApiFake::roteiroCancelamento(QList<RespostaCancelamento> respostas)
{
    const std::lock_guard lock(m_mutex);
    m_cancelamentos = std::move(respostas);
}

void SefinApiFake::aoEmitir(std::function<void()> acao)
{
    const std::lock_guard lock(m_mutex);
    m_aoEmitir = std::move(acao);
}

bool SefinApiFake::estaConfiguradoPara(qint64 empresaId, qint64 ambiente, QByteArrayView certBytes) const
{
    const std::lock_guard lock(m_mutex);
    if (m_configuracoes.isEmpty())
        return false;
    // Only the latest configuration counts: after configuring company 1 and then company 2, asking
    // for company 1 gives false although both stay in configuracoes().
    const Configuracao& atual = m_configuracoes.last();
    return atual.empresaId == empresaId && atual.ambiente == ambiente &&
           atual.certBytes == certBytes.toByteArray();
}

void SefinApiFake::aoConfigurar(std::function<void()> acao)
{
    const std::lock_guard lock(m_mutex);
    m_aoConfigurar = std::move(acao);
}

void SefinApiFake::configurar(qint64 ambiente, const SecretBytes& certBytes, qint64 empresaId,
                              const SecretBytes&)
{
    // The hook is copied under the lock and run outside it: std::mutex is not recursive, so a hook
    // calling back into this object would otherwise deadlock.
    std::function<void()> acao;
    {
        const std::lock_guard lock(m_mutex);
        acao = m_aoConfigurar;
    }
    if (acao)
        acao();
    const std::lock_guard lock(m_mutex);
    m_configuracoes << Configuracao{ambiente, empresaId, certBytes.view().toByteArray()};
}

EmissaoResult SefinApiFake::emitir(const QString& xmlAssinado)
{
    std::function<void()> acao;
    RespostaEmissao resposta;
    {
        const std::lock_guard lock(m_mutex);
        // Recorded before the script is checked, so sends that fail are kept too: with two answers
        // and three calls, the list has three entries and the failure says "envio 3".
        m_dps << xmlAssinado;
        if (m_emissoes.isEmpty()) {
            // Marks the test as failed even if the caller catches the exception thrown next.
            ADD_FAILURE() << "emitir chamado além do roteiro (envio " << m_dps.size() << ")";
            throw std::runtime_error("roteiro de emissão esgotado");
        }
        // Taken under the same lock as the recording, so with concurrent senders the DPS order
        // still matches the order of the answers.
        resposta = m_emissoes.takeFirst();
        acao = m_aoEmitir;
    }
    // The answer is already chosen here: a script set by the hook affects later sends only, and an
    // exception from the hook replaces an answer that is used up anyway.
    if (acao)
        acao();
    // A failure wins over a result; an answer without one must carry resultado.
    if (resposta.falha)
        throw *resposta.falha;
    return *resposta.resultado;
}

SefinCancelamentoResult SefinApiFake::cancelar(qint64 ambiente, const QString& chaveAcesso, qint64 empresaId,
                                               const QString& motivo, const QString& xmlAssinado)
{
    RespostaCancelamento resposta;
    {
        const std::lock_guard lock(m_mutex);
        m_pedidos << PedidoCancelamento{ambiente, chaveAcesso, empresaId, motivo, xmlAssinado};
        if (m_cancelamentos.isEmpty()) {
            ADD_FAILURE() << "cancelar chamado além do roteiro";
            throw std::runtime_error("roteiro de cancelamento esgotado");
        }
        resposta = m_cancelamentos.takeFirst();
    }
    // A callable, so the script can raise an exception of any type; if it returns normally,
    // resultado is used and must be set.
    if (resposta.lancar)
        resposta.lancar();
    return *resposta.resultado;
}

QStringList SefinApiFake::dpsRecebidas() const
{
    const std::lock_guard lock(m_mutex);
    return m_dps;
}

QList<PedidoCancelamento> SefinApiFake::cancelamentosRecebidos() const
{
    const std::lock_guard lock(m_mutex);
    return m_pedidos;
}

QList<Configuracao> SefinApiFake::configuracoes() const
{
    const std::lock_guard lock(m_mutex);
    return m_configuracoes;
}

void SefinApiFake::guardarNfse(const QString& idDps, const QString& chaveAcesso, const QString& xmlNfse)
{
    const std::lock_guard lock(m_mutex);
    // Two links, DPS id to key and key to XML, so a caller can go from consultarDps to
    // consultarNfse; registering the same id or key again replaces the earlier value.
    m_chavesPorDps.insert(idDps, chaveAcesso);
    m_nfses.insert(chaveAcesso, xmlNfse);
}

void SefinApiFake::guardarEvento(const QString& chaveAcesso, const QString& xmlEvento)
{
    const std::lock_guard lock(m_mutex);
    m_eventos.insert(chaveAcesso, xmlEvento);
}

void SefinApiFake::consultasFalham(bool falham)
{
    const std::lock_guard lock(m_mutex);
    m_consultasFalham = falham;
}

QStringList SefinApiFake::consultas() const
{
    const std::lock_guard lock(m_mutex);
    return m_consultas;
}

std::optional<QString> SefinApiFake::consultarDps(qint64, qint64, const QString& idDps)
{
    const std::lock_guard lock(m_mutex);
    // Noted before the failure check, so consultas() also lists the attempts that raised.
    m_consultas << QStringLiteral("dps ") + idDps;
    if (m_consultasFalham)
        throw NetworkException(SefinService::mensagemErroConsulta(), std::nullopt,
                               QStringLiteral("sem rede"));
    if (!m_chavesPorDps.contains(idDps))
        return std::nullopt;
    return m_chavesPorDps.value(idDps);
}

std::optional<NfseConsultada> SefinApiFake::consultarNfse(qint64, qint64, const QString& chaveAcesso)
{
    const std::lock_guard lock(m_mutex);
    m_consultas << QStringLiteral("nfse ") + chaveAcesso;
    if (m_consultasFalham)
        throw NetworkException(SefinService::mensagemErroConsulta(), std::nullopt,
                               QStringLiteral("sem rede"));
    if (!m_nfses.contains(chaveAcesso))
        return std::nullopt;
    return NfseConsultada{chaveAcesso, m_nfses.value(chaveAcesso), std::nullopt};
}

// The event is found by the access key alone: company, environment, event type and sequence play
// no part in the answer.
std::optional<QString> SefinApiFake::consultarEvento(qint64, qint64, const QString& chaveAcesso, int, int)
{
    const std::lock_guard lock(m_mutex);
    m_consultas << QStringLiteral("evento ") + chaveAcesso;
    if (m_consultasFalham)
        throw NetworkException(SefinService::mensagemErroConsulta(), std::nullopt,
                               QStringLiteral("sem rede"));
    if (!m_eventos.contains(chaveAcesso))
        return std::nullopt;
    return m_eventos.value(chaveAcesso);
}
