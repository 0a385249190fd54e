#pragma once

#include "core/utils/Clock.h"

#include <QString>
#include <optional>

// Competência: "AAAA-MM", month 01 to 12, never after the current month of
// the given clock (local time).
class CompetenciaValidator
{
public:
    CompetenciaValidator() = delete;

    static bool isValid(const QString& texto, const Clock& clock = *Clock::system());
    static std::optional<QString> validate(const std::optional<QString>& texto,
                                           const Clock& clock = *Clock::system());
};
