/*
 * Writes log lines to stderr when FISCORA_DEV_LOG is defined at build time; otherwise both logging
 * methods do nothing.
 */
#include "core/logging/AppLogger.h"

#include <cstdio>

namespace {
void writeLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    // The text is passed as an argument, so a percent sign in a message is not read as a format.
    std::fprintf(stderr, "%s\n", bytes.constData());
}
} // namespace

bool GetAppLogger::enabled()
{
#ifdef FISCORA_DEV_LOG
    return true;
#else
    return false;
#endif
}

void GetAppLogger::info(const QString& message) const
{
    if (enabled())
        writeLine(message);
}

void GetAppLogger::error(const QString& message, const std::optional<QString>& error,
                         const std::optional<QString>& stackTrace) const
{
    if (!enabled())
        return;
    writeLine(QStringLiteral("[ERROR] ") + message);
    if (error)
        writeLine(*error);
    if (stackTrace)
        writeLine(*stackTrace);
}

const AppLogger& GetAppLogger::instance()
{
    static const GetAppLogger logger;
    return logger;
}
