// The notes of the active company and the road of one note: issue, cancel,
// replace. The workflows answer through their result records; a result
// without success is exit 3 once the workflow got as far as a note.

#include "cli/CliArgs.h"
#include "cli/CliContexto.h"
#include "cli/CliSaida.h"
#include "cli/Comando.h"
#include "cli/JsonRecords.h"
#include "core/errors/AppException.h"
#include "core/validators/CTribNacValidator.h"
#include "core/validators/CompetenciaValidator.h"
#include "core/validators/NbsValidator.h"
#include "core/validators/ObrigatorioValidator.h"
#include "core/validators/TextoValidacao.h"
#include "data/repositories/NotaRepo.h"
#include "services/workflows/CancelamentoService.h"
#include "services/workflows/EmissaoService.h"

#include <QDate>
#include <QJsonArray>
#include <algorithm>

namespace {

// Retention limits in hundredths of a percent, both inclusive: 180 is 1,80% and 500 is 5,00%. The
// refusal text in entrada spells out the same two figures, so change them together.
constexpr int aliquotaRetencaoMinima = 180;
constexpr int aliquotaRetencaoMaxima = 500;

// Validators answer with a message, or with nothing when the value is fine. This turns a message
// into an exception that also carries the field's name.
void check(const std::optional<QString>& erro, const QString& campo)
{
    if (erro)
        throw ValidationException(*erro, campo);
}

// The options over what the form would hold: a new note starts empty (the
// competência at the current month), a note sent again starts from what it
// stored. The checks are the emission form's.
EmissaoInput entrada(CliContexto& ctx, const CliArgs& a)
{
    EmissaoInput in;
    // With --nota the stored note fills the input first and its id marks this as a resend; the
    // options read further down then replace single fields.
    if (a.has(QStringLiteral("nota"))) {
        const Nota nota = ctx.nota(a.requiredId(QStringLiteral("nota")));
        in.notaId = nota.id;
        in.tomadorId = nota.tomadorId;
        in.competencia = nota.competencia;
        in.codigoNbs = nota.codigoNbs;
        in.codigoTribIss = nota.codigoTribIss;
        in.valorCentavos = nota.valorCentavos;
        in.descricaoServico = nota.descricaoServico;
        in.observacoes = nota.observacoes;
        in.codigoMunicipioIbgePrestacao = nota.codigoMunicipioIbgePrestacao.value_or(QString());
        in.issRetido = nota.issRetido.value_or(false);
        // The stored rate is taken over only together with retention; a leftover rate on a note
        // without retention is ignored.
        if (in.issRetido && nota.aliquotaIssEscalada)
            in.aliquotaIssEscalada = static_cast<int>(*nota.aliquotaIssEscalada);
    } else {
        in.tomadorId = a.requiredId(QStringLiteral("tomador"));
        in.competencia = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
        in.codigoNbs = a.required(QStringLiteral("nbs"));
        in.codigoTribIss = a.required(QStringLiteral("ctribnac"));
        in.valorCentavos = a.requiredInteger(QStringLiteral("valor"));
        in.descricaoServico = a.required(QStringLiteral("descricao"));
    }
    // Asked only when the option was given, because a resent note may keep its stored client.
    if (a.has(QStringLiteral("tomador")))
        in.tomadorId = a.requiredId(QStringLiteral("tomador"));
    // An option wins over the value already in place. The codes and the month are trimmed
    // whichever source they came from, so stray spaces do not fail the checks below; the
    // description is left as typed.
    in.competencia = a.option(QStringLiteral("competencia")).value_or(in.competencia).trimmed();
    in.codigoNbs = a.option(QStringLiteral("nbs")).value_or(in.codigoNbs).trimmed();
    in.codigoTribIss = a.option(QStringLiteral("ctribnac")).value_or(in.codigoTribIss).trimmed();
    in.valorCentavos = a.integer(QStringLiteral("valor")).value_or(in.valorCentavos);
    in.descricaoServico = a.option(QStringLiteral("descricao")).value_or(in.descricaoServico);
    // Leaving the option out keeps the stored remarks, while giving it blank clears them.
    if (const auto observacoes = a.option(QStringLiteral("observacoes")))
        in.observacoes = TextoValidacao::emBranco(observacoes) ? std::nullopt : observacoes;
    in.codigoMunicipioIbgePrestacao =
        a.option(QStringLiteral("local")).value_or(in.codigoMunicipioIbgePrestacao).trimmed();
    // The flag can only switch retention on; without it a resent note keeps what it stored.
    if (a.flag(QStringLiteral("iss-retido")))
        in.issRetido = true;
    if (const auto aliquota = a.integer(QStringLiteral("aliquota"))) {
        // Tested after the stored note and the flag are merged, so --aliquota alone is accepted
        // when the resent note already had retention.
        if (!in.issRetido)
            throw RecusaCli(QStringLiteral("A opção --aliquota só vale com --iss-retido."));
        // Clamped before narrowing to int, so a huge number cannot wrap into the valid range:
        // 4294967496 would become 200 and pass, but is held at 100000 and refused below. Both
        // clamp ends lie outside 180 to 500.
        in.aliquotaIssEscalada = static_cast<int>(std::clamp<qint64>(*aliquota, -1, 100000));
    }
    // Keeps the rule that a rate reaches the workflow only with retention.
    if (!in.issRetido)
        in.aliquotaIssEscalada.reset();

    // The first failing check throws, so the user sees one error at a time, in this order.
    check(CompetenciaValidator::validate(in.competencia), QStringLiteral("competencia"));
    check(NbsValidator::validate(in.codigoNbs), QStringLiteral("codigoNbs"));
    check(CTribNacValidator::validate(in.codigoTribIss), QStringLiteral("codigoTribIss"));
    // Counted in centavos, so the smallest accepted value is 1, that is R$ 0,01.
    if (in.valorCentavos < 1)
        throw ValidationException(QStringLiteral("Informe um valor válido."),
                                  QStringLiteral("valorCentavos"));
    check(ObrigatorioValidator::validate(in.descricaoServico, QStringLiteral("Descrição do serviço")),
          QStringLiteral("descricaoServico"));
    // An empty place is valid and skips the check. The validator's own message is replaced by one
    // that mentions the empty choice.
    if (!in.codigoMunicipioIbgePrestacao.isEmpty() &&
        ObrigatorioValidator::validateCodigoIbge(in.codigoMunicipioIbgePrestacao))
        throw ValidationException(
            QStringLiteral("Informe 7 dígitos ou deixe vazio para usar o município da empresa"),
            QStringLiteral("codigoMunicipioIbgePrestacao"));
    if (in.issRetido) {
        // Only the value 3 passes, and the active company is looked up for this only when
        // retention is on.
        if (ctx.empresaAtiva().opcaoSimplesNacional != 3)
            throw ValidationException(
                QStringLiteral("Retenção de ISS só é permitida para ME/EPP optante do Simples Nacional."),
                QStringLiteral("issRetido"));
        // Must come before the range test, which dereferences the optional.
        if (!in.aliquotaIssEscalada)
            throw ValidationException(QStringLiteral("Informe uma alíquota de ISS para a retenção."),
                                      QStringLiteral("aliquotaIssEscalada"));
        if (*in.aliquotaIssEscalada < aliquotaRetencaoMinima ||
            *in.aliquotaIssEscalada > aliquotaRetencaoMaxima)
            throw ValidationException(
                QStringLiteral("Informe uma alíquota de ISS entre 1,80% e 5,00% para retenção."),
                QStringLiteral("aliquotaIssEscalada"));
    }
    return in;
}

int emitir(CliContexto& ctx, const CliArgs& a)
{
    // These are the options entrada reads. A new one has to be added here, in entrada and in the
    // usage text at the end.
    a.allow({QStringLiteral("tomador"), QStringLiteral("competencia"), QStringLiteral("nbs"),
             QStringLiteral("ctribnac"), QStringLiteral("valor"), QStringLiteral("descricao"),
             QStringLiteral("observacoes"), QStringLiteral("local"), QStringLiteral("iss-retido"),
             QStringLiteral("aliquota"), QStringLiteral("nota")});
    // entrada throws on bad input, so the workflow starts only with values that passed the checks.
    const EmissaoOutput out = ctx.emissao().emitir(entrada(ctx, a));
    if (out.sucesso) {
        CliSaida::imprimir(JsonRecords::of(out));
        return CliSaida::sucesso;
    }
    for (const QString& erro : out.erros)
        CliSaida::mensagem(erro);
    // Without a note the workflow refused before anything was stored or sent
    // (no company, no certificate, a bad series or client): the program's refusal.
    if (!out.notaId)
        return CliSaida::recusa;
    // Printed on failure too, because the note exists by now and its id is needed to send it
    // again.
    CliSaida::imprimir(JsonRecords::of(out));
    return CliSaida::recusaDaApi;
}

int cancelar(CliContexto& ctx, const CliArgs& a)
{
    a.allow({QStringLiteral("motivo")});
    // Position 0 is the command word itself, so the id is at 1.
    const qint64 id = ctx.nota(a.positionalId(1, QStringLiteral("o id da nota"))).id;
    const CancelamentoResult r = ctx.cancelamento().cancelar(a.required(QStringLiteral("motivo")), id);
    // The result is printed before the outcome is tested, so a script gets the object in both
    // cases. There is no separate early refusal as in emitir: a result without success ends in
    // recusaDaApi.
    CliSaida::imprimir(JsonRecords::of(r));
    if (r.sucesso)
        return CliSaida::sucesso;
    for (const QString& m : r.mensagens)
        CliSaida::mensagem(m);
    return CliSaida::recusaDaApi;
}

int substituir(CliContexto& ctx, const CliArgs& a)
{
    a.allow({});
    const qint64 id = ctx.nota(a.positionalId(1, QStringLiteral("o id da nota"))).id;
    const std::optional<qint64> nova = ctx.cancelamento().substituir(id);
    // Without a new note the field is printed as null and the command still ends in success, so a
    // caller has to look at "notaId".
    CliSaida::imprimir(QJsonObject{{QStringLiteral("notaId"), nova ? QJsonValue(*nova) : QJsonValue()}});
    return CliSaida::sucesso;
}

int notas(CliContexto& ctx, const CliArgs& a)
{
    // The subcommand is checked before the options, so a mistyped one is reported by name first.
    if (a.subcomando(1) != QStringLiteral("listar"))
        throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + a.subcomando(1));
    a.allow({QStringLiteral("competencia"), QStringLiteral("tomador")});
    const Empresa empresa = ctx.empresaAtiva();
    QJsonArray lista;
    // The listing covers the active company in its active environment. Both filters are optional,
    // and --tomador is a name here, not the id that emitir takes. With no match the command prints
    // an empty array.
    for (const NotaComTomador& n : ctx.notas().listarPorAmbienteComTomador(
             empresa.ambienteAtivo, empresa.id, a.option(QStringLiteral("competencia")),
             a.option(QStringLiteral("tomador"))))
        lista.append(JsonRecords::of(n));
    CliSaida::imprimir(lista);
    return CliSaida::sucesso;
}

int nota(CliContexto& ctx, const CliArgs& a)
{
    if (a.subcomando(1) != QStringLiteral("ver"))
        throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + a.subcomando(1));
    a.allow({});
    // In "nota ver 12" the words count from 0, so the id is at 2.
    const qint64 id = a.positionalId(2, QStringLiteral("o id da nota"));
    const std::optional<NotaDetalhe> detalhe = ctx.notas().obterPorIdComTomador(id);
    if (!detalhe)
        throw CliContexto::notaNaoEncontrada(id);
    CliSaida::imprimir(JsonRecords::of(*detalhe));
    return CliSaida::sucesso;
}

} // namespace

QList<Comando> NotaCommands::comandos()
{
    // Each entry gives the command word, its usage text and its function. The extra list on emitir
    // names iss-retido, the one option here read as a flag, without a value.
    return {
        {QStringLiteral("emitir"),
         QStringLiteral(
             "  emitir --tomador ID --nbs --ctribnac --valor CENTAVOS --descricao [--competencia AAAA-MM]\n"
             "         [--observacoes] [--local IBGE] [--iss-retido --aliquota CENTESIMOS]\n"
             "  emitir --nota ID [as mesmas opções, todas opcionais]   reenvia uma nota existente\n"),
         emitir,
         {QStringLiteral("iss-retido")}},
        {QStringLiteral("cancelar"), QStringLiteral("  cancelar NOTA --motivo TEXTO\n"), cancelar},
        {QStringLiteral("substituir"), QStringLiteral("  substituir NOTA\n"), substituir},
        {QStringLiteral("notas"), QStringLiteral("  notas listar [--competencia AAAA-MM] [--tomador NOME]\n"),
         notas},
        {QStringLiteral("nota"), QStringLiteral("  nota ver ID\n"), nota},
    };
}
