#pragma once

#include <QHashFunctions>
#include <QString>

// One entry of an official code table. Entries are the same entry when their
// codes are the same, whatever the descriptions say.
class ItemTabela
{
public:
    ItemTabela(QString codigo, QString descricao)
        : m_codigo(std::move(codigo)), m_descricao(std::move(descricao))
    {
    }

    const QString& codigo() const { return m_codigo; }
    const QString& descricao() const { return m_descricao; }
    // "codigo — descricao"
    QString toString() const { return m_codigo + QStringLiteral(" \u2014 ") + m_descricao; }

    friend bool operator==(const ItemTabela& a, const ItemTabela& b) { return a.m_codigo == b.m_codigo; }
    friend size_t qHash(const ItemTabela& item, size_t seed = 0) noexcept
    {
        return qHash(item.m_codigo, seed);
    }

private:
    QString m_codigo;
    QString m_descricao;
};

template <> struct std::hash<ItemTabela>
{
    size_t operator()(const ItemTabela& item) const noexcept { return qHash(item); }
};
