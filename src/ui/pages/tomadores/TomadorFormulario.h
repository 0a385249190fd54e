#pragma once

#include "services/cadastros/TomadorCadastro.h"
#include "ui/widgets/AppTextField.h"

#include <QString>
#include <optional>
#include <vector>

// The client form's text fields, one row per field, in the order the screen
// shows them (the CPF/CNPJ choice stands above them). The page builds, binds,
// validates, reads back and clears its fields by looping over it; the
// controller keeps one value per row. A field is judged by the client's rules
// (TomadorCadastro), the same the command line goes through.
namespace TomadorFormulario {

struct Campo
{
    TomadorCadastro::Campo id;
    QString rotulo;
    // The widgets are "<nome>Field" (the AppTextField) and "<nome>LineEdit".
    QString nome;
    Teclado teclado = Teclado::texto;
    // Parts of its row's width; a field marked `aoLado` shares the previous
    // field's row.
    int largura = 1;
    bool aoLado = false;

    // The document is judged with its kind, so the rules see every text.
    std::optional<QString> validar(const TomadorCadastro::Textos& textos) const
    {
        return TomadorCadastro::regras().validarCampo(id, textos);
    }
};

inline const std::vector<Campo>& campos()
{
    using Id = TomadorCadastro::Campo;
    static const std::vector<Campo> tabela = {
        // Text, not digits: a CNPJ may hold letters.
        {Id::documento, QStringLiteral("Documento"), QStringLiteral("documento"), Teclado::texto},
        {Id::nomeRazaoSocial, QStringLiteral("Nome / Razão social"), QStringLiteral("nomeRazaoSocial")},
        {Id::logradouro, QStringLiteral("Logradouro"), QStringLiteral("logradouro")},
        {Id::numero, QStringLiteral("Número"), QStringLiteral("numero"), Teclado::texto, 2},
        {Id::complemento, QStringLiteral("Complemento (opcional)"), QStringLiteral("complemento"),
         Teclado::texto, 3, true},
        {Id::bairro, QStringLiteral("Bairro"), QStringLiteral("bairro")},
        {Id::codigoMunicipioIbge, QStringLiteral("Código IBGE"), QStringLiteral("codigoIbge"),
         Teclado::numero, 3},
        {Id::uf, QStringLiteral("UF"), QStringLiteral("uf"), Teclado::texto, 1, true},
        {Id::cep, QStringLiteral("CEP"), QStringLiteral("cep"), Teclado::numero},
        {Id::email, QStringLiteral("E-mail (opcional)"), QStringLiteral("email"), Teclado::email},
    };
    return tabela;
}

} // namespace TomadorFormulario
