/*
 * Checks the official code tables at three levels. The shipped JSON assets are compared row by row
 * with reference CSV extracts, which lerCsv turns into one hash per row, keyed by column name.
 * TabelasOficiaisService is then pointed at temporary folders through AssetsEm to pin its caching,
 * its refusals and its behaviour under concurrent calls. Last, BuscaTabela runs on small tables
 * built in memory, which fix how queries are normalised and matched. The asset folder comes from
 * FISCORA_ASSETS_DIR, a process-wide variable, so a test that changes it has to put it back.
 */
#include "core/errors/AppException.h"
#include "services/tabelas/BuscaTabela.h"
#include "services/tabelas/TabelasOficiaisService.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Points the asset folder somewhere else for one test.
class AssetsEm
{
public:
    // The old value is copied in the initialiser list, before the body overwrites the variable;
    // reading it any later would save the new folder instead.
    explicit AssetsEm(const QString& pasta) : m_antes(qgetenv("FISCORA_ASSETS_DIR"))
    {
        qputenv("FISCORA_ASSETS_DIR", pasta.toUtf8());
    }
    // Runs on every way out of the test, including the early return of a failed ASSERT. Tests
    // declare this object after their TempDir, so the variable is restored before the TempDir is
    // destroyed.
    ~AssetsEm() { qputenv("FISCORA_ASSETS_DIR", m_antes); }

private:
    QByteArray m_antes;
};

void escrever(const QString& caminho, const QByteArray& conteudo)
{
    // QFile creates a file but not its folder, and the tests write into a tabelas subfolder that a
    // fresh temporary folder lacks.
    QDir().mkpath(QFileInfo(caminho).path());
    QFile f(caminho);
    // A failed ASSERT returns from this helper only, and the calling test goes on. It also
    // requires the helper to return void.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The data reaches the disk at the latest when f is destroyed on return, so a service called
    // next reads the whole content.
    f.write(conteudo);
}

// Rows of a UTF-8 CSV extract with a header, fields in double quotes allowed.
QList<QHash<QString, QString>> lerCsv(const QString& caminho)
{
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "extrato ausente: " << caminho.toStdString();
        return {};
    }
    const QString texto = QString::fromUtf8(f.readAll());
    // Starts with one empty row so that linhas.last() is valid from the first character on.
    QList<QStringList> linhas{QStringList()};
    QString campo;
    bool aspas = false;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto.at(i);
        // Inside quotes, commas and line breaks are plain text. A doubled quote stands for one
        // quote and both characters are consumed: "a ""b"", c" gives the single field a "b", c.
        if (aspas) {
            if (c == QLatin1Char('"') && i + 1 < texto.size() && texto.at(i + 1) == QLatin1Char('"'))
                campo.append(c), ++i;
            else if (c == QLatin1Char('"'))
                aspas = false;
            else
                campo.append(c);
        } else if (c == QLatin1Char('"')) {
            aspas = true;
        } else if (c == QLatin1Char(',')) {
            linhas.last().append(campo), campo.clear();
        } else if (c == QLatin1Char('\n')) {
            linhas.last().append(campo), campo.clear();
            linhas.append(QStringList());
        } else if (c != QLatin1Char('\r')) {
            // Carriage returns outside quotes are dropped, so files with CRLF and with LF line
            // ends give the same rows.
            campo.append(c);
        }
    }
    // Stores the last field of a file that does not end in a line break. The test on the row
    // matters for text ending in a comma: campo is empty, yet an empty last field is still due.
    if (!campo.isEmpty() || !linhas.last().isEmpty())
        linhas.last().append(campo);
    // A closing line break has already opened a new row; without this it would be counted as a
    // record with blank fields.
    if (linhas.last().isEmpty())
        linhas.removeLast();
    QList<QHash<QString, QString>> registros;
    const QStringList cabecalho = linhas.takeFirst();
    for (const QStringList& l : linhas) {
        QHash<QString, QString> r;
        // Walks the header, not the row. A row shorter than the header gets empty strings for the
        // missing columns, and surplus fields are ignored.
        for (qsizetype i = 0; i < cabecalho.size(); ++i)
            r.insert(cabecalho.at(i), l.value(i));
        registros.append(r);
    }
    return registros;
}

// FISCORA_REFERENCE_DIR must be a macro that expands to a string literal, because it is joined to
// the next literal at compile time.
QString extrato(const char* nome)
{
    return QStringLiteral(FISCORA_REFERENCE_DIR "/tables/") + QString::fromUtf8(nome);
}

// A repeated code overwrites the earlier one, so the map ends up smaller than the list. The size
// comparison in the NBS test relies on this to detect duplicates.
QHash<QString, QString> porCodigo(const QList<ItemTabela>& itens)
{
    QHash<QString, QString> mapa;
    for (const ItemTabela& i : itens)
        mapa.insert(i.codigo(), i.descricao());
    return mapa;
}

QList<ItemTabela> tabela(std::initializer_list<std::pair<const char*, const char*>> linhas)
{
    QList<ItemTabela> itens;
    for (const auto& [codigo, descricao] : linhas)
        itens.append(ItemTabela(QString::fromUtf8(codigo), QString::fromUtf8(descricao)));
    return itens;
}

QStringList codigos(const QList<ItemTabela>& itens)
{
    QStringList resultado;
    for (const ItemTabela& item : itens)
        resultado.append(item.codigo());
    return resultado;
}

} // namespace

// ---------------------------------------------------------------- the shipped tables

TEST(TabelasOficiais, NbsTemTodoCodigoDeNoveDigitosDoAnexo)
{
    TabelasOficiaisService servico;
    const QList<ItemTabela> nbs = servico.nbs();
    const QHash<QString, QString> mapa = porCodigo(nbs);
    EXPECT_EQ(mapa.size(), nbs.size()) << "códigos repetidos";
    qsizetype esperados = 0;
    for (const auto& linha : lerCsv(extrato("nbs_v2.0_anexoB_v1.01_20260122.csv"))) {
        const QString codigo = linha.value(QStringLiteral("cNBS9"));
        // Rows without a code or without a description have no counterpart in the asset and must
        // not count towards the expected total.
        if (codigo.isEmpty() || linha.value(QStringLiteral("descricao")).trimmed().isEmpty())
            continue;
        ++esperados;
        // simplified() trims the text and turns each inner run of whitespace, line breaks
        // included, into one space; the asset holds the descriptions in that form. A code missing
        // from the asset gives an empty string and fails here.
        EXPECT_EQ(mapa.value(codigo), linha.value(QStringLiteral("descricao")).simplified())
            << codigo.toStdString();
    }
    // The loop proves that each extract row is in the asset; equal totals prove that the asset has
    // nothing more.
    EXPECT_EQ(nbs.size(), esperados);
    EXPECT_GT(esperados, 900);
    EXPECT_EQ(mapa.value(QStringLiteral("115021000")),
              S("Serviços de projeto, desenvolvimento e instalação de aplicativos e programas não "
                "personalizados (não customizados)"));
}

TEST(TabelasOficiais, CTribNacTemTodoDesdobroDoAnexo)
{
    TabelasOficiaisService servico;
    const QList<ItemTabela> itens = servico.ctribnac();
    const QHash<QString, QString> mapa = porCodigo(itens);
    qsizetype esperados = 0;
    for (const auto& linha : lerCsv(extrato("lista_servico_nacional_cTribNac_anexoB_v1.01_20260122.csv"))) {
        const QString codigo = linha.value(QStringLiteral("cTribNac"));
        if (codigo.isEmpty())
            continue;
        ++esperados;
        EXPECT_EQ(mapa.value(codigo), linha.value(QStringLiteral("descricao")).simplified())
            << codigo.toStdString();
    }
    EXPECT_EQ(itens.size(), esperados);
    EXPECT_EQ(itens.first().toString(), S("010101 — Análise e desenvolvimento de sistemas."));
    // Codes are text, not numbers: 010101 would shrink to five characters if its leading zero were
    // lost.
    for (const ItemTabela& i : itens)
        EXPECT_EQ(i.codigo().size(), 6) << i.codigo().toStdString();
}

TEST(TabelasOficiais, MunicipiosCobremOAnexoAInteiro)
{
    // Reads the asset directly instead of through the service. This table is one object with the
    // IBGE code as key and the name as value, unlike the arrays of codigo and descricao used by
    // the other two.
    QFile f(
        QDir(qEnvironmentVariable("FISCORA_ASSETS_DIR")).filePath(QStringLiteral("tabelas/municipios.json")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    const QJsonObject tabela = QJsonDocument::fromJson(f.readAll()).object();
    const auto linhas = lerCsv(extrato("municipios_ibge_snnfse_anexoA_20251210.csv"));
    // An ASSERT, because an extract cut short would let the loop below pass on fewer
    // municipalities.
    ASSERT_EQ(linhas.size(), 5570);
    for (const auto& linha : linhas) {
        const QString codigo = linha.value(QStringLiteral("codigo_ibge"));
        EXPECT_EQ(tabela.value(codigo).toString(), linha.value(QStringLiteral("nome_municipio")))
            << codigo.toStdString();
    }
    EXPECT_EQ(tabela.value(QStringLiteral("3550308")).toString(), S("São Paulo"));
    // The source note sits in the same object as the codes, so code that walks the keys meets
    // _fonte as well.
    EXPECT_TRUE(tabela.value(QStringLiteral("_fonte")).toString().contains(QStringLiteral("2025-12-10")));
}

// ---------------------------------------------------------------- loading rules

TEST(TabelasOficiais, CarregaUmaVezETiraEspacos)
{
    TempDir dir;
    const AssetsEm assets(dir.path());
    const QString nbs = dir.file(QStringLiteral("tabelas/nbs.json"));
    // The padded code must match the clean one after trimming, and the unknown field outro must be
    // ignored. Rows that share a code are both kept in the list.
    escrever(nbs, R"([{"codigo": " 101011100 ", "descricao": " Obras ", "outro": 1},
                     {"codigo": "101011100", "descricao": "Outra"}])");

    TabelasOficiaisService servico;
    const QList<ItemTabela> primeira = servico.nbs();
    ASSERT_EQ(primeira.size(), 2);
    EXPECT_EQ(primeira.at(0).codigo(), QStringLiteral("101011100"));
    EXPECT_EQ(primeira.at(0).descricao(), QStringLiteral("Obras"));
    // Same code, different descriptions: the same item.
    EXPECT_EQ(primeira.at(0), primeira.at(1));
    // Equal items need equal hashes, or the set below could hold both. Equality and hash therefore
    // both have to leave the description out.
    EXPECT_EQ(qHash(primeira.at(0)), qHash(primeira.at(1)));
    EXPECT_EQ(QSet<ItemTabela>(primeira.begin(), primeira.end()).size(), 1);

    // The second request does not read the asset again.
    escrever(nbs, "não é JSON");
    const QList<ItemTabela> segunda = servico.nbs();
    ASSERT_EQ(segunda.size(), 2);
    EXPECT_EQ(segunda.at(0).descricao(), QStringLiteral("Obras"));

    // Each table has its own cache: the broken one fails on its own.
    EXPECT_THROW(servico.ctribnac(), AppException);
}

// One service instance goes through every failure and then a good file. Had any failure been
// remembered, the final call would still throw or return an empty list.
TEST(TabelasOficiais, FalhaNaoFicaGuardadaETentaDeNovo)
{
    TempDir dir;
    const AssetsEm assets(dir.path());
    const QString caminho = dir.file(QStringLiteral("tabelas/ctribnac.json"));
    const QByteArray invalidos[] = {
        "[{\"codigo\": \"010101\", \"descricao\": \"ok\"}", // truncated JSON
        "{\"codigo\": \"010101\", \"descricao\": \"ok\"}",  // not an array
        "[{\"codigo\": \"010101\"}]",                       // no description
        "[{\"codigo\": 10101, \"descricao\": \"numero\"}]", // code not a string
        "[{\"codigo\": \"010101\", \"descricao\": null}]",
        "[\"010101\"]",
    };
    TabelasOficiaisService servico;
    // No file has been written yet, so this is the case of the missing asset; the message has to
    // name the file.
    try {
        servico.ctribnac();
        ADD_FAILURE() << "arquivo ausente aceito";
    } catch (const AppException& e) {
        EXPECT_TRUE(e.mensagem().contains(QStringLiteral("ctribnac.json")));
    }
    for (const QByteArray& conteudo : invalidos) {
        escrever(caminho, conteudo);
        EXPECT_THROW(servico.ctribnac(), AppException) << conteudo.constData();
    }
    // The bytes c3 a1 are á in UTF-8. The second hex escape ends at the letter l, which is not a
    // hex digit; a letter from a to f there would be absorbed into it.
    escrever(caminho, "[{\"codigo\": \"010101\", \"descricao\": \"An\xc3\xa1lise\"}]");
    const QList<ItemTabela> itens = servico.ctribnac();
    ASSERT_EQ(itens.size(), 1);
    EXPECT_EQ(itens.first().descricao(), S("Análise"));
}

// Even threads load cTribNac and odd ones NBS, three each, all against a service that has loaded
// nothing yet. The first loads can therefore overlap, both within one table and across the two.
TEST(TabelasOficiais, ChamadasSimultaneasVeemAMesmaLista)
{
    TabelasOficiaisService servico;
    // Sized before the threads start and not resized afterwards. Each thread writes its own
    // element, so the vector needs no lock.
    std::vector<qsizetype> tamanhos(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < tamanhos.size(); ++i)
        threads.emplace_back(
            [&servico, &tamanhos, i] { tamanhos[i] = (i % 2 ? servico.nbs() : servico.ctribnac()).size(); });
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < tamanhos.size(); ++i)
        EXPECT_EQ(tamanhos[i], i % 2 ? servico.nbs().size() : servico.ctribnac().size());
}

// Normalising trims the ends, lowers the case and folds exactly á é í ó ú â ê ô ã õ ç à. Other
// marked letters are lowered but keep their mark, as Ü becomes ü, and spaces inside the text stay.
TEST(BuscaTabela, NormalisesOnlyTheTwelvePortugueseLetters)
{
    const std::pair<const char*, const char*> casos[] = {
        {"  SERVIÇO  ", "servico"},
        {"\tMédico\n", "medico"},
        {"áéíóúâêôãõçà", "aeiouaeoaoca"},
        {"ÁÉÍÓÚÂÊÔÃÕÇÀ", "aeiouaeoaoca"},
        {"Über Crème Niño", "über crème niño"},
        {"ïöÿ", "ïöÿ"},
        {"0106 01", "0106 01"},
        {"", ""},
    };
    for (const auto& [entrada, saida] : casos)
        EXPECT_EQ(BuscaTabela::normalizar(QString::fromUtf8(entrada)), QString::fromUtf8(saida)) << entrada;
}

// Query and description are folded alike, so SERVIÇO and servico find the same four rows. Since ü
// is not folded, u finds Muller but not Müller, and cre misses Crème.
TEST(BuscaTabela, MatchesCodesOrFoldedDescriptions)
{
    const auto itens = tabela({
        {"010101", "Serviço de limpeza"},
        {"010102", "SERVICO DE PINTURA"},
        {"010103", "Consultoria"},
        {"010104", "Prestação de servíços gerais"},
        {"020601", "Müller serviço alemão"},
        {"020602", "Muller sem trema"},
        {"030101", "Crème de la crème"},
    });
    struct Caso
    {
        const char* consulta;
        std::vector<const char*> esperado;
    };
    const Caso casos[] = {
        {" SERVIÇO ", {"010101", "010102", "010104", "020601"}},
        {"servico", {"010101", "010102", "010104", "020601"}},
        {"ü", {"020601"}},
        {"u", {"010102", "010103", "020602"}},
        {"crè", {"030101"}},
        {"cre", {}},
        {"0101", {"010101", "010102", "010103", "010104", "030101"}},
        {"   ", {}},
        {"", {}},
    };
    for (const auto& caso : casos) {
        QStringList esperado;
        for (const char* codigo : caso.esperado)
            esperado.append(QString::fromLatin1(codigo));
        EXPECT_EQ(codigos(BuscaTabela::buscar(itens, QString::fromUtf8(caso.consulta))), esperado)
            << caso.consulta;
    }
}

TEST(BuscaTabela, FindsTheFirstTwentyMatchesInTableOrder)
{
    QList<ItemTabela> itens;
    QStringList esperado;
    for (int i = 0; i < 30; ++i) {
        // Every third entry does not match, so the cut is not at index 20.
        const bool casa = i % 3 != 1;
        // Pads to six digits, so 5 becomes 000005, the form of a real cTribNac code.
        const QString codigo = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
        itens.append(
            ItemTabela(codigo, casa ? QStringLiteral("Serviço %1").arg(i) : QStringLiteral("Outro")));
        if (casa && esperado.size() < 20)
            esperado.append(codigo);
    }
    const QList<ItemTabela> achados = BuscaTabela::buscar(itens, QStringLiteral("serviço"));
    EXPECT_EQ(codigos(achados), esperado);
}
