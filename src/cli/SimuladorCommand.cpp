/*
 * Runs the simulator as a child process and stays with it until it ends. It looks for the program,
 * adds a certificate folder if the caller named none, then echoes the child's lines, writing a
 * NAME=value line after those variavelPara recognises.
 */
#include "cli/SimuladorCommand.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace {

QString localizarSimulador()
{
    const QDir aqui(QCoreApplication::applicationDirPath());
    // Installed side by side; in a build tree fiscora-cli sits in src/ and the simulator in tools/sefin-sim/.
    for (const char* relativo :
         {"sefin-sim", "../tools/sefin-sim/sefin-sim", "../../tools/sefin-sim/sefin-sim"}) {
        // The candidates are tried in order and the first executable file wins, so an installed
        // copy beats one from a build tree.
        const QFileInfo candidato(aqui.filePath(QString::fromLatin1(relativo)));
        if (candidato.isFile() && candidato.isExecutable())
            return candidato.canonicalFilePath();
    }
    return {};
}

void escrever(const QString& linha)
{
    const QByteArray bytes = linha.toUtf8();
    std::fprintf(stdout, "%s\n", bytes.constData());
    // Piped output is buffered in blocks; without the flush a reader would wait for the addresses
    // while the simulator keeps running.
    std::fflush(stdout);
}

// The variable that points the program at what the simulator announced.
QString variavelPara(const QString& nome)
{
    if (nome == QLatin1String("cnpj-ws"))
        return QStringLiteral("FISCORA_CNPJ_URL");
    if (nome == QLatin1String("sefin"))
        return QStringLiteral("FISCORA_SEFIN_URL_HOMOLOGACAO");
    if (nome == QLatin1String("sefin-producao"))
        return QStringLiteral("FISCORA_SEFIN_URL_PRODUCAO");
    if (nome == QLatin1String("sefin-ca"))
        return QStringLiteral("FISCORA_SEFIN_CA");
    return {};
}

} // namespace

namespace SimuladorCommand {

int run(const QStringList& argumentos)
{
    const QString programa = localizarSimulador();
    if (programa.isEmpty()) {
        std::fprintf(
            stderr, "%s\n",
            QStringLiteral("Simulador não encontrado ao lado do fiscora-cli: compile o alvo sefin-sim.")
                .toUtf8()
                .constData());
        return 1;
    }
    QStringList args = argumentos;
    if (!args.contains(QStringLiteral("--sefin-certificados")) &&
        !args.contains(QStringLiteral("--sefin-certificado")))
        args << QStringLiteral("--sefin-certificados")
             << QDir(Paths::documentsDir()).filePath(QStringLiteral("sefin-sim"));

    QProcess simulador;
    simulador.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The simulator ends with this command, however it ends.
    simulador.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    simulador.start(programa, args);
    if (!simulador.waitForStarted(10000)) {
        std::fprintf(stderr, "%s\n",
                     (QStringLiteral("Não foi possível iniciar ") + programa + QStringLiteral(": ") +
                      simulador.errorString())
                         .toUtf8()
                         .constData());
        return 1;
    }
    while (simulador.state() != QProcess::NotRunning) {
        // No event loop runs here, so this wait is what moves the child's output and notices its
        // end. The timeout only makes the loop look at the state again.
        simulador.waitForReadyRead(1000);
        while (simulador.canReadLine()) {
            const QString linha = QString::fromUtf8(simulador.readLine()).trimmed();
            escrever(linha);
            // For "sefin-ca /tmp/ca.pem" the space is at 8, which gives
            // FISCORA_SEFIN_CA=/tmp/ca.pem. A line without a space yields -1 and is only echoed.
            const qsizetype espaco = linha.indexOf(QLatin1Char(' '));
            const QString variavel = variavelPara(linha.left(espaco));
            if (espaco > 0 && !variavel.isEmpty())
                escrever(variavel + QLatin1Char('=') + linha.mid(espaco + 1));
        }
    }
    // Copies what the line loop left behind, such as a last line without a newline.
    const QByteArray resto = simulador.readAll();
    std::fwrite(resto.constData(), 1, static_cast<size_t>(resto.size()), stdout);
    // After a crash the exit code means nothing, so 1 is returned.
    return simulador.exitStatus() == QProcess::NormalExit ? simulador.exitCode() : 1;
}

} // namespace SimuladorCommand
