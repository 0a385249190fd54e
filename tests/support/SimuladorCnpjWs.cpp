/*
 * Runs the simulator as a child process, learns its address from its standard output and points
 * the CNPJ client at it through the environment while the object lives. A start that fails raises
 * nothing and leaves url() empty, so tests need to check it first.
 */
#include "support/SimuladorCnpjWs.h"

#include "services/cnpj/CnpjWsClient.h"
#include "support/EnderecosDeTeste.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <curl/curl.h>

SimuladorCnpjWs::SimuladorCnpjWs()
{
    const QString programa = QStringLiteral(FISCORA_BINARY_DIR "/tools/sefin-sim/sefin-sim");
    if (!QFileInfo::exists(programa))
        return;
    m_processo = new QProcess;
    // Only stderr is passed through; stdout stays readable here for the address line.
    m_processo->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_processo->start(programa, {QStringLiteral("--cnpj-porta"), QStringLiteral("0")});
    if (!m_processo->waitForStarted(10000))
        return;
    // The ten seconds limit each wait for output, not the whole loop, which also ends when the
    // process exits.
    while (m_url.isEmpty() && m_processo->waitForReadyRead(10000)) {
        while (m_processo->canReadLine()) {
            const QString linha = QString::fromUtf8(m_processo->readLine()).trimmed();
            if (linha.startsWith(QStringLiteral("cnpj-ws ")))
                m_url = linha.mid(8);
        }
    }
    if (!m_url.isEmpty())
        qputenv(CnpjWsClient::variavelBaseUrl, m_url.toUtf8());
}

SimuladorCnpjWs::~SimuladorCnpjWs()
{
    // Back to the run's own address, never unset: the next lookup of the
    // process would otherwise reach the public service.
    EnderecosDeTeste::restaurar(CnpjWsClient::variavelBaseUrl);
    if (!m_processo)
        return;
    m_processo->terminate();
    if (!m_processo->waitForFinished(5000)) {
        m_processo->kill();
        m_processo->waitForFinished(5000);
    }
    delete m_processo;
}

QJsonArray SimuladorCnpjWs::consultas() const
{
    QByteArray corpo;
    CURL* h = curl_easy_init();
    const QByteArray endereco = (m_url + QStringLiteral("/_sim/cnpj/consultas")).toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, endereco.constData());
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &corpo);
    // The unary plus turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs; returning fewer than t * n bytes would abort the transfer.
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char* dados, size_t t, size_t n, void* destino) -> size_t {
            static_cast<QByteArray*>(destino)->append(dados, static_cast<qsizetype>(t * n));
            return t * n;
        });
    curl_easy_perform(h);
    curl_easy_cleanup(h);
    return QJsonDocument::fromJson(corpo).array();
}
