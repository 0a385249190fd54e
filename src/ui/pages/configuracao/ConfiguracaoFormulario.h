#pragma once

#include "data/db/CodeSets.h"
#include "services/cadastros/EmpresaCadastro.h"
#include "ui/widgets/AppTextField.h"

#include <QString>
#include <optional>
#include <vector>

// The company form of the configuration screen, one row per field, in the
// order the screen shows them. The page builds, binds, validates, clears and
// reads back its fields by looping over it; the controller keeps one value
// per row. A field is judged by the company's rules (EmpresaCadastro), the
// same the command line goes through.
namespace ConfiguracaoFormulario {

struct Campo
{
    EmpresaCadastro::Campo id;
    QString rotulo;
    // The widgets are "<nome>Field" (the AppTextField) and "<nome>LineEdit".
    QString nome;
    QString hint;
    Teclado teclado = Teclado::texto;
    // Parts of its row's width; a field marked `aoLado` shares the previous
    // field's row.
    int largura = 1;
    bool aoLado = false;
    // A short code keeps a narrow box however wide the row (0: no limit).
    int larguraMaxima = 0;
    // A code of an official list: a labelled choice instead of a text box
    // ("<nome>ComboBox"). `opcional` offers the empty choice.
    QList<CodigoRotulado> opcoes = {};
    bool opcional = false;

    std::optional<QString> validar(const QString& texto) const
    {
        return EmpresaCadastro::validarCampo(id, texto);
    }
};

// Each row names only the settings its field has; the others keep their
// defaults (GCC warns on every member an initializer leaves out).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
inline const std::vector<Campo>& campos()
{
    using Id = EmpresaCadastro::Campo;
    static const std::vector<Campo> tabela = {
        // Letters too: a CNPJ issued since July 2026 may be alphanumeric.
        {Id::cnpj, QStringLiteral("CNPJ"), QStringLiteral("cnpj"), QStringLiteral("00.000.000/0000-00"),
         Teclado::texto, 2},
        {Id::razaoSocial,
         QStringLiteral("Razão social"),
         QStringLiteral("razaoSocial"),
         {},
         Teclado::texto,
         3,
         true},
        {Id::inscricaoMunicipal,
         QStringLiteral("Inscrição municipal (opcional)"),
         QStringLiteral("inscricaoMunicipal"),
         {},
         Teclado::texto,
         2},
        {Id::codigoMunicipioIbge, QStringLiteral("Código IBGE do município"), QStringLiteral("codigoIbge"),
         QStringLiteral("7 dígitos"), Teclado::numero, 1, true, 200},
        {Id::opcaoSimplesNacional,
         QStringLiteral("Código de opção pelo Simples Nacional"),
         QStringLiteral("opcaoSimples"),
         {},
         Teclado::numero,
         1,
         false,
         0,
         OpcaoSimplesNacional::codigos()},
        {Id::regimeEspecialTributacao,
         QStringLiteral("Regime especial de tributação (opcional)"),
         QStringLiteral("regimeEspecial"),
         {},
         Teclado::numero,
         1,
         true,
         0,
         RegimeEspecialTributacao::codigos(),
         true},
        {Id::pTotTribSnEscalada, QStringLiteral("Alíquota aproximada de tributos do Simples (%) (opcional)"),
         QStringLiteral("aliquotaSimples"), QStringLiteral("Ex.: 6,00"), Teclado::decimal, 2},
        {Id::email, QStringLiteral("E-mail"), QStringLiteral("email"), {}, Teclado::email, 3, true},
        {Id::telefone,
         QStringLiteral("Telefone (opcional)"),
         QStringLiteral("telefone"),
         {},
         Teclado::telefone,
         2},
        {Id::serieDps, QStringLiteral("Série da DPS"), QStringLiteral("serieDps"), QStringLiteral("1"),
         Teclado::numero, 1, true, 140},
        {Id::ultimaNfseEmitida, QStringLiteral("Última NFS-e emitida (opcional)"),
         QStringLiteral("ultimaNfse"), QStringLiteral("Ex.: 15 (a próxima será 16)"), Teclado::numero, 2,
         true},
    };
    return tabela;
}
#pragma GCC diagnostic pop

} // namespace ConfiguracaoFormulario
