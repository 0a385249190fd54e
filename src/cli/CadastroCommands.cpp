// Clients and the service catalogue of the active company.

#include "cli/CliArgs.h"
#include "cli/CliContexto.h"
#include "cli/CliSaida.h"
#include "cli/Comando.h"
#include "cli/JsonRecords.h"
#include "core/errors/AppException.h"
#include "core/formatters/MoedaFormatter.h"
#include "core/validators/ObrigatorioValidator.h"
#include "data/repositories/NotaRepo.h"
#include "data/repositories/ServicoRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "services/cadastros/RemocaoCadastro.h"
#include "services/cadastros/ServicoCadastro.h"
#include "services/cadastros/TomadorCadastro.h"

#include <QJsonArray>

namespace {

// A rejected field: the same message the screens would show under it.
void check(const std::optional<QString>& erro, const QString& campo)
{
    if (erro)
        throw ValidationException(*erro, campo);
}

// Both remover branches exit with success whatever `removido` says, so a script has to read that
// field, not the exit code, to learn whether the record went away. The id is the one typed on the
// command line.
QJsonObject remocao(qint64 id, const ResultadoRemocao& r)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("notas"), r.notas},
            {QStringLiteral("removido"), r.removido}};
}

// Works for a record type once JsonRecords::of has an overload for it, which is picked at compile
// time. An empty list prints as an empty array, so a caller parses the same shape whether or not
// there are rows.
template <class T> QJsonArray lista(const QList<T>& itens)
{
    QJsonArray a;
    for (const T& item : itens)
        a.append(JsonRecords::of(item));
    return a;
}

// Anything other than "criar" counts as an update. That holds because the callers ask only inside
// their criar and atualizar branches; a third writing subcommand would need its own case here.
OperacaoCadastro operacao(const QString& sub)
{
    return sub == QStringLiteral("criar") ? OperacaoCadastro::criacao : OperacaoCadastro::atualizacao;
}

// The options as the client's texts. This front end's own: the kind as a
// whole number, the UF as two letters (stored in capitals), the e-mail
// checked whenever one is given.
TomadorCadastro::Textos textosTomador(const CliArgs& a)
{
    // An option left out arrives as no value, and one given as "" arrives as an empty text. The
    // converter receives that difference together with the operation, so don't collapse the two
    // here.
    TomadorCadastro::Textos t;
    // Passing through a number normalises the text: "01" becomes "1". A value such as "cpf" is
    // refused by integer() before the converter sees it.
    if (const auto tipo = a.integer(QStringLiteral("tipo")))
        t.tipoDocumento = QString::number(*tipo);
    t.documento = a.option(QStringLiteral("documento"));
    t.nomeRazaoSocial = a.option(QStringLiteral("nome"));
    t.logradouro = a.option(QStringLiteral("logradouro"));
    t.numero = a.option(QStringLiteral("numero"));
    t.complemento = a.option(QStringLiteral("complemento"));
    t.bairro = a.option(QStringLiteral("bairro"));
    t.codigoMunicipioIbge = a.option(QStringLiteral("ibge"));
    t.cep = a.option(QStringLiteral("cep"));
    if (const auto uf = a.option(QStringLiteral("uf"))) {
        // Trimmed and raised before the test, so " sp " is stored as "SP" while "S1" and "SPA" are
        // refused. An empty --uf has size 0 and is refused as well, unlike an empty e-mail.
        const QString sigla = uf->trimmed().toUpper();
        if (sigla.size() != 2 || !sigla.at(0).isLetter() || !sigla.at(1).isLetter())
            throw ValidationException(QStringLiteral("UF deve ter 2 letras"), QStringLiteral("uf"));
        t.uf = sigla;
    }
    if (const auto email = a.option(QStringLiteral("email"))) {
        // A blank e-mail skips the validator and is handed on as an empty text, so --email "" is
        // accepted, while a non-blank one must pass the check first and then goes on exactly as
        // typed.
        const bool vazio = email->trimmed().isEmpty();
        if (!vazio)
            check(ObrigatorioValidator::validateEmail(email), QStringLiteral("email"));
        t.email = vazio ? QString() : *email;
    }
    return t;
}

// The options as the service's texts; the default value is given in centavos.
ServicoCadastro::Textos textosServico(const CliArgs& a)
{
    ServicoCadastro::Textos t;
    t.descricao = a.option(QStringLiteral("descricao"));
    t.codigoNbs = a.option(QStringLiteral("nbs"));
    t.codigoTributacaoNacionalIss = a.option(QStringLiteral("ctribnac"));
    // The converter takes texts, so the whole number of centavos is formatted as a decimal amount
    // first: 15000 stands for 150 reais. Typing "150,00" is refused, since integer() takes whole
    // numbers only.
    if (const auto valor = a.integer(QStringLiteral("valor")))
        t.valorPadrao = MoedaFormatter::formatDecimal(*valor);
    return t;
}

int tomador(CliContexto& ctx, const CliArgs& a)
{
    // Word 0 is the command name itself, because Cli::run passes the line with it still in front.
    // In "tomador atualizar 7" the subcommand is therefore word 1 and the id word 2.
    const QString sub = a.subcomando(1);
    // The options that criar and atualizar accept. A new one has to be added here as well as in
    // textosTomador, or allow() rejects it as unknown.
    const QStringList campos{
        QStringLiteral("documento"),  QStringLiteral("tipo"),   QStringLiteral("nome"),
        QStringLiteral("logradouro"), QStringLiteral("numero"), QStringLiteral("complemento"),
        QStringLiteral("bairro"),     QStringLiteral("ibge"),   QStringLiteral("cep"),
        QStringLiteral("uf"),         QStringLiteral("email")};
    TomadorRepo& tomadores = ctx.tomadores();
    if (sub == QStringLiteral("criar")) {
        a.allow(campos);
        // Looked up before the texts are converted, so with no company registered the user hears
        // about that first, and nothing has been inserted yet.
        const Empresa empresa = ctx.empresaAtiva();
        TomadoresCompanion c = TomadorCadastro::converter(textosTomador(a), operacao(sub));
        // The options carry no company, so the new client is tied to the active one here. The
        // update branch leaves this field alone and finds the record by its id.
        c.empresaId = empresa.id;
        // The row is read back by the id that inserir returns, so the JSON shows what was stored,
        // including that new id, not just what was typed.
        CliSaida::imprimir(JsonRecords::of(*tomadores.obterPorId(tomadores.inserir(c))));
    } else if (sub == QStringLiteral("atualizar")) {
        a.allow(campos);
        const qint64 id = a.positionalId(2);
        // No active company is asked for here: the id alone picks the record.
        tomadores.atualizar(id, TomadorCadastro::converter(textosTomador(a), operacao(sub)));
        CliSaida::imprimir(JsonRecords::of(*tomadores.obterPorId(id)));
    } else if (sub == QStringLiteral("listar")) {
        CliSaida::imprimir(lista(tomadores.listarAtivos(ctx.empresaAtiva().id)));
    } else if (sub == QStringLiteral("buscar")) {
        // The search text may be typed without quotes: "tomador buscar Maria da Silva" searches
        // for "Maria da Silva". With no word after buscar the text is empty.
        CliSaida::imprimir(lista(tomadores.buscar(a.restante(2), ctx.empresaAtiva().id)));
    } else if (sub == QStringLiteral("remover")) {
        const qint64 id = a.positionalId(2);
        // The removal rule lives in RemocaoCadastro, which gets the invoice repository besides the
        // client one. Calling the client repository directly would bypass it.
        CliSaida::imprimir(remocao(id, RemocaoCadastro::removerTomador(ctx.notas(), tomadores, id)));
    } else {
        throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + sub);
    }
    return CliSaida::sucesso;
}

// Follows the same steps as tomador(), with its own option list and no text search: check the
// options, convert the texts, write, then print the row read back.
int servico(CliContexto& ctx, const CliArgs& a)
{
    const QString sub = a.subcomando(1);
    const QStringList campos{QStringLiteral("descricao"), QStringLiteral("nbs"), QStringLiteral("ctribnac"),
                             QStringLiteral("valor")};
    ServicoRepo& servicos = ctx.servicos();
    if (sub == QStringLiteral("criar")) {
        a.allow(campos);
        // Fetched ahead of the conversion for the same reason as in tomador(): a missing company
        // stops the command before any field is judged.
        const Empresa empresa = ctx.empresaAtiva();
        ServicosCompanion c = ServicoCadastro::converter(textosServico(a), operacao(sub));
        c.empresaId = empresa.id;
        CliSaida::imprimir(JsonRecords::of(*servicos.obterPorId(servicos.inserir(c))));
    } else if (sub == QStringLiteral("atualizar")) {
        a.allow(campos);
        const qint64 id = a.positionalId(2);
        servicos.atualizar(id, ServicoCadastro::converter(textosServico(a), operacao(sub)));
        CliSaida::imprimir(JsonRecords::of(*servicos.obterPorId(id)));
    } else if (sub == QStringLiteral("listar")) {
        CliSaida::imprimir(lista(servicos.listarAtivos(ctx.empresaAtiva().id)));
    } else if (sub == QStringLiteral("remover")) {
        const qint64 id = a.positionalId(2);
        CliSaida::imprimir(remocao(id, RemocaoCadastro::removerServico(ctx.notas(), servicos, id)));
    } else {
        throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + sub);
    }
    return CliSaida::sucesso;
}

} // namespace

// Cli::run compares the first word with each name here and appends the usage texts as they stand,
// so each must end with a line break. No flags are listed, so every option of these two commands
// takes a value.
QList<Comando> CadastroCommands::comandos()
{
    return {
        {QStringLiteral("tomador"),
         QStringLiteral(
             "  tomador criar --documento --tipo 1|2 --nome --logradouro --numero [--complemento] --bairro\n"
             "                --ibge --cep --uf [--email]\n"
             "  tomador atualizar ID [as mesmas opções, todas opcionais]\n"
             "  tomador listar | buscar TEXTO | remover ID\n"),
         tomador},
        {QStringLiteral("servico"),
         QStringLiteral("  servico criar --descricao --nbs --ctribnac [--valor CENTAVOS]\n"
                        "  servico atualizar ID [as mesmas opções, todas opcionais]\n"
                        "  servico listar | remover ID\n"),
         servico},
    };
}
