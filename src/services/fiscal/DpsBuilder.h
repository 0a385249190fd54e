#pragma once

#include "core/utils/Clock.h"

#include <QString>
#include <memory>
#include <optional>

// One set of issuing data, filled by the emission workflow.
struct DpsDados
{
    QString idDps;                                  // Id of infDPS, 45 characters, written unchanged
    qint64 ambiente = 0;                            // 1 production, 2 restricted production
    QString cnpjPrestador;                          // 14 digits
    std::optional<QString> inscricaoMunicipal;      // absent: not sent
    QString codigoMunicipioIbgePrestador;           // 7 digits
    QString codigoMunicipioIbgePrestacao;           // where the service is rendered
    qint64 opcaoSimplesNacional = 0;                // 3 = ME/EPP optante
    std::optional<qint64> regimeEspecialTributacao; // absent counts as 0
    QString codigoNbs;                              // 9 digits, as received
    QString codigoTributacaoIss;                    // cTribNac, 6 digits, as received
    QString competencia;                            // "AAAA-MM"
    qint64 valorCentavos = 0;
    QString descricaoServico;
    QString tomadorDocumento;        // CPF or CNPJ digits
    qint64 tomadorTipoDocumento = 0; // 1 = CPF, anything else = CNPJ
    QString tomadorNome;
    QString tomadorMunicipioIbge;
    QString tomadorCep;
    QString tomadorLogradouro;
    QString tomadorNumero;
    QString tomadorBairro;
    std::optional<QString> tomadorComplemento;
    std::optional<QString> tomadorEmail;
    std::optional<QString> observacoes;
    QString serieDps; // already left-padded to 5 characters
    qint64 numeroDps = 0;
    bool issRetido = false;
    std::optional<qint64> aliquotaIssEscalada; // hundredths of a percent; only with issRetido
    std::optional<qint64> pTotTribSnEscalada;  // hundredths of a percent
    bool operator==(const DpsDados&) const = default;
};

class LeiautesAmbiente;
enum class LeiauteDps;

// Turns issuing data into the unsigned DPS text (version "1.01"), in the
// layout of the schema set its environment validates (LeiautesAmbiente).
// Validates first and raises ValidationException (mensagem, campo) for the
// first rule that fails; from competência 2026-10 on adds the IBS/CBS group
// from the official correlation table. Stateless apart from its clock and the
// environments' layouts (the program's own unless given); no logging.
class DpsBuilder
{
public:
    explicit DpsBuilder(std::shared_ptr<const Clock> clock = Clock::system(),
                        std::shared_ptr<const LeiautesAmbiente> leiautes = nullptr);

    QString build(const DpsDados& dados) const;

private:
    struct ClassificacaoIbsCbs
    {
        QString cIndOp;
        QString cClassTrib;
        QString cst; // the first three digits of cClassTrib
    };

    void _validar(const DpsDados& dados) const;
    // The digits of masked documents and codes, trimmed codes and texts
    // without what XML cannot carry; empty optional texts are then omitted.
    static DpsDados _normalizar(const DpsDados& dados);
    LeiauteDps _leiaute(qint64 ambiente) const;
    // Nothing before competência 2026-10; raises when the table has no entry.
    static std::optional<ClassificacaoIbsCbs> _classificacaoIbsCbs(const DpsDados& dados);
    static QString _competenciaToDate(const QString& competencia);
    static QString _formatValor(qint64 centavos);
    static QString _formatAliquota(qint64 escalada);

    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<const LeiautesAmbiente> m_leiautes;
};
