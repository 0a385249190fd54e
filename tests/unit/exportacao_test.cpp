/*
 * Exercises the export of notes to a ZIP against a real SQLite database and real files in a
 * temporary folder. The fixture fills both with a fixed set of notes, a test then calls the export
 * service, and the result is read back through libzip, unzip and zipinfo and compared with the
 * history and log rows in the same database. Notes are selected by filter, written as XML entries
 * followed by a CSV summary, and the run is then recorded, so expectations on counts, order and
 * text depend on the fixture's dates and values. Later tests break this path with unreadable files
 * and a killed process, and the last ones try labels, CSV fields and the ZIP writer alone. It
 * needs a Unix system with /proc and both command line tools.
 */
#include "core/errors/AppException.h"
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/repositories/ExportacaoRepo.h"
#include "data/repositories/NotaRepo.h"
#include "platform/FileSystemException.h"
#include "services/exportacao/ExportacaoService.h"
#include "services/exportacao/ResumoCsv.h"
#include "services/exportacao/ZipWriter.h"
#include "services/log/LogService.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zip.h>

namespace {

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Builds a time in the machine's own zone, midnight unless hours are given. Both the fixture's
// dates and the filters come from here, so comparisons hold in whatever zone the tests run.
QDateTime local(int ano, int mes, int dia, int h = 0, int m = 0, int s = 0)
{
    return QDateTime(QDate(ano, mes, dia), QTime(h, m, s));
}

// Uses EXPECT and not ASSERT because ASSERT returns without a value and so needs a void function.
// An unreadable file marks the test as failed and gives empty bytes.
QByteArray ler(const QString& caminho)
{
    QFile f(caminho);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << caminho.toStdString();
    return f.readAll();
}

// Creates missing parent folders first, as a note's folder does not exist before its first file. A
// failed ASSERT leaves only this helper, not the calling test. The file is closed on return, so
// the caller can read the bytes at once.
void escrever(const QString& caminho, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << caminho.toStdString();
    f.write(bytes);
}

// One entry of a ZIP file as libzip reads it back.
struct Entrada
{
    QString nome;
    QByteArray dados;
    // Compression method as stored in the archive, compared with ZIP_CM_DEFLATE.
    zip_uint16_t metodo = 0;
    zip_uint8_t sistema = 0;
    // Their meaning depends on sistema: for Unix the upper 16 bits hold the file mode, so tests
    // shift right by 16 before comparing.
    zip_uint32_t atributos = 0;
};

// Reads the whole archive into memory in directory order, which is what the order checks rely on.
// ZIP_CHECKCONS makes the opening itself fail when the archive's headers disagree. On such a
// failure the test is marked as failed and the list is empty, so callers that index into it must
// check the size first.
QList<Entrada> lerZip(const QString& caminho)
{
    QList<Entrada> entradas;
    int erro = 0;
    zip_t* z = zip_open(QFile::encodeName(caminho).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &erro);
    if (!z) {
        ADD_FAILURE() << "not a readable ZIP: " << caminho.toStdString() << " (libzip error " << erro << ")";
        return entradas;
    }
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const auto idx = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        // Sets the size to 0 and the name to null, so a failed zip_stat_index below gives an empty
        // entry and not stray memory.
        zip_stat_init(&st);
        EXPECT_EQ(zip_stat_index(z, idx, 0, &st), 0);
        Entrada e;
        e.nome = QString::fromUtf8(st.name);
        e.metodo = st.comp_method;
        EXPECT_EQ(zip_file_get_external_attributes(z, idx, 0, &e.sistema, &e.atributos), 0);
        // The buffer must have its full uncompressed size before zip_fread writes into it.
        e.dados.resize(static_cast<qsizetype>(st.size));
        zip_file_t* f = zip_fopen_index(z, idx, 0);
        EXPECT_NE(f, nullptr);
        if (f) {
            // Asks for the entire entry in one read and compares the count, so a short read or an
            // error (-1) fails the test.
            EXPECT_EQ(zip_fread(f, e.dados.data(), st.size), static_cast<zip_int64_t>(st.size));
            zip_fclose(f);
        }
        entradas.append(e);
    }
    // Frees the handle without trying to write anything back, which suits an archive that was only
    // read.
    zip_discard(z);
    return entradas;
}

QStringList nomes(const QList<Entrada>& entradas)
{
    QStringList out;
    for (const Entrada& e : entradas)
        out << e.nome;
    return out;
}

// Runs a program to its end and returns its standard output. With codigo the exit code is handed
// to the caller to judge; without it a code other than 0 fails the test and shows the program's
// error output.
QString rodar(const QString& programa, const QStringList& argumentos, int* codigo = nullptr)
{
    QProcess p;
    p.start(programa, argumentos);
    // Also false when the program is not installed, or still runs after 60 seconds.
    if (!p.waitForFinished(60000))
        ADD_FAILURE() << programa.toStdString() << " did not run";
    if (codigo)
        *codigo = p.exitCode();
    else if (p.exitCode() != 0)
        ADD_FAILURE() << programa.toStdString() << " failed: " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Access keys of the fixture's notes 1, 4 and 5. An entry takes its name from the key, so these
// strings reappear in the expected file lists.
const QString kChave1 = QStringLiteral("35503082112223330001810000000000000125010000000011");
const QString kChave4 = QStringLiteral("35503082112223330001810000000000000425010000000044");
const QString kChave5 = QStringLiteral("35503082112223330001810000000000000525010000000055");

// googletest builds a new fixture for each test, so every test starts with its own folder and an
// empty database. Tests rely on that when they expect exact counts or address the first runs as id
// 1 and 2.
class ExportacaoTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse. The folder must come first because
    // the database file lies in it, and the repositories, the service and the log all need the
    // database.
    TempDir docs;
    AppDatabase db{docs.file(QStringLiteral("fiscora.sqlite"))};
    NotaRepo notas{db};
    ExportacaoRepo exportacoes{db};
    // The folder given here is where the ZIPs appear, which is why zip() and arquivosZip() look in
    // docs.
    ExportacaoService servico{notas, exportacoes, docs.path()};
    LogService log{db};

    qint64 empresa = 0;
    qint64 outraEmpresa = 0;
    qint64 alfa = 0;
    qint64 silva = 0;
    // January 2025 of the company in Homologação, by role.
    qint64 autorizada = 0;    // NFS-e and DPS on disk, issued on the 10th
    qint64 rejeitada = 0;     // only its DPS, no access key
    qint64 rascunho = 0;      // no files, never issued
    qint64 cancelada = 0;     // its NFS-e file was deleted, its DPS is still there
    qint64 ultimoSegundo = 0; // created at 23:59:59 on the 31st, issued on 1 February

    // Companies come first, since cliente() and nota() use the id in empresa. The five named notes
    // are the expected January selection. They are created in order of date, so their ids rise
    // with their creation times; the lists of ids and the order of entries depend on that.
    void SetUp() override
    {
        empresa = novaEmpresa(QStringLiteral("11222333000181"));
        outraEmpresa = novaEmpresa(QStringLiteral("11444777000161"));
        alfa = cliente(QStringLiteral("12345678909"), S("Alfa Serviços"));
        // The comma and the quotes in this name force the summary to quote the field and double
        // the inner quotes.
        silva = cliente(QStringLiteral("98765432100"), S("Silva, \"Irmãos\" Ltda"));

        // Created at the first instant of January, to sit exactly on the lower bound of an
        // interval, but issued on the 10th, the date the summary shows. The value is in cents:
        // 150000 appears as 1500.00.
        autorizada = nota(1, NotaStatus::Autorizada, local(2025, 1, 1), alfa, 150000, kChave1,
                          local(2025, 1, 10, 14, 0));
        comArquivo(autorizada, QStringLiteral("nfse.xml"), "<NFSe>autorizada</NFSe>");
        comArquivo(autorizada, QStringLiteral("dps.xml"), "<DPS>autorizada</DPS>");
        // 99 cents must appear as 0.99, with its leading zero.
        rejeitada = nota(2, NotaStatus::Rejeitada, local(2025, 1, 12, 9, 0), silva, 99);
        comArquivo(rejeitada, QStringLiteral("dps.xml"), "<DPS>rejeitada</DPS>");
        rascunho = nota(3, NotaStatus::Rascunho, local(2025, 1, 20, 8, 0), alfa, 1000);
        // A negative value below one unit: -5 cents must appear as -0.05 and keep its sign.
        cancelada = nota(4, NotaStatus::Cancelada, local(2025, 1, 25, 8, 0), silva, -5, kChave4,
                         local(2025, 1, 25, 8, 1));
        comArquivo(cancelada, QStringLiteral("dps.xml"), "<DPS>cancelada</DPS>");
        comArquivo(cancelada, QStringLiteral("nfse.xml"), "<NFSe>cancelada</NFSe>");
        // Only the file goes; the path stays in the note. The note thus points to a missing NFS-e
        // while its DPS still exists, and the tests expect no entry for it, not the DPS in its
        // place.
        QFile::remove(arquivoDaNota(cancelada, QStringLiteral("nfse.xml")));
        // Created in the last second of January but issued in February. It belongs to the January
        // selection, yet its summary row says 2025-02-01, which tells the creation date used for
        // selecting apart from the issue date used for display.
        ultimoSegundo = nota(5, NotaStatus::Autorizada, local(2025, 1, 31, 23, 59, 59), alfa, 123456, kChave5,
                             local(2025, 2, 1, 0, 0, 30));
        comArquivo(ultimoSegundo, QStringLiteral("nfse.xml"), S("<NFSe>último</NFSe>").toUtf8());

        // Notes that no January export of this company in Homologação may carry.
        nota(6, NotaStatus::Autorizada, local(2025, 1, 15), alfa, 1, std::nullopt, std::nullopt, 1);
        // Differs from the January notes by its company alone. It also gives that company one note
        // to export in the test of separate histories.
        nota(7, NotaStatus::Autorizada, local(2025, 1, 15), alfa, 1, std::nullopt, std::nullopt, 2,
             outraEmpresa);
        // Created one second after ultimoSegundo, so it fails an interval that ends at 23:59:59 on
        // the 31st, and its competencia keeps it out of the other filter.
        nota(8, NotaStatus::Rascunho, local(2025, 2, 1), alfa, 1, std::nullopt, std::nullopt, 2, std::nullopt,
             QStringLiteral("2025-02"));
    }

    qint64 novaEmpresa(const QString& cnpj)
    {
        return db.insert(db.empresas(),
                         EmpresasCompanion::insert(cnpj, QStringLiteral("Empresa ") + cnpj,
                                                   QStringLiteral("3550308"), QStringLiteral("a@b.c"))
                             .columns());
    }

    // Files the client under empresa, so that id must be set before the call.
    qint64 cliente(const QString& doc, const QString& nome)
    {
        return db.insert(db.tomadores(), TomadoresCompanion::insert(
                                             empresa, doc, 1, nome, QStringLiteral("R"), QStringLiteral("1"),
                                             QStringLiteral("B"), QStringLiteral("3550308"),
                                             QStringLiteral("01001000"), QStringLiteral("SP"))
                                             .columns());
    }

    // Inserts a note and returns its id. The defaults describe a note of the main company in
    // environment 2 for 2025-01. valor is in cents. An absent empresaId stands for empresa,
    // because a non-static member cannot be a default argument.
    qint64 nota(qint64 numero, qint64 status, const QDateTime& criadaEm, qint64 tomador, qint64 valor,
                std::optional<QString> chave = std::nullopt,
                std::optional<QDateTime> emitidaEm = std::nullopt, qint64 ambiente = 2,
                std::optional<qint64> empresaId = std::nullopt,
                const QString& competencia = QStringLiteral("2025-01"))
    {
        NotasCompanion c = NotasCompanion::insert(empresaId.value_or(empresa), ambiente, competencia, tomador,
                                                  QStringLiteral("Consultoria"), QStringLiteral("115011000"),
                                                  QStringLiteral("010601"), valor);
        c.numeroDps = numero;
        c.status = status;
        c.chaveAcesso = chave;
        c.emitidaEm = emitidaEm;
        c.createdAt = criadaEm;
        return notas.inserir(c);
    }

    // Every note has its own folder, named by its id, so files with the same name do not collide.
    QString arquivoDaNota(qint64 id, const QString& nome) const
    {
        return QDir(docs.path()).filePath(QStringLiteral("notas/%1/").arg(id) + nome);
    }

    // Writes the file and stores its path in the note, as issuing does.
    void comArquivo(qint64 id, const QString& nome, const QByteArray& bytes)
    {
        const QString caminho = arquivoDaNota(id, nome);
        escrever(caminho, bytes);
        // Just one path is set in the companion, so the update leaves the other stored path as it
        // was. Calling this twice for one note keeps both.
        NotasCompanion c;
        // Any name other than nfse.xml lands in the DPS path, so other files, such as
        // cancelamento.xml, must be written with escrever() instead.
        if (nome == QStringLiteral("nfse.xml"))
            c.xmlNfsePath = std::optional<QString>(caminho);
        else
            c.xmlDpsPath = std::optional<QString>(caminho);
        db.update(db.notas(), c.columns(), QStringLiteral("id = ?"), {id});
    }

    // The full path expected for a suffix: competencia_2025-01 gives
    // nfse_export_competencia_2025-01.zip.
    QString zip(const QString& sufixo) const
    {
        return QDir(docs.path()).filePath(QStringLiteral("nfse_export_") + sufixo + QStringLiteral(".zip"));
    }

    // Collects the note links of all runs together, so it says something about a single run only
    // while there is just one. The sorting makes the list comparable with ids in the order of
    // creation.
    QList<qint64> idsDaExportacao()
    {
        QList<qint64> ids;
        db.select(QStringLiteral("SELECT nota_id FROM exportacao_notas ORDER BY nota_id"), {},
                  [&](SQLite::Statement& st) { ids << st.getColumn(0).getInt64(); });
        return ids;
    }

    // The trailing star and the Hidden flag also catch temporary files beside a target, such as
    // name.zip plus a suffix. An exact comparison with this list therefore proves that nothing was
    // left behind.
    QStringList arquivosZip() const
    {
        return QDir(docs.path())
            .entryList({QStringLiteral("*.zip*")}, QDir::Files | QDir::Hidden, QDir::Name);
    }
};

} // namespace

// ---------------------------------------------------------------- the ZIP file

TEST_F(ExportacaoTest, ACompetenciaExportWritesEveryXmlThenTheSummaryLast)
{
    const ExportacaoResult r = servico.exportarPorCompetencia(2, QStringLiteral("2025-01"), empresa);

    const QString caminho = zip(QStringLiteral("competencia_2025-01"));
    // The count is that of the selected notes, 5, although only three of them have an XML entry.
    EXPECT_EQ(r, (ExportacaoResult{true, caminho, std::nullopt, 5}));

    // Newest first; the draft and the note whose NFS-e is gone have no entry.
    const QList<Entrada> entradas = lerZip(caminho);
    // A note with an access key is named by the key, one without by nota_ and its id. Creation on
    // the 31st, 12th and 1st gives this order.
    EXPECT_EQ(nomes(entradas), (QStringList{QStringLiteral("xmls/") + kChave5 + QStringLiteral(".xml"),
                                            QStringLiteral("xmls/nota_%1.xml").arg(rejeitada),
                                            QStringLiteral("xmls/") + kChave1 + QStringLiteral(".xml"),
                                            QStringLiteral("resumo.csv")}));
    // Fatal, because the lines below index up to 3.
    ASSERT_EQ(entradas.size(), 4);
    EXPECT_EQ(entradas[0].dados, S("<NFSe>último</NFSe>").toUtf8());
    EXPECT_EQ(entradas[1].dados, QByteArray("<DPS>rejeitada</DPS>"));
    EXPECT_EQ(entradas[2].dados, QByteArray("<NFSe>autorizada</NFSe>")); // the NFS-e, not the DPS
    for (const Entrada& e : entradas) {
        EXPECT_EQ(e.metodo, ZIP_CM_DEFLATE) << e.nome.toStdString();
        EXPECT_EQ(e.sistema, ZIP_OPSYS_UNIX) << e.nome.toStdString();
        // Octal 0100644 is a regular file with mode rw-r--r--.
        EXPECT_EQ(e.atributos >> 16, 0100644u) << e.nome.toStdString();
    }

    // All five notes have a row, also the two without an entry. The date is the issue date, or the
    // creation date for a note not issued, while the order follows creation: hence February on
    // top. Lines end in CRLF, cents become two decimals (123456 gives 1234.56), and quotes inside
    // a quoted name are doubled.
    const QByteArray esperado = S("Data,Tomador,Valor,Status\r\n"
                                  "2025-02-01,Alfa Serviços,1234.56,Autorizada\r\n"
                                  "2025-01-25,\"Silva, \"\"Irmãos\"\" Ltda\",-0.05,Cancelada\r\n"
                                  "2025-01-20,Alfa Serviços,10.00,Rascunho\r\n"
                                  "2025-01-12,\"Silva, \"\"Irmãos\"\" Ltda\",0.99,Rejeitada\r\n"
                                  "2025-01-10,Alfa Serviços,1500.00,Autorizada\r\n")
                                    .toUtf8();
    EXPECT_EQ(entradas[3].dados, esperado);

    // Independent readers agree: unzip checks every CRC; zipinfo shows mode, origin and method.
    rodar(QStringLiteral("unzip"), {QStringLiteral("-tq"), caminho});
    EXPECT_EQ(rodar(QStringLiteral("unzip"), {QStringLiteral("-p"), caminho, QStringLiteral("resumo.csv")})
                  .toUtf8(),
              esperado);
    // zipinfo surrounds the entries with header and total lines. Entry lines of regular files
    // begin with the dash of their permissions, which is how the loop picks them out.
    const QStringList linhas = rodar(QStringLiteral("zipinfo"), {caminho}).split(QLatin1Char('\n'));
    int listadas = 0;
    for (const QString& linha : linhas) {
        if (!linha.startsWith(QLatin1Char('-')))
            continue;
        ++listadas;
        EXPECT_TRUE(linha.startsWith(QStringLiteral("-rw-r--r--"))) << linha.toStdString();
        EXPECT_TRUE(linha.contains(QStringLiteral(" unx "))) << linha.toStdString();
        EXPECT_TRUE(linha.contains(QStringLiteral(" def"))) << linha.toStdString(); // deflated
    }
    // Without this count the loop would pass even if it matched no line.
    EXPECT_EQ(listadas, 4);

    // The run, with every selected note, also those without an entry.
    const QList<ExportacaoResumo> historico = exportacoes.listarPorAmbiente(2, empresa);
    ASSERT_EQ(historico.size(), 1);
    EXPECT_EQ(historico[0].tipoFiltro, TipoFiltroExportacao::PorCompetencia);
    EXPECT_EQ(historico[0].competencia, QStringLiteral("2025-01"));
    EXPECT_EQ(historico[0].quantidadeNotas, 5);
    EXPECT_EQ(historico[0].periodoLabel(), S("Competência 2025-01"));
    // Ascending ids equal the order in which SetUp inserted the notes, not the order in the ZIP.
    EXPECT_EQ(idsDaExportacao(), (QList<qint64>{autorizada, rejeitada, rascunho, cancelada, ultimoSegundo}));
    EXPECT_EQ(std::get<QString>(db.selectValue(QStringLiteral("SELECT arquivo_zip_path FROM exportacoes"))),
              caminho);
}

// Without its event the accountant would take a cancelled NFS-e for valid.
TEST_F(ExportacaoTest, ACancelledNoteCarriesItsCancellationEvent)
{
    // Puts back the file SetUp removed, so this note has an entry for the event to follow.
    comArquivo(cancelada, QStringLiteral("nfse.xml"), "<NFSe>cancelada</NFSe>");
    // No path to this file is stored in the note. The export has to find it by its fixed name in
    // the note's folder.
    escrever(arquivoDaNota(cancelada, QStringLiteral("cancelamento.xml")), "<evento>cancelada</evento>");

    const ExportacaoResult r = servico.exportarPorCompetencia(2, QStringLiteral("2025-01"), empresa);

    ASSERT_TRUE(r.sucesso);
    // The path can be dereferenced because success was asserted just before.
    const QList<Entrada> entradas = lerZip(*r.caminho);
    const QStringList lista = nomes(entradas);
    const qsizetype nfse = lista.indexOf(QStringLiteral("xmls/") + kChave4 + QStringLiteral(".xml"));
    const qsizetype evento =
        lista.indexOf(QStringLiteral("xmls/") + kChave4 + QStringLiteral("_cancelamento.xml"));
    ASSERT_GE(nfse, 0);
    // The event must come directly after its NFS-e, so that a reader of the list sees both
    // together.
    ASSERT_EQ(evento, nfse + 1);
    EXPECT_EQ(entradas[evento].dados, QByteArray("<evento>cancelada</evento>"));
    // Notes without an event file must not get an entry for one.
    EXPECT_EQ(lista.filter(QStringLiteral("_cancelamento")).size(), 1);
}

// Both bounds are hit exactly: note 1 was created at the start instant and note 5 at the end
// instant, and both must be in. The order is the reverse of the competencia export, for the
// entries and for the summary rows alike.
TEST_F(ExportacaoTest, AnIntervalExportTakesBothEndsOldestFirst)
{
    const ExportacaoResult r =
        servico.exportarPorIntervalo(2, empresa, local(2025, 1, 1), local(2025, 1, 31, 23, 59, 59));

    const QString caminho = zip(QStringLiteral("2025-01-01_a_2025-01-31"));
    EXPECT_EQ(r, (ExportacaoResult{true, caminho, std::nullopt, 5}));
    EXPECT_EQ(nomes(lerZip(caminho)), (QStringList{QStringLiteral("xmls/") + kChave1 + QStringLiteral(".xml"),
                                                   QStringLiteral("xmls/nota_%1.xml").arg(rejeitada),
                                                   QStringLiteral("xmls/") + kChave5 + QStringLiteral(".xml"),
                                                   QStringLiteral("resumo.csv")}));
    const QByteArray csv = lerZip(caminho).last().dados;
    EXPECT_TRUE(csv.startsWith("Data,Tomador,Valor,Status\r\n2025-01-10,"));
    EXPECT_TRUE(csv.endsWith(S("2025-02-01,Alfa Serviços,1234.56,Autorizada\r\n").toUtf8()));

    const QList<ExportacaoResumo> historico = exportacoes.listarPorAmbiente(2, empresa);
    ASSERT_EQ(historico.size(), 1);
    EXPECT_EQ(historico[0].tipoFiltro, TipoFiltroExportacao::PorIntervalo);
    // A run by interval stores its two dates and leaves the competencia empty; the label is then
    // built from the dates.
    EXPECT_EQ(historico[0].competencia, std::nullopt);
    EXPECT_EQ(historico[0].dataInicio, local(2025, 1, 1));
    EXPECT_EQ(historico[0].dataFim, local(2025, 1, 31, 23, 59, 59));
    EXPECT_EQ(historico[0].periodoLabel(), QStringLiteral("2025-01-01 a 2025-01-31"));
}

TEST_F(ExportacaoTest, RefusalsRaiseTheirCodeAndWriteNothing)
{
    struct Caso
    {
        const char* nome;
        std::function<void()> chamada;
        QString codigo;
    };
    // A default QDateTime is invalid and stands here for a date the user did not fill in.
    const QDateTime invalida;
    // Two refusals are told apart: a filter that is missing or incomplete, and a complete filter
    // that matches no note. An interval with its ends swapped counts as the second kind. In the
    // row for the other environment, environment 1 has only a note of 2025-01 and the note of
    // 2025-02 is in environment 2, so nothing matches both conditions.
    const Caso casos[] = {
        {"empty competencia", [&] { servico.exportarPorCompetencia(2, QString(), empresa); },
         QStringLiteral("FILTRO_INVALIDO")},
        {"interval without dates", [&] { servico.exportarPorIntervalo(2, empresa, invalida, invalida); },
         QStringLiteral("FILTRO_INVALIDO")},
        {"filter with nothing", [&] { servico.filtrar(2, empresa, std::nullopt); },
         QStringLiteral("FILTRO_INVALIDO")},
        {"filter with only a start", [&] { servico.filtrar(2, empresa, QString(), local(2025, 1, 1)); },
         QStringLiteral("FILTRO_INVALIDO")},
        {"month without notes",
         [&] { servico.exportarPorCompetencia(2, QStringLiteral("2024-12"), empresa); },
         QStringLiteral("PERIODO_VAZIO")},
        {"other environment", [&] { servico.exportarPorCompetencia(1, QStringLiteral("2025-02"), empresa); },
         QStringLiteral("PERIODO_VAZIO")},
        {"company without notes in Producao",
         [&] { servico.exportarPorIntervalo(1, outraEmpresa, local(2025, 1, 1), local(2025, 12, 31)); },
         QStringLiteral("PERIODO_VAZIO")},
        {"interval backwards",
         [&] { servico.exportarPorIntervalo(2, empresa, local(2025, 1, 31), local(2025, 1, 1)); },
         QStringLiteral("PERIODO_VAZIO")},
    };
    for (const Caso& c : casos) {
        // Adds the name of the case to each failure message, as the checks below are the same for
        // all cases.
        SCOPED_TRACE(c.nome);
        try {
            c.chamada();
            ADD_FAILURE() << "expected BusinessException";
        } catch (const BusinessException& e) {
            EXPECT_EQ(e.codigoErro(), c.codigo);
            if (c.codigo == QStringLiteral("FILTRO_INVALIDO")) {
                EXPECT_EQ(e.mensagem(), S("Informe competência ou intervalo de datas para exportar."));
                EXPECT_EQ(e.sugestao(), std::nullopt);
            } else {
                EXPECT_EQ(e.mensagem(), S("Nenhuma nota encontrada para os filtros informados."));
                EXPECT_EQ(e.sugestao(), S("Ajuste o período ou verifique o ambiente selecionado."));
            }
        }
    }
    // Covers temporary files too, so a refusal must come before any writing starts.
    EXPECT_TRUE(arquivosZip().isEmpty()) << arquivosZip().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(exportacoes.listarPorAmbiente(2, empresa).isEmpty());
    EXPECT_TRUE(exportacoes.listarPorAmbiente(1, empresa).isEmpty());

    // Called directly with no notes, gerarZip reports the same message in its result where the
    // exports above throw.
    EXPECT_EQ(
        servico.gerarZip(QStringLiteral("vazio"), {}),
        (ExportacaoResult{false, std::nullopt, S("Nenhuma nota encontrada para os filtros informados."), 0}));
    EXPECT_TRUE(arquivosZip().isEmpty());
}

TEST_F(ExportacaoTest, ProgressRisesNoteByNoteToTheTotal)
{
    // Newest first: the cancelled note (its NFS-e is gone) and the draft have
    // no entry, and are done once the next entry is written.
    QList<std::pair<qint64, qint64>> avisos;
    const ExportacaoResult r = servico.exportarPorCompetencia(2, QStringLiteral("2025-01"), empresa,
                                                              [&](qint64 gravadas, qint64 total) {
                                                                  avisos.append({gravadas, total});
                                                              });
    ASSERT_TRUE(r.sucesso);
    // In the order 5, 4, 3, 2, 1 the first entry makes 1 done. Notes 4 and 3 have no entry and are
    // counted with note 2, so the count jumps to 4, and note 1 makes 5.
    EXPECT_EQ(avisos, (QList<std::pair<qint64, qint64>>{{1, 5}, {4, 5}, {5, 5}}));

    // A period whose notes have no file at all still ends at its total, once.
    avisos.clear();
    // The interval from midnight to 9:00 on the 20th holds just the draft created at 8:00, which
    // has no file.
    const ExportacaoResult soRascunho = servico.gerarZip(
        QStringLiteral("rascunho"),
        notas.listarPorIntervaloComTomador(2, local(2025, 1, 20), local(2025, 1, 20, 9, 0), empresa),
        [&](qint64 gravadas, qint64 total) {
            avisos.append({gravadas, total});
        });
    ASSERT_TRUE(soRascunho.sucesso);
    EXPECT_EQ(avisos, (QList<std::pair<qint64, qint64>>{{1, 1}}));

    // A file that cannot be read (EIO at offset 0): no count reaches the total.
    avisos.clear();
    db.customStatement(QStringLiteral("UPDATE notas SET xml_dps_path = '/proc/self/mem' WHERE id = ?"),
                       {rejeitada});
    EXPECT_FALSE(servico
                     .exportarPorCompetencia(2, QStringLiteral("2025-01"), empresa,
                                             [&](qint64 gravadas, qint64 total) {
                                                 avisos.append({gravadas, total});
                                             })
                     .sucesso);
    // Note 5 was written and reported. The next entry is that of note 2, the unreadable one, so
    // the jump to 4 is never announced.
    EXPECT_EQ(avisos, (QList<std::pair<qint64, qint64>>{{1, 5}}));
}

TEST_F(ExportacaoTest, ARecordedRunLeavesItsFileItsHistoryRowAndItsLogLine)
{
    struct Caso
    {
        const char* nome;
        ExportacaoPedido pedido;
        QString arquivo;
        QString linha;
    };
    // The request carries plain days, and the service must widen them to times. The one-day case
    // shows it: the note of the 12th was created at 9:00, so an end at midnight would find
    // nothing.
    const Caso casos[] = {
        {"competencia",
         {ModoFiltroExportacao::competencia, QStringLiteral("2025-01"), {}, {}},
         QStringLiteral("competencia_2025-01"),
         S("Exportação zip de 2025-01 — 5 nota(s).")},
        // The last day counts whole: the note created at 23:59:59 on the 31st is in.
        {"interval of days",
         {ModoFiltroExportacao::intervalo, {}, QDate(2025, 1, 1), QDate(2025, 1, 31)},
         QStringLiteral("2025-01-01_a_2025-01-31"),
         S("Exportação zip de 2025-01-01 a 2025-01-31 — 5 nota(s).")},
        {"one day",
         {ModoFiltroExportacao::intervalo, {}, QDate(2025, 1, 12), QDate(2025, 1, 12)},
         QStringLiteral("2025-01-12_a_2025-01-12"),
         S("Exportação zip de 2025-01-12 a 2025-01-12 — 1 nota(s).")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const ExportacaoResult r = servico.exportarERegistrar(log, 2, empresa, c.pedido);
        ASSERT_TRUE(r.sucesso);
        EXPECT_EQ(r.caminho, zip(c.arquivo));
        // The newest line comes first, so first() is the one this run has just added. The history
        // is read in the same way below.
        const QList<LogEntry> linhas = log.listarRecentes();
        ASSERT_FALSE(linhas.isEmpty());
        EXPECT_EQ(linhas.first().acao, LogAcao::Exportacao);
        EXPECT_EQ(linhas.first().detalhe, c.linha);
        EXPECT_EQ(exportacoes.listarPorAmbiente(2, empresa).first().quantidadeNotas, r.quantidade);
    }
    EXPECT_EQ(log.listarRecentes().size(), 3);

    // Refusals raise as the export does and log nothing.
    const ExportacaoPedido recusados[] = {
        {ModoFiltroExportacao::competencia, QStringLiteral("2024-12"), {}, {}},
        {ModoFiltroExportacao::intervalo, {}, QDate(2025, 1, 1), std::nullopt},
        {ModoFiltroExportacao::intervalo, {}, std::nullopt, std::nullopt},
    };
    for (const ExportacaoPedido& p : recusados)
        EXPECT_THROW(servico.exportarERegistrar(log, 2, empresa, p), BusinessException)
            << p.periodo().toStdString();
    // Still one line and one run for each of the three successful cases.
    EXPECT_EQ(log.listarRecentes().size(), 3);
    EXPECT_EQ(exportacoes.listarPorAmbiente(2, empresa).size(), 3);
}

TEST_F(ExportacaoTest, ExportingTheSamePeriodTwiceReplacesTheFileAndKeepsBothRuns)
{
    ASSERT_TRUE(servico.exportarPorCompetencia(2, QStringLiteral("2025-01"), empresa).sucesso);
    // A sixth January note. As a draft it adds no XML entry, but it must raise the count and add a
    // summary row dated by its creation, which proves that the file was written anew.
    const qint64 nova = nota(9, NotaStatus::Rascunho, local(2025, 1, 30), alfa, 700);
    const ExportacaoResult segunda = servico.exportarPorCompetencia(2, QStringLiteral("2025-01"), empresa);
    ASSERT_TRUE(segunda.sucesso);
    EXPECT_EQ(segunda.quantidade, 6);
    // The same period gives the same file name, so exactly one ZIP may remain, with no temporary
    // file beside it.
    EXPECT_EQ(arquivosZip(), QStringList{QStringLiteral("nfse_export_competencia_2025-01.zip")});
    EXPECT_TRUE(lerZip(*segunda.caminho).last().dados.contains("2025-01-30,"));

    // Another company's and another environment's runs stay out of this history.
    ASSERT_TRUE(servico.exportarPorCompetencia(2, QStringLiteral("2025-01"), outraEmpresa).sucesso);
    exportacoes.registrar(empresa, 1, QStringLiteral("/x.zip"), {}, 0, TipoFiltroExportacao::PorIntervalo);

    // Same second for every run: the later id comes first. Make one run older to see the time order too.
    db.customStatement(
        QStringLiteral("UPDATE exportacoes SET exportada_em = exportada_em - 3600 WHERE id = 2"));
    QList<qint64> quantidades;
    for (const ExportacaoResumo& e : exportacoes.listarPorAmbiente(2, empresa))
        quantidades << e.quantidadeNotas;
    // Run 2, with 6 notes, is now an hour older than run 1, with 5, so time outweighs the id.
    EXPECT_EQ(quantidades, (QList<qint64>{5, 6}));
    // Gives both runs the same time again, so that only the id decides and run 2 comes first.
    db.customStatement(
        QStringLiteral("UPDATE exportacoes SET exportada_em = (SELECT exportada_em FROM exportacoes "
                       "WHERE id = 1) WHERE id = 2"));
    quantidades.clear();
    for (const ExportacaoResumo& e : exportacoes.listarPorAmbiente(2, empresa))
        quantidades << e.quantidadeNotas;
    EXPECT_EQ(quantidades, (QList<qint64>{6, 5}));
    EXPECT_EQ(exportacoes.listarPorAmbiente(2, outraEmpresa).size(), 1);
    EXPECT_EQ(exportacoes.listarPorAmbiente(1, empresa).size(), 1);
    EXPECT_GT(nova, 0);
}

// No note has the id 999999, so recording must throw, and the run row and the link to the valid
// note must both be gone afterwards. Otherwise the history would show a run with part of its
// notes.
TEST_F(ExportacaoTest, ARunIsRecordedWhollyOrNotAtAll)
{
    EXPECT_ANY_THROW(exportacoes.registrar(empresa, 2, QStringLiteral("/x.zip"), {autorizada, 999999}, 2,
                                           TipoFiltroExportacao::PorCompetencia, QStringLiteral("2025-01")));
    EXPECT_TRUE(exportacoes.listarPorAmbiente(2, empresa).isEmpty());
    EXPECT_TRUE(idsDaExportacao().isEmpty());

    const ExportacaoResumo r =
        exportacoes.registrar(empresa, 2, QStringLiteral("/x.zip"), {autorizada, rascunho}, 2,
                              TipoFiltroExportacao::PorCompetencia, QStringLiteral("2025-01"));
    EXPECT_EQ(r.quantidadeNotas, 2);
    EXPECT_TRUE(r.exportadaEm.isValid());
    // The difference is taken without sign and may be up to 5 seconds, to allow for rounding and a
    // slow machine.
    EXPECT_LE(qAbs(r.exportadaEm.secsTo(QDateTime::currentDateTime())), 5);
    // What registrar returns must equal what a later query reads from the table.
    EXPECT_EQ(exportacoes.listarPorAmbiente(2, empresa), QList<ExportacaoResumo>{r});
}

// ---------------------------------------------------------------- no half file

TEST_F(ExportacaoTest, AFileThatCannotBeReadFailsTheExportAndKeepsThePreviousZip)
{
    const ExportacaoResult primeira = servico.exportarPorCompetencia(2, QStringLiteral("2025-01"), empresa);
    ASSERT_TRUE(primeira.sucesso);
    // The exact bytes of the first ZIP, to prove later that the failed export did not touch it.
    const QByteArray antes = ler(*primeira.caminho);

    // A path that exists as a regular file but whose reading fails (EIO at offset 0).
    db.customStatement(QStringLiteral("UPDATE notas SET xml_nfse_path = '/proc/self/mem' WHERE id = ?"),
                       {autorizada});
    // Same period, hence the same target path: this run would replace the first ZIP if it
    // succeeded.
    const ExportacaoResult r = servico.exportarPorCompetencia(2, QStringLiteral("2025-01"), empresa);

    EXPECT_FALSE(r.sucesso);
    EXPECT_EQ(r.caminho, std::nullopt);
    ASSERT_TRUE(r.erro.has_value());
    // The failure arrives as text in the result and not as an exception. It begins with the type
    // of the error and also names the file that could not be read and the entry it was meant for,
    // so the user can find the note.
    EXPECT_TRUE(r.erro->startsWith(S("FileSystemException: Não foi possível gravar o arquivo ZIP")))
        << r.erro->toStdString();
    EXPECT_TRUE(r.erro->contains(S("Não foi possível ler /proc/self/mem para xmls/") + kChave1))
        << r.erro->toStdString();
    EXPECT_EQ(ler(*primeira.caminho), antes);
    EXPECT_EQ(arquivosZip(), QStringList{QStringLiteral("nfse_export_competencia_2025-01.zip")});
    EXPECT_EQ(exportacoes.listarPorAmbiente(2, empresa).size(), 1); // no run for the failure
}

TEST_F(ExportacaoTest, AProcessKilledWhileWritingLeavesThePreviousZipWhole)
{
    const ExportacaoResult primeira = servico.exportarPorCompetencia(2, QStringLiteral("2025-01"), empresa);
    ASSERT_TRUE(primeira.sucesso);
    const QByteArray antes = ler(*primeira.caminho);

    // One large entry keeps the writer busy long enough to be killed in the middle.
    const QString grande = docs.file(QStringLiteral("grande.xml"));
    {
        // The inner block closes the file before the export reads it.
        QFile f(grande);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Extends the file to 160 MiB without writing the content here. It need not be valid XML,
        // as it only has to take time to compress.
        ASSERT_TRUE(f.resize(qint64(160) * 1024 * 1024));
    }
    db.customStatement(QStringLiteral("UPDATE notas SET xml_nfse_path = ? WHERE id = ?"),
                       {grande, autorizada});
    // Selected before the fork, because an SQLite connection must not be carried into a child
    // process and used there.
    const QList<NotaComTomador> selecao = servico.filtrar(2, empresa, QStringLiteral("2025-01"));

    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        servico.gerarZip(QStringLiteral("competencia_2025-01"), selecao);
        // Leaves the child without running destructors or exit handlers. A normal return would run
        // the rest of the test twice and tear down the fixture that the parent still uses.
        _exit(0);
    }
    // Bytes in libzip's temporary file beside the target: writing is under way.
    const QString alvo = QFileInfo(*primeira.caminho).fileName();
    // The first ZIP already has content, so alvo is left out of the search; any other matching
    // file with bytes in it belongs to the child. The short pause between looks makes it likely
    // that the kill lands during the writing, and the limit of 60 seconds ends the wait if no such
    // file appears.
    bool escrevendo = false;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!escrevendo && std::chrono::steady_clock::now() < limite) {
        for (const QString& nome : arquivosZip())
            escrevendo = escrevendo || (nome != alvo && QFileInfo(docs.file(nome)).size() > 0);
        if (!escrevendo)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // SIGKILL cannot be caught, so the child has no chance to tidy up. Its temporary file may
    // therefore remain, and this test does not compare the list of ZIP files.
    kill(filho, SIGKILL);
    int estado = 0;
    // Done before the assertions, so that no child process is left over when one of them fails.
    waitpid(filho, &estado, 0);

    ASSERT_TRUE(escrevendo) << "the writer never started";
    // If the child reached _exit before the signal, the test would prove nothing about an
    // interruption, so it fails instead of passing by luck.
    ASSERT_TRUE(WIFSIGNALED(estado)) << "the writer finished before it could be interrupted";
    EXPECT_EQ(ler(*primeira.caminho), antes);
    rodar(QStringLiteral("unzip"), {QStringLiteral("-tq"), *primeira.caminho});
}

// ---------------------------------------------------------------- pieces

TEST(ExportacaoResumoTest, PeriodLabels)
{
    struct Caso
    {
        ExportacaoResumo resumo;
        QString esperado;
    };
    const QDateTime inicio(QDate(2025, 1, 1), QTime(0, 0));
    const QDateTime fim(QDate(2025, 1, 31), QTime(23, 59, 59));
    // The first number, the filter type, decides the label. Type 1 shows the competencia, or a
    // dash without one, and ignores dates that are also set. Type 2 needs both dates, and with one
    // missing it falls back to the plain word. An unknown type such as 7 ends in the same
    // fallback.
    const Caso casos[] = {
        {{1, QStringLiteral("2025-01"), std::nullopt, std::nullopt, 3, {}}, S("Competência 2025-01")},
        {{1, std::nullopt, std::nullopt, std::nullopt, 3, {}}, S("Competência -")},
        {{1, QStringLiteral("2025-01"), inicio, fim, 3, {}}, S("Competência 2025-01")},
        {{2, std::nullopt, inicio, fim, 3, {}}, QStringLiteral("2025-01-01 a 2025-01-31")},
        {{2, std::nullopt, inicio, std::nullopt, 3, {}}, QStringLiteral("Intervalo")},
        {{2, std::nullopt, std::nullopt, fim, 3, {}}, QStringLiteral("Intervalo")},
        {{7, std::nullopt, std::nullopt, std::nullopt, 3, {}}, QStringLiteral("Intervalo")},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(c.resumo.periodoLabel(), c.esperado);
}

TEST(ResumoCsvTest, QuotesOnlyTheFieldsThatNeedIt)
{
    struct Caso
    {
        QString obtido, esperado;
    };
    // A comma, a quote, a line feed or a carriage return makes a field quoted, and each inner
    // quote is doubled: O "Bom" becomes "O ""Bom""". Outer spaces and semicolons stay bare, since
    // the separator is the comma. A null string gives an empty field without quotes.
    const Caso casos[] = {
        {ResumoCsv::campo(S("Alfa Serviços")), S("Alfa Serviços")},
        {ResumoCsv::campo(QStringLiteral("A, B")), QStringLiteral("\"A, B\"")},
        {ResumoCsv::campo(QStringLiteral("O \"Bom\"")), QStringLiteral("\"O \"\"Bom\"\"\"")},
        {ResumoCsv::campo(QStringLiteral("linha\num")), QStringLiteral("\"linha\num\"")},
        {ResumoCsv::campo(QStringLiteral("a\rb")), QStringLiteral("\"a\rb\"")},
        {ResumoCsv::campo(QStringLiteral("  espaço ; ponto")), S("  espaço ; ponto")},
        {ResumoCsv::campo(QString()), QString()},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(c.obtido, c.esperado);
}

TEST(ZipWriterTest, NonAsciiNamesAreMarkedUtf8)
{
    TempDir dir;
    const QString caminho = dir.file(QStringLiteral("nomes.zip"));
    {
        // The block ends the writer's life before the file is read. close() is called explicitly
        // so that an error while finishing the archive shows up in the test.
        ZipWriter zip(caminho);
        zip.addBytes(S("relatório/ação.txt"), QByteArray("conteúdo"));
        zip.close();
    }
    const QByteArray bytes = ler(caminho);
    // The central directory record's general-purpose flags, bit 11: names in UTF-8.
    const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GE(central, 0);
    // The flags lie 8 bytes into the record, after the 4-byte signature and two 2-byte version
    // fields, low byte first. The casts to quint8 matter because a char may be signed, and a byte
    // from 0x80 up would otherwise spread its sign into the high bits.
    const auto flags = static_cast<quint16>(static_cast<quint8>(bytes[central + 8]) |
                                            (static_cast<quint8>(bytes[central + 9]) << 8));
    EXPECT_TRUE(flags & (1u << 11));
    EXPECT_EQ(nomes(lerZip(caminho)), QStringList{S("relatório/ação.txt")});
}

TEST(ZipWriterTest, AnUnwritableTargetIsAClearError)
{
    TempDir dir;
    try {
        // The folder falta does not exist. Construction, adding and closing all stand inside the
        // try, so the test does not care which of them reports the error.
        ZipWriter zip(dir.file(QStringLiteral("falta/x.zip")));
        zip.addBytes(QStringLiteral("a.txt"), "a");
        zip.close();
        FAIL() << "expected FileSystemException";
    } catch (const FileSystemException& e) {
        // The exception must name the target the caller asked for, not a temporary file.
        EXPECT_EQ(e.caminho(), dir.file(QStringLiteral("falta/x.zip")));
        EXPECT_FALSE(e.detalhe().isEmpty());
    }
    // The writer must not create the missing folder on its own.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("falta"))));
}
