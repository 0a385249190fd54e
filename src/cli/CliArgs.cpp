#include "cli/CliArgs.h"

CliArgs::CliArgs(const QStringList& arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a.startsWith(QStringLiteral("--"))) {
            if (i + 1 >= arguments.size())
                throw UsoInvalido(QStringLiteral("A opção %1 precisa de um valor.").arg(a));
            m_options.insert(a.mid(2), arguments.at(++i));
        } else {
            m_positional << a;
        }
    }
}

QString CliArgs::positional(int index, const QString& what) const
{
    if (index >= m_positional.size())
        throw UsoInvalido(QStringLiteral("Falta %1.").arg(what));
    return m_positional.at(index);
}

qint64 CliArgs::positionalId(int index) const
{
    bool ok = false;
    const qint64 id = positional(index, QStringLiteral("o id")).toLongLong(&ok);
    if (!ok || id <= 0)
        throw UsoInvalido(QStringLiteral("Id inválido: %1").arg(m_positional.at(index)));
    return id;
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
        throw UsoInvalido(QStringLiteral("A opção --%1 é obrigatória.").arg(name));
    return *v;
}

std::optional<qint64> CliArgs::integer(const QString& name) const
{
    auto v = option(name);
    if (!v)
        return std::nullopt;
    bool ok = false;
    const qint64 n = v->trimmed().toLongLong(&ok);
    if (!ok)
        throw UsoInvalido(QStringLiteral("A opção --%1 espera um número inteiro: %2").arg(name, *v));
    return n;
}

void CliArgs::allow(const QStringList& options) const
{
    for (auto it = m_options.constBegin(); it != m_options.constEnd(); ++it)
        if (!options.contains(it.key()))
            throw UsoInvalido(QStringLiteral("Opção desconhecida: --%1").arg(it.key()));
}
