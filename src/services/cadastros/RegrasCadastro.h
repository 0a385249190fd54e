#pragma once

#include "core/errors/AppException.h"

#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

// What an absent text means. A creation must be given every column the store
// has no default for (an absent one is judged as if left blank); an update
// leaves absent columns as they are stored.
enum class OperacaoCadastro
{
    criacao,
    atualizacao
};

// One field of a record as the user types it: which text holds it, the name
// a failure carries, the check the text must pass and how it becomes the
// companion's column. A record's table of these is the one statement of its
// rules, read alike by the screens and by fiscora-cli.
template <class Campo, class Textos, class Companion> struct RegraCampo
{
    using Validador = std::optional<QString> (*)(const std::optional<QString>& texto, const Textos& todos);
    using Conversor = void (*)(const QString& texto, Companion& destino);

    Campo id;
    // The record's field name, carried by ValidationException::campo.
    QString nome;
    std::optional<QString> Textos::*texto;
    // The store has no default for the column: a creation must give it.
    bool exigidoNaCriacao = false;
    // Fields judged together (a document and its kind): giving one judges both.
    std::optional<Campo> par;
    // None: every text is accepted. Sees all texts for the fields judged together.
    Validador validar = nullptr;
    Conversor converter = nullptr;
};

template <class Campo, class Textos, class Companion> class RegrasCadastro
{
public:
    using Regra = RegraCampo<Campo, Textos, Companion>;

    struct Falha
    {
        Campo campo;
        QString nome;
        QString mensagem;

        bool operator==(const Falha&) const = default;
    };

    explicit RegrasCadastro(std::vector<Regra> regras) : m_regras(std::move(regras)) {}

    const std::vector<Regra>& regras() const { return m_regras; }

    const Regra& regra(Campo campo) const
    {
        for (const Regra& r : m_regras) {
            if (r.id == campo)
                return r;
        }
        throw std::logic_error("campo fora da tabela do cadastro");
    }

    std::optional<QString>& texto(Textos& textos, Campo campo) const { return textos.*(regra(campo).texto); }
    const std::optional<QString>& texto(const Textos& textos, Campo campo) const
    {
        return textos.*(regra(campo).texto);
    }

    // Every failing field with its message, in the table's order (a form shows
    // each under its field); empty when the texts may be stored.
    QList<Falha> validar(const Textos& textos, OperacaoCadastro operacao) const
    {
        QList<Falha> falhas;
        for (const Regra& r : m_regras) {
            if (!r.validar || !_julgado(r, textos, operacao))
                continue;
            if (const auto mensagem = r.validar(textos.*r.texto, textos))
                falhas.append({r.id, r.nome, *mensagem});
        }
        return falhas;
    }

    // The message for one field alone, whatever the operation (a form judges
    // each field as the user leaves it or saves).
    std::optional<QString> validarCampo(Campo campo, const Textos& textos) const
    {
        const Regra& r = regra(campo);
        return r.validar ? r.validar(textos.*r.texto, textos) : std::nullopt;
    }

    // The columns the given texts set; absent texts leave their columns out.
    // Throws ValidationException with the first failure's message and field.
    Companion converter(const Textos& textos, OperacaoCadastro operacao) const
    {
        const QList<Falha> falhas = validar(textos, operacao);
        if (!falhas.isEmpty())
            throw ValidationException(falhas.first().mensagem, falhas.first().nome);
        Companion companion;
        for (const Regra& r : m_regras) {
            if (const auto& valor = textos.*r.texto)
                r.converter(*valor, companion);
        }
        return companion;
    }

private:
    bool _julgado(const Regra& r, const Textos& textos, OperacaoCadastro operacao) const
    {
        if ((textos.*r.texto).has_value())
            return true;
        if (operacao == OperacaoCadastro::criacao && r.exigidoNaCriacao)
            return true;
        return r.par && (textos.*(regra(*r.par).texto)).has_value();
    }

    std::vector<Regra> m_regras;
};
