#pragma once

// sefin-sim as a child process for a test program: started once, over its
// own certificates, trusting the test A1's authority; the program's transport
// is pointed at it through FISCORA_SEFIN_URL_HOMOLOGACAO and FISCORA_SEFIN_CA
// (inherited by any process the test starts). Plain HTTP to its control
// port drives scenarios and reads what it issued.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <memory>

class QProcess;
class QTemporaryDir;

class SimuladorSefin
{
public:
    struct RespostaHttp
    {
        long status = 0;
        QByteArray corpo;
    };

    // Starts the simulator and waits for its addresses; raises
    // std::runtime_error when it does not come up.
    SimuladorSefin();
    ~SimuladorSefin();
    SimuladorSefin(const SimuladorSefin&) = delete;
    SimuladorSefin& operator=(const SimuladorSefin&) = delete;

    // Forgets scenarios, requests and notes; false when it refused.
    bool limpar();
    // Adds a scenario (see SefinNacionalSimulador); false when refused.
    bool cenario(const QJsonObject& c);
    // The notes it issued and the requests it served.
    QJsonArray notas();
    QJsonArray pedidos();

    static RespostaHttp http(const char* metodo, const QString& url, const QByteArray& corpo = {});

private:
    QString controle(const QString& rota = {}) const;

    std::unique_ptr<QTemporaryDir> m_pasta;
    std::unique_ptr<QProcess> m_processo;
    QHash<QString, QString> m_saida;
};
