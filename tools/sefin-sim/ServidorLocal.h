#pragma once

#include <atomic>
#include <httplib.h>
#include <memory>
#include <string>
#include <thread>

// One httplib server (plain or TLS) listening on its own thread, by default on
// 127.0.0.1 and a port the system picks, so tests never collide on a port.
class ServidorLocal
{
public:
    explicit ServidorLocal(std::unique_ptr<httplib::Server> servidor = std::make_unique<httplib::Server>());
    ~ServidorLocal();
    ServidorLocal(const ServidorLocal&) = delete;
    ServidorLocal& operator=(const ServidorLocal&) = delete;

    // Register the routes before starting. Binds, starts listening and returns
    // the port; throws std::runtime_error when the address cannot be bound.
    int iniciar(const std::string& host = "127.0.0.1", int porta = 0);
    // Stops accepting and joins the listening thread. Requests still being
    // answered are finished by the server's worker threads.
    void parar();

    httplib::Server& servidor() { return *m_servidor; }
    int porta() const { return m_porta; }
    const std::string& host() const { return m_host; }

private:
    std::unique_ptr<httplib::Server> m_servidor;
    std::thread m_thread;
    std::string m_host;
    int m_porta = 0;
    std::atomic<bool> m_encerrado{false};
};
