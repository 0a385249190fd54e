/*
 * Substring search over a code table held in memory. The constructor folds the descriptions up
 * front, and a search folds the typed text the same way before comparing.
 */
#include "services/tabelas/BuscaTabela.h"

#include <utility>

BuscaTabela::BuscaTabela(QList<ItemTabela> itens) : m_itens(std::move(itens))
{
    // Filled in table order, so index i here and in m_itens is the same entry; buscar relies on
    // that pairing.
    m_descricoesNormalizadas.reserve(m_itens.size());
    for (const ItemTabela& item : std::as_const(m_itens))
        m_descricoesNormalizadas.append(normalizar(item.descricao()));
}

QList<ItemTabela> BuscaTabela::buscar(const QString& texto, int limite) const
{
    const QString consulta = normalizar(texto);
    QList<ItemTabela> resultado;
    if (consulta.isEmpty())
        return resultado;
    // Stops at the limit, so later matches are not looked at; a limit of zero or less gives an
    // empty list.
    for (qsizetype i = 0; i < m_itens.size() && resultado.size() < limite; ++i) {
        const ItemTabela& item = m_itens.at(i);
        if (item.codigo().contains(consulta) || m_descricoesNormalizadas.at(i).contains(consulta))
            resultado.append(item);
    }
    return resultado;
}

QList<ItemTabela> BuscaTabela::buscar(const QList<ItemTabela>& itens, const QString& texto, int limite)
{
    // Folds the whole table for this one query; repeated searches are cheaper on a kept instance.
    return BuscaTabela(itens).buscar(texto, limite);
}

QString BuscaTabela::normalizar(const QString& texto)
{
    static const std::pair<QChar, QChar> trocas[] = {
        {QChar(0x00E1), QLatin1Char('a')}, // á
        {QChar(0x00E9), QLatin1Char('e')}, // é
        {QChar(0x00ED), QLatin1Char('i')}, // í
        {QChar(0x00F3), QLatin1Char('o')}, // ó
        {QChar(0x00FA), QLatin1Char('u')}, // ú
        {QChar(0x00E2), QLatin1Char('a')}, // â
        {QChar(0x00EA), QLatin1Char('e')}, // ê
        {QChar(0x00F4), QLatin1Char('o')}, // ô
        {QChar(0x00E3), QLatin1Char('a')}, // ã
        {QChar(0x00F5), QLatin1Char('o')}, // õ
        {QChar(0x00E7), QLatin1Char('c')}, // ç
        {QChar(0x00E0), QLatin1Char('a')}, // à
    };
    // Lower-casing comes first because the pairs hold small letters only: " AÇÃO " becomes "ação",
    // then "acao".
    QString resultado = texto.toLower().trimmed();
    for (const auto& [de, para] : trocas)
        resultado.replace(de, para);
    return resultado;
}
