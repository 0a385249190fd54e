/*
 * Splits the words of a command line into options with values, flags and positional words, and
 * offers typed lookups over them. The constructor needs the command's flag names, because the text
 * alone can't tell whether "--x" takes the next word. Names are not judged at that point; a
 * command calls allow() with the ones it knows. Lookups throw RecusaCli for missing or malformed
 * values and UsoInvalido for a wrong command form, which Cli::run maps to different exit codes.
 */
#include "cli/CliArgs.h"

CliArgs::CliArgs(const QStringList& arguments, const QStringList& flags)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a.startsWith(QStringLiteral("--"))) {
            const QString nome = a.mid(2);
            if (flags.contains(nome)) {
                m_flags << nome;
                continue;
            }
            if (i + 1 >= arguments.size())
                throw RecusaCli(QStringLiteral("A opção %1 precisa de um valor.").arg(a));
            // Takes the next word whatever it looks like, so a value may itself begin with dashes,
            // and skips it in the loop. A repeated option keeps its last value.
            m_options.insert(nome, arguments.at(++i));
        } else {
            m_positional << a;
        }
    }
}

// Differs from positional() in the exception: a missing subcommand also prints the usage, while a
// missing argument gives only its message.
QString CliArgs::subcomando(int index) const
{
    if (index >= m_positional.size())
        throw UsoInvalido(QStringLiteral("Falta o subcomando."));
    return m_positional.at(index);
}

QString CliArgs::positional(int index, const QString& what) const
{
    if (index >= m_positional.size())
        throw RecusaCli(QStringLiteral("Falta %1.").arg(what));
    return m_positional.at(index);
}

qint64 CliArgs::positionalId(int index, const QString& what) const
{
    bool ok = false;
    // positional() has already thrown if the word is missing, so reading m_positional again for
    // the message stays in range. Zero and negative numbers are refused like text.
    const qint64 id = positional(index, what).toLongLong(&ok);
    if (!ok || id <= 0)
        throw RecusaCli(QStringLiteral("Id inválido: %1").arg(m_positional.at(index)));
    return id;
}

QString CliArgs::restante(int index) const
{
    return m_positional.mid(index).join(QLatin1Char(' '));
}

std::optional<QString> CliArgs::option(const QString& name) const
{
    auto it = m_options.constFind(name);
    return it == m_options.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QString CliArgs::required(const QString& name) const
{
    auto v = option(name);
    if (!v)
        throw RecusaCli(QStringLiteral("A opção --%1 é obrigatória.").arg(name));
    return *v;
}

// Empty only when the option was not given; a value that is not a whole number throws instead of
// counting as absent. " 12 " gives 12.
std::optional<qint64> CliArgs::integer(const QString& name) const
{
    auto v = option(name);
    if (!v)
        return std::nullopt;
    bool ok = false;
    const qint64 n = v->trimmed().toLongLong(&ok);
    if (!ok)
        throw RecusaCli(QStringLiteral("A opção --%1 espera um número inteiro: %2").arg(name, *v));
    return n;
}

qint64 CliArgs::requiredInteger(const QString& name) const
{
    // Called for its exception alone: once it returns, the option exists and the dereference below
    // has a value.
    required(name);
    return *integer(name);
}

qint64 CliArgs::requiredId(const QString& name) const
{
    const QString texto = required(name);
    bool ok = false;
    const qint64 id = texto.trimmed().toLongLong(&ok);
    if (!ok || id <= 0)
        throw RecusaCli(QStringLiteral("Id inválido em --%1: %2").arg(name, texto));
    return id;
}

// Checks valued options and flags against one list, so a command names both kinds together.
void CliArgs::allow(const QStringList& options) const
{
    for (auto it = m_options.constBegin(); it != m_options.constEnd(); ++it)
        if (!options.contains(it.key()))
            throw UsoInvalido(QStringLiteral("Opção desconhecida: --%1").arg(it.key()));
    for (const QString& f : m_flags)
        if (!options.contains(f))
            throw UsoInvalido(QStringLiteral("Opção desconhecida: --%1").arg(f));
}
