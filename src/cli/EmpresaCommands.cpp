// Companies, the database and the activity log.

#include "cli/CliArgs.h"
#include "cli/CliContexto.h"
#include "cli/CliSaida.h"
#include "cli/Comando.h"
#include "cli/JsonRecords.h"
#include "core/errors/AppException.h"
#include "core/formatters/MoedaFormatter.h"
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/repositories/EmpresaRepo.h"
#include "services/cadastros/EmpresaCadastro.h"
#include "services/certificates/CertificadoService.h"
#include "services/log/LogService.h"

#include <QDir>
#include <QJsonArray>
#include <SQLiteCpp/Statement.h>

namespace {

// A whole-number option that may be given empty (no value).
std::optional<QString> inteiroOuVazio(const CliArgs& a, const QString& nome)
{
    // Three outcomes have to stay apart: nullopt when the option is absent, an empty text when it
    // was given without a value, and otherwise the number. Calling integer() on the empty text is
    // avoided by returning early.
    const auto texto = a.option(nome);
    if (!texto || texto->isEmpty())
        return texto;
    // The text is parsed and written out again, so the company's rules receive a plain number
    // whatever the parser accepted around it.
    return QString::number(*a.integer(nome));
}

// The options as the company's texts; the records' rules judge them. What
// is this front end's own: whole numbers where an option takes one, the
// Simples option as its code, the tax rate in hundredths.
EmpresaCadastro::Textos textosEmpresa(const CliArgs& a)
{
    // Options that were not given stay nullopt in the result. The same function serves creation
    // and update; which absences matter is decided by the OperacaoCadastro that the caller passes
    // to the converter.
    EmpresaCadastro::Textos t;
    t.cnpj = a.option(QStringLiteral("cnpj"));
    t.razaoSocial = a.option(QStringLiteral("razao-social"));
    t.codigoMunicipioIbge = a.option(QStringLiteral("ibge"));
    t.email = a.option(QStringLiteral("email"));
    t.inscricaoMunicipal = a.option(QStringLiteral("im"));
    // The shared rules judge the code (1 to 3, required for a new company).
    if (const auto simples = a.integer(QStringLiteral("simples")))
        t.opcaoSimplesNacional = QString::number(*simples);
    t.regimeEspecialTributacao = inteiroOuVazio(a, QStringLiteral("regime"));
    // The option is a whole number of hundredths, so 1250 means 12.50 percent, but the field
    // expects the text a person would type, hence the formatting. An empty option must not reach
    // toLongLong(), which would turn it into 0 and make "no value" look like a rate of zero.
    if (const auto ptottrib = inteiroOuVazio(a, QStringLiteral("ptottrib")))
        t.pTotTribSnEscalada =
            ptottrib->isEmpty() ? QString() : MoedaFormatter::formatPercentual(ptottrib->toLongLong());
    t.telefone = a.option(QStringLiteral("telefone"));
    if (const auto ambiente = a.integer(QStringLiteral("ambiente")))
        t.ambienteAtivo = QString::number(*ambiente);
    t.serieDps = a.option(QStringLiteral("serie"));
    t.ultimaNfseEmitida = inteiroOuVazio(a, QStringLiteral("ultima-nfse"));
    return t;
}

// Prints what the open database says about itself: its path, schema version, tables and indexes.
int banco(CliContexto& ctx, const CliArgs& a)
{
    if (a.subcomando(1) != QStringLiteral("info"))
        throw UsoInvalido(QStringLiteral("Subcomando desconhecido."));
    AppDatabase& db = ctx.db();
    db.open();
    QJsonArray tabelas;
    // Names starting with sqlite_ belong to SQLite itself, such as sqlite_sequence, and are left
    // out. Tables come in the order of their rows in the schema, indexes further down by name.
    db.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                             "AND name NOT LIKE 'sqlite_%' ORDER BY rowid"),
              {},
              [&](SQLite::Statement& st) { tabelas.append(QString::fromUtf8(st.getColumn(0).getText())); });
    QJsonArray indices;
    db.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' "
                             "AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              {},
              [&](SQLite::Statement& st) { indices.append(QString::fromUtf8(st.getColumn(0).getText())); });
    // user_version is stored in the database file, whereas foreign_keys is a setting of the
    // connection, so the latter tells whether this program's own connection enforces them.
    // std::get throws if either value is not an integer.
    CliSaida::imprimir(QJsonObject{
        {QStringLiteral("arquivo"), QDir::toNativeSeparators(db.filePath())},
        {QStringLiteral("userVersion"),
         std::get<qint64>(db.selectValue(QStringLiteral("PRAGMA user_version")))},
        {QStringLiteral("tabelas"), tabelas},
        {QStringLiteral("indices"), indices},
        {QStringLiteral("foreignKeys"),
         std::get<qint64>(db.selectValue(QStringLiteral("PRAGMA foreign_keys"))) == 1},
    });
    return CliSaida::sucesso;
}

// Handles every company subcommand. Those that take an ID first pass it through ctx.empresa(),
// which throws NotFoundException for an unknown one, so no change is attempted on a company that
// does not exist. Changes answer with the resulting company as JSON, except removal, which answers
// with the ID.
int empresa(CliContexto& ctx, const CliArgs& a)
{
    const QString sub = a.subcomando(1);
    // One list of options for both "criar" and "atualizar". An option read in textosEmpresa() has
    // to be listed here as well, otherwise it is not among those allowed.
    const QStringList campos{
        QStringLiteral("cnpj"),     QStringLiteral("razao-social"), QStringLiteral("ibge"),
        QStringLiteral("email"),    QStringLiteral("im"),           QStringLiteral("simples"),
        QStringLiteral("regime"),   QStringLiteral("ptottrib"),     QStringLiteral("telefone"),
        QStringLiteral("ambiente"), QStringLiteral("serie"),        QStringLiteral("ultima-nfse")};
    EmpresaRepo& empresas = ctx.empresas();
    if (sub == QStringLiteral("criar")) {
        a.allow(campos);
        // The texts are converted and judged before the repository is called, so a value refused
        // there writes nothing.
        CliSaida::imprimir(JsonRecords::of(
            empresas.criar(EmpresaCadastro::converter(textosEmpresa(a), OperacaoCadastro::criacao))));
    } else if (sub == QStringLiteral("atualizar")) {
        a.allow(campos);
        const qint64 id = ctx.empresa(a.positionalId(2)).id;
        CliSaida::imprimir(JsonRecords::of(empresas.atualizar(
            id, EmpresaCadastro::converter(textosEmpresa(a), OperacaoCadastro::atualizacao))));
    } else if (sub == QStringLiteral("listar")) {
        QJsonArray lista;
        for (const Empresa& e : empresas.listarTodas())
            lista.append(JsonRecords::of(e));
        CliSaida::imprimir(lista);
    } else if (sub == QStringLiteral("ativar")) {
        const qint64 id = ctx.empresa(a.positionalId(2)).id;
        empresas.definirAtiva(id);
        // Read again after the change, so the output shows the stored state and not the copy
        // loaded before activation.
        CliSaida::imprimir(JsonRecords::of(ctx.empresa(id)));
    } else if (sub == QStringLiteral("remover")) {
        // As the desktop removes one: its certificate leaves the key store first.
        const qint64 id = ctx.empresa(a.positionalId(2)).id;
        // If this throws, the company's row has not been touched yet. In the opposite order a
        // failure here would leave a certificate behind for a company that is already gone.
        ctx.certificados().remover(id);
        empresas.remover(id);
        CliSaida::imprimir(QJsonObject{{QStringLiteral("removida"), id}});
    } else if (sub == QStringLiteral("ambiente")) {
        const QString valor = a.positional(2, QStringLiteral("o ambiente (1 ou 2)"));
        // Compared as text, so "01" or " 1" is refused, and the two conversions with toLongLong()
        // below can only yield 1 or 2.
        if (valor != QStringLiteral("1") && valor != QStringLiteral("2"))
            throw ValidationException(QStringLiteral("Ambiente deve ser 1 (Produção) ou 2 (Homologação)."),
                                      QStringLiteral("ambiente"));
        // Takes no company ID, unlike the other changes; the answer below is read from the active
        // company. The change is logged only after it was stored, so a failed update leaves no
        // entry claiming it happened.
        empresas.atualizarAmbiente(valor.toLongLong());
        ctx.log().registrarConfigAmbiente(QStringLiteral("Ambiente alterado para ") +
                                          Ambiente::nome(valor.toLongLong()) + QLatin1Char('.'));
        CliSaida::imprimir(JsonRecords::of(ctx.empresaAtiva()));
    } else {
        throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + sub);
    }
    return CliSaida::sucesso;
}

// Prints the entries in the order the log service returns them. How many count as recent is
// decided there, not here. An empty log prints an empty array, not an error.
int registroDeAtividades(CliContexto& ctx, const CliArgs& a)
{
    if (a.subcomando(1) != QStringLiteral("recentes"))
        throw UsoInvalido(QStringLiteral("Subcomando desconhecido."));
    QJsonArray lista;
    for (const LogEntry& l : ctx.log().listarRecentes())
        lista.append(JsonRecords::of(l));
    CliSaida::imprimir(lista);
    return CliSaida::sucesso;
}

} // namespace

// Function and word differ for the log: "log" runs registroDeAtividades. Each uso text must end in
// a line feed, because the help is made of these lines; the neighbouring literals join into one
// text, so a line break exists only where \n is written.
QList<Comando> EmpresaCommands::comandos()
{
    return {
        {QStringLiteral("banco"), QStringLiteral("  banco info\n"), banco},
        {QStringLiteral("empresa"),
         QStringLiteral(
             "  empresa criar --cnpj --razao-social --ibge --email --simples 1-3 [--im] [--regime]\n"
             "                [--ptottrib CENTESIMOS] [--telefone] [--ambiente 1|2] [--serie] "
             "[--ultima-nfse]\n"
             "  empresa atualizar ID [as mesmas opções, todas opcionais]\n"
             "  empresa listar | ativar ID | remover ID | ambiente 1|2\n"),
         empresa},
        {QStringLiteral("log"), QStringLiteral("  log recentes\n"), registroDeAtividades},
    };
}
