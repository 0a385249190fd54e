/*
 * Runs CertificadoService against a database in a temporary directory, an in-memory key store and
 * a clock fixed at kAgora, so results depend neither on the system's keychain nor on today's date.
 * The fixture creates one company; its tests build PKCS#12 files, import them, and then compare
 * the raw key store entries with the metadata row, since an import has to leave both or neither.
 * The expiry tests store nothing: they hand a CertificadoInfo straight to the service and check
 * the state, alert and permission to issue that come back. The last tests cover how a CNPJ is
 * picked out of a common name and how SecureStorageService reads and writes the DPS counters.
 */
#include "core/errors/AppException.h"
#include "data/db/AppDatabase.h"
#include "data/db/Companions.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "platform/MemorySecureStore.h"
#include "services/certificates/CertificadoService.h"
#include "support/CertificateFactory.h"
#include "support/LogCapturado.h"
#include "support/SegredosGuardados.h"
#include "support/TempDir.h"

#include <QDate>
#include <QStringList>
#include <QTime>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

namespace {

const QString kCnpj = QStringLiteral("12345678000195");
const QString kOutroCnpj = QStringLiteral("11222333000181");
// Built without a time zone, so it is local time. Validity dates in these tests are offsets from
// it, which keeps the expected day counts the same whenever the tests run.
const QDateTime kAgora(QDate(2025, 6, 10), QTime(14, 30, 0));

// Returns the exception by value so a caller can check its message in one expression. Other
// exception types pass through and fail the test by themselves.
CertificateException capturar(const std::function<void()>& f)
{
    try {
        f();
    } catch (const CertificateException& e) {
        return e;
    }
    // FAIL() returns without a value and would not compile in a function that returns one.
    // ADD_FAILURE records the failure and lets the empty exception below go back to the caller.
    ADD_FAILURE() << "esperava CertificateException";
    return CertificateException(QString());
}

class CertificadoServiceTest : public ::testing::Test
{
protected:
    CertificadoServiceTest()
        : db(dir.file(QStringLiteral("fiscora.sqlite"))), metaRepo(db),
          store(std::make_shared<MemorySecureStore>()), clock(std::make_shared<FixedClock>(kAgora)),
          service(SecureStorageService(store), metaRepo, clock, log)
    {
        // Done in the body because the insert needs db already open; it replaces the 0 the member
        // starts with.
        empresaId = novaEmpresa(kCnpj);
    }

    // Inserts the row directly and returns its id, which the tests pass to the service as the
    // company. The name is derived from the CNPJ, so two companies in one test differ in both.
    qint64 novaEmpresa(const QString& cnpj)
    {
        return db.insert(db.empresas(), EmpresasCompanion::insert(cnpj, QStringLiteral("Empresa ") + cnpj,
                                                                  QStringLiteral("3550308"),
                                                                  QStringLiteral("contato@empresa.com.br"))
                                            .columns());
    }

    // Builds the full name of a key store entry for the fixture's company: with id 1, the prefix
    // "cert_a1_bytes_" gives "cert_a1_bytes_empresa_1".
    QString chave(const char* prefixo) const
    {
        return QString::fromLatin1(prefixo) + QStringLiteral("empresa_") + QString::number(empresaId);
    }

    // The validity runs from 10 days before kAgora to 355 days after, so the certificate is
    // current and far from the 30-day warning. Tests that care about dates build their own.
    static CertificateFactory::A1 a1(const QString& cn, const QString& senha = QStringLiteral("Senha#Forte1"))
    {
        return CertificateFactory::a1(
            CertPedido().comCn(cn).comValidade(kAgora.addDays(-10), kAgora.addDays(355)),
            Pkcs12Pedido().comSenha(senha));
    }

    // Nothing of an import was kept: no key store entry, no metadata.
    void semNadaGuardado()
    {
        // On failure only the entry names are printed, not their values, one of which could be the
        // password.
        EXPECT_TRUE(store->entries().isEmpty())
            << store->entries().keys().join(QLatin1Char(',')).toStdString();
        EXPECT_FALSE(metaRepo.obterPorEmpresa(empresaId).has_value());
    }

    // Members are built in declaration order and the constructor relies on it: dir gives the path
    // for db, db is handed to metaRepo, and the store, clock and log must exist before service
    // receives them. Moving one of these lines can make a member be built from one that does not
    // exist yet.
    TempDir dir;
    AppDatabase db;
    CertificadoMetaRepo metaRepo;
    std::shared_ptr<MemorySecureStore> store;
    std::shared_ptr<FixedClock> clock;
    LogCapturado log;
    CertificadoService service;
    qint64 empresaId = 0;
};

TEST_F(CertificadoServiceTest, ImportarGuardaArquivoSenhaEMetadados)
{
    const auto cert = a1(QStringLiteral("EMPRESA TESTE LTDA:") + kCnpj);

    const CertificadoInfo info = service.importar(cert.pfx, kCnpj, empresaId, cert.senha);
    EXPECT_EQ(info.subjectCn, QStringLiteral("EMPRESA TESTE LTDA:12345678000195"));
    EXPECT_EQ(info.validoDe, kAgora.addDays(-10));
    EXPECT_EQ(info.validoAte, kAgora.addDays(355));

    // The exact entry names and formats other installations of the program read.
    const QHash<QString, QString> entradas = store->entries();
    // Exactly two entries, so a further copy of the file or password under another name would fail
    // here.
    EXPECT_EQ(entradas.size(), 2);
    // The store holds text, so the binary file goes in as Base64; the password goes in as it is.
    EXPECT_EQ(entradas.value(chave("cert_a1_bytes_")), QString::fromLatin1(cert.pfx.toBase64()));
    EXPECT_EQ(entradas.value(chave("cert_a1_senha_")), cert.senha);

    const auto meta = metaRepo.obterPorEmpresa(empresaId);
    ASSERT_TRUE(meta.has_value());
    // The row holds just the shared ending of the entry names, without the "cert_a1_bytes_" or
    // "cert_a1_senha_" prefix.
    EXPECT_EQ(meta->storageKey, QStringLiteral("empresa_") + QString::number(empresaId));
    // The info rebuilt from the row must equal the one importar returned, so name and dates have
    // to survive the trip through the database.
    EXPECT_EQ(CertificadoService::infoDe(*meta), info);
    EXPECT_TRUE(meta->importadoEm.isValid());

    EXPECT_EQ(pfxGuardado(service, empresaId), cert.pfx);
    EXPECT_EQ(senhaGuardada(service, empresaId), cert.senha);
    // Goes one step beyond reading the entries back: the stored file has to open with the stored
    // password and yield the same certificate.
    const KeyMaterial material = service.extrairKeyMaterial(empresaId);
    EXPECT_EQ(material.certificateDer(), cert.cert.der());

    EXPECT_FALSE(log.tudo().contains(cert.senha));
    // 40 Base64 characters stand for the first 30 bytes of the file, so a log line that cut the
    // file short after that point is still caught.
    EXPECT_FALSE(log.tudo().contains(QString::fromLatin1(cert.pfx.toBase64().left(40))));
}

TEST_F(CertificadoServiceTest, CertificadoDeOutroCnpjEhRecusadoSemGuardarNada)
{
    // The certificate names kOutroCnpj while the import below is for kCnpj.
    const auto cert = a1(QStringLiteral("OUTRA EMPRESA SA:") + kOutroCnpj);
    const CertificateException e =
        capturar([&] { service.importar(cert.pfx, kCnpj, empresaId, cert.senha); });
    // The certificate's CNPJ comes first in the message and the company's second; swapping them
    // would send the user looking for the wrong file.
    EXPECT_EQ(e.mensagem(),
              QStringLiteral("O certificado é do CNPJ 11222333000181, diferente do CNPJ desta empresa "
                             "(12345678000195). Importe o certificado da empresa correta."));
    semNadaGuardado();
}

TEST_F(CertificadoServiceTest, NomeSemCnpjEhAceitoParaQualquerEmpresa)
{
    // An e-CPF carries 11 digits: no CNPJ to compare.
    const auto cert = a1(QStringLiteral("FULANO DE TAL:12345678901"));
    // The CNPJ passed here is not even the one the company was created with. With no CNPJ found in
    // the name the comparison is skipped, so the import goes through.
    EXPECT_EQ(service.importar(cert.pfx, kOutroCnpj, empresaId, cert.senha).subjectCn,
              QStringLiteral("FULANO DE TAL:12345678901"));
    EXPECT_TRUE(metaRepo.obterPorEmpresa(empresaId).has_value());
}

TEST_F(CertificadoServiceTest, SenhaVaziaOuErradaNaoGuardaNada)
{
    const auto cert = a1(QStringLiteral("EMPRESA TESTE LTDA:") + kCnpj);
    // An empty password is refused with a message of its own, unlike the wrong one below, which
    // gets the parser's general read failure.
    EXPECT_EQ(capturar([&] { service.importar(cert.pfx, kCnpj, empresaId, QString()); }).mensagem(),
              QStringLiteral("Senha do certificado é obrigatória."));
    EXPECT_TRUE(log.tudo().contains(QStringLiteral("[CertificadoService] senha vazia, abortando")));
    semNadaGuardado();

    EXPECT_EQ(
        capturar([&] { service.importar(cert.pfx, kCnpj, empresaId, QStringLiteral("errada")); }).mensagem(),
        Pkcs12Parser::mensagemFalhaLeitura());
    semNadaGuardado();
}

TEST_F(CertificadoServiceTest, SenhaSoDeEspacosVaiAoLeitor)
{
    // Three spaces are not an empty password: the text is neither trimmed before the check nor
    // before it is stored, or the file would no longer open.
    const auto cert = a1(QStringLiteral("EMPRESA TESTE LTDA:") + kCnpj, QStringLiteral("   "));
    service.importar(cert.pfx, kCnpj, empresaId, QStringLiteral("   "));
    EXPECT_EQ(senhaGuardada(service, empresaId), QStringLiteral("   "));
}

TEST_F(CertificadoServiceTest, SegundaImportacaoSubstituiTudoEMantemAChave)
{
    const auto primeiro = a1(QStringLiteral("EMPRESA TESTE LTDA:") + kCnpj, QStringLiteral("primeira"));
    service.importar(primeiro.pfx, kCnpj, empresaId, primeiro.senha);
    // A copy taken before the second import, so the row's id and key can be compared afterwards.
    const auto metaAntes = *metaRepo.obterPorEmpresa(empresaId);

    // The renewed file differs in name, dates, password and ciphers, so anything left over from
    // the first import shows up below.
    const auto segundo =
        CertificateFactory::a1(CertPedido()
                                   .comCn(QStringLiteral("EMPRESA TESTE LTDA RENOVADO:") + kCnpj)
                                   .comValidade(kAgora.addDays(-1), kAgora.addDays(730)),
                               Pkcs12Pedido()
                                   .comSenha(QStringLiteral("segunda"))
                                   .comCifras(Pkcs12Cifra::Rc2_40, Pkcs12Cifra::TripleDes));
    service.importar(segundo.pfx, kCnpj, empresaId, segundo.senha);

    // Still two: the second import overwrites the entries under the same names instead of adding a
    // second pair.
    EXPECT_EQ(store->entries().size(), 2);
    EXPECT_EQ(pfxGuardado(service, empresaId), segundo.pfx);
    EXPECT_EQ(senhaGuardada(service, empresaId), QStringLiteral("segunda"));
    const auto meta = *metaRepo.obterPorEmpresa(empresaId);
    // The row is updated in place, so the id and storage key stay while the name and expiry become
    // the second certificate's.
    EXPECT_EQ(meta.id, metaAntes.id);
    EXPECT_EQ(meta.storageKey, metaAntes.storageKey);
    EXPECT_EQ(meta.importadoEm, metaAntes.importadoEm);
    EXPECT_EQ(meta.subjectCn, QStringLiteral("EMPRESA TESTE LTDA RENOVADO:12345678000195"));
    EXPECT_EQ(meta.validoAte, kAgora.addDays(730));
}

TEST_F(CertificadoServiceTest, RemoverApagaEntradasEMetadados)
{
    const auto cert = a1(QStringLiteral("EMPRESA TESTE LTDA:") + kCnpj);
    service.importar(cert.pfx, kCnpj, empresaId, cert.senha);
    // A second company with its own certificate, there to show that removal goes by company and
    // does not empty the store.
    const qint64 outra = novaEmpresa(kOutroCnpj);
    const auto outroCert = a1(QStringLiteral("OUTRA:") + kOutroCnpj);
    service.importar(outroCert.pfx, kOutroCnpj, outra, outroCert.senha);

    service.remover(empresaId);

    EXPECT_FALSE(pfxGuardado(service, empresaId).has_value());
    EXPECT_FALSE(senhaGuardada(service, empresaId).has_value());
    EXPECT_FALSE(metaRepo.obterPorEmpresa(empresaId).has_value());
    // Reading the entries after removal gives nothing, but asking for key material is an error, so
    // a caller cannot go on to sign without a key.
    EXPECT_EQ(capturar([&] { service.extrairKeyMaterial(empresaId); }).mensagem(),
              QStringLiteral("Certificado não encontrado no armazenamento seguro."));
    // estado takes the info and not a company id; nothing is what a caller has to pass once the
    // row is gone.
    EXPECT_EQ(service.estado(std::nullopt), CertificadoEstado::ausente);
    // The other company keeps its certificate.
    EXPECT_EQ(pfxGuardado(service, outra), outroCert.pfx);
    EXPECT_TRUE(metaRepo.obterPorEmpresa(outra).has_value());
}

TEST_F(CertificadoServiceTest, FalhaDoChaveiroPassaSemAlterarOsMetadados)
{
    const auto cert = a1(QStringLiteral("EMPRESA TESTE LTDA:") + kCnpj);
    store->setFalha(QStringLiteral("O chaveiro do sistema está bloqueado."));
    // capturar handles CertificateException, so the store's own exception type needs its own try
    // block. It must reach the caller with the message unchanged.
    try {
        service.importar(cert.pfx, kCnpj, empresaId, cert.senha);
        FAIL() << "esperava SecureStoreException";
    } catch (const SecureStoreException& e) {
        EXPECT_EQ(e.mensagem(), QStringLiteral("O chaveiro do sistema está bloqueado."));
    }
    // A row left here would announce a certificate whose file was not kept.
    EXPECT_FALSE(metaRepo.obterPorEmpresa(empresaId).has_value());
}

TEST_F(CertificadoServiceTest, ChaveDaEmpresaVemDosMetadadosQuandoHa)
{
    // Without metadata the key is derived from the company id; the row saved next takes precedence
    // over that.
    EXPECT_EQ(service.chaveDaEmpresa(empresaId), QStringLiteral("empresa_") + QString::number(empresaId));
    // Metadata written by an older version under another key keeps being honoured.
    metaRepo.salvarPorEmpresa(empresaId, CertificadoMetaCompanion::insert(empresaId, QStringLiteral("X"),
                                                                          kAgora, kAgora.addDays(90),
                                                                          QStringLiteral("legado_9")));
    // The text is the Base64 form of the three bytes expected below.
    store->write(QStringLiteral("cert_a1_bytes_legado_9"), QStringLiteral("AQID"));
    store->write(QStringLiteral("cert_a1_senha_legado_9"), QStringLiteral("antiga"));
    EXPECT_EQ(service.chaveDaEmpresa(empresaId), QStringLiteral("legado_9"));
    EXPECT_EQ(pfxGuardado(service, empresaId), QByteArray("\x01\x02\x03"));
    EXPECT_EQ(senhaGuardada(service, empresaId), QStringLiteral("antiga"));
}

// --- State and alert against the injected clock -----------------------------

struct Prazo
{
    // Also becomes the end of the test's name, so it must be unique among the cases and hold just
    // letters and digits.
    const char* nome;
    // Counted from kAgora and negative once expired; seconds rather than days let a case sit right
    // beside a limit.
    std::optional<qint64> segundosAteExpirar; // nothing: no certificate
    CertificadoEstado estado;
    std::optional<QString> alerta;
    bool podeEmitir;
};

// GoogleTest finds this by the type's namespace, so it has to stay beside Prazo. It makes a
// failing case print its name.
void PrintTo(const Prazo& p, std::ostream* os)
{
    *os << p.nome;
}

class CertificadoEstadoTest : public ::testing::TestWithParam<Prazo>
{
};

TEST_P(CertificadoEstadoTest, DiasInteirosAteOFim)
{
    const Prazo& p = GetParam();
    TempDir dir;
    AppDatabase db(dir.file(QStringLiteral("fiscora.sqlite")));
    CertificadoMetaRepo repo(db);
    // The service is const, so the three queries below must not need to change it. Store and
    // database stay empty because the queries work on the info passed in.
    const CertificadoService service(SecureStorageService(std::make_shared<MemorySecureStore>()), repo,
                                     std::make_shared<FixedClock>(kAgora));
    std::optional<CertificadoInfo> info;
    if (p.segundosAteExpirar)
        info =
            CertificadoInfo{QStringLiteral("X"), kAgora.addYears(-1), kAgora.addSecs(*p.segundosAteExpirar)};

    EXPECT_EQ(service.estado(info), p.estado);
    EXPECT_EQ(service.mensagemAlerta(info), p.alerta);
    EXPECT_EQ(service.podeEmitir(info), p.podeEmitir);
}

constexpr qint64 kDia = 86400;
const QString kExpirado = QStringLiteral(
    "Seu certificado digital está expirado. Renove e faça upload novamente para emitir notas.");
// The count is whole days with the remainder dropped, so a certificate in its last hours reads "0
// dias".
QString expiraEm(int dias)
{
    return QStringLiteral("Seu certificado digital expira em ") + QString::number(dias) +
           QStringLiteral(" dias. Renove para evitar bloqueio de emissão.");
}

// The days left are truncated before they are compared: 30 days and 23 hours count as 30 and give
// the warning, while exactly 31 days give none. At 86399 seconds the count is 0 and issuing is
// still allowed, as it is with 0 seconds left. One second later the certificate is expired; since
// -1 / 86400 also truncates to 0, expiry cannot be told from the day count alone.
INSTANTIATE_TEST_SUITE_P(
    Prazos, CertificadoEstadoTest,
    ::testing::Values(Prazo{"Ausente", std::nullopt, CertificadoEstado::ausente, std::nullopt, false},
                      Prazo{"TrintaEUmDias", 31 * kDia, CertificadoEstado::valido, std::nullopt, true},
                      Prazo{"TrintaDiasE23Horas", 30 * kDia + 23 * 3600, CertificadoEstado::expiraEmBreve,
                            expiraEm(30), true},
                      Prazo{"UmDiaMenosUmSegundo", kDia - 1, CertificadoEstado::expiraEmBreve, expiraEm(0),
                            true},
                      Prazo{"UmaHora", 3600, CertificadoEstado::expiraEmBreve, expiraEm(0), true},
                      Prazo{"NoUltimoSegundo", 0, CertificadoEstado::expiraEmBreve, expiraEm(0), true},
                      Prazo{"UmSegundoDepois", -1, CertificadoEstado::expirado, kExpirado, false},
                      Prazo{"HaUmAno", -365 * kDia, CertificadoEstado::expirado, kExpirado, false}),
    [](const ::testing::TestParamInfo<Prazo>& i) { return std::string(i.param.nome); });

TEST(CertificadoEstado, ValidadeQueAindaNaoComecouContaComoValida)
{
    TempDir dir;
    AppDatabase db(dir.file(QStringLiteral("fiscora.sqlite")));
    CertificadoMetaRepo repo(db);
    const CertificadoService service(SecureStorageService(std::make_shared<MemorySecureStore>()), repo,
                                     std::make_shared<FixedClock>(kAgora));
    // Starts five days after kAgora. The start date plays no part in the state, so issuing is
    // allowed already.
    const CertificadoInfo futuro{QStringLiteral("X"), kAgora.addDays(5), kAgora.addDays(400)};
    EXPECT_EQ(service.estado(futuro), CertificadoEstado::valido);
    EXPECT_TRUE(service.podeEmitir(futuro));
}

// --- CNPJ in the common name -------------------------------------------------

TEST(CnpjDoCertificado, PrimeiraSequenciaDe14Digitos)
{
    // Digits are matched as a run of 14, even inside a longer one: "123456780001951" gives
    // "12345678000195". The form with letters is accepted just after the colon, with spaces around
    // it dropped and capitals required, because a company name could otherwise pass for a CNPJ.
    const std::vector<std::pair<QString, std::optional<QString>>> casos = {
        {QStringLiteral("EMPRESA TESTE LTDA:12345678000195"), QStringLiteral("12345678000195")},
        {QStringLiteral("12345678000195 EMPRESA"), QStringLiteral("12345678000195")},
        {QStringLiteral("A:123456780001951"), QStringLiteral("12345678000195")}, // 15 digits: the first 14
        {QStringLiteral("A:11222333000181 B:12345678000195"), QStringLiteral("11222333000181")},
        {QStringLiteral("FULANO:12345678901"), std::nullopt},         // e-CPF
        {QStringLiteral("EMPRESA:12.345.678/0001-95"), std::nullopt}, // masked
        {QStringLiteral("EMPRESA:1234567800019"), std::nullopt},      // 13 digits
        {QStringLiteral("EMPRESA:１２３４５６７８０００１９５"),
         std::nullopt}, // full-width digits are not decimal ASCII
        {QStringLiteral("Desconhecido"), std::nullopt},
        // Alphanumeric: only after the colon of "NAME:CNPJ", where a name cannot be.
        {QStringLiteral("EMPRESA NOVA LTDA:12ABC34501DE35"), QStringLiteral("12ABC34501DE35")},
        {QStringLiteral("EMPRESA NOVA LTDA: 12ABC34501DE35 "), QStringLiteral("12ABC34501DE35")},
        {QStringLiteral("EMPRESA:12abc34501de35"), std::nullopt}, // not the stored form
        {QStringLiteral("ABCDEFGHIJKL35"), std::nullopt},         // no colon: a name, not a CNPJ
    };
    for (const auto& [cn, esperado] : casos)
        EXPECT_EQ(CertificadoService::cnpjDoCertificado(cn), esperado) << cn.toStdString();
}

// --- DPS counters in the key store ------------------------------------------

TEST(SecureStorageServiceContadores, LeEscreveENumeroInvalidoContaComoAusente)
{
    // Shared with the storage, so the test can look at the raw text and plant its own.
    auto store = std::make_shared<MemorySecureStore>();
    SecureStorageService storage(store);
    const QString chave = QStringLiteral("12345678000195_1_2");

    EXPECT_FALSE(storage.lerNumeroDps(chave).has_value());
    storage.salvarNumeroDps(chave, 41);
    // The counter is kept as decimal text under the key with "numero_dps_" in front.
    EXPECT_EQ(store->entries().value(QStringLiteral("numero_dps_12345678000195_1_2")), QStringLiteral("41"));
    EXPECT_EQ(storage.lerNumeroDps(chave), 41);
    storage.salvarNumeroDps(chave, 42);
    EXPECT_EQ(storage.lerNumeroDps(chave), 42);

    // Leading zeros are accepted, so "007" reads as 7. Twenty nines exceed the largest 64-bit
    // value, which has 19 digits, and count as absent instead of wrapping to a wrong number.
    const std::vector<std::pair<QString, std::optional<qint64>>> textos = {
        {QStringLiteral("007"), 7},
        {QStringLiteral("abc"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("12a"), std::nullopt},
        {QStringLiteral("1.5"), std::nullopt},
        {QStringLiteral("99999999999999999999"), std::nullopt}};
    for (const auto& [texto, esperado] : textos) {
        // Written past salvarNumeroDps, which takes a number and could not produce these texts.
        store->write(QStringLiteral("numero_dps_") + chave, texto);
        EXPECT_EQ(storage.lerNumeroDps(chave), esperado) << texto.toStdString();
    }
}

} // namespace
