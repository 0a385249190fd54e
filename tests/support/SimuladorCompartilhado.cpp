/*
 * Keeps one simulator process for the whole program in a function-local static. iniciar writes the
 * client authority, starts the process, collects its "name value" lines and exports two of them to
 * the environment; parar undoes all of that, and a failed iniciar goes through it too.
 */
#include "support/SimuladorCompartilhado.h"

#include "services/sefin/SefinClient.h"
#include "support/CertificateFactory.h"
#include "support/EnderecosDeTeste.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <iostream>
#include <memory>

namespace {

// A non-null processo means started. Members are destroyed in reverse order, so the process goes
// before the folder it works in.
struct Estado
{
    std::unique_ptr<QTemporaryDir> pasta;
    std::unique_ptr<QProcess> processo;
    QHash<QString, QString> saida;
};

Estado& estado()
{
    static Estado e;
    return e;
}

QString caminhoDoSimulador()
{
#ifdef FISCORA_SEFIN_SIM_PATH
    return QStringLiteral(FISCORA_SEFIN_SIM_PATH);
#else
    return QStringLiteral(FISCORA_BINARY_DIR "/tools/sefin-sim/sefin-sim");
#endif
}

// Cleans up before returning false: a processo left behind would make the next iniciar return true
// without a working simulator.
bool falhar(const char* motivo)
{
    std::cerr << "sefin-sim: " << motivo << '\n';
    SimuladorCompartilhado::parar();
    return false;
}

} // namespace

bool SimuladorCompartilhado::iniciar()
{
    Estado& e = estado();
    if (e.processo)
        return true;
    e.pasta = std::make_unique<QTemporaryDir>();
    const QString caClientes = e.pasta->filePath(QStringLiteral("ca-clientes.pem"));
    QFile arquivo(caClientes);
    if (!arquivo.open(QIODevice::WriteOnly))
        return falhar("não foi possível escrever a autoridade dos clientes");
    arquivo.write(CertificateFactory::a1().ca.pem());
    // Closing flushes the PEM to disk before the child is given its path.
    arquivo.close();

    const QString programa = caminhoDoSimulador();
    if (!QFileInfo::exists(programa))
        return falhar("compile o alvo sefin-sim");
    e.processo = std::make_unique<QProcess>();
    e.processo->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    e.processo->start(programa,
                      {QStringLiteral("--sefin-certificados"), e.pasta->filePath(QStringLiteral("certs")),
                       QStringLiteral("--sefin-ca-clientes"), caClientes, QStringLiteral("--xsd"),
                       QStringLiteral(FISCORA_REFERENCE_DIR "/xsd/nt009-20261020")});
    if (!e.processo->waitForStarted(10000))
        return falhar("não iniciou");
    // The "sefin-ca" line marks the end of the wait; silence for 60 seconds or the end of the
    // process also stops it, and the check below then decides.
    while (!e.saida.contains(QStringLiteral("sefin-ca")) && e.processo->waitForReadyRead(60000)) {
        while (e.processo->canReadLine()) {
            const QString linha = QString::fromUtf8(e.processo->readLine()).trimmed();
            // "sefin X" is stored as key "sefin" with value "X". Without a space the index is -1,
            // and the whole line becomes both key and value.
            const qsizetype espaco = linha.indexOf(QLatin1Char(' '));
            e.saida.insert(linha.left(espaco), linha.mid(espaco + 1));
        }
    }
    if (e.saida.value(QStringLiteral("sefin")).isEmpty())
        return falhar("não informou a API nacional");
    qputenv(SefinClient::variavelUrlHomologacao, e.saida.value(QStringLiteral("sefin")).toUtf8());
    qputenv(SefinClient::variavelCaExtra, e.saida.value(QStringLiteral("sefin-ca")).toUtf8());
    return true;
}

// Works at any stage, even with no process yet, because falhar calls it from the early steps of
// iniciar.
void SimuladorCompartilhado::parar()
{
    Estado& e = estado();
    if (e.processo) {
        e.processo->terminate();
        if (!e.processo->waitForFinished(10000)) {
            e.processo->kill();
            e.processo->waitForFinished(5000);
        }
        e.processo.reset();
    }
    // Removed only once the process has been waited for, since its certificates are kept in there.
    e.pasta.reset();
    e.saida.clear();
    // Back to the run's loopback defaults, never unset.
    EnderecosDeTeste::restaurar(SefinClient::variavelUrlHomologacao);
    EnderecosDeTeste::restaurar(SefinClient::variavelCaExtra);
}

// Empty while no simulator is running, because parar clears the collected lines.
QString SimuladorCompartilhado::controle()
{
    return estado().saida.value(QStringLiteral("sefin-controle"));
}
