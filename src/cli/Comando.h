#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class CliArgs;
class CliContexto;

// One word of fiscora-cli ("empresa", "emitir", "certificado"…): its lines
// of the help, the options it takes without a value, and what it does. A
// command prints its result and answers the exit code (CliSaida::Codigo);
// refusals travel as exceptions, which the front end turns into exit codes.
struct Comando
{
    QString nome;
    QString uso; // lines of --help, each ending in a line feed
    std::function<int(CliContexto&, const CliArgs&)> executar;
    QStringList flags = {};
};

// Each group of commands lives in its own file and lists its commands here.
namespace EmpresaCommands {
QList<Comando> comandos();
}
namespace CadastroCommands {
QList<Comando> comandos();
}
namespace CertificadoCommands {
QList<Comando> comandos();
}
namespace DocumentoCommands {
QList<Comando> comandos();
}
namespace NotaCommands {
QList<Comando> comandos();
}
namespace ExportacaoCommands {
QList<Comando> comandos();
}
