/*
 * Rebuilds the money field from its digits alone, read as centavos, so existing separators do not
 * matter: "1,234" becomes "12,34".
 */
#include "core/formatters/MoedaInputFormatter.h"

#include "core/formatters/MoedaFormatter.h"
#include "core/validators/TextoValidacao.h"

TextEditValue MoedaInputFormatter::formatEditUpdate(const TextEditValue& /*antigo*/,
                                                    const TextEditValue& novo)
{
    // The first fifteen digits are kept, so one more typed at the end is dropped.
    const QString digitos = TextoValidacao::somenteDigitos(novo.text).left(maxDigitos);
    if (digitos.isEmpty())
        return {};
    // Fifteen digits always fit in 64 bits.
    const QString texto = MoedaFormatter::formatSemSimbolo(digitos.toLongLong());
    return {texto, static_cast<int>(texto.size())};
}
