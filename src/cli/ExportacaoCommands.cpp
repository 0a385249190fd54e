// Export of a period for the accountant, its history, and the public lookups.

#include "cli/CliArgs.h"
#include "cli/CliContexto.h"
#include "cli/CliSaida.h"
#include "cli/Comando.h"
#include "cli/JsonRecords.h"
#include "core/errors/AppException.h"
#include "core/validators/CompetenciaValidator.h"
#include "data/repositories/ExportacaoRepo.h"
#include "services/cnpj/CnpjWsService.h"
#include "services/exportacao/ExportacaoService.h"
#include "services/tabelas/BuscaTabela.h"
#include "services/tabelas/TabelasOficiaisService.h"

#include <QJsonArray>

namespace {

// Reads a required option as a strict date. Surrounding spaces are tolerated, but the format needs
// two-digit months and days, and impossible dates are invalid: 2023-02-29 is refused because 2023
// is no leap year.
QDate data(const CliArgs& a, const QString& opcao)
{
    const QDate d = QDate::fromString(a.required(opcao).trimmed(), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        throw RecusaCli(QStringLiteral("Data inválida em --%1: use AAAA-MM-DD.").arg(opcao));
    return d;
}

int exportar(CliContexto& ctx, const CliArgs& a)
{
    a.allow({QStringLiteral("competencia"), QStringLiteral("de"), QStringLiteral("ate")});
    const bool porCompetencia = a.has(QStringLiteral("competencia"));
    const bool porIntervalo = a.has(QStringLiteral("de")) || a.has(QStringLiteral("ate"));
    // Equal means both or neither: no period at all and a month mixed with an interval are refused
    // by the same test. It runs before the active company is looked up, so this mistake opens no
    // database. One end alone, such as --de without --ate, passes here and is caught when data()
    // requires the missing option.
    if (porCompetencia == porIntervalo)
        throw RecusaCli(
            QStringLiteral("Informe --competencia AAAA-MM ou --de AAAA-MM-DD e --ate AAAA-MM-DD."));
    const Empresa empresa = ctx.empresaAtiva();
    ExportacaoPedido pedido;
    if (porCompetencia) {
        pedido.competencia = a.required(QStringLiteral("competencia")).trimmed();
        // The validator answers with the error text, or with nothing when the month is acceptable.
        if (const auto erro = CompetenciaValidator::validate(pedido.competencia))
            throw ValidationException(*erro, QStringLiteral("competencia"));
    } else {
        const QDate de = data(a, QStringLiteral("de"));
        const QDate ate = data(a, QStringLiteral("ate"));
        // Equal dates are accepted and select a single day.
        if (de > ate)
            throw RecusaCli(QStringLiteral("A data de --de deve ser anterior ou igual à de --ate."));
        // Only the interval sets modo; the month branch relies on the default of ExportacaoPedido.
        pedido.modo = ModoFiltroExportacao::intervalo;
        pedido.dataInicio = de;
        pedido.dataFim = ate;
    }
    // The same run, and the same history line, as the export screen's.
    const ExportacaoResult r =
        ctx.exportacao().exportarERegistrar(ctx.log(), empresa.ambienteAtivo, empresa.id, pedido);
    // The result is printed for a failed run too, so a script gets the JSON either way and can
    // tell the outcome by the exit code. The reason for a failure also goes to standard error.
    CliSaida::imprimir(JsonRecords::of(r));
    if (r.sucesso)
        return CliSaida::sucesso;
    CliSaida::mensagem(r.erro.value_or(QStringLiteral("Erro na exportação.")));
    return CliSaida::erro;
}

// The history is limited to the active company and to the environment it is set to now; after
// "empresa ambiente" switches it, the other environment's exports are listed instead.
int exportacoes(CliContexto& ctx, const CliArgs& a)
{
    if (a.subcomando(1) != QStringLiteral("listar"))
        throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + a.subcomando(1));
    a.allow({});
    const Empresa empresa = ctx.empresaAtiva();
    QJsonArray lista;
    for (const ExportacaoResumo& r : ctx.exportacoes().listarPorAmbiente(empresa.ambienteAtivo, empresa.id))
        lista.append(JsonRecords::of(r));
    CliSaida::imprimir(lista);
    return CliSaida::sucesso;
}

// A public lookup that uses neither the database nor the active company. The service is built for
// this single call and shares ownership of its client.
int cnpj(CliContexto&, const CliArgs& a)
{
    if (a.subcomando(1) != QStringLiteral("consultar"))
        throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + a.subcomando(1));
    a.allow({});
    const CnpjWsService servico(std::make_shared<CnpjWsClient>(), CliContexto::logger());
    CliSaida::imprimir(JsonRecords::of(servico.consultar(a.positional(2, QStringLiteral("o CNPJ")))));
    return CliSaida::sucesso;
}

int tabelas(CliContexto&, const CliArgs& a)
{
    if (a.subcomando(1) != QStringLiteral("buscar"))
        throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + a.subcomando(1));
    a.allow({});
    const QString tabela = a.positional(2, QStringLiteral("a tabela (nbs ou ctribnac)"));
    if (tabela != QStringLiteral("nbs") && tabela != QStringLiteral("ctribnac"))
        throw RecusaCli(QStringLiteral("Tabela desconhecida: %1. Use nbs ou ctribnac.").arg(tabela));
    // Called only for its check that a search text was given; the value is discarded. restante(3)
    // then takes the whole phrase, so several words can be typed without quotes.
    a.positional(3, QStringLiteral("o texto da busca"));
    const QString texto = a.restante(3);
    TabelasOficiaisService servico;
    // The name was checked above, so anything that is not "nbs" is "ctribnac" here. Only the
    // chosen table is requested.
    const QList<ItemTabela> itens = tabela == QStringLiteral("nbs") ? servico.nbs() : servico.ctribnac();
    QJsonArray lista;
    // Prints every match BuscaTabela returns, in its order. The limit of 20 items that the help
    // mentions is not applied in this loop.
    for (const ItemTabela& item : BuscaTabela::buscar(itens, texto))
        lista.append(JsonRecords::of(item));
    CliSaida::imprimir(lista);
    return CliSaida::sucesso;
}

} // namespace

// "exportar" runs an export and "exportacoes" lists the earlier ones. The last two entries ignore
// the context, so they work before any company is registered.
QList<Comando> ExportacaoCommands::comandos()
{
    return {
        {QStringLiteral("exportar"),
         QStringLiteral("  exportar --competencia AAAA-MM | --de AAAA-MM-DD --ate AAAA-MM-DD\n"), exportar},
        {QStringLiteral("exportacoes"), QStringLiteral("  exportacoes listar\n"), exportacoes},
        {QStringLiteral("cnpj"), QStringLiteral("  cnpj consultar CNPJ\n"), cnpj},
        {QStringLiteral("tabelas"), QStringLiteral("  tabelas buscar nbs|ctribnac TEXTO   (até 20 itens)\n"),
         tabelas},
    };
}
