#include "core/formatters/DocumentoFormatter.h"

#include "core/validators/CnpjValidator.h"
#include "core/validators/CpfValidator.h"
#include "core/validators/TextoValidacao.h"

QString DocumentoFormatter::format(const QString& documento)
{
    const QString digitos = TextoValidacao::somenteDigitos(documento);
    // An alphanumeric CNPJ may hold as few as 2 digits (11 among them would
    // pass for a CPF), so letters ending in two digits decide first.
    const QString cnpj = CnpjValidator::sanitize(documento);
    if (cnpj.size() == 14 && cnpj != digitos && TextoValidacao::isAsciiDigit(cnpj.at(12)) &&
        TextoValidacao::isAsciiDigit(cnpj.at(13)))
        return CnpjValidator::format(cnpj);
    if (digitos.size() == 11)
        return CpfValidator::format(digitos);
    if (digitos.size() == 14)
        return CnpjValidator::format(digitos);
    return documento;
}
