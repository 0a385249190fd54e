/*
 * Checks the digit pattern before converting, so toInt() never sees a sign or more than five
 * digits; absent, blank, 0 and 50000 all get the same message.
 */
#include "core/validators/SerieDpsValidator.h"

#include "core/validators/TextoValidacao.h"

#include <QRegularExpression>

std::optional<QString> SerieDpsValidator::validate(const std::optional<QString>& texto)
{
    static const QRegularExpression re = TextoValidacao::compilar(QStringLiteral("^[0-9]{1,5}$"));
    const QString serie = texto.value_or(QString()).trimmed();
    if (re.match(serie).hasMatch()) {
        const int valor = serie.toInt();
        if (valor >= 1 && valor <= 49999)
            return std::nullopt;
    }
    return QStringLiteral("Use uma série entre 1 e 49999");
}
