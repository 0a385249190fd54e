#pragma once

#include <QString>
#include <optional>

// A company's registration data as the public CNPJ lookup gives it, checked and
// normalised for the client form: the CNPJ in its stored form, digits only in
// the CEP, the street type folded into the street line, "S/N" for a missing
// number, empty optional texts as absent.
struct CnpjWsData
{
    QString cnpj;
    QString razaoSocial;
    QString logradouro;
    QString numero;
    std::optional<QString> complemento;
    QString bairro;
    QString cep;
    QString uf;
    QString codigoMunicipioIbge;
    std::optional<QString> email;

    bool operator==(const CnpjWsData&) const = default;
};
