#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A usage error: unknown command or option, missing value.
class UsoInvalido : public std::runtime_error
{
public:
    explicit UsoInvalido(const QString& mensagem) : std::runtime_error(mensagem.toStdString()) {}
};

// "--name value" options and positional words, in order.
class CliArgs
{
public:
    explicit CliArgs(const QStringList& arguments);

    QString positional(int index, const QString& what) const;
    qint64 positionalId(int index) const;
    int positionalCount() const { return static_cast<int>(m_positional.size()); }
    bool has(const QString& option) const { return m_options.contains(option); }
    std::optional<QString> option(const QString& option) const;
    QString required(const QString& option) const;
    std::optional<qint64> integer(const QString& option) const;
    // Rejects options the command does not know.
    void allow(const QStringList& options) const;

private:
    QStringList m_positional;
    QHash<QString, QString> m_options;
};
