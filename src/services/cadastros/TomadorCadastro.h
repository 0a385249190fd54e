#pragma once

#include "data/db/Companions.h"
#include "data/db/Records.h"
#include "services/cadastros/RegrasCadastro.h"

#include <QList>
#include <QString>
#include <optional>

// A client as typed (its form, fiscora-cli's options) and what the store
// receives. Each text may be absent: the form gives all of them, a
// command-line update only those named. The document and its kind are judged
// together: giving one of them asks for the other.
//
// Readings: the kind as a whole number (1 CPF, 2 CNPJ); a CPF, the IBGE code
// and the CEP as their digits, a CNPJ as its capital letters and digits; an
// empty complement or e-mail as no value; every other text as typed.
class TomadorCadastro
{
public:
    TomadorCadastro() = delete;

    enum class Campo
    {
        tipoDocumento,
        documento,
        nomeRazaoSocial,
        logradouro,
        numero,
        complemento,
        bairro,
        codigoMunicipioIbge,
        cep,
        uf,
        email
    };

    struct Textos
    {
        std::optional<QString> tipoDocumento;
        std::optional<QString> documento;
        std::optional<QString> nomeRazaoSocial;
        std::optional<QString> logradouro;
        std::optional<QString> numero;
        std::optional<QString> complemento;
        std::optional<QString> bairro;
        std::optional<QString> codigoMunicipioIbge;
        std::optional<QString> cep;
        std::optional<QString> uf;
        std::optional<QString> email;

        bool operator==(const Textos&) const = default;
    };

    using Regras = RegrasCadastro<Campo, Textos, TomadoresCompanion>;
    using Falha = Regras::Falha;

    static const Regras& regras();

    static QList<Falha> validar(const Textos& textos, OperacaoCadastro operacao);
    // Throws ValidationException(mensagem, campo) on the first failure. The
    // company is the caller's to set: it is no text of the form.
    static TomadoresCompanion converter(const Textos& textos, OperacaoCadastro operacao);

    // The texts a stored client shows in its form.
    static Textos textosDe(const Tomadore& tomador);
};
