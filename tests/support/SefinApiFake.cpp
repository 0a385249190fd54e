#include "support/SefinApiFake.h"

#include <gtest/gtest.h>
#include <stdexcept>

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
        m_dps << xmlAssinado;
        if (m_emissoes.isEmpty()) {
            ADD_FAILURE() << "emitir chamado além do roteiro (envio " << m_dps.size() << ")";
            throw std::runtime_error("roteiro de emissão esgotado");
        }
        resposta = m_emissoes.takeFirst();
        acao = m_aoEmitir;
    }
    if (acao)
        acao();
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
