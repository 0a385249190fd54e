#include "core/validators/CompetenciaValidator.h"

#include "core/validators/TextoValidacao.h"

#include <QRegularExpression>

namespace {

const QRegularExpression& padrao()
{
    static const QRegularExpression re =
        TextoValidacao::compilar(QStringLiteral("^([0-9]{4})-(0[1-9]|1[0-2])$"));
    return re;
}

// The pattern is applied to the text as typed: surrounding spaces fail it.
bool temFormato(const QString& texto)
{
    return padrao().match(texto).hasMatch();
}

// Compares months as (year, month) pairs: the first instant of a month is
// never after the first instant of the current month exactly when its pair is
// not greater. This also holds for year 0000, which QDate cannot represent.
bool naoFutura(const QString& texto, const Clock& clock)
{
    const auto m = padrao().match(texto);
    const int ano = m.capturedView(1).toInt();
    const int mes = m.capturedView(2).toInt();
    const QDate hoje = clock.now().toLocalTime().date();
    return ano * 12 + mes <= hoje.year() * 12 + hoje.month();
}

} // namespace

bool CompetenciaValidator::isValid(const QString& texto, const Clock& clock)
{
    return temFormato(texto) && naoFutura(texto, clock);
}

std::optional<QString> CompetenciaValidator::validate(const std::optional<QString>& texto, const Clock& clock)
{
    if (TextoValidacao::emBranco(texto))
        return QStringLiteral("Competência é obrigatória");
    if (!temFormato(*texto))
        return QStringLiteral("Competência deve estar no formato AAAA-MM");
    if (!naoFutura(*texto, clock))
        return QStringLiteral("Competência não pode ser futura");
    return std::nullopt;
}
