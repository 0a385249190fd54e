/*
 * Ties one simulator process to the life of an object: the constructor starts it, gathers the
 * "name value" lines it prints and exports its addresses, and the destructor stops it and restores
 * the environment. The remaining methods are HTTP requests to its control address through one
 * static helper, which reports a failed transfer in its result instead of throwing.
 */
#include "support/SimuladorSefin.h"

#include "services/sefin/SefinClient.h"
#include "support/CertificateFactory.h"
#include "support/EnderecosDeTeste.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <curl/curl.h>
#include <stdexcept>

namespace {
QString caminhoDoSimulador()
{
#ifdef FISCORA_SEFIN_SIM_PATH
    return QStringLiteral(FISCORA_SEFIN_SIM_PATH);
#else
    return QStringLiteral(FISCORA_BINARY_DIR "/tools/sefin-sim/sefin-sim");
#endif
}
} // namespace

// When this throws, the destructor does not run, only those of the members. The environment
// variables are therefore set last, after every check that can throw.
SimuladorSefin::SimuladorSefin()
    : m_pasta(std::make_unique<QTemporaryDir>()), m_processo(std::make_unique<QProcess>())
{
    const QString caClientes = m_pasta->filePath(QStringLiteral("ca-clientes.pem"));
    QFile arquivo(caClientes);
    if (!arquivo.open(QIODevice::WriteOnly))
        throw std::runtime_error("pasta temporária do simulador");
    arquivo.write(CertificateFactory::a1().ca.pem());
    arquivo.close();

    const QString programa = caminhoDoSimulador();
    if (!QFileInfo::exists(programa))
        throw std::runtime_error("compile o alvo sefin-sim: " + programa.toStdString());
    // Leaves stdout to be read below, while the simulator's errors show up in the test's own
    // output.
    m_processo->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_processo->start(programa,
                      {QStringLiteral("--sefin-certificados"), m_pasta->filePath(QStringLiteral("certs")),
                       QStringLiteral("--sefin-ca-clientes"), caClientes, QStringLiteral("--xsd"),
                       QStringLiteral(FISCORA_REFERENCE_DIR "/xsd/nt009-20261020")});
    if (!m_processo->waitForStarted(10000))
        throw std::runtime_error("sefin-sim não iniciou");
    // Each new piece of output restarts the 60 seconds; reading stops once "sefin-ca" has arrived,
    // so the other addresses must come before it or in the same batch.
    while (!m_saida.contains(QStringLiteral("sefin-ca")) && m_processo->waitForReadyRead(60000)) {
        while (m_processo->canReadLine()) {
            const QString linha = QString::fromUtf8(m_processo->readLine()).trimmed();
            // Splits at the first space only, so a value such as a path may itself contain spaces.
            const qsizetype espaco = linha.indexOf(QLatin1Char(' '));
            m_saida.insert(linha.left(espaco), linha.mid(espaco + 1));
        }
    }
    // A missing name and an empty value are treated alike.
    if (m_saida.value(QStringLiteral("sefin")).isEmpty() || controle().isEmpty())
        throw std::runtime_error("sefin-sim não informou seus endereços");
    qputenv(SefinClient::variavelUrlHomologacao, m_saida.value(QStringLiteral("sefin")).toUtf8());
    qputenv(SefinClient::variavelCaExtra, m_saida.value(QStringLiteral("sefin-ca")).toUtf8());
}

SimuladorSefin::~SimuladorSefin()
{
    m_processo->terminate();
    // A polite stop first, then a forced one. The folder outlives the process because m_pasta is
    // declared before it and so destroyed after it.
    if (!m_processo->waitForFinished(10000)) {
        m_processo->kill();
        m_processo->waitForFinished(5000);
    }
    EnderecosDeTeste::restaurar(SefinClient::variavelUrlHomologacao);
    EnderecosDeTeste::restaurar(SefinClient::variavelCaExtra);
}

QString SimuladorSefin::controle(const QString& rota) const
{
    // The route is appended as it stands, so it must bring its own leading slash, as in "/notas".
    return m_saida.value(QStringLiteral("sefin-controle")) + rota;
}

bool SimuladorSefin::limpar()
{
    // A request that got no response has status 0, so it counts as a refusal too.
    return http("DELETE", controle()).status == 204;
}

bool SimuladorSefin::cenario(const QJsonObject& c)
{
    return http("POST", controle(QStringLiteral("/cenarios")),
                QJsonDocument(c).toJson(QJsonDocument::Compact))
               .status == 201;
}

QJsonArray SimuladorSefin::notas()
{
    // A body that is not a JSON array gives an empty list.
    return QJsonDocument::fromJson(http("GET", controle(QStringLiteral("/notas"))).corpo).array();
}

QJsonArray SimuladorSefin::pedidos()
{
    return QJsonDocument::fromJson(http("GET", controle(QStringLiteral("/pedidos"))).corpo).array();
}

SimuladorSefin::RespostaHttp SimuladorSefin::http(const char* metodo, const QString& url,
                                                  const QByteArray& corpo)
{
    RespostaHttp r;
    CURL* h = curl_easy_init();
    const QByteArray endereco = url.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, endereco.constData());
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    // Keeps libcurl from using signals for its time-outs, which matters in a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, metodo);
    curl_slist* cabecalhos = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos);
    // Null and empty differ here: the default argument is null and sends no body, while
    // QByteArray("") sends one of zero length.
    if (!corpo.isNull()) {
        // libcurl does not copy this buffer; the caller's corpo has to stay alive until the
        // transfer ends. The explicit size lets the body contain zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, corpo.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(corpo.size()));
    }
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.corpo);
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char* dados, size_t t, size_t n, void* destino) -> size_t {
            static_cast<QByteArray*>(destino)->append(dados, static_cast<qsizetype>(t * n));
            return t * n;
        });
    curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    // The list is used during the transfer without being copied, so it can be freed only now.
    curl_slist_free_all(cabecalhos);
    curl_easy_cleanup(h);
    return r;
}
