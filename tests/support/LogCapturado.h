#pragma once

#include "core/logging/AppLogger.h"

#include <QStringList>
#include <mutex>

// A developer log that keeps its lines for the test to read; error() lines
// keep the "[ERROR] " mark and their parts as separate lines, as the real one
// writes them.
class LogCapturado final : public AppLogger
{
public:
    void info(const QString& message) const override { guardar(message); }
    void error(const QString& message, const std::optional<QString>& error,
               const std::optional<QString>& stackTrace) const override
    {
        guardar(QStringLiteral("[ERROR] ") + message);
        if (error)
            guardar(*error);
        if (stackTrace)
            guardar(*stackTrace);
    }

    QStringList linhas() const
    {
        const std::lock_guard lock(m_mutex);
        return m_linhas;
    }
    // The lines that begin with `prefixo`.
    QStringList comecandoCom(const QString& prefixo) const
    {
        QStringList r;
        for (const QString& l : linhas())
            if (l.startsWith(prefixo))
                r << l;
        return r;
    }
    QString tudo() const { return linhas().join(QLatin1Char('\n')); }
    void limpar()
    {
        const std::lock_guard lock(m_mutex);
        m_linhas.clear();
    }

private:
    void guardar(const QString& linha) const
    {
        const std::lock_guard lock(m_mutex);
        m_linhas.append(linha);
    }
    mutable std::mutex m_mutex;
    mutable QStringList m_linhas;
};
