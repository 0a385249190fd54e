#pragma once

#include <QByteArray>
#include <ctime>

// Runs a block with another local zone and restores the zone CTest gave us.
class ZonaLocal
{
public:
    explicit ZonaLocal(const char* zona) : m_anterior(qgetenv("TZ"))
    {
        qputenv("TZ", zona);
        tzset();
    }
    ~ZonaLocal()
    {
        qputenv("TZ", m_anterior);
        tzset();
    }
    ZonaLocal(const ZonaLocal&) = delete;
    ZonaLocal& operator=(const ZonaLocal&) = delete;

private:
    QByteArray m_anterior;
};
