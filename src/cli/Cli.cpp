/*
 * Turns a command line into one command run and an exit code. The command groups each supply a
 * list of entries, and run() takes out the data folder option, handles help and the simulator,
 * then finds the entry whose name is the first remaining word. That entry gets parsed arguments
 * and a fresh context, and its return value becomes the exit code. Commands report trouble by
 * throwing, and the handlers at the end of run() decide the message, the stream and the code.
 */
#include "cli/Cli.h"

#include "cli/CliArgs.h"
#include "cli/CliContexto.h"
#include "cli/CliSaida.h"
#include "cli/Comando.h"
#include "cli/SimuladorCommand.h"
#include "core/errors/AppException.h"
#include "data/repositories/CnpjDuplicadoException.h"

#include <cstdio>

namespace {

// The order here is also the order of the help text. Names should be unique across the groups,
// because run() stops at the first match.
QList<Comando> todos()
{
    return EmpresaCommands::comandos() + CadastroCommands::comandos() + CertificadoCommands::comandos() +
           DocumentoCommands::comandos() + NotaCommands::comandos() + ExportacaoCommands::comandos();
}

QString uso(const QList<Comando>& comandos)
{
    QString texto = QStringLiteral("uso: fiscora-cli [--dados PASTA] <comando>\n\n");
    for (const Comando& c : comandos)
        texto += c.uso;
    // The simulator is described by hand because it has no entry in the list: run() starts it
    // before the lookup.
    texto += QStringLiteral(
        "  simulador [opções do sefin-sim]   inicia o simulador local da API nacional e da consulta de CNPJ\n"
        "\n"
        "Senhas são lidas só da entrada padrão (uma linha), nunca de argumentos ou do ambiente.\n"
        "Saída: JSON (ou o documento XML) na saída padrão. Códigos de saída: 0 sucesso; 2 recusado pelo\n"
        "programa (mensagem no erro padrão); 3 o fluxo de emissão ou cancelamento rodou sem sucesso (a\n"
        "recusa da API nacional, com código e descrição, no erro padrão); 1 qualquer outro erro.\n"
        "A API nacional e a consulta de CNPJ seguem FISCORA_SEFIN_URL_HOMOLOGACAO, "
        "FISCORA_SEFIN_URL_PRODUCAO,\n"
        "FISCORA_SEFIN_CA e FISCORA_CNPJ_URL (veja fiscora-cli simulador).\n");
    return texto;
}

void escreverUso(const QList<Comando>& comandos, FILE* destino)
{
    const QByteArray bytes = uso(comandos).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), destino);
}

} // namespace

namespace Cli {

int run(const QStringList& arguments)
{
    const QList<Comando> comandos = todos();
    QStringList rest = arguments;
    try {
        // The option may stand anywhere on the line. It is removed with its value because CliArgs
        // would otherwise keep it and allow() would reject it: "--dados X servico listar" becomes
        // "servico listar". The variable has to be set before a command opens the database.
        const int dados = static_cast<int>(rest.indexOf(QStringLiteral("--dados")));
        if (dados >= 0) {
            if (dados + 1 >= rest.size())
                throw UsoInvalido(QStringLiteral("A opção --dados precisa de uma pasta."));
            qputenv("FISCORA_DOCUMENTS_DIR", rest.at(dados + 1).toUtf8());
            rest.remove(dados, 2);
        }
        if (rest.isEmpty() || rest.first() == QStringLiteral("--help") ||
            rest.first() == QStringLiteral("ajuda")) {
            // Help that was asked for is normal output and succeeds; an empty line is an error, so
            // the same text goes to stderr and leaves stdout empty for scripts.
            escreverUso(comandos, rest.isEmpty() ? stderr : stdout);
            return rest.isEmpty() ? CliSaida::erro : CliSaida::sucesso;
        }
        // The local simulator needs no database: it only starts sefin-sim.
        if (rest.first() == QStringLiteral("simulador"))
            return SimuladorCommand::run(rest.mid(1));
        for (const Comando& c : comandos) {
            if (c.nome != rest.first())
                continue;
            // Parsed with the flags of the matched command, since the same "--word" may or may not
            // take a value depending on it. Bad arguments throw here, before a context exists.
            const CliArgs args(rest, c.flags);
            // Lives for this one command and is destroyed on return, closing whatever the command
            // opened.
            CliContexto contexto;
            return c.executar(contexto, args);
        }
        throw UsoInvalido(QStringLiteral("Comando desconhecido: ") + rest.first());
    } catch (const AppException& e) {
        // The handlers run from specific to general. RecusaCli and UsoInvalido are both
        // std::runtime_error, so a std::exception handler placed above them would catch them and
        // lose the refusal code and the usage text.
        CliSaida::mensagem(e.mensagem());
        return CliSaida::recusa;
    } catch (const CnpjDuplicadoException& e) {
        CliSaida::mensagem(e.toString());
        return CliSaida::recusa;
    } catch (const RecusaCli& e) {
        CliSaida::mensagem(QString::fromUtf8(e.what()));
        return CliSaida::recusa;
    } catch (const UsoInvalido& e) {
        CliSaida::mensagem(QString::fromUtf8(e.what()));
        escreverUso(comandos, stderr);
        return CliSaida::erro;
    } catch (const BaseException& e) {
        CliSaida::mensagem(e.mensagem());
        return CliSaida::erro;
    } catch (const std::exception& e) {
        CliSaida::mensagem(QString::fromUtf8(e.what()));
        return CliSaida::erro;
    }
}

} // namespace Cli
