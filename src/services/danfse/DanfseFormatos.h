#pragma once

#include <QHash>
#include <QString>

// How the DANFSe writes the XML's values in its cells. An empty value is left
// empty (the cell shows "-") unless the format says otherwise.
class DanfseFormatos
{
public:
    DanfseFormatos() = delete;

    // "1500.00" → "R$ 1.500,00"; empty → "-".
    static QString dinheiro(const QString& decimal);
    // "2.00" → "2,00%"; empty → "-".
    static QString percentual(const QString& decimal);
    // ISO 8601 date or date-time → "dd/MM/yyyy" as the document states it,
    // in its own offset (never the machine's zone); "-" when unreadable.
    static QString data(const QString& iso);
    // The same with "HH:mm:ss".
    static QString dataHora(const QString& iso);
    // Fills the "#" of the pattern when the value has exactly that many
    // characters; otherwise the value unchanged.
    static QString mascara(const QString& valor, const QString& padrao);
    // CPF (11 characters) or CNPJ mask.
    static QString documento(const QString& cnpjOuCpf);
    static QString telefone(const QString& numero);
    // The non-empty parts joined by ", ".
    static QString endereco(const QString& logradouro, const QString& numero, const QString& bairro);
    // The table's text for the code, or the code itself.
    static QString tabela(const QHash<QString, QString>& tabela, const QString& codigo);
    // A decimal read as a number; unreadable or empty is 0.
    static double numero(const QString& decimal);

    static const QHash<QString, QString>& finalidades();
    static const QHash<QString, QString>& opcoesSimplesNacional();
    static const QHash<QString, QString>& regimesApuracaoSimples();
    static const QHash<QString, QString>& tributacoesIssqn();
    static const QHash<QString, QString>& retencoesIssqn();
};
