/*
 * Plays a scripted national API over a local TLS server, so a test exercises the real client and
 * service. The constructor creates the server and publishes its address and CA through environment
 * variables, which the destructor hands back; conectar then has to build the client, the service
 * and the adapter before a call can be made. An issuing or cancelling call takes the next scripted
 * answer, has traduzir turn it into an HTTP response, gives that to the server and only then sends
 * the request. One mutex guards the scripts and the list of cancellation calls, while what was
 * sent is read back from the server's own requests.
 */
#include "support/ApiTlsLocal.h"

#include "services/sefin/SefinClient.h"
#include "services/sefin/SefinService.h"
#include "services/workflows/SefinApiNacional.h"
#include "support/CertificateFactory.h"
#include "support/EnderecosDeTeste.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The server's own chain, made once per process (RSA keys are slow).
struct PkiServidor
{
    // Slots 2 and 3 keep the server's keys apart from slots 0 and 1, which CertificateFactory::a1
    // uses. The initialisers run in declaration order, so each key must stay above the certificate
    // that needs it.
    TestKey caKey = TestKey::shared(2);
    TestCert ca = CertificateFactory::selfSigned(
        caKey, CertPedido().comCn(QStringLiteral("AC SERVIDOR DE TESTE")).comoCa());
    TestKey chave = TestKey::shared(3);
    // The two alternative names let the host check pass by address or by localhost. serverAuth has
    // to be asked for, because the factory gives a non-CA certificate clientAuth by default.
    TestCert certificado = CertificateFactory::issuedBy(
        chave,
        CertPedido()
            .comCn(QStringLiteral("127.0.0.1"))
            .comSans({QStringLiteral("IP:127.0.0.1"), QStringLiteral("DNS:localhost")})
            .comEku(QStringLiteral("serverAuth")),
        ca, caKey);

    static const PkiServidor& get()
    {
        static const PkiServidor pki;
        return pki;
    }
};

QByteArray json(const QJsonObject& objeto)
{
    return QJsonDocument(objeto).toJson(QJsonDocument::Compact);
}

// One refusal with code E0014 becomes {"erros":[{"Codigo":"E0014","Descricao":"..."}]}; an empty
// list gives an empty array.
QJsonObject listaDeErros(const QList<SefinErro>& erros)
{
    QJsonArray lista;
    for (const SefinErro& e : erros)
        lista.append(
            QJsonObject{{QStringLiteral("Codigo"), e.codigo}, {QStringLiteral("Descricao"), e.descricao}});
    return QJsonObject{{QStringLiteral("erros"), lista}};
}

// A body that is not a JSON object, or a field that is absent or not a string, ends as an empty
// string and is never handed to the unpacker.
QString campoCompactado(const QByteArray& corpo, const char* nome)
{
    const QString packed = QJsonDocument::fromJson(corpo).object().value(QLatin1String(nome)).toString();
    return packed.isEmpty() ? QString() : SefinService::_gunzipBase64(packed);
}

} // namespace

ApiTlsLocal::ApiTlsLocal(std::chrono::milliseconds tempoResposta) : m_tempoResposta(tempoResposta)
{
    const PkiServidor& pki = PkiServidor::get();
    // The company's A1 comes from the factory's certifying authority: the
    // same key and name whichever copy of its certificate the test holds.
    m_servidor = std::make_unique<RenegotiatingTlsServer>(
        pki.certificado.pem(), pki.chave.pkcs8Pem(), QList<QByteArray>{CertificateFactory::a1().ca.pem()});
    // The file sits in the object's own temporary folder, and it is closed before the variable
    // names it, so the client finds the whole PEM on disk.
    const QString ca = m_pasta.file(QStringLiteral("ca-servidor.pem"));
    QFile arquivo(ca);
    EXPECT_TRUE(arquivo.open(QIODevice::WriteOnly));
    arquivo.write(pki.ca.pem());
    arquivo.close();
    qputenv(SefinClient::variavelCaExtra, ca.toUtf8());
    // Both environments lead to the same server, but production has a path of its own, so the
    // target of a request shows which one the client chose.
    qputenv(SefinClient::variavelUrlHomologacao, m_servidor->url().toUtf8());
    qputenv(SefinClient::variavelUrlProducao,
            m_servidor->url(QStringLiteral("/producao/SefinNacional")).toUtf8());
}

// Runs before the members are destroyed, so the variables are handed back while the server and the
// CA file still exist.
ApiTlsLocal::~ApiTlsLocal()
{
    EnderecosDeTeste::restaurar(SefinClient::variavelCaExtra);
    EnderecosDeTeste::restaurar(SefinClient::variavelUrlHomologacao);
    EnderecosDeTeste::restaurar(SefinClient::variavelUrlProducao);
}

// Each object is built from the one before it. The members are declared in the same order, so
// destruction runs backwards and the adapter goes before the service and client it was given.
void ApiTlsLocal::conectar(CertificadoService& certificados, const AppLogger& log)
{
    m_client = std::make_unique<SefinClient>(
        log, SefinClient::Timeouts{m_tempoResposta, m_tempoResposta, m_tempoResposta});
    m_service = std::make_unique<SefinService>(*m_client, certificados, Clock::system(), log,
                                               SefinService::Tempos{m_tempoResposta, m_tempoResposta});
    m_nacional = std::make_unique<SefinApiNacional>(*m_client, *m_service);
}

// Turns a call made before conectar into a clear exception instead of a null dereference.
SefinApiNacional& ApiTlsLocal::nacional() const
{
    if (!m_nacional)
        throw std::logic_error("ApiTlsLocal usada antes de conectar()");
    return *m_nacional;
}

// Replaces what was left of an earlier script rather than adding to it.
void ApiTlsLocal::roteiroEmissao(QList<RespostaEmissao> respostas)
{
    const std::lock_guard lock(m_mutex);
    m_emissoes = std::move(respostas);
}

void ApiTlsLocal::roteiroCancelamento(QList<RespostaCancelamento> respostas)
{
    const std::lock_guard lock(m_mutex);
    m_cancelamentos = std::move(respostas);
}

// The falha case must be tested first, because resultado may then be empty; without falha,
// resultado has to hold a value.
RenegotiatingTlsServer::Resposta ApiTlsLocal::traduzir(const RespostaEmissao& r) const
{
    // One second past the client's time-out: with the default of 2 s the server waits 3 s, so the
    // client gives up first. Whatever exception falha holds, it is played as this silence.
    const std::chrono::milliseconds alemDoPrazo = m_tempoResposta + std::chrono::seconds(1);
    if (r.falha)
        return {201, "application/json", "{}", alemDoPrazo};
    const EmissaoResult& e = *r.resultado;
    if (e.sucesso) {
        // A success with neither key nor XML is sent as a 201 with an empty, non-JSON body; with
        // just one of them, the JSON simply lacks the other field.
        if (!e.chaveAcesso && e.xmlNfse.isEmpty())
            return {201, "text/plain", QByteArray(), {}};
        QJsonObject corpo;
        if (e.chaveAcesso)
            corpo.insert(QStringLiteral("chaveAcesso"), *e.chaveAcesso);
        if (e.numeroNfse)
            corpo.insert(QStringLiteral("nNFSe"), *e.numeroNfse);
        // Qt writes a local time in ISO form without its offset. Converting to a fixed offset
        // first keeps it, as in 2026-12-03T09:51:58-03:00 on a machine at UTC-3.
        if (e.dataEmissao)
            corpo.insert(
                QStringLiteral("dhEmissao"),
                e.dataEmissao->toOffsetFromUtc(e.dataEmissao->offsetFromUtc()).toString(Qt::ISODate));
        if (!e.xmlNfse.isEmpty())
            corpo.insert(QStringLiteral("nfseXmlGZipB64"), SefinService::_gzipBase64(e.xmlNfse));
        return {201, "application/json", json(corpo), {}};
    }
    const QList<SefinErro> erros = e.erros.value_or(QList<SefinErro>());
    // An error status with nothing to read is a communication failure to the
    // transport; a refusal without errors comes as a 2xx other than 200/201.
    if (erros.isEmpty())
        return {202, "application/json", "{}", {}};
    return {400, "application/json", json(listaDeErros(erros)), {}};
}

RenegotiatingTlsServer::Resposta ApiTlsLocal::traduzir(const RespostaCancelamento& r) const
{
    // lancar is never run here: an answer that has it set, like one marked silencio, is played as
    // a delay past the time-out. Past this test, resultado must hold a value.
    if (r.silencio || r.lancar)
        return {201, "application/json", "{}", m_tempoResposta + std::chrono::seconds(1)};
    if (r.resultado->sucesso)
        return {201, "application/json", R"({"tipoAmbiente":2,"eventoXmlGZipB64":""})", {}};
    if (r.resultado->erros.isEmpty())
        return {202, "application/json", "{}", {}};
    return {400, "application/json", json(listaDeErros(r.resultado->erros)), {}};
}

bool ApiTlsLocal::estaConfiguradoPara(qint64 empresaId, qint64 ambiente, QByteArrayView certBytes) const
{
    return nacional().estaConfiguradoPara(empresaId, ambiente, certBytes);
}

void ApiTlsLocal::configurar(qint64 ambiente, const SecretBytes& certBytes, qint64 empresaId,
                             const SecretBytes& senha)
{
    nacional().configurar(ambiente, certBytes, empresaId, senha);
}

// The inner block frees the mutex before the network call, which may last until the time-out. The
// response must be set before the request leaves.
EmissaoResult ApiTlsLocal::emitir(const QString& xmlAssinado)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_emissoes.isEmpty()) {
            // The failure is recorded as well as thrown, so the test still fails if the workflow
            // catches the exception.
            ADD_FAILURE() << "emitir chamado além do roteiro";
            throw std::runtime_error("roteiro de emissão esgotado");
        }
        m_servidor->definirResposta(traduzir(m_emissoes.takeFirst()));
    }
    return nacional().emitir(xmlAssinado);
}

SefinCancelamentoResult ApiTlsLocal::cancelar(qint64 ambiente, const QString& chaveAcesso, qint64 empresaId,
                                              const QString& motivo, const QString& xmlAssinado)
{
    {
        const std::lock_guard lock(m_mutex);
        // Noted before the script is checked, so a call beyond the script is listed too. The XML
        // stays empty here because cancelamentosRecebidos fills it from the request itself.
        m_chamadasCancelamento << PedidoCancelamento{ambiente, chaveAcesso, empresaId, motivo, QString()};
        if (m_cancelamentos.isEmpty()) {
            ADD_FAILURE() << "cancelar chamado além do roteiro";
            throw std::runtime_error("roteiro de cancelamento esgotado");
        }
        const RespostaCancelamento resposta = m_cancelamentos.takeFirst();
        // The test is marked as failed, yet the call goes on and is played as silence.
        if (resposta.lancar && !resposta.silencio)
            ADD_FAILURE() << "uma exceção do programa não pode vir pela rede";
        m_servidor->definirResposta(traduzir(resposta));
    }
    return nacional().cancelar(ambiente, chaveAcesso, empresaId, motivo, xmlAssinado);
}

QStringList ApiTlsLocal::dpsRecebidas() const
{
    QStringList dps;
    for (const RenegotiatingTlsServer::Pedido& p : m_servidor->pedidos())
        if (p.alvo.endsWith("/nfse"))
            dps << campoCompactado(p.corpo, "dpsXmlGZipB64");
    return dps;
}

// Pairs call i with the i-th request whose target ends in /eventos. With two calls and one
// request, value(1) is out of range and leaves the second XML empty.
QList<PedidoCancelamento> ApiTlsLocal::cancelamentosRecebidos() const
{
    // What the workflow asked for, with the event request as it crossed the wire.
    QStringList eventos;
    for (const RenegotiatingTlsServer::Pedido& p : m_servidor->pedidos())
        if (p.alvo.endsWith("/eventos"))
            eventos << campoCompactado(p.corpo, "pedidoRegistroEventoXmlGZipB64");
    const std::lock_guard lock(m_mutex);
    QList<PedidoCancelamento> lista = m_chamadasCancelamento;
    for (qsizetype i = 0; i < lista.size(); ++i)
        lista[i].xmlAssinado = eventos.value(i);
    return lista;
}

QList<RenegotiatingTlsServer::Pedido> ApiTlsLocal::pedidos() const
{
    return m_servidor->pedidos();
}

QStringList ApiTlsLocal::falhasDoServidor() const
{
    return m_servidor->falhas();
}
