#pragma once

#include <QString>

#include <optional>

// The developer log. Messages begin with the writing component in brackets,
// e.g. "[EmissaoService] emitir iniciado: tomadorId=7". Never pass a password,
// a key or certificate bytes to it.
class AppLogger
{
public:
    virtual ~AppLogger() = default;
    virtual void info(const QString& message) const = 0;
    // Writes "[ERROR] message", then the error's text form, then the stack
    // trace, as separate lines; absent parts are skipped.
    virtual void error(const QString& message, const std::optional<QString>& error = std::nullopt,
                       const std::optional<QString>& stackTrace = std::nullopt) const = 0;
};

// The one stateless logger: writes to stderr in development builds, nothing in
// release builds.
class GetAppLogger final : public AppLogger
{
public:
    void info(const QString& message) const override;
    void error(const QString& message, const std::optional<QString>& error = std::nullopt,
               const std::optional<QString>& stackTrace = std::nullopt) const override;

    // The shared instance handed to services at construction.
    static const AppLogger& instance();
    // Whether this build writes the developer log at all.
    static bool enabled();
};
