#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// A usage error: unknown command, subcommand or option. Exit 1 with the usage.
class UsoInvalido : public std::runtime_error
{
public:
    explicit UsoInvalido(const QString& mensagem) : std::runtime_error(mensagem.toStdString()) {}
};

// The command line refused by this front end itself: a required option or
// argument missing, a value the option does not take, a file that cannot be
// read. Exit 2 with the message, like any other refusal of the program.
class RecusaCli : public std::runtime_error
{
public:
    explicit RecusaCli(const QString& mensagem) : std::runtime_error(mensagem.toStdString()) {}
};

// "--name value" options, "--name" flags and positional words, in order.
class CliArgs
{
public:
    // `flags` are the options that take no value.
    explicit CliArgs(const QStringList& arguments, const QStringList& flags = {});

    // The subcommand at `index`; a missing one is a usage error.
    QString subcomando(int index) const;
    QString positional(int index, const QString& what) const;
    qint64 positionalId(int index, const QString& what = QStringLiteral("o id")) const;
    int positionalCount() const { return static_cast<int>(m_positional.size()); }
    // The positional words from `index` on, joined by spaces (a search text typed unquoted).
    QString restante(int index) const;
    bool has(const QString& option) const { return m_options.contains(option) || m_flags.contains(option); }
    bool flag(const QString& name) const { return m_flags.contains(name); }
    std::optional<QString> option(const QString& option) const;
    QString required(const QString& option) const;
    std::optional<qint64> integer(const QString& option) const;
    qint64 requiredInteger(const QString& option) const;
    // A required option naming a record by its id.
    qint64 requiredId(const QString& option) const;
    // Rejects options (and flags) the command does not know.
    void allow(const QStringList& options) const;

private:
    QStringList m_positional;
    QHash<QString, QString> m_options;
    QStringList m_flags;
};
