#include "ServidorLocal.h"

#include <chrono>
#include <stdexcept>

ServidorLocal::ServidorLocal(std::unique_ptr<httplib::Server> servidor) : m_servidor(std::move(servidor)) {}

ServidorLocal::~ServidorLocal()
{
    parar();
}

int ServidorLocal::iniciar(const std::string& host, int porta)
{
    if (m_thread.joinable())
        throw std::logic_error("servidor já iniciado");
    if (!m_servidor->is_valid())
        throw std::runtime_error("servidor inválido (certificado ou chave?)");
    const int ligada = porta == 0 ? m_servidor->bind_to_any_port(host)
                                  : (m_servidor->bind_to_port(host, porta) ? porta : -1);
    if (ligada <= 0)
        throw std::runtime_error("não foi possível abrir " + host + ":" + std::to_string(porta));
    m_host = host;
    m_porta = ligada;
    m_encerrado = false;
    m_thread = std::thread([this] {
        m_servidor->listen_after_bind();
        m_encerrado = true;
    });
    // The socket already accepts connections (they queue in the backlog); wait
    // only so that a stop() right after start finds the loop running, since
    // httplib ignores a stop() that comes before it.
    while (!m_servidor->is_running() && !m_encerrado)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ligada;
}

void ServidorLocal::parar()
{
    if (!m_thread.joinable())
        return;
    m_servidor->stop();
    m_thread.join();
}
