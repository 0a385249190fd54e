// sefin-sim: local stand-in for the outside services the program talks to, for
// tests and the sandbox. Prints one line per thing a client needs,
// "<name> <value>", then runs until SIGINT or SIGTERM:
//
//   cnpj-ws         http://127.0.0.1:<port>                       the CNPJ lookup
//   sefin           https://127.0.0.1:<port>/SefinNacional        national API, restricted production
//   sefin-producao  https://127.0.0.1:<port>/producao/SefinNacional  the same, production
//   sefin-ca        <file>        the PEM certificate that the API's server certificate chains to
//   sefin-controle  http://127.0.0.1:<port>/_sim/sefin            scenarios, requests and notes
//   empresa-a1      <file>        an A1 the API accepts, when the simulator made its own set

#include "CertificadosSim.h"
#include "CnpjWsSimulador.h"
#include "SefinNacionalSimulador.h"
#include "ServidorLocal.h"
#include "TabelasSim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <pthread.h>
#include <string>

namespace {

// Command-line values as typed. An empty path means the option was not given, and prepararSefin()
// picks the default; port 0 lets the system choose.
struct Argumentos
{
    std::string host = "127.0.0.1";
    int portaCnpj = 0;
    CnpjWsSimulador::Opcoes cnpj;
    int portaSefin = 0;
    QString caClientes;
    QString certificado;
    QString chave;
    // Only reported to clients in the "sefin-ca" line; the server itself does not load it.
    QString caServidor;
    QString pastaCertificados;
    QString xsd;
    QString xsdProducao;
    QString tabelas;
    SefinNacionalSimulador::Opcoes sefin;
};

void uso()
{
    std::printf(
        "uso: sefin-sim [opções]\n"
        "  --host ENDEREÇO            endereço de escuta (padrão 127.0.0.1)\n"
        "  --cnpj-porta N             porta da consulta de CNPJ (padrão 0: o sistema escolhe)\n"
        "  --cnpj-atraso-ms N         quanto a resposta lenta da consulta demora (padrão 20000)\n"
        "  --sefin-porta N            porta da API nacional, com TLS mútuo (padrão 0)\n"
        "  --sefin-ca-clientes ARQ    PEM das autoridades dos certificados das empresas\n"
        "  --sefin-certificado ARQ    PEM do certificado do servidor (e sua cadeia)\n"
        "  --sefin-chave ARQ          PEM da chave do servidor (assina também as NFS-e)\n"
        "  --sefin-ca ARQ             PEM que os clientes devem confiar (informado na saída)\n"
        "  --sefin-certificados PASTA sem certificado ou autoridade dados, usa ou gera ali um\n"
        "                             conjunto próprio: ca.pem, servidor.pem, servidor-chave.pem e\n"
        "                             empresa-a1.pfx (CNPJ %s, senha \"%s\")\n"
        "                             (padrão: <dados do usuário>/Vantora/sefin-sim)\n"
        "  --xsd PASTA|nenhum         esquemas oficiais que a produção restrita valida (DPS e eventos)\n"
        "  --xsd-producao PASTA|nenhum esquemas oficiais que a produção valida\n"
        "  --tabelas PASTA            assets/tabelas do programa (nomes de municípios e serviços)\n"
        "  --aliquota-padrao N        alíquota do ISS quando a DPS não traz (centésimos de %%, padrão 200)\n"
        "  --sefin-atraso-ms N        atraso do cenário \"atraso\" sem tempo próprio (padrão 90000)\n\n"
        "CNPJs da consulta:\n",
        CertificadosSim::kCnpjEmpresa, CertificadosSim::kSenhaEmpresa);
    // The list comes from the simulator itself, so the help follows its scenarios.
    for (const auto& cenario : CnpjWsSimulador::cenarios())
        std::printf("  %-16s %s\n", cenario.cnpj.c_str(), cenario.descricao.c_str());
    std::printf("\nCenários da API nacional: POST /_sim/sefin/cenarios no endereço sefin-controle, com\n"
                "  {\"operacao\":\"emissao|evento|qualquer\", "
                "\"tipo\":\"erro|erroUnico|message|texto500|semNfse|atraso\",\n"
                "   \"codigo\":\"E0008\", \"descricao\":\"…\", \"vezes\":1, \"status\":400, "
                "\"minusculas\":false, \"atrasoMs\":0}\n");
}

// Every option but help takes the next argument as its value: for "--cnpj-porta 8080" at index 1,
// the value is read at 2 and the loop resumes at 3. An unknown name or a missing value returns
// false, and main() then prints the usage and exits with 2.
bool lerArgumentos(int argc, char** argv, Argumentos& args)
{
    for (int i = 1; i < argc; ++i) {
        const std::string nome = argv[i];
        // Tested before the check for a value, since help takes none.
        if (nome == "--help" || nome == "-h") {
            uso();
            std::exit(0);
        }
        if (i + 1 >= argc)
            return false;
        const std::string valor = argv[++i];
        // Paths arrive in the locale's encoding, so accented folder names need this conversion.
        const QString texto = QString::fromLocal8Bit(valor.c_str());
        try {
            if (nome == "--host")
                args.host = valor;
            else if (nome == "--cnpj-porta")
                args.portaCnpj = std::stoi(valor);
            else if (nome == "--cnpj-atraso-ms")
                args.cnpj.atrasoLento = std::chrono::milliseconds(std::stoll(valor));
            else if (nome == "--sefin-porta")
                args.portaSefin = std::stoi(valor);
            else if (nome == "--sefin-ca-clientes")
                args.caClientes = texto;
            else if (nome == "--sefin-certificado")
                args.certificado = texto;
            else if (nome == "--sefin-chave")
                args.chave = texto;
            else if (nome == "--sefin-ca")
                args.caServidor = texto;
            else if (nome == "--sefin-certificados")
                args.pastaCertificados = texto;
            else if (nome == "--xsd")
                args.xsd = texto;
            else if (nome == "--xsd-producao")
                args.xsdProducao = texto;
            else if (nome == "--tabelas")
                args.tabelas = texto;
            else if (nome == "--aliquota-padrao")
                args.sefin.aliquotaPadrao = std::stoi(valor);
            else if (nome == "--sefin-atraso-ms")
                args.sefin.atrasoPadrao = std::chrono::milliseconds(std::stoll(valor));
            else
                return false;
        } catch (const std::exception&) {
            // stoi and stoll throw on text such as "abc" and on numbers out of range.
            return false;
        }
    }
    // Certificate and key must be given together or not at all. One alone would be paired below
    // with the other half of the generated set, which does not match it.
    return args.certificado.isEmpty() == args.chave.isEmpty();
}

QString pastaDoExecutavel()
{
    // Resolves the running binary through /proc, so the result does not depend on the current
    // directory.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

// Fills the API's options from the arguments; returns the lines to print.
// Raises std::runtime_error.
std::vector<std::string> prepararSefin(Argumentos& args)
{
    std::vector<std::string> linhas;
    CertificadosSim::Conjunto proprio;
    // The own set is needed when either half is missing. With a certificate and key but no client
    // authority, only its authority and company certificate are used; with everything given, no
    // folder is touched.
    if (args.certificado.isEmpty() || args.caClientes.isEmpty()) {
        const QString pasta =
            !args.pastaCertificados.isEmpty()
                ? args.pastaCertificados
                : QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                      .filePath(QStringLiteral("Vantora/sefin-sim"));
        proprio = CertificadosSim::prepararPasta(pasta);
        // Notices go to stderr because stdout carries only the lines that clients parse.
        if (proprio.gerado)
            std::fprintf(stderr, "sefin-sim: certificados novos em %s\n",
                         qPrintable(QDir::toNativeSeparators(pasta)));
    }
    const QString certificado = args.certificado.isEmpty() ? proprio.certificado : args.certificado;
    const QString chave = args.chave.isEmpty() ? proprio.chave : args.chave;
    const QString caClientes = args.caClientes.isEmpty() ? proprio.ca : args.caClientes;
    args.sefin.certificadoPem = CertificadosSim::lerArquivo(certificado);
    args.sefin.chavePem = CertificadosSim::lerArquivo(chave);
    args.sefin.caClientesPem = CertificadosSim::lerArquivo(caClientes);

    // Three cases: not given, the built-in folder is used if it exists; "nenhum", the option stays
    // empty and the schema check is off without a notice; otherwise the given folder is used.
    if (args.xsd.isEmpty() && QFileInfo::exists(QStringLiteral(SEFIN_SIM_XSD_PADRAO)))
        args.xsd = QStringLiteral(SEFIN_SIM_XSD_PADRAO);
    if (args.xsd.isEmpty())
        std::fprintf(stderr, "sefin-sim: sem --xsd, as DPS não são validadas contra o esquema\n");
    else if (args.xsd != QLatin1String("nenhum"))
        args.sefin.pastaXsd = args.xsd;
    // Production validates its own (older) set; with no schemas for restricted
    // production asked for, none are used for production either.
    if (args.xsdProducao.isEmpty() && args.xsd != QLatin1String("nenhum") &&
        QFileInfo::exists(QStringLiteral(SEFIN_SIM_XSD_PRODUCAO_PADRAO)))
        args.xsdProducao = QStringLiteral(SEFIN_SIM_XSD_PRODUCAO_PADRAO);
    // An explicit --xsd-producao counts even beside "--xsd nenhum", which suppresses only the
    // default.
    if (!args.xsdProducao.isEmpty() && args.xsdProducao != QLatin1String("nenhum"))
        args.sefin.pastaXsdProducao = args.xsdProducao;
    args.sefin.pastaTabelas =
        args.tabelas.isEmpty() ? TabelasSim::pastaPadrao(pastaDoExecutavel()) : args.tabelas;
    args.sefin.eco = true;

    // What clients must trust, by precedence: the file named with --sefin-ca, else the given
    // server certificate file itself, else the authority of the own set.
    const QString ca = !args.caServidor.isEmpty()    ? args.caServidor
                       : !args.certificado.isEmpty() ? args.certificado
                                                     : proprio.ca;
    linhas.push_back("sefin-ca " + QFileInfo(ca).absoluteFilePath().toStdString());
    // Left out when other client authorities were given, as the handshake then accepts
    // certificates from those and not from the own set.
    if (args.caClientes.isEmpty())
        linhas.push_back("empresa-a1 " + QFileInfo(proprio.empresaA1).absoluteFilePath().toStdString());
    return linhas;
}

void imprimir(const std::string& linha)
{
    // Flushed line by line: stdout into a pipe is block-buffered, and a parent process waiting for
    // the ports would otherwise see nothing while the simulator runs.
    std::printf("%s\n", linha.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    Argumentos args;
    if (!lerArgumentos(argc, argv, args)) {
        uso();
        return 2;
    }

    // Blocked before any thread starts, so every thread inherits the mask and
    // the signals wait for sigwait below.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

    // Declared before its server, so it is destroyed after it, once the listening thread has been
    // joined.
    CnpjWsSimulador cnpj(args.cnpj);
    ServidorLocal servidorCnpj;
    // Covers the control routes too, since they are registered on this same server.
    servidorCnpj.servidor().set_logger([](const httplib::Request& pedido, const httplib::Response& resposta) {
        std::fprintf(stderr, "[sefin-sim] %s %s -> %d\n", pedido.method.c_str(), pedido.path.c_str(),
                     resposta.status);
    });
    cnpj.registrar(servidorCnpj.servidor());

    // The national API's half; without certificates it stays off and the
    // CNPJ lookup still serves.
    std::unique_ptr<SefinNacionalSimulador> sefin;
    // Declared after `sefin` so that its destructor stops the TLS server while the simulator still
    // exists.
    std::unique_ptr<ServidorLocal> servidorSefin;
    std::vector<std::string> linhasSefin;
    try {
        // Has to come first: it fills args.sefin, which the constructor on the next line takes.
        linhasSefin = prepararSefin(args);
        sefin = std::make_unique<SefinNacionalSimulador>(args.sefin);
        // Routes must be in place before the plain server starts, so this stays ahead of iniciar()
        // below.
        sefin->registrarControle(servidorCnpj.servidor());
        // A TLS server that turns out invalid is not noticed here: iniciar() throws for it later,
        // and the program then exits with 1 instead of carrying on without the national API.
        servidorSefin = std::make_unique<ServidorLocal>(sefin->criarServidor());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sefin-sim: API nacional desligada: %s\n", e.what());
        sefin.reset();
    }

    try {
        const int porta = servidorCnpj.iniciar(args.host, args.portaCnpj);
        const std::string base = "http://" + args.host + ":" + std::to_string(porta);
        // Printed only once the server is listening, so a client can connect as soon as it reads
        // the line.
        imprimir("cnpj-ws " + base);
        // Null when the setup above failed; then no TLS server is started and none of the sefin
        // lines appear, which tells a client that this half is off.
        if (sefin) {
            const int portaSefin = servidorSefin->iniciar(args.host, args.portaSefin);
            const std::string baseSefin = "https://" + args.host + ":" + std::to_string(portaSefin);
            imprimir("sefin " + baseSefin + "/SefinNacional");
            imprimir("sefin-producao " + baseSefin + "/producao/SefinNacional");
            imprimir("sefin-controle " + base + "/_sim/sefin");
            for (const std::string& linha : linhasSefin)
                imprimir(linha);
        }
    } catch (const std::exception& e) {
        // Reached when either server cannot start. If it is the second one, the "cnpj-ws" line has
        // already been printed, so a caller should check the exit status as well as the output.
        std::fprintf(stderr, "sefin-sim: %s\n", e.what());
        return 1;
    }

    int sinal = 0;
    // Sleeps until one of the blocked signals is pending and takes it, so the shutdown below runs
    // as ordinary code and not inside a signal handler.
    sigwait(&sinais, &sinal);
    cnpj.encerrar();
    if (sefin) {
        // Wakes held answers before the stop; with the default delay, parar() could otherwise wait
        // up to 90 seconds for one.
        sefin->encerrar();
        servidorSefin->parar();
    }
    // Stopped last, while the objects behind its lookup and control routes are still alive.
    servidorCnpj.parar();
    return 0;
}
