#include "services/cadastros/ServicoCadastro.h"

#include "core/formatters/MoedaFormatter.h"
#include "core/validators/CTribNacValidator.h"
#include "core/validators/NbsValidator.h"
#include "core/validators/ObrigatorioValidator.h"

namespace {

using Campo = ServicoCadastro::Campo;
using Textos = ServicoCadastro::Textos;
using Texto = std::optional<QString>;

} // namespace

// Each row names only the settings its field has; the others keep their
// defaults (GCC 12 warns on every member a designated initializer leaves out).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const ServicoCadastro::Regras& ServicoCadastro::regras()
{
    static const Regras regras({
        {.id = Campo::descricao,
         .nome = QStringLiteral("descricao"),
         .texto = &Textos::descricao,
         .exigidoNaCriacao = true,
         .validar =
             [](const Texto& t, const Textos&) {
                 return ObrigatorioValidator::validate(t, QStringLiteral("Descrição"));
             },
         .converter = [](const QString& t, ServicosCompanion& c) { c.descricao = t; }},
        {.id = Campo::codigoNbs,
         .nome = QStringLiteral("codigoNbs"),
         .texto = &Textos::codigoNbs,
         .exigidoNaCriacao = true,
         .validar = [](const Texto& t, const Textos&) { return NbsValidator::validate(t); },
         // A code is stored without the spaces around it: the validator judges the
         // trimmed text, and the DPS and the official tables know only the code.
         .converter = [](const QString& t, ServicosCompanion& c) { c.codigoNbs = t.trimmed(); }},
        {.id = Campo::codigoTributacaoNacionalIss,
         .nome = QStringLiteral("codigoTributacaoNacionalIss"),
         .texto = &Textos::codigoTributacaoNacionalIss,
         .exigidoNaCriacao = true,
         .validar = [](const Texto& t, const Textos&) { return CTribNacValidator::validate(t); },
         .converter = [](const QString& t,
                         ServicosCompanion& c) { c.codigoTributacaoNacionalIss = t.trimmed(); }},
        {.id = Campo::valorPadrao,
         .nome = QStringLiteral("valorPadraoCentavos"),
         .texto = &Textos::valorPadrao,
         .validar = [](const Texto& t, const Textos&) -> Texto {
             if (t && lerValorPadrao(*t) < 0)
                 return QStringLiteral("O valor não pode ser negativo.");
             return std::nullopt;
         },
         .converter = [](const QString& t,
                         ServicosCompanion& c) { c.valorPadraoCentavos = lerValorPadrao(t); }},
    });
    return regras;
}
#pragma GCC diagnostic pop

QList<ServicoCadastro::Falha> ServicoCadastro::validar(const Textos& textos, OperacaoCadastro operacao)
{
    return regras().validar(textos, operacao);
}

ServicosCompanion ServicoCadastro::converter(const Textos& textos, OperacaoCadastro operacao)
{
    return regras().converter(textos, operacao);
}

ServicoCadastro::Textos ServicoCadastro::textosDe(const Servico& s)
{
    Textos t;
    t.descricao = s.descricao;
    t.codigoNbs = s.codigoNbs;
    t.codigoTributacaoNacionalIss = s.codigoTributacaoNacionalIss;
    t.valorPadrao =
        s.valorPadraoCentavos == 0 ? QString() : MoedaFormatter::formatDecimal(s.valorPadraoCentavos);
    return t;
}

qint64 ServicoCadastro::lerValorPadrao(const QString& texto)
{
    // A decimal with "," or ".", times 100, rounded half away from zero; what
    // cannot be read (1.234,56 among it) is 0.
    return MoedaFormatter::parseCentesimos(texto).value_or(0);
}
