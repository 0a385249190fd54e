#pragma once

#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <string>
#include <vector>

// The public CNPJ lookup (CNPJ.ws) as the program sees it: GET /cnpj/<14 digits>
// answers with the service's JSON record. Each CNPJ of the table below gives
// one behaviour (a record with some peculiarity, an error status, a slow or
// broken answer); any other valid-looking CNPJ is not found (404), and a path
// that is not 14 digits is refused (400).
//
// GET /_sim/cnpj/consultas lists the lookups served so far (path and Accept
// header), so a test can tell whether a request reached the service at all.
class CnpjWsSimulador
{
public:
    struct Opcoes
    {
        // How long the slow case holds its answer: longer than the program's
        // 15-second wait, so the program always gives up first.
        std::chrono::milliseconds atrasoLento{20'000};
    };

    struct Cenario
    {
        std::string cnpj;
        std::string descricao;
    };

    CnpjWsSimulador();
    explicit CnpjWsSimulador(Opcoes opcoes);

    // Adds the routes to a server that has not started yet.
    void registrar(httplib::Server& servidor);
    // Releases the answers the slow case is holding; call it before stopping
    // the server, whose stop waits for every answer in progress.
    void encerrar();

    static std::vector<Cenario> cenarios();

private:
    struct Consulta
    {
        std::string caminho;
        std::string accept;
    };

    void responderConsulta(const httplib::Request& pedido, httplib::Response& resposta);
    void listarConsultas(httplib::Response& resposta);
    // True when the wait ran its course, false when encerrar() cut it short.
    bool aguardar(std::chrono::milliseconds atraso);

    Opcoes m_opcoes;
    std::mutex m_mutex;
    std::condition_variable m_acordar;
    bool m_encerrando = false;
    std::vector<Consulta> m_consultas;
};
