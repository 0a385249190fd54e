// sefin-sim: local stand-in for the outside services the program talks to, for
// tests and the sandbox. Prints one line per service it serves,
// "<service> <base address>", then runs until SIGINT or SIGTERM.

#include "CnpjWsSimulador.h"
#include "ServidorLocal.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <pthread.h>
#include <string>

namespace {

struct Argumentos
{
    std::string host = "127.0.0.1";
    int portaCnpj = 0;
    CnpjWsSimulador::Opcoes cnpj;
};

void uso()
{
    std::printf("uso: sefin-sim [--host ENDEREÇO] [--cnpj-porta N] [--cnpj-atraso-ms N]\n"
                "  --host           endereço de escuta (padrão 127.0.0.1)\n"
                "  --cnpj-porta     porta da consulta de CNPJ (padrão 0: o sistema escolhe)\n"
                "  --cnpj-atraso-ms quanto a resposta lenta demora (padrão 20000)\n\n"
                "CNPJs da consulta:\n");
    for (const auto& cenario : CnpjWsSimulador::cenarios())
        std::printf("  %-16s %s\n", cenario.cnpj.c_str(), cenario.descricao.c_str());
}

bool lerArgumentos(int argc, char** argv, Argumentos& args)
{
    for (int i = 1; i < argc; ++i) {
        const std::string nome = argv[i];
        if (nome == "--help" || nome == "-h") {
            uso();
            std::exit(0);
        }
        if (i + 1 >= argc)
            return false;
        const std::string valor = argv[++i];
        try {
            if (nome == "--host")
                args.host = valor;
            else if (nome == "--cnpj-porta")
                args.portaCnpj = std::stoi(valor);
            else if (nome == "--cnpj-atraso-ms")
                args.cnpj.atrasoLento = std::chrono::milliseconds(std::stoll(valor));
            else
                return false;
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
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

    CnpjWsSimulador cnpj(args.cnpj);
    ServidorLocal servidorCnpj;
    servidorCnpj.servidor().set_logger([](const httplib::Request& pedido, const httplib::Response& resposta) {
        std::fprintf(stderr, "[sefin-sim] %s %s -> %d\n", pedido.method.c_str(), pedido.path.c_str(),
                     resposta.status);
    });
    cnpj.registrar(servidorCnpj.servidor());
    try {
        const int porta = servidorCnpj.iniciar(args.host, args.portaCnpj);
        std::printf("cnpj-ws http://%s:%d\n", args.host.c_str(), porta);
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sefin-sim: %s\n", e.what());
        return 1;
    }

    int sinal = 0;
    sigwait(&sinais, &sinal);
    cnpj.encerrar();
    servidorCnpj.parar();
    return 0;
}
