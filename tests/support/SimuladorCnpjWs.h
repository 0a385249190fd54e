#pragma once

#include <QJsonArray>
#include <QString>

class QProcess;

// The simulator's CNPJ lookup (sefin-sim --cnpj-porta 0) as a child process on
// a port the system picks, pointed at by FISCORA_CNPJ_URL while it lives (the
// run's own address is put back when it goes).
class SimuladorCnpjWs
{
public:
    SimuladorCnpjWs();
    ~SimuladorCnpjWs();
    SimuladorCnpjWs(const SimuladorCnpjWs&) = delete;
    SimuladorCnpjWs& operator=(const SimuladorCnpjWs&) = delete;

    // Empty when the simulator could not be started.
    const QString& url() const { return m_url; }
    // The lookups it has answered, in order ({"caminho", "accept"} each).
    QJsonArray consultas() const;

private:
    QProcess* m_processo = nullptr;
    QString m_url;
};
