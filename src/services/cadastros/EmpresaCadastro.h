#pragma once

#include "data/db/Companions.h"
#include "data/db/Records.h"
#include "services/cadastros/RegrasCadastro.h"

#include <QList>
#include <QString>
#include <optional>

// A company as typed (the configuration screen's form, fiscora-cli's
// options) and what the store receives. Each text may be absent: the form
// gives all of them, a command-line update only those named.
//
// Readings: CNPJ as its capital letters and digits, IBGE code as its digits; the Simples option as a whole
// number, 0 when unreadable; the special regime and the last NFS-e as whole
// numbers, none when empty or unreadable; the Simples tax rate as a
// percentage ("6", "6,00" or "6.5"), none when blank; an empty municipal
// registration or telephone as no value; every other text as typed.
class EmpresaCadastro
{
public:
    EmpresaCadastro() = delete;

    enum class Campo
    {
        cnpj,
        razaoSocial,
        inscricaoMunicipal,
        codigoMunicipioIbge,
        opcaoSimplesNacional,
        regimeEspecialTributacao,
        pTotTribSnEscalada,
        email,
        telefone,
        serieDps,
        ultimaNfseEmitida,
        // Switched on its own on the screen; typed only on the command line.
        ambienteAtivo
    };

    struct Textos
    {
        std::optional<QString> cnpj;
        std::optional<QString> razaoSocial;
        std::optional<QString> inscricaoMunicipal;
        std::optional<QString> codigoMunicipioIbge;
        std::optional<QString> opcaoSimplesNacional;
        std::optional<QString> regimeEspecialTributacao;
        std::optional<QString> pTotTribSnEscalada;
        std::optional<QString> email;
        std::optional<QString> telefone;
        std::optional<QString> serieDps;
        std::optional<QString> ultimaNfseEmitida;
        std::optional<QString> ambienteAtivo;

        bool operator==(const Textos&) const = default;
    };

    using Regras = RegrasCadastro<Campo, Textos, EmpresasCompanion>;
    using Falha = Regras::Falha;

    static const Regras& regras();

    static QList<Falha> validar(const Textos& textos, OperacaoCadastro operacao);
    static std::optional<QString> validarCampo(Campo campo, const QString& texto);
    // Throws ValidationException(mensagem, campo) on the first failure.
    static EmpresasCompanion converter(const Textos& textos, OperacaoCadastro operacao);

    // The texts a stored company shows in its form (a new one: Empresa{}).
    static Textos textosDe(const Empresa& empresa);
    static std::optional<QString>& texto(Textos& textos, Campo campo)
    {
        return regras().texto(textos, campo);
    }
    static const std::optional<QString>& texto(const Textos& textos, Campo campo)
    {
        return regras().texto(textos, campo);
    }
};
