/*
 * Loads the code tables from JSON assets on first use and hands out the list kept in memory
 * afterwards. Both public methods go through carregar, which locks the table, parses it if nothing
 * is kept yet and returns the list; a problem in the file surfaces as an AppException from falhar.
 */
#include "services/tabelas/TabelasOficiaisService.h"

#include "core/errors/AppException.h"
#include "platform/Paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
[[noreturn]] void falhar(const QString& caminho, const QString& detalhe)
{
    throw AppException(QStringLiteral("Não foi possível carregar a tabela oficial ") + caminho +
                           QLatin1Char('.'),
                       QStringLiteral("TABELA_OFICIAL_INVALIDA"), detalhe);
}

QList<ItemTabela> lerTabela(const QString& caminho)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        falhar(caminho, arquivo.errorString());
    QJsonParseError erro{};
    const QJsonDocument json = QJsonDocument::fromJson(arquivo.readAll(), &erro);
    if (erro.error != QJsonParseError::NoError)
        falhar(caminho, erro.errorString() + QStringLiteral(" (posição ") + QString::number(erro.offset) +
                            QLatin1Char(')'));
    if (!json.isArray())
        falhar(caminho, QStringLiteral("o conteúdo não é uma lista"));

    const QJsonArray elementos = json.array();
    QList<ItemTabela> itens;
    itens.reserve(elementos.size());
    // One bad element rejects the whole table. An element that is not an object turns into an
    // empty one, so it fails the text check below, and the message gives its position counted from
    // 0.
    for (qsizetype i = 0; i < elementos.size(); ++i) {
        const QJsonObject objeto = elementos.at(i).toObject();
        const QJsonValue codigo = objeto.value(QLatin1String("codigo"));
        const QJsonValue descricao = objeto.value(QLatin1String("descricao"));
        if (!codigo.isString() || !descricao.isString())
            falhar(caminho, QStringLiteral("elemento ") + QString::number(i) +
                                QStringLiteral(" sem \"codigo\" ou \"descricao\" em texto"));
        itens.append(ItemTabela(codigo.toString().trimmed(), descricao.toString().trimmed()));
    }
    return itens;
}
} // namespace

QList<ItemTabela> TabelasOficiaisService::nbs()
{
    return carregar(m_nbs);
}

QList<ItemTabela> TabelasOficiaisService::ctribnac()
{
    return carregar(m_ctribnac);
}

QList<ItemTabela> TabelasOficiaisService::carregar(Tabela& tabela)
{
    // Held during the read, so simultaneous first callers wait and the file is parsed once. Each
    // table has its own mutex, so loading one does not hold up the other.
    const std::lock_guard lock(tabela.mutex);
    if (!tabela.itens)
        tabela.itens = lerTabela(Paths::asset(QString::fromLatin1(tabela.asset)));
    return *tabela.itens;
}
