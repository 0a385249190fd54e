// What keeps the program's secrets and files private: no core dump, files
// readable by their owner only, secrets in wiped buffers, costly certificate
// files and oversized XML refused, the sandbox's public keyring guarded, and
// the outside addresses in use made visible.

#include "core/errors/AppException.h"
#include "core/errors/XmlImportException.h"
#include "core/utils/PrivateFiles.h"
#include "core/utils/SecretBytes.h"
#include "data/db/AppDatabase.h"
#include "platform/AtomicFile.h"
#include "platform/ProcessHardening.h"
#include "services/arquivos/ArquivosPrivados.h"
#include "services/arquivos/NotaArquivoService.h"
#include "services/certificates/CertificadoService.h"
#include "services/certificates/Pkcs12Parser.h"
#include "services/danfse/DanfsePdfBuilder.h"
#include "services/exportacao/ZipWriter.h"
#include "services/nfse/NfseXmlParser.h"
#include "services/sefin/EnderecosRemotos.h"
#include "support/CertificateFactory.h"
#include "support/EnderecosDeTeste.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <openssl/pkcs12.h>
#include <sys/stat.h>

namespace {

// Gives the permission bits of the path, or 0xFFFF when stat fails. Masked modes go no higher than
// 07777 (0xFFF), so a missing file can never match an expected mode and its check fails.
unsigned modo(const QString& caminho)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(caminho).constData(), &info) != 0)
        return 0xFFFF;
    // The mask drops the file type and keeps the rest: a regular file's 0100600 becomes 0600.
    // Setuid, setgid and sticky bits stay in, so a stray one fails the comparison too.
    return info.st_mode & 07777;
}

// Leaves a file with exactly the given mode: the umask trims the bits at creation, but chmod
// ignores it. The ASSERT returns from this helper only, so the calling test goes on after a failed
// open.
void escrever(const QString& caminho, const QByteArray& bytes, unsigned permissoes)
{
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ::chmod(QFile::encodeName(caminho).constData(), permissoes);
}

// Sets the umask for one scope. The mask belongs to the whole process, so without the restore in
// the destructor the tests that run later would create their files under it.
class Umask
{
public:
    // umask() returns the mask it replaces, which is how the old value is obtained for the
    // destructor.
    explicit Umask(mode_t novo) : m_antigo(::umask(novo)) {}
    ~Umask() { ::umask(m_antigo); }

private:
    mode_t m_antigo;
};

} // namespace

// apply() has to come before the child starts, because a process gets its resource limits from its
// parent at that moment.
TEST(ProcessHardeningTest, SemCoreNemDumpEOFilhoHerdaOLimiteZero)
{
    ASSERT_TRUE(ProcessHardening::apply());
    EXPECT_FALSE(ProcessHardening::isDumpable());
    EXPECT_EQ(ProcessHardening::coreLimit(), 0);

    // A child (a helper the program starts) cannot raise it back.
    QProcess filho;
    // The script prints the limit, then tries to raise it and prints "subiu" only if that worked.
    // An output of just "0" therefore proves both halves; a soft limit of zero under a higher hard
    // limit would give "0" and then "subiu".
    filho.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("ulimit -c; ulimit -c 1000 2>/dev/null && echo subiu")});
    ASSERT_TRUE(filho.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(filho.readAllStandardOutput()).trimmed(), QStringLiteral("0"));
}

// The parameter is the umask. googletest builds a new fixture for each value, so each run has a
// TempDir object of its own.
class ArquivosPrivadosTest : public ::testing::TestWithParam<mode_t>
{
protected:
    TempDir dir;
};

TEST_P(ArquivosPrivadosTest, OQueOProgramaCriaSoODonoLe)
{
    // Must stand before anything is created, since the umask acts at creation. Being the first
    // local, it is also destroyed last, after the database, the note service and the archive.
    const Umask umask(GetParam());
    // The folder is only named here; AppDatabase has to create it, so that the 0700 checked below
    // is the program's doing.
    const QString docs = dir.file(QStringLiteral("Documentos"));

    AppDatabase db(QDir(docs).filePath(QStringLiteral("fiscora.sqlite")));
    db.open();
    EXPECT_EQ(modo(docs), 0700u) << "a documents folder the program had to create";
    EXPECT_EQ(modo(db.filePath()), 0600u);

    NotaArquivoService notas(DanfsePdfBuilder(), GetAppLogger::instance(), docs);
    // The note's id names its folder, so id 7 lands in notas/7. Both levels are checked because a
    // parent made on the way can end up with other permissions than the last folder.
    const QString xml = notas.salvarXmlNfse(7, QStringLiteral("<NFSe/>"));
    EXPECT_EQ(modo(xml), 0600u);
    EXPECT_EQ(modo(QDir(docs).filePath(QStringLiteral("notas"))), 0700u);
    EXPECT_EQ(modo(QDir(docs).filePath(QStringLiteral("notas/7"))), 0700u);

    const QString zipCaminho = QDir(docs).filePath(QStringLiteral("nfse_export_2026-11.zip"));
    ZipWriter zip(zipCaminho);
    zip.addBytes(QStringLiteral("resumo.csv"), QByteArray("a;b\n"));
    zip.close();
    EXPECT_EQ(modo(zipCaminho), 0600u);

    // A PDF saved where the user chose, over an older file readable by all.
    const QString copia = dir.file(QStringLiteral("danfse.pdf"));
    // Writing into the existing file would keep its 0644, so 0600 afterwards shows that the mode
    // of the replaced file is not carried over.
    escrever(copia, "velho", 0644);
    AtomicFile::copy(xml, copia);
    EXPECT_EQ(modo(copia), 0600u);
}

// Neither mask can produce the expected modes by itself: 022 would leave new files at 0644 and
// folders at 0755, 002 would leave them at 0664 and 0775. The 0600 and 0700 must come from the
// program.
INSTANTIATE_TEST_SUITE_P(Umasks, ArquivosPrivadosTest, ::testing::Values(mode_t{022}, mode_t{002}));

TEST(ArquivosPrivadosRestricaoTest, OQueUmaVersaoAntigaDeixouEApertadoUmaVez)
{
    TempDir dir;
    const QString docs = dir.path();
    // Creates both levels at once; the chmod calls then give them 0755 whatever umask the tests
    // run under.
    QDir(docs).mkpath(QStringLiteral("notas/3"));
    ::chmod(QFile::encodeName(dir.file(QStringLiteral("notas"))).constData(), 0755);
    ::chmod(QFile::encodeName(dir.file(QStringLiteral("notas/3"))).constData(), 0755);
    escrever(dir.file(QStringLiteral("fiscora.sqlite")), "", 0644);
    escrever(dir.file(QStringLiteral("fiscora.sqlite-journal")), "", 0664);
    escrever(dir.file(QStringLiteral("notas/3/nfse.xml")), "<NFSe/>", 0644);
    escrever(dir.file(QStringLiteral("nfse_export_2026-01.zip")), "PK", 0644);
    // The control case: it lies in the same folder with the same open mode, but it is no database,
    // note or export, so it has to come through untouched.
    escrever(dir.file(QStringLiteral("carta.odt")), "do usuário", 0644);

    // Six is four files (database, journal, note XML, export) plus the folders notas and notas/3.
    // The letter is not counted, nor is the documents folder itself.
    EXPECT_EQ(ArquivosPrivados::restringirExistentes(docs, dir.file(QStringLiteral("fiscora.sqlite"))), 6);
    for (const char* nome :
         {"fiscora.sqlite", "fiscora.sqlite-journal", "notas/3/nfse.xml", "nfse_export_2026-01.zip"})
        EXPECT_EQ(modo(dir.file(QString::fromLatin1(nome))), 0600u) << nome;
    EXPECT_EQ(modo(dir.file(QStringLiteral("notas"))), 0700u);
    EXPECT_EQ(modo(dir.file(QStringLiteral("notas/3"))), 0700u);
    EXPECT_EQ(modo(dir.file(QStringLiteral("carta.odt"))), 0644u) << "the user's own files are not ours";

    // Zero on the second call shows that the result counts the paths whose mode was changed, not
    // the paths looked at.
    EXPECT_EQ(ArquivosPrivados::restringirExistentes(docs, dir.file(QStringLiteral("fiscora.sqlite"))), 0)
        << "said once: the next start finds nothing to change";
    EXPECT_EQ(ArquivosPrivados::mensagemRestringidos(6),
              QStringLiteral(
                  "Permissões ajustadas para acesso somente do usuário: 6 arquivos ou pastas do banco de "
                  "dados, das notas e das exportações."));
}

// vivos() is shared by the whole process, so the checks compare against the count at the start
// instead of assuming it is zero.
TEST(SecretBytesTest, CopiaUnicaApagadaEContadaEnquantoVive)
{
    const int antes = SecretBytes::vivos();
    {
        SecretBytes senha = SecretBytes::deUtf8(QStringLiteral("Sênha"));
        // The letter ê takes two bytes in UTF-8, c3 aa, so the five letters give a view of six
        // bytes.
        EXPECT_EQ(senha.view(), QByteArrayView("S\xc3\xaanha"));
        // Index size() is one past the content: the terminator is there but is not counted in the
        // size.
        EXPECT_EQ(senha.cString()[senha.size()], '\0') << "C APIs read it up to the NUL";
        EXPECT_EQ(SecretBytes::vivos(), antes + 1);
        // The moved-from object is read on purpose. Both objects exist here but the count stays at
        // one more, so an emptied buffer no longer counts as a live secret.
        SecretBytes movida = std::move(senha);
        EXPECT_TRUE(senha.isEmpty());
        EXPECT_EQ(SecretBytes::vivos(), antes + 1) << "a move is not a copy";

        // "AQID" is base64 for the bytes 1, 2, 3. Text outside the alphabet must give no value at
        // all, not whatever a lenient decoder makes of its valid letters.
        const auto pfx = SecretBytes::deBase64(QByteArrayView("AQID"));
        ASSERT_TRUE(pfx.has_value());
        EXPECT_EQ(pfx->view(), QByteArrayView("\x01\x02\x03", 3));
        EXPECT_FALSE(SecretBytes::deBase64(QByteArrayView("não é base64")).has_value());
    }
    // The inner block exists for this line: its buffers are destroyed when it ends, so the count
    // must be back where it began.
    EXPECT_EQ(SecretBytes::vivos(), antes);
}

namespace {
// A real A1 whose MAC claims `iteracoes` rounds; the MAC itself is not
// recomputed (that would take as long as the attack), so only a reader that
// checks the count before verifying can answer quickly.
QByteArray comIteracoesDoMac(const QByteArray& pfx, long iteracoes)
{
    // d2i_PKCS12 moves the pointer it is given past the bytes it read, hence a separate variable.
    const auto* p = reinterpret_cast<const unsigned char*>(pfx.constData());
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12(nullptr, &p, pfx.size()), &PKCS12_free);
    EXPECT_TRUE(p12);
    const ASN1_INTEGER* iter = nullptr;
    // A get0 call hands out a pointer into p12, which must not be freed here. Changing the integer
    // through it changes the structure that is encoded again below. Outputs that are not wanted
    // are passed as null.
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iter, p12.get());
    EXPECT_NE(iter, nullptr);
    ASN1_INTEGER_set(const_cast<ASN1_INTEGER*>(iter), iteracoes);
    unsigned char* der = nullptr;
    // With a null output pointer OpenSSL allocates the buffer itself. The QByteArray copies it,
    // after which it is released with OPENSSL_free.
    const int n = i2d_PKCS12(p12.get(), &der);
    QByteArray bytes(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    return bytes;
}
} // namespace

TEST(Pkcs12CustoTest, ContagemDeIteracoesAbsurdaRecusadaAntesDeGastar)
{
    const auto a1 = CertificateFactory::a1();
    // One huge count, the largest signed 32-bit value, and the first count above the limit, which
    // pins the boundary.
    for (long iteracoes : {2'147'483'647L, Pkcs12Parser::limiteIteracoes + 1}) {
        const QByteArray pfx = comIteracoesDoMac(a1.pfx, iteracoes);
        try {
            // The password is right but the MAC no longer fits the altered count. Comparing the
            // exact message tells the refusal of the count from a failed verification.
            Pkcs12Parser().parse(pfx, a1.senha);
            ADD_FAILURE() << iteracoes << " accepted";
        } catch (const CertificateException& e) {
            EXPECT_EQ(e.mensagem(), Pkcs12Parser::mensagemIteracoesExcessivas()) << iteracoes;
        }
    }
    // The usual count still reads.
    EXPECT_EQ(Pkcs12Parser().parse(a1.pfx, a1.senha).subjectCn,
              QStringLiteral("EMPRESA TESTE LTDA:12345678000195"));
}

TEST(NfseTamanhoTest, XmlMaiorQueOLeitorAceitaEGrandeDemaisNaoCorrompido)
{
    // The padding alone is as long as the maximum, so the tags push the total over it. The XML
    // stays well formed, which leaves its size as the only ground for refusal.
    QByteArray enorme("<NFSe xmlns=\"http://www.sped.fazenda.gov.br/nfse\">");
    enorme.append(QByteArray(NfseXmlParser::tamanhoMaximo, ' '));
    enorme.append("</NFSe>");
    // The import category has its own handler ahead of the general one, so it cannot pass for the
    // size error.
    try {
        NfseXmlParser().extrairPrestador(enorme, QStringLiteral("grande.xml"));
        ADD_FAILURE() << "accepted";
    } catch (const XmlImportException&) {
        ADD_FAILURE() << "reported as an import category (corrupted) instead of its size";
    } catch (const AppException& e) {
        EXPECT_EQ(e.mensagem(),
                  QStringLiteral("O arquivo selecionado é grande demais para ser o XML de uma NFS-e "
                                 "(mais de 10 MB)."));
    }
}

TEST(SandboxCertificadoTest, ChaveiroPublicoSoAceitaOCertificadoDoSimulador)
{
    // A null pointer means the variable is unset, which is not the same as set to an empty string.
    struct Caso
    {
        const char* sandbox;
        const char* real;
        QString cn;
        bool aceito;
    };
    const QString simulador = QStringLiteral("EMPRESA SIMULADA LTDA:11222333000181");
    const QString outro = QStringLiteral("EMPRESA REAL LTDA:12345678000195");
    const Caso casos[] = {
        {nullptr, nullptr, outro, true}, // not the sandbox: anything the user owns
        {"1", nullptr, simulador, true}, // the simulator's own certificate
        {"1", nullptr, outro, false},    // a real certificate into a public keyring
        {"1", "1", outro, true},         // asked explicitly
        {"1", nullptr, QStringLiteral("SEM CNPJ"), false},
    };
    for (const Caso& c : casos) {
        // Both switches are set or cleared in each round, because the environment outlives the
        // round and a value from the previous case would decide this one.
        c.sandbox ? qputenv("FISCORA_SANDBOX", c.sandbox) : qunsetenv("FISCORA_SANDBOX");
        c.real ? qputenv("FISCORA_SANDBOX_CERTIFICADO_REAL", c.real)
               : qunsetenv("FISCORA_SANDBOX_CERTIFICADO_REAL");
        qputenv("FISCORA_SANDBOX_CNPJ", "11222333000181");
        // Only the name is filled in, so the decision rests on the CNPJ after its colon:
        // 11222333000181 equals the sandbox's and passes, 12345678000195 does not. The result is
        // the refusal, so an empty one means accepted.
        const auto recusa = CertificadoService::recusaDoSandbox(CertificadoInfo{c.cn, {}, {}});
        EXPECT_EQ(!recusa.has_value(), c.aceito) << c.cn.toStdString() << " sandbox=" << (c.sandbox ? 1 : 0);
    }
    qunsetenv("FISCORA_SANDBOX");
    qunsetenv("FISCORA_SANDBOX_CERTIFICADO_REAL");
    qunsetenv("FISCORA_SANDBOX_CNPJ");
}

TEST(EnderecosRemotosTest, SubstituicoesDizemQueNaoEAApiReal)
{
    // The test run may have its own addresses in these variables, so they are cleared first to see
    // the defaults; restaurarTodos() puts them back at the end.
    qunsetenv("FISCORA_SEFIN_URL_PRODUCAO");
    qunsetenv("FISCORA_SEFIN_URL_HOMOLOGACAO");
    qunsetenv("FISCORA_SEFIN_CA");
    qunsetenv("FISCORA_CNPJ_URL");
    EXPECT_FALSE(EnderecosRemotos::usaSimulador());
    EXPECT_FALSE(EnderecosRemotos::descricao().contains(QStringLiteral("não é a API real")));

    // Only one environment is redirected. That is enough to count as using the simulator, while
    // the description must still show the real address of the other one.
    qputenv("FISCORA_SEFIN_URL_HOMOLOGACAO", "https://127.0.0.1:8443/SefinNacional");
    EXPECT_TRUE(EnderecosRemotos::usaSimulador());
    const QString texto = EnderecosRemotos::descricao();
    EXPECT_TRUE(texto.contains(QStringLiteral("https://127.0.0.1:8443/SefinNacional")))
        << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("https://sefin.nfse.gov.br/SefinNacional")))
        << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("não é a API real"))) << texto.toStdString();
    EnderecosDeTeste::restaurarTodos();
}

TEST(ProcessHardeningTest, OsDoisExecutaveisNascemSemCore)
{
    // Read from outside while each one runs: the desktop program waits in its
    // event loop, the command line serves the local simulator.
    TempDir dir;
    struct Programa
    {
        QString caminho;
        QStringList argumentos;
    };
    const Programa programas[] = {
        {QStringLiteral(FISCORA_BINARY_DIR "/src/launcher/fiscora"), {}},
        {QStringLiteral(FISCORA_CLI_PATH), {QStringLiteral("simulador")}},
    };
    for (const Programa& p : programas) {
        QProcess processo;
        // Starts from the system's environment so the programs find what they need, then sends
        // their documents to the temporary folder and Qt to a platform that needs no display.
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("FISCORA_DOCUMENTS_DIR"), dir.path());
        ambiente.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        processo.setProcessEnvironment(ambiente);
        processo.start(p.caminho, p.argumentos);
        ASSERT_TRUE(processo.waitForStarted(10000)) << p.caminho.toStdString();
        // On Linux this file shows the limits of a running process, so the program is observed
        // without its cooperation.
        const QString limites = QStringLiteral("/proc/%1/limits").arg(processo.processId());
        QString linha;
        // Just after the start the process may still show the limit it inherited, so the file is
        // read again until the expected line appears or ten seconds pass.
        waitUntil(
            [&] {
                QFile f(limites);
                if (!f.open(QIODevice::ReadOnly))
                    return false;
                for (const QByteArray& l : f.readAll().split('\n'))
                    if (l.startsWith("Max core file size"))
                        linha = QString::fromLatin1(l).simplified();
                return linha == QStringLiteral("Max core file size 0 0 bytes");
            },
            10000);
        // Neither program ends by itself, so it is killed before the result is checked. linha
        // keeps the last limit seen, which the failure message then shows.
        processo.kill();
        processo.waitForFinished(5000);
        EXPECT_EQ(linha, QStringLiteral("Max core file size 0 0 bytes")) << p.caminho.toStdString();
    }
}
