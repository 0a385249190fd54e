#include "core/formatters/DocumentoFormatter.h"

#include "core/validators/CnpjValidator.h"
#include "core/validators/CpfValidator.h"
#include "core/validators/TextoValidacao.h"

QString DocumentoFormatter::format(const QString& documento)
{
    const QString digitos = TextoValidacao::somenteDigitos(documento);
    if (digitos.size() == 11)
        return CpfValidator::format(digitos);
    if (digitos.size() == 14)
        return CnpjValidator::format(digitos);
    return documento;
}
