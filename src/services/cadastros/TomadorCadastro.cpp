/*
 * Turns a client's typed texts into the columns to store, and a stored client back into texts,
 * through one table of rows that hold each field's check and conversion. Most rows stand alone,
 * but the document and its kind depend on each other: the kind picks the check the document must
 * pass and the way it is cleaned. The check reads the kind from the typed texts, the conversion
 * from the companion already being filled, so the kind's row has to stay ahead of the document's.
 */
#include "services/cadastros/TomadorCadastro.h"

#include "core/validators/CnpjValidator.h"
#include "core/validators/CpfValidator.h"
#include "core/validators/ObrigatorioValidator.h"
#include "core/validators/TextoValidacao.h"
#include "data/db/CodeSets.h"
#include "services/cadastros/LeituraTexto.h"

namespace {

using Campo = TomadorCadastro::Campo;
using Textos = TomadorCadastro::Textos;
using Texto = std::optional<QString>;

// Anything but a readable CPF code answers false, including an absent kind, so the document is
// then judged as a CNPJ. Spaces around the code do not matter, as inteiro trims them.
bool ehCpf(const Textos& textos)
{
    return LeituraTexto::inteiro(textos.tipoDocumento.value_or(QString())) == TipoDocumento::Cpf;
}

// An absent or unreadable kind gives an empty optional, which equals neither code, and so fails.
// This also covers an update that gives only the document: the pairing has the kind judged too,
// and its absence is reported.
Texto validarTipo(const Texto& texto, const Textos&)
{
    const auto tipo = LeituraTexto::inteiro(texto.value_or(QString()));
    if (tipo == TipoDocumento::Cpf || tipo == TipoDocumento::Cnpj)
        return std::nullopt;
    return QStringLiteral("Tipo de documento deve ser 1 (CPF) ou 2 (CNPJ).");
}

// A required text stored as typed.
template <Value<QString> TomadoresCompanion::*coluna>
void comoDigitado(const QString& t, TomadoresCompanion& c)
{
    // The column is a template argument because a row's converter is a plain function pointer and
    // cannot capture which column to set.
    c.*coluna = t;
}

// The kind is converted first (its row comes first) and always with the
// document (the two are judged together): a CPF keeps its digits, a CNPJ its
// capital letters and digits.
void converterDocumento(const QString& t, TomadoresCompanion& c)
{
    // A converter sees only its own text and the companion, so the kind comes from there. The
    // present() test guards the read of value(). Were the document's row moved above the kind's,
    // no kind would be set yet and a CPF would be cleaned as a CNPJ.
    const bool cpf = c.tipoDocumento.present() && c.tipoDocumento.value() == TipoDocumento::Cpf;
    c.documento = cpf ? TextoValidacao::somenteDigitos(t) : CnpjValidator::sanitize(t);
}

} // namespace

// Each row names only the settings its field has; the others keep their
// defaults (GCC 12 warns on every member a designated initializer leaves out).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const TomadorCadastro::Regras& TomadorCadastro::regras()
{
    // Built once, on the first call. Rows are judged and converted from top to bottom, so the
    // kind's failure is also reported before the document's. Each of those two rows names the
    // other as par: giving either one has both judged, even on an update.
    static const Regras regras({
        {.id = Campo::tipoDocumento,
         .nome = QStringLiteral("tipoDocumento"),
         .texto = &Textos::tipoDocumento,
         .exigidoNaCriacao = true,
         .par = Campo::documento,
         .validar = validarTipo,
         .converter = [](const QString& t,
                         TomadoresCompanion& c) { c.tipoDocumento = LeituraTexto::inteiro(t).value_or(0); }},
        {.id = Campo::documento,
         .nome = QStringLiteral("documento"),
         .texto = &Textos::documento,
         .exigidoNaCriacao = true,
         .par = Campo::tipoDocumento,
         .validar =
             [](const Texto& t, const Textos& todos) {
                 // The one check here that uses the other texts. With a kind such as "3" the
                 // kind's row fails and the document is still judged, as a CNPJ, so the list may
                 // carry a message for each.
                 return ehCpf(todos) ? CpfValidator::validate(t) : CnpjValidator::validate(t);
             },
         .converter = converterDocumento},
        {.id = Campo::nomeRazaoSocial,
         .nome = QStringLiteral("nomeRazaoSocial"),
         .texto = &Textos::nomeRazaoSocial,
         .exigidoNaCriacao = true,
         .validar =
             [](const Texto& t, const Textos&) {
                 // This label is only for the check; the failure itself is identified by the row's
                 // nome, "nomeRazaoSocial".
                 return ObrigatorioValidator::validate(t, QStringLiteral("Nome / Razão social"));
             },
         .converter = comoDigitado<&TomadoresCompanion::nomeRazaoSocial>},
        {.id = Campo::logradouro,
         .nome = QStringLiteral("logradouro"),
         .texto = &Textos::logradouro,
         .exigidoNaCriacao = true,
         .validar =
             [](const Texto& t, const Textos&) {
                 return ObrigatorioValidator::validate(t, QStringLiteral("Logradouro"));
             },
         .converter = comoDigitado<&TomadoresCompanion::logradouro>},
        {.id = Campo::numero,
         .nome = QStringLiteral("numero"),
         .texto = &Textos::numero,
         .exigidoNaCriacao = true,
         .validar = [](const Texto& t,
                       const Textos&) { return ObrigatorioValidator::validate(t, QStringLiteral("Número")); },
         .converter = comoDigitado<&TomadoresCompanion::numero>},
        {.id = Campo::complemento,
         .nome = QStringLiteral("complemento"),
         .texto = &Textos::complemento,
         .converter = [](const QString& t,
                         TomadoresCompanion& c) { c.complemento = LeituraTexto::vazioComoNulo(t); }},
        {.id = Campo::bairro,
         .nome = QStringLiteral("bairro"),
         .texto = &Textos::bairro,
         .exigidoNaCriacao = true,
         .validar = [](const Texto& t,
                       const Textos&) { return ObrigatorioValidator::validate(t, QStringLiteral("Bairro")); },
         .converter = comoDigitado<&TomadoresCompanion::bairro>},
        {.id = Campo::codigoMunicipioIbge,
         .nome = QStringLiteral("codigoMunicipioIbge"),
         .texto = &Textos::codigoMunicipioIbge,
         .exigidoNaCriacao = true,
         .validar = [](const Texto& t, const Textos&) { return ObrigatorioValidator::validateCodigoIbge(t); },
         .converter =
             [](const QString& t, TomadoresCompanion& c) {
                 // Keeps the digits alone, whatever else was typed around them; the postal code's
                 // row does the same, so "12345-678" is stored as "12345678".
                 c.codigoMunicipioIbge = TextoValidacao::somenteDigitos(t);
             }},
        {.id = Campo::cep,
         .nome = QStringLiteral("cep"),
         .texto = &Textos::cep,
         .exigidoNaCriacao = true,
         .validar = [](const Texto& t,
                       const Textos&) { return ObrigatorioValidator::validateCep(t.value_or(QString())); },
         .converter = [](const QString& t,
                         TomadoresCompanion& c) { c.cep = TextoValidacao::somenteDigitos(t); }},
        {.id = Campo::uf,
         .nome = QStringLiteral("uf"),
         .texto = &Textos::uf,
         .exigidoNaCriacao = true,
         .validar = [](const Texto& t,
                       const Textos&) { return ObrigatorioValidator::validate(t, QStringLiteral("UF")); },
         .converter = comoDigitado<&TomadoresCompanion::uf>},
        {.id = Campo::email,
         .nome = QStringLiteral("email"),
         .texto = &Textos::email,
         .converter = [](const QString& t,
                         TomadoresCompanion& c) { c.email = LeituraTexto::vazioComoNulo(t); }},
    });
    return regras;
}
#pragma GCC diagnostic pop

// Failures come in table order, and an empty list means the texts may be stored. The complement
// and the email have no check, so neither can appear in it.
QList<TomadorCadastro::Falha> TomadorCadastro::validar(const Textos& textos, OperacaoCadastro operacao)
{
    return regras().validar(textos, operacao);
}

// Validates before converting anything, so a failure throws and no half-filled companion is
// returned. On an update, fields not given stay out of the companion; an empty complement or email
// that is given sets its column to no value.
TomadoresCompanion TomadorCadastro::converter(const Textos& textos, OperacaoCadastro operacao)
{
    return regras().converter(textos, operacao);
}

// Here t is the stored record and x the texts being filled. Optional columns without a value
// become empty texts, which the converters read back as no value.
TomadorCadastro::Textos TomadorCadastro::textosDe(const Tomadore& t)
{
    Textos x;
    // Written as the bare code, the form that validarTipo and ehCpf read back.
    x.tipoDocumento = QString::number(t.tipoDocumento);
    x.documento = t.documento;
    x.nomeRazaoSocial = t.nomeRazaoSocial;
    x.logradouro = t.logradouro;
    x.numero = t.numero;
    x.complemento = t.complemento.value_or(QString());
    x.bairro = t.bairro;
    x.codigoMunicipioIbge = t.codigoMunicipioIbge;
    x.cep = t.cep;
    x.uf = t.uf;
    x.email = t.email.value_or(QString());
    return x;
}
