#pragma once

#include "data/db/Companions.h"
#include "data/db/Records.h"
#include "services/cadastros/RegrasCadastro.h"

#include <QList>
#include <QString>
#include <optional>

// A catalogued service as typed (its form, fiscora-cli's options) and what
// the store receives. Each text may be absent: the form gives all of them, a
// command-line update only those named.
//
// Readings: the texts as typed; the default value in reais, with "," or "."
// before the centavos ("12,5" and "12.5" are 1250 centavos), 0 when empty or
// unreadable (so "1.234,56", two separators, is 0); a value below zero is
// refused.
class ServicoCadastro
{
public:
    ServicoCadastro() = delete;

    enum class Campo
    {
        descricao,
        codigoNbs,
        codigoTributacaoNacionalIss,
        valorPadrao
    };

    struct Textos
    {
        std::optional<QString> descricao;
        std::optional<QString> codigoNbs;
        std::optional<QString> codigoTributacaoNacionalIss;
        std::optional<QString> valorPadrao;

        bool operator==(const Textos&) const = default;
    };

    using Regras = RegrasCadastro<Campo, Textos, ServicosCompanion>;
    using Falha = Regras::Falha;

    static const Regras& regras();

    static QList<Falha> validar(const Textos& textos, OperacaoCadastro operacao);
    // Throws ValidationException(mensagem, campo) on the first failure. The
    // company is the caller's to set: it is no text of the form.
    static ServicosCompanion converter(const Textos& textos, OperacaoCadastro operacao);

    // The texts a stored service shows in its form: no value is an empty field.
    static Textos textosDe(const Servico& servico);
    // The default value as the form reads it, in centavos.
    static qint64 lerValorPadrao(const QString& texto);
};
