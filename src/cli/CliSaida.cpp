/*
 * Carries every byte the commands exchange with the terminal, pipes and files. Output goes through
 * one writer that flushes after each call, results on standard output and prompts or messages on
 * standard error, so a redirected result holds no prompt. Password and piped document share the
 * same buffered stdin, so the password line has to be read before the rest.
 */
#include "cli/CliSaida.h"

#include "cli/CliArgs.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystemException.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

void escrever(const QByteArray& bytes, FILE* destino)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), destino);
    std::fflush(destino);
}

// Turns the terminal's echo off while the password is typed.
class SemEco
{
public:
    SemEco()
    {
        // With piped input m_ativo stays false, so the destructor neither touches the terminal nor
        // prints a line feed.
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &m_antes) != 0)
            return;
        termios sem = m_antes;
        sem.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        m_ativo = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &sem) == 0;
    }
    ~SemEco()
    {
        // The typed Enter was not echoed either, so the line feed is written here to end the
        // prompt's line.
        if (m_ativo) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_antes);
            std::fputc('\n', stderr);
        }
    }
    SemEco(const SemEco&) = delete;
    SemEco& operator=(const SemEco&) = delete;

private:
    termios m_antes{};
    bool m_ativo = false;
};

} // namespace

namespace CliSaida {

void imprimir(const QJsonObject& objeto)
{
    // Indented JSON already ends in a line feed, so none is added.
    escrever(QJsonDocument(objeto).toJson(QJsonDocument::Indented), stdout);
}

void imprimir(const QJsonArray& lista)
{
    escrever(QJsonDocument(lista).toJson(QJsonDocument::Indented), stdout);
}

void imprimirTexto(const QString& texto)
{
    escrever(texto.toUtf8() + '\n', stdout);
}

void mensagem(const QString& texto)
{
    escrever(texto.toUtf8() + '\n', stderr);
}

QString lerSenha()
{
    if (::isatty(STDIN_FILENO))
        escrever(QStringLiteral("Senha do certificado: ").toUtf8(), stderr);
    const SemEco semEco;
    QByteArray linha;
    // Stops right after the line feed, leaving the following bytes in stdin for lerArquivo("-").
    // Input "abc\r\n" yields "abc", since one trailing carriage return is dropped below.
    for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin))
        linha.append(static_cast<char>(c));
    if (linha.endsWith('\r'))
        linha.chop(1);
    QString senha = QString::fromUtf8(linha);
    linha.fill('\0');
    return senha;
}

QByteArray lerArquivo(const QString& caminho)
{
    if (caminho == QLatin1String("-")) {
        QByteArray tudo;
        char bloco[65536];
        for (size_t n; (n = std::fread(bloco, 1, sizeof bloco, stdin)) > 0;)
            tudo.append(bloco, static_cast<qsizetype>(n));
        return tudo;
    }
    const QFileInfo info(caminho);
    if (!info.exists())
        throw RecusaCli(QStringLiteral("Arquivo não encontrado: %1").arg(caminho));
    if (info.isDir())
        throw RecusaCli(QStringLiteral("%1 é uma pasta, não um arquivo.").arg(caminho));
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw RecusaCli(QStringLiteral("Não foi possível ler o arquivo %1.").arg(caminho));
    return arquivo.readAll();
}

void gravarArquivo(const QString& caminho, const QByteArray& bytes)
{
    try {
        // The path is made absolute against the current folder first.
        AtomicFile::write(QFileInfo(caminho).absoluteFilePath(), bytes);
    } catch (const FileSystemException&) {
        throw RecusaCli(QStringLiteral("Não foi possível gravar o arquivo %1.").arg(caminho));
    }
}

} // namespace CliSaida
