#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// What every command shares on the way out and in: JSON or a document on
// standard output, messages on standard error, the exit codes, and what it
// reads from outside (files, and the password from standard input only).
namespace CliSaida {

enum Codigo : int
{
    sucesso = 0,
    erro = 1,        // anything else, and usage errors
    recusa = 2,      // the program refused (validation, business rule, password, file)
    recusaDaApi = 3, // a workflow ran and did not succeed
};

void imprimir(const QJsonObject& objeto);
void imprimir(const QJsonArray& lista);
// A document as it is, followed by one line feed.
void imprimirTexto(const QString& texto);
// One line on standard error.
void mensagem(const QString& texto);

// One line of standard input, UTF-8, without its line break; an empty text
// at the end of input. On a terminal it asks for it without echoing. The
// password never travels through argv or the environment.
QString lerSenha();

// The whole file; "-" reads the rest of standard input (after the password
// line, when one was read). RecusaCli when it cannot be read.
QByteArray lerArquivo(const QString& caminho);

// Writes the whole file (temporary file and rename) into an existing folder.
// RecusaCli when it cannot be written.
void gravarArquivo(const QString& caminho, const QByteArray& bytes);

} // namespace CliSaida
