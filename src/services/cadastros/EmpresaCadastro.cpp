/*
 * Turns a company's typed texts into the columns to store, and a stored company back into texts.
 * One table pairs each field with its text, its check and its conversion, and the functions that
 * judge or convert all go through it. A conversion validates first, then applies only the rows
 * whose text is present. A check returns the message to show, or nothing when the text is
 * accepted. The numeric checks here read the text with the same helpers as the converters, so the
 * number judged is the number stored.
 */
#include "services/cadastros/EmpresaCadastro.h"

#include "core/formatters/MoedaFormatter.h"
#include "core/validators/CnpjValidator.h"
#include "core/validators/ObrigatorioValidator.h"
#include "core/validators/SerieDpsValidator.h"
#include "core/validators/TextoValidacao.h"
#include "data/db/CodeSets.h"
#include "services/cadastros/LeituraTexto.h"

namespace {

using Campo = EmpresaCadastro::Campo;
using Textos = EmpresaCadastro::Textos;
using Texto = std::optional<QString>;

// Keeps zero apart from no value: a stored 0 gives "0", an empty column gives an empty text.
QString numeroOuVazio(const std::optional<qint64>& valor)
{
    return valor ? QString::number(*valor) : QString();
}

// Blank passes because the rate is optional, and this test must stay ahead of the dereference of
// the text below.
Texto validarPercentual(const Texto& texto, const Textos&)
{
    if (TextoValidacao::emBranco(texto))
        return std::nullopt;
    // Hundredths of a percent: 0,01 % to 99,99 %.
    const auto escalado = MoedaFormatter::parseCentesimos(*texto);
    // Both ends are exclusive of the round values: "6,5" is 650 and passes, "0" is 0 and "100" is
    // 10000, so both are refused. A text that cannot be read gives no number and gets the same
    // message.
    if (escalado && *escalado >= 1 && *escalado <= 9999)
        return std::nullopt;
    return QStringLiteral("Informe um percentual entre 0,01 e 99,99.");
}

// Plain scan of a short code table; an empty list accepts no code.
bool naLista(const QList<CodigoRotulado>& lista, qint64 codigo)
{
    for (const CodigoRotulado& c : lista)
        if (c.codigo == codigo)
            return true;
    return false;
}

// The national layout takes only these codes: a company stored with another
// one could never issue a note.
Texto validarOpcaoSimples(const Texto& texto, const Textos&)
{
    // An absent text does reach this rule on a creation, since the row is marked exigidoNaCriacao.
    // The required check has to come first, as the next step dereferences the text.
    if (auto obrigatorio = ObrigatorioValidator::validate(texto, QStringLiteral("Código do Simples")))
        return obrigatorio;
    const auto codigo = LeituraTexto::inteiro(*texto);
    if (codigo && naLista(OpcaoSimplesNacional::codigos(), *codigo))
        return std::nullopt;
    return QStringLiteral("Escolha 1 (não optante), 2 (MEI) ou 3 (ME/EPP) como opção pelo Simples Nacional.");
}

// Optional field: blank is accepted and stored as no value, which is not the same as the code 0.
// Other texts are looked up in the code list, not tested against a range, because the accepted
// codes have a gap between 6 and 9.
Texto validarRegimeEspecial(const Texto& texto, const Textos&)
{
    if (TextoValidacao::emBranco(texto))
        return std::nullopt;
    const auto codigo = LeituraTexto::inteiro(*texto);
    if (codigo && naLista(RegimeEspecialTributacao::codigos(), *codigo))
        return std::nullopt;
    return QStringLiteral("Regime especial de tributação deve ser de 0 a 6 ou 9.");
}

// Blank means no last number and is stored as none; "0" is a number of its own and also passes.
// "-1" is read but refused by the sign test, while "12a" or a number too large for 64 bits is not
// read at all and ends at the same message.
Texto validarUltimaNfse(const Texto& texto, const Textos&)
{
    if (TextoValidacao::emBranco(texto))
        return std::nullopt;
    const auto numero = LeituraTexto::inteiro(*texto);
    if (numero && *numero >= 0)
        return std::nullopt;
    return QStringLiteral("Informe o número da última NFS-e (zero ou mais).");
}

Texto validarAmbiente(const Texto& texto, const Textos&)
{
    // Blank is not let through here. An empty text gives an empty optional, which equals neither
    // code, so it falls to the message. An absent text is not judged at all by validar, even on a
    // creation, because the row is not marked exigidoNaCriacao: the column is then left out.
    const auto codigo = LeituraTexto::inteiro(texto.value_or(QString()));
    if (codigo == Ambiente::Producao || codigo == Ambiente::Homologacao)
        return std::nullopt;
    return QStringLiteral("Ambiente deve ser 1 (Produção) ou 2 (Homologação).");
}

} // namespace

// Each row names only the settings its field has; the others keep their
// defaults (GCC 12 warns on every member a designated initializer leaves out).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const EmpresaCadastro::Regras& EmpresaCadastro::regras()
{
    // Built once, on the first call, and shared by reference afterwards. The row order is the
    // order of the failures, and so decides which one converter throws. Every row needs a
    // converter, which is called without a null test; validar may be left out, and then any text
    // is accepted. The lambdas must not capture, as the rows hold plain function pointers.
    static const Regras regras({
        {.id = Campo::cnpj,
         .nome = QStringLiteral("cnpj"),
         .texto = &Textos::cnpj,
         .exigidoNaCriacao = true,
         .validar = [](const Texto& t, const Textos&) { return CnpjValidator::validate(t); },
         .converter = [](const QString& t, EmpresasCompanion& c) { c.cnpj = CnpjValidator::sanitize(t); }},
        {.id = Campo::razaoSocial,
         .nome = QStringLiteral("razaoSocial"),
         .texto = &Textos::razaoSocial,
         .exigidoNaCriacao = true,
         .validar =
             [](const Texto& t, const Textos&) {
                 return ObrigatorioValidator::validate(t, QStringLiteral("Razão social"));
             },
         .converter = [](const QString& t, EmpresasCompanion& c) { c.razaoSocial = t; }},
        {.id = Campo::inscricaoMunicipal,
         .nome = QStringLiteral("inscricaoMunicipal"),
         .texto = &Textos::inscricaoMunicipal,
         .converter = [](const QString& t,
                         EmpresasCompanion& c) { c.inscricaoMunicipal = LeituraTexto::vazioComoNulo(t); }},
        {.id = Campo::codigoMunicipioIbge,
         .nome = QStringLiteral("codigoMunicipioIbge"),
         .texto = &Textos::codigoMunicipioIbge,
         .exigidoNaCriacao = true,
         .validar = [](const Texto& t, const Textos&) { return ObrigatorioValidator::validateCodigoIbge(t); },
         .converter =
             [](const QString& t, EmpresasCompanion& c) {
                 // The check judges the text as typed; only the digits are kept, so punctuation or
                 // spaces never reach the column.
                 c.codigoMunicipioIbge = TextoValidacao::somenteDigitos(t);
             }},
        {.id = Campo::opcaoSimplesNacional,
         .nome = QStringLiteral("opcaoSimplesNacional"),
         .texto = &Textos::opcaoSimplesNacional,
         // No code is a default: 0 is not in the national list either.
         .exigidoNaCriacao = true,
         .validar = validarOpcaoSimples,
         .converter =
             [](const QString& t, EmpresasCompanion& c) {
                 // The column takes a plain number, hence the fallback. RegrasCadastro::converter
                 // judges every given text before converting, so 0 is not stored by that path.
                 c.opcaoSimplesNacional = LeituraTexto::inteiro(t).value_or(0);
             }},
        {.id = Campo::regimeEspecialTributacao,
         .nome = QStringLiteral("regimeEspecialTributacao"),
         .texto = &Textos::regimeEspecialTributacao,
         .validar = validarRegimeEspecial,
         .converter = [](const QString& t,
                         EmpresasCompanion& c) { c.regimeEspecialTributacao = LeituraTexto::inteiro(t); }},
        {.id = Campo::pTotTribSnEscalada,
         .nome = QStringLiteral("pTotTribSnEscalada"),
         .texto = &Textos::pTotTribSnEscalada,
         .validar = validarPercentual,
         .converter =
             [](const QString& t, EmpresasCompanion& c) {
                 // Stored in hundredths of a percent, by the same reading as the check: "6,5"
                 // becomes 650. A blank text leaves the rate without a value.
                 c.pTotTribSnEscalada = MoedaFormatter::parseCentesimos(t);
             }},
        {.id = Campo::email,
         .nome = QStringLiteral("email"),
         .texto = &Textos::email,
         .exigidoNaCriacao = true,
         .validar = [](const Texto& t, const Textos&) { return ObrigatorioValidator::validateEmail(t); },
         .converter = [](const QString& t, EmpresasCompanion& c) { c.email = t; }},
        {.id = Campo::telefone,
         .nome = QStringLiteral("telefone"),
         .texto = &Textos::telefone,
         .converter = [](const QString& t,
                         EmpresasCompanion& c) { c.telefone = LeituraTexto::vazioComoNulo(t); }},
        {.id = Campo::serieDps,
         .nome = QStringLiteral("serieDps"),
         .texto = &Textos::serieDps,
         .validar =
             [](const Texto& t, const Textos&) {
                 // Two checks in turn: a missing series gets the required-field message, and only
                 // a filled one goes on to the format check.
                 if (auto obrigatorio = ObrigatorioValidator::validate(t, QStringLiteral("Série da DPS")))
                     return obrigatorio;
                 return SerieDpsValidator::validate(t);
             },
         .converter = [](const QString& t, EmpresasCompanion& c) { c.serieDps = t; }},
        {.id = Campo::ultimaNfseEmitida,
         .nome = QStringLiteral("ultimaNfseEmitida"),
         .texto = &Textos::ultimaNfseEmitida,
         .validar = validarUltimaNfse,
         .converter = [](const QString& t,
                         EmpresasCompanion& c) { c.ultimaNfseEmitida = LeituraTexto::inteiro(t); }},
        {.id = Campo::ambienteAtivo,
         .nome = QStringLiteral("ambienteAtivo"),
         .texto = &Textos::ambienteAtivo,
         .validar = validarAmbiente,
         .converter = [](const QString& t,
                         EmpresasCompanion& c) { c.ambienteAtivo = LeituraTexto::inteiro(t).value_or(0); }},
    });
    return regras;
}
#pragma GCC diagnostic pop

// Judges every text that is given, plus, on a creation, the absent ones the table requires. An
// update with only the email set is judged on the email alone.
QList<EmpresaCadastro::Falha> EmpresaCadastro::validar(const Textos& textos, OperacaoCadastro operacao)
{
    return regras().validar(textos, operacao);
}

std::optional<QString> EmpresaCadastro::validarCampo(Campo campo, const QString& texto)
{
    // Only the asked field is filled, and the rest stay absent. That is enough because no check in
    // this table looks at the other texts; a rule that compared two fields would need them passed
    // in here too.
    Textos textos;
    // texto returns a reference to the member named by the field's row, so this assignment fills
    // it in place. A field without a row would raise std::logic_error.
    regras().texto(textos, campo) = texto;
    return regras().validarCampo(campo, textos);
}

// Absent texts leave their columns unset in the companion, so an update touches only what was
// given. A text that is present but empty does set its column: an empty telephone becomes no
// value.
EmpresasCompanion EmpresaCadastro::converter(const Textos& textos, OperacaoCadastro operacao)
{
    return regras().converter(textos, operacao);
}

// Columns without a value become empty texts, not absent ones, so converting the result clears
// them again instead of skipping them.
EmpresaCadastro::Textos EmpresaCadastro::textosDe(const Empresa& e)
{
    Textos t;
    t.cnpj = e.cnpj;
    t.razaoSocial = e.razaoSocial;
    t.inscricaoMunicipal = e.inscricaoMunicipal.value_or(QString());
    t.codigoMunicipioIbge = e.codigoMunicipioIbge;
    t.opcaoSimplesNacional = QString::number(e.opcaoSimplesNacional);
    t.regimeEspecialTributacao = numeroOuVazio(e.regimeEspecialTributacao);
    // The rate needs its own formatter because it is stored in hundredths: 600 written as a plain
    // number would be read back as 60000 and refused.
    t.pTotTribSnEscalada = MoedaFormatter::formatPercentual(e.pTotTribSnEscalada);
    t.email = e.email;
    t.telefone = e.telefone.value_or(QString());
    t.serieDps = e.serieDps;
    t.ultimaNfseEmitida = numeroOuVazio(e.ultimaNfseEmitida);
    t.ambienteAtivo = QString::number(e.ambienteAtivo);
    return t;
}
