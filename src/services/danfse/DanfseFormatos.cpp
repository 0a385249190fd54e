/*
 * Converts the raw text of XML elements into the Brazilian notation printed in the cells. The
 * functions keep no state besides the code tables, which are built on first use and then shared.
 * Input that does not fit a format does not raise an error: it comes back unchanged, as a dash or
 * as zero, depending on the function, so one odd value cannot stop the document.
 */
#include "services/danfse/DanfseFormatos.h"

#include "core/errors/AppException.h"
#include "core/formatters/MoedaFormatter.h"

#include <QDateTime>
#include <QLocale>

namespace {
// The instant as the document states it, in its own offset: a note processed
// at 10:20:30-03:00 reads 10:20:30 whatever zone the machine printing it is in.
std::optional<QDateTime> lerIso(const QString& iso)
{
    const QString texto = iso.trimmed();
    if (texto.isEmpty())
        return std::nullopt;
    // The parsed instant keeps the offset written in the text, and it is formatted later without
    // any conversion.
    const QDateTime instante = QDateTime::fromString(texto, Qt::ISODateWithMs);
    if (instante.isValid())
        return instante;
    // When no instant can be read the date alone is tried, with midnight as its time.
    const QDate dia = QDate::fromString(texto, Qt::ISODate);
    if (dia.isValid())
        return QDateTime(dia, QTime(0, 0));
    return std::nullopt;
}

// The literals are read as UTF-8 because the descriptions carry accents.
QHash<QString, QString> tabelaDe(std::initializer_list<std::pair<const char*, const char*>> linhas)
{
    QHash<QString, QString> t;
    for (const auto& [codigo, texto] : linhas)
        t.insert(QString::fromUtf8(codigo), QString::fromUtf8(texto));
    return t;
}
} // namespace

QString DanfseFormatos::dinheiro(const QString& decimal)
{
    if (decimal.isEmpty())
        return QStringLiteral("-");
    try {
        return MoedaFormatter::format(MoedaFormatter::parse(decimal));
    } catch (const ValidationException&) {
        return decimal; // beyond 64 bits: shown as written
    }
}

QString DanfseFormatos::percentual(const QString& decimal)
{
    if (decimal.isEmpty())
        return QStringLiteral("-");
    // Works on the text alone, so nothing is rounded: "2.50" gives "2,50%" and "5" gives "5%".
    return QString(decimal).replace(QLatin1Char('.'), QLatin1Char(',')) + QLatin1Char('%');
}

QString DanfseFormatos::data(const QString& iso)
{
    const std::optional<QDateTime> instante = lerIso(iso);
    return instante ? instante->toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("-");
}

QString DanfseFormatos::dataHora(const QString& iso)
{
    const std::optional<QDateTime> instante = lerIso(iso);
    return instante ? instante->toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QStringLiteral("-");
}

QString DanfseFormatos::mascara(const QString& valor, const QString& padrao)
{
    // This check also keeps valor.at(i++) in range below. "12345678" with "##.###-###" has eight
    // characters for eight marks and gives "12.345-678".
    if (valor.size() != padrao.count(QLatin1Char('#')))
        return valor;
    QString resultado;
    resultado.reserve(padrao.size());
    qsizetype i = 0;
    for (const QChar c : padrao)
        resultado.append(c == QLatin1Char('#') ? valor.at(i++) : c);
    return resultado;
}

QString DanfseFormatos::documento(const QString& cnpjOuCpf)
{
    // Any length but 11 is tried as a CNPJ, and mascara returns it unchanged unless it has 14
    // characters. An empty document therefore stays empty.
    return mascara(cnpjOuCpf, cnpjOuCpf.size() == 11 ? QStringLiteral("###.###.###-##")
                                                     : QStringLiteral("##.###.###/####-##"));
}

QString DanfseFormatos::telefone(const QString& numero)
{
    // Eleven digits take the pattern with a five-digit first group, ten digits the other one;
    // other lengths are left as they are.
    return mascara(numero, numero.size() == 11 ? QStringLiteral("(##) #####-####")
                                               : QStringLiteral("(##) ####-####"));
}

QString DanfseFormatos::endereco(const QString& logradouro, const QString& numero, const QString& bairro)
{
    QStringList partes;
    for (const QString& parte : {logradouro, numero, bairro}) {
        if (!parte.isEmpty())
            partes.append(parte);
    }
    return partes.join(QStringLiteral(", "));
}

QString DanfseFormatos::tabela(const QHash<QString, QString>& tabela, const QString& codigo)
{
    // A code the table does not know is printed as it is, and an empty one stays empty.
    return tabela.value(codigo, codigo);
}

double DanfseFormatos::numero(const QString& decimal)
{
    bool ok = false;
    // The C locale reads the point as the decimal mark whatever the machine's settings. The result
    // is a double, fit for comparing amounts, while dinheiro formats them without going through
    // it.
    const double valor = QLocale::c().toDouble(decimal.trimmed(), &ok);
    return ok ? valor : 0.0;
}

const QHash<QString, QString>& DanfseFormatos::finalidades()
{
    // Built on the first call, which the language makes thread-safe, and only read afterwards, so
    // the returned reference stays valid until the process ends.
    static const QHash<QString, QString> t =
        tabelaDe({{"0", "NFS-e regular"}, {"1", "NFS-e de crédito"}, {"2", "NFS-e de débito"}});
    return t;
}

const QHash<QString, QString>& DanfseFormatos::opcoesSimplesNacional()
{
    static const QHash<QString, QString> t =
        tabelaDe({{"1", "Não Optante"},
                  {"2", "Optante - Microempresário Individual (MEI)"},
                  {"3", "Optante - Microempresa ou Empresa de Pequeno Porte"}});
    return t;
}

const QHash<QString, QString>& DanfseFormatos::regimesApuracaoSimples()
{
    // Only code "1" has a description; through tabela any other code prints as itself.
    static const QHash<QString, QString> t =
        tabelaDe({{"1", "Regime de apuração dos tributos federais e municipal pelo Simples Nacional"}});
    return t;
}

const QHash<QString, QString>& DanfseFormatos::tributacoesIssqn()
{
    static const QHash<QString, QString> t = tabelaDe({{"1", "Operação Tributável"},
                                                       {"2", "Imunidade"},
                                                       {"3", "Exportação de Serviço"},
                                                       {"4", "Não Incidência"}});
    return t;
}

const QHash<QString, QString>& DanfseFormatos::retencoesIssqn()
{
    static const QHash<QString, QString> t =
        tabelaDe({{"1", "Não Retido"}, {"2", "Retido pelo Tomador"}, {"3", "Retido pelo Intermediário"}});
    return t;
}
