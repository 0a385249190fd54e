#pragma once

#include <QString>
#include <optional>

// Builds the street line from a street type (RUA, AV., ...) and a street name
// without repeating a type the name already carries.
class EnderecoMapper
{
public:
    EnderecoMapper() = delete;

    static QString montar(const QString& logradouro, const std::optional<QString>& tipoLogradouro);
};
