#pragma once

#include <QString>
#include <optional>

// Series of the DPS: one to five digits whose value lies in 1..49999 (leading
// zeros allowed, 00001 is series 1).
class SerieDpsValidator
{
public:
    SerieDpsValidator() = delete;

    static std::optional<QString> validate(const std::optional<QString>& texto);
};
