#include "support/SefinApiFake.h"

#include "services/sefin/SefinService.h"

#include <gtest/gtest.h>
#include <stdexcept>

RespostaEmissao RespostaEmissao::autorizada(QString xmlNfse, QString chaveAcesso, QString numeroNfse,
                                            QDateTime dataEmissao)
{
    EmissaoResult r;
    r.sucesso = true;
    r.chaveAcesso = std::move(chaveAcesso);
    r.numeroNfse = std::move(numeroNfse);
    r.dataEmissao = std::move(dataEmissao);
    r.xmlNfse = std::move(xmlNfse);
    return RespostaEmissao{r, std::nullopt};
}

RespostaEmissao RespostaEmissao::rejeitada(const QStringList& codigos)
{
    QList<SefinErro> erros;
    for (const QString& codigo : codigos)
        erros << SefinErro{codigo, QStringLiteral("Descrição de ") + codigo};
    return rejeitada(erros);
}

RespostaEmissao RespostaEmissao::rejeitada(QList<SefinErro> erros)
{
    EmissaoResult r;
    r.sucesso = false;
    r.erros = std::move(erros);
    return RespostaEmissao{r, std::nullopt};
}

RespostaEmissao RespostaEmissao::semResposta()
{
    return RespostaEmissao{std::nullopt,
                           NetworkException(SefinService::mensagemErroComunicacao(), std::nullopt,
                                            QStringLiteral("Tempo de resposta esgotado após 60 s"))};
}

RespostaCancelamento RespostaCancelamento::aceita()
{
    return RespostaCancelamento{SefinCancelamentoResult{true, {}}, {}};
}

RespostaCancelamento RespostaCancelamento::recusada(QList<SefinErro> erros)
{
    return RespostaCancelamento{SefinCancelamentoResult{false, std::move(erros)}, {}};
}

RespostaCancelamento RespostaCancelamento::semResposta()
{
    return lancando([] {
        throw NetworkException(SefinService::mensagemErroCancelamento(), std::nullopt,
                               QStringLiteral("Tempo de resposta esgotado após 60 s"));
    });
}

RespostaCancelamento RespostaCancelamento::lancando(std::function<void()> lancar)
{
    return RespostaCancelamento{std::nullopt, std::move(lancar)};
}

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

bool SefinApiFake::estaConfiguradoPara(qint64 empresaId, qint64 ambiente, const QByteArray& certBytes) const
{
    const std::lock_guard lock(m_mutex);
    if (m_configuracoes.isEmpty())
        return false;
    const Configuracao& atual = m_configuracoes.last();
    return atual.empresaId == empresaId && atual.ambiente == ambiente && atual.certBytes == certBytes;
}

void SefinApiFake::aoConfigurar(std::function<void()> acao)
{
    const std::lock_guard lock(m_mutex);
    m_aoConfigurar = std::move(acao);
}

void SefinApiFake::configurar(qint64 ambiente, const QByteArray& certBytes, qint64 empresaId, const QString&)
{
    std::function<void()> acao;
    {
        const std::lock_guard lock(m_mutex);
        acao = m_aoConfigurar;
    }
    if (acao)
        acao();
    const std::lock_guard lock(m_mutex);
    m_configuracoes << Configuracao{ambiente, empresaId, certBytes};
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

int SefinApiFake::emissoesPendentes() const
{
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_emissoes.size());
}
