/*
 * Runs the note file service on a real temporary folder: it writes a note's XML and PDF, finds
 * them again, draws a missing PDF, exports a copy through a save panel and deletes a note's
 * folder. The fixture gives the service a captured log, a fixed clock and a queued file chooser,
 * so a test queues the panel's answers first, acts, then compares bytes, folder listings and log
 * lines. Exports answer through callbacks after the call has returned, so those tests go through
 * exportarEEsperar, which waits and gathers the outcome in one value. Expected paths come from
 * naNota, built apart from the service's own path code.
 */
#include "core/utils/Clock.h"
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/repositories/NotaRepo.h"
#include "platform/FileChooser.h"
#include "platform/FileSystemException.h"
#include "platform/QueuedFileChooser.h"
#include "services/arquivos/NotaArquivoService.h"
#include "support/LogCapturado.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimeZone>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <mutex>
#include <ostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Decodes the literal as UTF-8, so accented text such as "indisponível" compares character by
// character with what the service logs.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A failed open is recorded without ending the test, because a fatal assertion needs a void
// function; the read then yields an empty array.
QByteArray ler(const QString& caminho)
{
    QFile f(caminho);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << caminho.toStdString();
    return f.readAll();
}

// Creates missing parent folders and truncates a file already there. The fatal assertion leaves
// only this helper, not the calling test. The bytes reach the disk when f closes on return, so
// callers can read the file at once.
void escrever(const QString& caminho, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << caminho.toStdString();
    f.write(bytes);
}

// FISCORA_REFERENCE_DIR has to be a string literal supplied by the build, since it is joined to
// the rest of the path at compile time.
QString amostraNfse()
{
    return QString::fromUtf8(
        ler(QStringLiteral(FISCORA_REFERENCE_DIR "/samples/nfsephp_nfse-signed-homolog_v1.00.xml")));
}

// Used both for the stored row and for the drawing request, so the two speak of the same note.
const QString kChave = QStringLiteral("15054862231305199000190000000000000225121645026250");

// Each test gets a new folder, log, clock and chooser. Member order matters: arquivos is built
// from the four members above it, so they must be declared first, and they are then destroyed
// after it.
class NotaArquivoServiceTest : public ::testing::Test
{
protected:
    // Qt allows one application object per process, so an existing one is reused and s_app stays
    // null in that case.
    static void SetUpTestSuite()
    {
        // The DANFSe is painted with Qt's font and PDF machinery.
        if (!QGuiApplication::instance())
            s_app = new QGuiApplication(s_argc, s_argv);
    }
    static void TearDownTestSuite()
    {
        // Deletes only an application created by this suite; when another was reused the pointer
        // is null and nothing happens. Clearing it keeps a repeated run of the suite from using a
        // dead pointer.
        delete s_app;
        s_app = nullptr;
    }

    TempDir docs;
    LogCapturado log;
    // Local time on 10 March 2025. Suggested names for notes without an emission date must
    // therefore end in 2025_03_10.
    std::shared_ptr<FixedClock> relogio =
        std::make_shared<FixedClock>(QDateTime(QDate(2025, 3, 10), QTime(9, 30)));
    // Shared with the service: the test keeps this pointer to queue answers and to read back the
    // requests the service made.
    std::shared_ptr<QueuedFileChooser> seletor = std::make_shared<QueuedFileChooser>();
    NotaArquivoService arquivos{DanfsePdfBuilder(), log, docs.path(), relogio, seletor};

    // For note 7 and "dps.xml" this gives notas/7/dps.xml under the temporary folder. The name may
    // hold a subfolder, as "extra/outro.txt" does in the deletion test.
    QString naNota(qint64 id, const QString& nome) const
    {
        return QDir(docs.path()).filePath(QStringLiteral("notas/%1/").arg(id) + nome);
    }
    // The folder's entries, hidden ones (a stray temporary file) included.
    static QStringList conteudo(const QString& pasta)
    {
        // Sorted by name so the result can be compared with a fixed list; the "." and ".." entries
        // are left out, or no folder would ever look empty.
        return QDir(pasta).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
    }

private:
    // The application keeps references to argc and argv for its whole life, so these are static
    // rather than locals of SetUpTestSuite. The name is a writable array because argv takes char
    // pointers that are not const.
    static inline int s_argc = 1;
    static inline char s_nome[] = "nota_arquivo_service_test";
    static inline char* s_argv[] = {s_nome, nullptr};
    static inline QGuiApplication* s_app = nullptr;
};

} // namespace

// ---------------------------------------------------------------- writing

TEST_F(NotaArquivoServiceTest, FirstWritesCreateTheTreeAndLaterWritesReplaceTheFiles)
{
    // Confirms the starting point: if "notas" already existed, the writes below would not show
    // that the service creates the whole tree.
    ASSERT_FALSE(QFileInfo::exists(QDir(docs.path()).filePath(QStringLiteral("notas"))));

    const QString dps = arquivos.salvarXmlDps(7, S("<DPS>Serviço de manutenção</DPS>"));
    const QString nfse = arquivos.salvarXmlNfse(7, S("<NFSe>São Paulo</NFSe>"));
    // The length is given because the data holds a zero byte: nine bytes of text, then 00 and ff,
    // make 11. Without it the array would stop at the zero and binary content would go untested.
    const QString pdf = arquivos.salvarDanfsePdf(7, QByteArray("%PDF-1.4\n\x00\xff", 11));

    EXPECT_EQ(dps, naNota(7, QStringLiteral("dps.xml")));
    EXPECT_EQ(nfse, naNota(7, QStringLiteral("nfse.xml")));
    EXPECT_EQ(pdf, naNota(7, QStringLiteral("danfse.pdf")));
    for (const QString& p : {dps, nfse, pdf})
        EXPECT_TRUE(QFileInfo(p).isAbsolute()) << p.toStdString();
    // Compares raw bytes, so the file must hold UTF-8 whatever the system's locale encoding is.
    EXPECT_EQ(ler(dps), S("<DPS>Serviço de manutenção</DPS>").toUtf8());
    EXPECT_EQ(ler(pdf), QByteArray("%PDF-1.4\n\x00\xff", 11));

    // Saving again returns the same path. The new text is shorter than the first, so any tail of
    // the old content would make the comparison fail.
    EXPECT_EQ(arquivos.salvarXmlNfse(7, QStringLiteral("<NFSe>2</NFSe>")), nfse);
    EXPECT_EQ(ler(nfse), QByteArray("<NFSe>2</NFSe>"));
    // Nothing but the three files: no temporary file stays behind.
    EXPECT_EQ(
        conteudo(arquivos.diretorioNota(7)),
        (QStringList{QStringLiteral("danfse.pdf"), QStringLiteral("dps.xml"), QStringLiteral("nfse.xml")}));
    // The base folder holds one entry, the note's id, so temporary files are not left one level up
    // either.
    EXPECT_EQ(conteudo(arquivos.diretorioBase()), QStringList{QStringLiteral("7")});
}

TEST_F(NotaArquivoServiceTest, AWriteThatCannotHappenRaisesAndKeepsWhatWasThere)
{
    // The note's "folder" is a file: the folder cannot be made.
    escrever(QDir(docs.path()).filePath(QStringLiteral("notas/8")), "ocupado");
    // Caught by hand instead of with EXPECT_THROW because the path inside the exception is checked
    // too: it names the folder that could not be made, not dps.xml.
    try {
        arquivos.salvarXmlDps(8, QStringLiteral("<DPS/>"));
        FAIL() << "expected FileSystemException";
    } catch (const FileSystemException& e) {
        EXPECT_EQ(e.caminho(), arquivos.diretorioNota(8));
    }
    // The file in the way keeps its content; the service must not remove it to make room for the
    // folder.
    EXPECT_EQ(ler(arquivos.diretorioNota(8)), QByteArray("ocupado"));

    // "nfse.xml" taken by a folder: the write is refused, the folder stays.
    QDir().mkpath(naNota(9, QStringLiteral("nfse.xml")));
    EXPECT_THROW(arquivos.salvarXmlNfse(9, QStringLiteral("<NFSe/>")), FileSystemException);
    EXPECT_TRUE(QFileInfo(naNota(9, QStringLiteral("nfse.xml"))).isDir());
    // One entry also proves that a refused write leaves no temporary file beside the folder.
    EXPECT_EQ(conteudo(arquivos.diretorioNota(9)), QStringList{QStringLiteral("nfse.xml")});
}

// ---------------------------------------------------------------- finding

TEST_F(NotaArquivoServiceTest, FindsTheStoredPathFirstAndTheNoteFolderAsFallback)
{
    const QString naPasta = arquivos.salvarDanfsePdf(3, "%PDF");
    // Lies outside the note's folder, so a result equal to it can only have come from the stored
    // path.
    const QString outroLugar = docs.file(QStringLiteral("copia.pdf"));
    escrever(outroLugar, "%PDF outro");
    // Never created, so it plays the part of a recorded path whose file has been deleted.
    const QString apagado = docs.file(QStringLiteral("apagado.pdf"));

    // salvo is the path recorded for the note and esperado the one the lookup must return; nullopt
    // there means that neither place has the file.
    struct Caso
    {
        qint64 nota;
        std::optional<QString> salvo;
        std::optional<QString> esperado;
    };
    // Note 3 has a danfse.pdf in its folder and note 4 has no folder at all, so the same missing
    // path falls back to naPasta for 3 and gives nothing for 4.
    const Caso casos[] = {
        {3, outroLugar, outroLugar},    // the stored path wins while it exists
        {3, apagado, naPasta},          // stored path gone: the note's folder
        {3, QString(), naPasta},        // empty stored path
        {3, std::nullopt, naPasta},     // no stored path
        {4, apagado, std::nullopt},     // neither
        {4, docs.path(), std::nullopt}, // a folder is not a file
    };
    for (const Caso& c : casos)
        EXPECT_EQ(arquivos.arquivoDaNota(c.nota, QStringLiteral("danfse.pdf"), c.salvo), c.esperado)
            << c.salvo.value_or(QStringLiteral("<none>")).toStdString();

    // The single-path lookup has no note to fall back on: a missing, empty or absent path, or one
    // that is a folder, gives nullopt straight away.
    EXPECT_EQ(arquivos.arquivo(outroLugar), outroLugar);
    EXPECT_EQ(arquivos.arquivo(apagado), std::nullopt);
    EXPECT_EQ(arquivos.arquivo(QString()), std::nullopt);
    EXPECT_EQ(arquivos.arquivo(std::nullopt), std::nullopt);
    EXPECT_EQ(arquivos.arquivo(docs.path()), std::nullopt);
}

// ---------------------------------------------------------------- DANFSe

TEST_F(NotaArquivoServiceTest, AMissingDanfseIsDrawnFromTheStoredNfseAndItsPathStored)
{
    // The database sits in the root of the temporary folder, beside "notas", and goes away with
    // it.
    AppDatabase db(docs.file(QStringLiteral("fiscora.sqlite")));
    NotaRepo notas(db);
    // The company and then the client are inserted before the note, because the client row needs
    // the company's id and the note needs both.
    const qint64 empresa = db.insert(
        db.empresas(), EmpresasCompanion::insert(QStringLiteral("11222333000181"), QStringLiteral("A"),
                                                 QStringLiteral("3550308"), QStringLiteral("a@b.c"))
                           .columns());
    const qint64 tomador =
        db.insert(db.tomadores(), TomadoresCompanion::insert(empresa, QStringLiteral("12345678909"), 1,
                                                             QStringLiteral("Cliente"), QStringLiteral("R"),
                                                             QStringLiteral("1"), QStringLiteral("B"),
                                                             QStringLiteral("3550308"),
                                                             QStringLiteral("01001000"), QStringLiteral("SP"))
                                      .columns());
    NotasCompanion c =
        NotasCompanion::insert(empresa, 2, QStringLiteral("2025-01"), tomador, QStringLiteral("Consultoria"),
                               QStringLiteral("115011000"), QStringLiteral("010601"), 10000);
    c.status = NotaStatus::Autorizada;
    c.chaveAcesso = std::optional<QString>(kChave);
    const qint64 id = notas.inserir(c);

    // The stored PDF was deleted; the folder keeps only the NFS-e.
    const QString nfse = arquivos.salvarXmlNfse(id, amostraNfse());
    const QString velho = arquivos.salvarDanfsePdf(id, "%PDF velho");
    notas.atualizarPaths(id, velho);
    QFile::remove(velho);

    // What the note screens do when the PDF is asked for.
    ASSERT_EQ(
        arquivos.arquivoDaNota(id, NotaArquivoService::nomeDanfse(), notas.obterPorId(id)->danfsePdfPath),
        std::nullopt);
    // No XML is passed, so the service has to read nfse.xml from the note's folder. It only
    // returns the new path; the caller records it in the row, as the next lines do.
    const std::optional<QString> novo = arquivos.baixarEPersistirDanfse(kChave, id);
    ASSERT_TRUE(novo.has_value());
    notas.atualizarPaths(id, novo);

    // The new PDF takes the place of the deleted one, so the path equals the old one and only the
    // content can show that it was drawn again.
    EXPECT_EQ(*novo, naNota(id, QStringLiteral("danfse.pdf")));
    const QByteArray pdf = ler(*novo);
    // The dash matters: the placeholder "%PDF velho" has a space in that position and would not
    // pass.
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_EQ(notas.obterPorId(id)->danfsePdfPath, novo);
    EXPECT_EQ(
        arquivos.arquivoDaNota(id, NotaArquivoService::nomeDanfse(), notas.obterPorId(id)->danfsePdfPath),
        novo);
    // Exactly one line is expected, with the size taken from the file on disk, so the logged count
    // must match the bytes really written.
    EXPECT_EQ(log.linhas(),
              QStringList{QStringLiteral("[NotaArquivoService] danfse gerado: nota #%1, %2 bytes")
                              .arg(id)
                              .arg(pdf.size())});
    // Drawing reads the NFS-e without consuming it, so the PDF can be drawn again later.
    EXPECT_TRUE(QFileInfo::exists(nfse));
}

TEST_F(NotaArquivoServiceTest, WithoutUsableXmlNoDanfseIsWrittenAndTheLogNamesTheNote)
{
    // No "nfse.xml" at all, or an empty one passed in.
    EXPECT_EQ(arquivos.baixarEPersistirDanfse(kChave, 12), std::nullopt);
    // An empty XML counts as no XML: the result and the log line match those of note 12.
    EXPECT_EQ(arquivos.baixarEPersistirDanfse(kChave, 13, QString()), std::nullopt);
    // "nfse.xml" that cannot be read (a folder took its name).
    QDir().mkpath(naNota(14, QStringLiteral("nfse.xml")));
    // This call logs two lines, first the read error and then the general "indisponível", which is
    // why three calls give four lines.
    EXPECT_EQ(arquivos.baixarEPersistirDanfse(kChave, 14), std::nullopt);

    const QStringList linhas = log.linhas();
    // Fatal, because the checks below index into the list and would run past its end if it were
    // shorter.
    ASSERT_EQ(linhas.size(), 4) << linhas.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(linhas[0], S("[NotaArquivoService] XML da nota #12 indisponível"));
    EXPECT_EQ(linhas[1], S("[NotaArquivoService] XML da nota #13 indisponível"));
    EXPECT_TRUE(linhas[2].startsWith(QStringLiteral("[NotaArquivoService] falha ao ler XML da nota #14: ")))
        << linhas[2].toStdString();
    // The system's own reason follows the prefix and its wording varies, so the test only asks
    // that something is there.
    EXPECT_GT(linhas[2].size(), QStringLiteral("[NotaArquivoService] falha ao ler XML da nota #14: ").size());
    EXPECT_EQ(linhas[3], S("[NotaArquivoService] XML da nota #14 indisponível"));
    for (qint64 id : {12, 13, 14})
        EXPECT_FALSE(QFileInfo::exists(naNota(id, QStringLiteral("danfse.pdf"))));
}

TEST_F(NotaArquivoServiceTest, AFailedDrawingIsLoggedWithItsTraceAndNeverRaised)
{
    // The two tags are never closed, so the parser throws; the caller must still get nullopt and
    // no exception.
    const std::optional<QString> caminho =
        arquivos.baixarEPersistirDanfse(kChave, 15, QStringLiteral("<NFSe><infNFSe>"));
    EXPECT_EQ(caminho, std::nullopt);
    // The note's folder is not created either: the drawing has to succeed before the service
    // touches the disk.
    EXPECT_FALSE(QFileInfo::exists(arquivos.diretorioNota(15)));

    const QStringList linhas = log.linhas();
    ASSERT_EQ(linhas.size(), 2) << linhas.join(QLatin1Char('\n')).toStdString();
    // The exception's type name is part of the line, so a failure of another kind would not match.
    EXPECT_TRUE(linhas[0].startsWith(
        QStringLiteral("[NotaArquivoService] falha ao gerar danfse: XmlSyntaxException: ")))
        << linhas[0].toStdString();
    EXPECT_TRUE(linhas[1].startsWith(QStringLiteral("[NotaArquivoService] stack: ")))
        << linhas[1].toStdString();
    EXPECT_GT(linhas[1].size(), QStringLiteral("[NotaArquivoService] stack: ").size());
}

// ---------------------------------------------------------------- saving a copy

TEST_F(NotaArquivoServiceTest, SuggestedNamesUseTheLocalEmissionDate)
{
    const QTimeZone utc = QTimeZone::utc();
    struct Caso
    {
        std::optional<QString> base;
        // Absent means the note was never issued; the fixed clock's date then takes its place.
        std::optional<QDateTime> data;
        QString extensao;
        QString esperado;
    };
    // A name is base, date as year_month_day, then extension. A missing or empty base becomes
    // "NFSe", and the leading dot of ".xml" is not doubled. The UTC row is 02:30 on the 16th,
    // which at three hours behind UTC is 23:30 on the 15th, so it needs the process to run in a
    // local zone such as São Paulo's.
    const Caso casos[] = {
        {QStringLiteral("11222333000181"), QDateTime(QDate(2025, 1, 15), QTime(10, 0)), QStringLiteral("pdf"),
         QStringLiteral("11222333000181_2025_01_15.pdf")},
        {QStringLiteral("12345678909"), QDateTime(QDate(2025, 2, 3), QTime(8, 0)), QStringLiteral("xml"),
         QStringLiteral("12345678909_2025_02_03.xml")},
        {std::nullopt, QDateTime(QDate(2025, 2, 3), QTime(8, 0)), QStringLiteral("xml"),
         QStringLiteral("NFSe_2025_02_03.xml")},
        {QString(), QDateTime(QDate(2025, 2, 3), QTime(8, 0)), QStringLiteral("xml"),
         QStringLiteral("NFSe_2025_02_03.xml")},
        // Issued 23:30 on 15 January in São Paulo, already the 16th in UTC.
        {QStringLiteral("X"), QDateTime(QDate(2025, 1, 16), QTime(2, 30), utc), QStringLiteral("pdf"),
         QStringLiteral("X_2025_01_15.pdf")},
        // Never issued: today's date.
        {QStringLiteral("X"), std::nullopt, QStringLiteral("pdf"), QStringLiteral("X_2025_03_10.pdf")},
        {QStringLiteral("X"), std::nullopt, QStringLiteral(".xml"), QStringLiteral("X_2025_03_10.xml")},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(arquivos.nomeArquivoNota(c.base, c.data, c.extensao), c.esperado);
}

// How one exportar ended, once its answer came through the event loop.
struct Exportacao
{
    // Set by both callbacks. It is needed because a cancel leaves the other two fields just as
    // they were before the answer.
    bool respondeu = false;
    std::optional<QString> copia;
    std::exception_ptr erro;

    // The stored exception can only be examined by throwing it again. True for E and types derived
    // from it; false for another type or when nothing failed.
    template <class E> bool falhouCom() const
    {
        try {
            // Rethrowing a null exception pointer is undefined behaviour, so a successful or
            // cancelled export must not reach it.
            if (erro)
                std::rethrow_exception(erro);
        } catch (const E&) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

// Turns the callback interface into a plain return value. The chooser's answer has to be queued
// before this is called.
Exportacao exportarEEsperar(NotaArquivoService& arquivos, const QString& arquivo,
                            const std::optional<QString>& nomeBase, const std::optional<QDateTime>& data)
{
    // The callbacks write to r by reference and contexto is handed over as their context, so both
    // have to live until the answer arrives; the wait below holds the function open for that.
    QObject contexto;
    Exportacao r;
    arquivos.exportar(
        arquivo, nomeBase, data, &contexto,
        [&](std::optional<QString> copia) {
            r.respondeu = true;
            r.copia = std::move(copia);
        },
        [&](std::exception_ptr erro) {
            r.respondeu = true;
            r.erro = erro;
        });
    // The panel answers later, never inside the call.
    EXPECT_FALSE(r.respondeu);
    EXPECT_TRUE(waitUntil([&] { return r.respondeu; }));
    return r;
}

TEST_F(NotaArquivoServiceTest, SavingACopyAsksTheSavePanelAndReplacesTheChosenFile)
{
    const QString pdf = arquivos.salvarDanfsePdf(5, "%PDF nota 5");
    // The existing file is longer than the copy, 38 bytes against 11, so a copy that did not
    // truncate would leave old text at the end.
    const QString destino = docs.file(QStringLiteral("Downloads/escolhido.pdf"));
    escrever(destino, "arquivo antigo, mais longo que a copia");

    seletor->setNextFileName(destino);
    const Exportacao r = exportarEEsperar(arquivos, pdf, QStringLiteral("11222333000181"),
                                          QDateTime(QDate(2025, 1, 15), QTime(10, 0)));
    EXPECT_FALSE(r.erro);
    EXPECT_EQ(r.copia, destino);
    EXPECT_EQ(ler(destino), QByteArray("%PDF nota 5"));
    // The note's own file must survive, which tells a copy from a move.
    EXPECT_EQ(ler(pdf), QByteArray("%PDF nota 5"));
    EXPECT_EQ(conteudo(QFileInfo(destino).absolutePath()), QStringList{QStringLiteral("escolhido.pdf")});

    const QList<QueuedFileChooser::Request> pedidos = seletor->requests();
    // One export opens one panel. Its extension filter can only come from the source path,
    // danfse.pdf, since exportar takes no extension argument.
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0], (QueuedFileChooser::Request{QueuedFileChooser::Request::Kind::save,
                                                      QStringLiteral("Salvar como"),
                                                      QStringLiteral("11222333000181_2025_01_15.pdf"),
                                                      {QStringLiteral("pdf")}}));
}

TEST_F(NotaArquivoServiceTest, CancellingOrAFailingPanelCopiesNothing)
{
    const QString xml = arquivos.salvarXmlNfse(6, QStringLiteral("<NFSe/>"));
    // Taken after the XML is saved and before the first panel, so the comparison at the end shows
    // only what the two exports did.
    const QStringList antes = conteudo(docs.path());

    seletor->setNextCancel();
    const Exportacao cancelada =
        exportarEEsperar(arquivos, xml, std::nullopt, QDateTime(QDate(2025, 2, 3), QTime(8, 0)));
    // Cancelling is a normal answer: it arrives through the first callback with nullopt, not
    // through the error callback.
    EXPECT_FALSE(cancelada.erro);
    EXPECT_EQ(cancelada.copia, std::nullopt);
    EXPECT_EQ(seletor->requests().at(0).suggestedName, QStringLiteral("NFSe_2025_02_03.xml"));
    EXPECT_EQ(seletor->requests().at(0).allowedExtensions, QStringList{QStringLiteral("xml")});

    seletor->setNextError(QStringLiteral("portal indisponível"));
    EXPECT_TRUE(
        exportarEEsperar(arquivos, xml, std::nullopt, std::nullopt).falhouCom<FileChooserException>());

    // Covers both attempts, and the empty log shows that neither a cancel nor a panel failure is
    // recorded there; the caller alone learns of it.
    EXPECT_EQ(conteudo(docs.path()), antes);
    EXPECT_TRUE(log.linhas().isEmpty());
    // Both queued answers were used, so the panel was really opened each time.
    EXPECT_EQ(seletor->pendingAnswers(), 0);
}

TEST_F(NotaArquivoServiceTest, CopyErrorsReachTheCaller)
{
    // The source is gone.
    seletor->setNextFileName(docs.file(QStringLiteral("copia.xml")));
    // Nothing has been saved for note 1 yet, so the source path does not exist.
    EXPECT_TRUE(exportarEEsperar(arquivos, naNota(1, QStringLiteral("nfse.xml")), std::nullopt, std::nullopt)
                    .falhouCom<FileSystemException>());
    // A failed copy must not leave an empty file where the user chose to save.
    EXPECT_FALSE(QFileInfo::exists(docs.file(QStringLiteral("copia.xml"))));

    // The chosen place is a folder.
    const QString xml = arquivos.salvarXmlNfse(1, QStringLiteral("<NFSe/>"));
    seletor->setNextFileName(docs.path());
    // The error arrives through the callback. Had exportar thrown it directly, it would have
    // escaped the helper and failed the test.
    EXPECT_TRUE(exportarEEsperar(arquivos, xml, std::nullopt, std::nullopt).falhouCom<FileSystemException>());
    EXPECT_TRUE(QFileInfo(docs.path()).isDir());
}

TEST_F(NotaArquivoServiceTest, WithoutAnInstalledChooserThePanelRefusesClearly)
{
    // Built without a clock or chooser, so its panels depend on the one installed through
    // FileChooser::setPlatform.
    NotaArquivoService semSeletor(DanfsePdfBuilder(), log, docs.path());
    const QString xml = semSeletor.salvarXmlNfse(1, QStringLiteral("<NFSe/>"));
    // The installed chooser is shared by the whole process; clearing it first makes the result
    // independent of the tests run before.
    FileChooser::setPlatform(nullptr);
    const Exportacao recusada = exportarEEsperar(semSeletor, xml, std::nullopt, std::nullopt);
    // Fatal, because the rethrow below needs an exception to be there.
    ASSERT_TRUE(recusada.falhouCom<FileChooserException>());
    try {
        std::rethrow_exception(recusada.erro);
    } catch (const FileChooserException& e) {
        EXPECT_EQ(e.mensagem(), S("Seletor de arquivos indisponível neste ambiente."));
    }

    // An installed chooser is the one a service without its own uses.
    auto instalado = std::make_shared<QueuedFileChooser>();
    // The service was built before this call and still uses the new chooser, so the lookup happens
    // at each export and not at construction.
    FileChooser::setPlatform(instalado);
    instalado->setNextCancel();
    EXPECT_EQ(exportarEEsperar(semSeletor, xml, std::nullopt, std::nullopt).copia, std::nullopt);
    // An empty copia alone would also fit a failure; the recorded request shows that the installed
    // chooser was asked.
    EXPECT_EQ(instalado->requests().size(), 1);
    // Leaves the process without a chooser, so later tests cannot reach this one by accident.
    FileChooser::setPlatform(nullptr);
}

// Tests the double itself, since the export tests rely on its order and on its refusal to answer a
// panel nobody prepared.
TEST_F(NotaArquivoServiceTest, QueuedChooserAnswersInOrderAndRefusesAPanelNobodyAnswered)
{
    QueuedFileChooser fila;
    QObject contexto;
    fila.setNextFileName(QStringLiteral("/tmp/a.p12"));
    fila.setNextCancel();
    QList<std::optional<QString>> respostas;
    auto anotar = [&](std::optional<QString> r) { respostas.append(r); };
    auto nuncaFalha = [](std::exception_ptr) { ADD_FAILURE() << "no failure was queued"; };
    fila.openFile({QStringLiteral("Certificado"), {QStringLiteral("pfx"), QStringLiteral("p12")}}, &contexto,
                  anotar, nuncaFalha);
    fila.saveFile({QStringLiteral("Salvar como"), QStringLiteral("x.pdf"), {QStringLiteral("pdf")}},
                  &contexto, anotar, nuncaFalha);
    // Two answers were queued and this is the third panel. It throws inside the call instead of
    // using the failure callback, so a test that forgot to queue an answer stops at once.
    EXPECT_THROW(fila.openFile({}, &contexto, anotar, nuncaFalha), std::logic_error);
    ASSERT_TRUE(waitUntil([&] { return respostas.size() == 2; }));
    // The file name comes first and the cancel second, the order in which they were queued.
    EXPECT_EQ(respostas, (QList<std::optional<QString>>{QStringLiteral("/tmp/a.p12"), std::nullopt}));
    // The refused panel is counted too: a request is recorded even when no answer is waiting for
    // it.
    ASSERT_EQ(fila.requests().size(), 3);
    EXPECT_EQ(fila.requests()[0].kind, QueuedFileChooser::Request::Kind::open);
    EXPECT_EQ(fila.requests()[0].allowedExtensions,
              (QStringList{QStringLiteral("pfx"), QStringLiteral("p12")}));
    EXPECT_EQ(fila.requests()[1].kind, QueuedFileChooser::Request::Kind::save);
}

// ---------------------------------------------------------------- deleting

TEST_F(NotaArquivoServiceTest, DeletingRemovesOnlyThatNotesFolder)
{
    arquivos.salvarXmlDps(20, QStringLiteral("<DPS/>"));
    arquivos.salvarXmlNfse(20, QStringLiteral("<NFSe/>"));
    // A file in a subfolder that the service never wrote, so the deletion has to be recursive and
    // not limited to its three known names.
    escrever(naNota(20, QStringLiteral("extra/outro.txt")), "x");
    arquivos.salvarXmlDps(21, QStringLiteral("<DPS/>"));

    arquivos.excluirArquivosNota(20);
    arquivos.excluirArquivosNota(99); // never had a folder: nothing to do

    EXPECT_FALSE(QFileInfo::exists(arquivos.diretorioNota(20)));
    EXPECT_TRUE(QFileInfo::exists(naNota(21, QStringLiteral("dps.xml"))));
    // Also shows that deleting note 99 did not create a folder for it on the way.
    EXPECT_EQ(conteudo(arquivos.diretorioBase()), QStringList{QStringLiteral("21")});
    EXPECT_TRUE(log.linhas().isEmpty());
}

namespace {
// Sets or clears the file's immutable flag; false when the file system or
// the process's privileges do not allow it.
bool imutavel(const QString& caminho, bool ligar)
{
    // The path goes to a system call, so it is turned into the file system's own byte encoding.
    // Reading access is enough for both requests.
    const int fd = ::open(QFile::encodeName(caminho).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes; writing that bit
    // alone would clear the others set on the file.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = ligar ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}
} // namespace

TEST_F(NotaArquivoServiceTest, AFolderThatCannotBeDeletedIsLoggedNotRaised)
{
    const QString preso = arquivos.salvarXmlDps(30, QStringLiteral("<DPS/>"));
    if (!imutavel(preso, true))
        GTEST_SKIP() << "this file system or user cannot make a file immutable";
    EXPECT_NO_THROW(arquivos.excluirArquivosNota(30));
    // Cleared before any check that could end the test, or the temporary folder could not be
    // removed afterwards.
    imutavel(preso, false);

    // The file is still there, so the deletion really failed and the log line below reports a true
    // error.
    EXPECT_TRUE(QFileInfo::exists(preso));
    const QStringList linhas = log.linhas();
    ASSERT_EQ(linhas.size(), 1);
    EXPECT_TRUE(
        linhas[0].startsWith(QStringLiteral("[NotaArquivoService] erro ao excluir arquivos da nota #30: ")))
        << linhas[0].toStdString();
    EXPECT_GT(linhas[0].size(),
              QStringLiteral("[NotaArquivoService] erro ao excluir arquivos da nota #30: ").size());
}
