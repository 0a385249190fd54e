#include "core/errors/AppException.h"
#include "services/certificates/Pkcs12Parser.h"
#include "support/CertificateFactory.h"
#include "support/LogCapturado.h"

#include <QDate>
#include <QStringList>
#include <QTime>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

const QString kCn = QStringLiteral("EMPRESA TESTE LTDA:12345678000195");

QDateTime local(int ano, int mes, int dia, int h, int m, int s)
{
    return QDateTime(QDate(ano, mes, dia), QTime(h, m, s));
}

// The key of a KeyMaterial's PEM, read back with OpenSSL.
bool pemDaMesmaChave(const QByteArray& pem, const TestKey& chave)
{
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    EVP_PKEY* lida = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    const bool igual = lida != nullptr && EVP_PKEY_eq(lida, chave.get()) == 1;
    EVP_PKEY_free(lida);
    return igual;
}

CertificateException capturar(const std::function<void()>& f)
{
    try {
        f();
    } catch (const CertificateException& e) {
        return e;
    }
    ADD_FAILURE() << "esperava CertificateException";
    return CertificateException(QString());
}

// --- Every encryption real A1 files use, and the bag orders -----------------

struct Formato
{
    const char* nome;
    Pkcs12Cifra certificados;
    Pkcs12Cifra chave;
    bool caPrimeiro;
    QString senha;
};

void PrintTo(const Formato& f, std::ostream* os)
{
    *os << f.nome;
}

class Pkcs12Formatos : public ::testing::TestWithParam<Formato>
{
};

TEST_P(Pkcs12Formatos, LeCertificadoDaChaveEChaveEmPemPkcs1)
{
    const Formato& f = GetParam();
    const QDateTime de = local(2024, 3, 10, 8, 15, 30);
    const QDateTime ate = local(2025, 3, 10, 8, 15, 29);
    Pkcs12Pedido molde = Pkcs12Pedido().comSenha(f.senha).comCifras(f.certificados, f.chave);
    molde.caPrimeiro = f.caPrimeiro;
    const auto a1 = CertificateFactory::a1(CertPedido().comCn(kCn).comValidade(de, ate), molde);
    const QByteArray& pfx = a1.pfx;

    LogCapturado log;
    const Pkcs12Parser parser(log);

    const CertificadoInfo info = parser.parse(pfx, f.senha);
    EXPECT_EQ(info.subjectCn, kCn);
    EXPECT_EQ(info.validoDe, de);
    EXPECT_EQ(info.validoAte, ate);

    const KeyMaterial material = parser.extrairKeyMaterial(pfx, f.senha);
    // The end-entity certificate, never the CA that may come first.
    EXPECT_EQ(material.certificateDer(), a1.cert.der());
    EXPECT_NE(material.certificateDer(), a1.ca.der());
    // PKCS#1 PEM, 64-column lines, no line feed after the end marker.
    QByteArray esperado = a1.key.pkcs1Pem();
    ASSERT_TRUE(esperado.endsWith('\n'));
    esperado.chop(1);
    EXPECT_EQ(material.privateKeyPem(), esperado);
    EXPECT_TRUE(material.privateKeyPem().startsWith("-----BEGIN RSA PRIVATE KEY-----\n"));
    EXPECT_TRUE(material.privateKeyPem().endsWith("\n-----END RSA PRIVATE KEY-----"));
    EXPECT_TRUE(pemDaMesmaChave(material.privateKeyPem(), a1.key));

    const QString linhas = log.tudo();
    EXPECT_FALSE(linhas.contains(f.senha)) << "a senha apareceu no log";
    EXPECT_FALSE(linhas.contains(QStringLiteral("PRIVATE KEY")));
}

INSTANTIATE_TEST_SUITE_P(
    Cifras, Pkcs12Formatos,
    ::testing::Values(
        Formato{"Aes256Pbes2", Pkcs12Cifra::Aes256, Pkcs12Cifra::Aes256, false,
                QStringLiteral("senha-forte")},
        Formato{"TripleDes", Pkcs12Cifra::TripleDes, Pkcs12Cifra::TripleDes, false, QStringLiteral("1234")},
        Formato{"Rc2CertificadosTripleDesChave", Pkcs12Cifra::Rc2_40, Pkcs12Cifra::TripleDes, false,
                QStringLiteral("abc")},
        Formato{"Rc2CaPrimeiroSenhaAcentuada", Pkcs12Cifra::Rc2_40, Pkcs12Cifra::TripleDes, true,
                QStringLiteral("ação çã")},
        Formato{"AesCaPrimeiro", Pkcs12Cifra::Aes256, Pkcs12Cifra::Aes256, true, QStringLiteral("Zq9#senha")},
        Formato{"KeyBagEmClaro", Pkcs12Cifra::Nenhuma, Pkcs12Cifra::Nenhuma, false, QStringLiteral("senha")},
        Formato{"SenhaSoDeEspacos", Pkcs12Cifra::Aes256, Pkcs12Cifra::TripleDes, false,
                QStringLiteral("   ")}),
    [](const ::testing::TestParamInfo<Formato>& i) { return std::string(i.param.nome); });

// --- Files that must be refused ---------------------------------------------

struct Recusa
{
    const char* nome;
    std::function<QByteArray()> arquivo;
    QString senha;
    QString mensagemParse;
    QString mensagemExtracao;
};

void PrintTo(const Recusa& r, std::ostream* os)
{
    *os << r.nome;
}

class Pkcs12Recusas : public ::testing::TestWithParam<Recusa>
{
};

TEST_P(Pkcs12Recusas, MensagemDeCadaOperacao)
{
    const Recusa& r = GetParam();
    const QByteArray pfx = r.arquivo();
    const Pkcs12Parser parser;

    const CertificateException noParse = capturar([&] { parser.parse(pfx, r.senha); });
    EXPECT_EQ(noParse.mensagem(), r.mensagemParse);
    const CertificateException naExtracao = capturar([&] { parser.extrairKeyMaterial(pfx, r.senha); });
    EXPECT_EQ(naExtracao.mensagem(), r.mensagemExtracao);
    for (const CertificateException* e : {&noParse, &naExtracao}) {
        EXPECT_FALSE(e->toString().contains(r.senha));
        EXPECT_FALSE(e->detalheTecnico().value_or(QString()).contains(r.senha));
    }
}

QByteArray a1Com(const Pkcs12Pedido& molde)
{
    return CertificateFactory::a1(CertPedido(), molde).pfx;
}

INSTANTIATE_TEST_SUITE_P(
    Arquivos, Pkcs12Recusas,
    ::testing::Values(
        Recusa{"SenhaErradaAes", [] { return a1Com(Pkcs12Pedido().comSenha(QStringLiteral("certa"))); },
               QStringLiteral("errada"), Pkcs12Parser::mensagemFalhaLeitura(),
               Pkcs12Parser::mensagemFalhaExtracao()},
        Recusa{"SenhaErradaRc2",
               [] {
                   return a1Com(Pkcs12Pedido()
                                    .comSenha(QStringLiteral("certa"))
                                    .comCifras(Pkcs12Cifra::Rc2_40, Pkcs12Cifra::TripleDes));
               },
               QStringLiteral("errada"), Pkcs12Parser::mensagemFalhaLeitura(),
               Pkcs12Parser::mensagemFalhaExtracao()},
        // The MAC covers the whole file: a key in clear does not open with any password.
        Recusa{"SenhaErradaKeyBag",
               [] {
                   return a1Com(Pkcs12Pedido()
                                    .comSenha(QStringLiteral("certa"))
                                    .comCifras(Pkcs12Cifra::Nenhuma, Pkcs12Cifra::Nenhuma));
               },
               QStringLiteral("errada"), Pkcs12Parser::mensagemFalhaLeitura(),
               Pkcs12Parser::mensagemFalhaExtracao()},
        Recusa{"AcentoNaoEhLatin1", [] { return a1Com(Pkcs12Pedido().comSenha(QStringLiteral("ção"))); },
               QStringLiteral("cao"), Pkcs12Parser::mensagemFalhaLeitura(),
               Pkcs12Parser::mensagemFalhaExtracao()},
        Recusa{"SemChave", [] { return a1Com(Pkcs12Pedido().semChave()); }, QStringLiteral("senha-teste"),
               Pkcs12Parser::mensagemSemChave(), Pkcs12Parser::mensagemSemChave()},
        Recusa{"ChaveSemSeuCertificado",
               [] {
                   const auto a1 = CertificateFactory::a1();
                   return CertificateFactory::pkcs12(&a1.key, a1.ca, {}, Pkcs12Pedido());
               },
               QStringLiteral("senha-teste"), Pkcs12Parser::mensagemSemCertificado(),
               Pkcs12Parser::mensagemCertificadoAusente()},
        // Named for what the file lacks, not blamed on the password.
        Recusa{"SemMac", [] { return a1Com(Pkcs12Pedido().semMac()); }, QStringLiteral("senha-teste"),
               Pkcs12Parser::mensagemSemMac(), Pkcs12Parser::mensagemSemMac()},
        Recusa{"SemMacSenhaErrada", [] { return a1Com(Pkcs12Pedido().semMac()); }, QStringLiteral("errada"),
               Pkcs12Parser::mensagemSemMac(), Pkcs12Parser::mensagemSemMac()},
        // An EC key would import and fail only at the first emission.
        Recusa{"ChaveEc",
               [] {
                   static const TestKey ec = TestKey::generateEc();
                   const auto a1 = CertificateFactory::a1();
                   const TestCert cert = CertificateFactory::issuedBy(
                       ec, CertPedido().comCn(QStringLiteral("EMPRESA EC LTDA:11222333000181")), a1.ca, a1.caKey);
                   return CertificateFactory::pkcs12(&ec, cert, {a1.ca}, Pkcs12Pedido());
               },
               QStringLiteral("senha-teste"), Pkcs12Parser::mensagemChaveNaoRsa(),
               Pkcs12Parser::mensagemChaveNaoRsa()},
        // A leftover key before the pair: the first key is the one taken.
        Recusa{"PrimeiraChaveSemCertificado",
               [] { return a1Com(Pkcs12Pedido().comChaveAvulsaAntes(TestKey::shared(2))); },
               QStringLiteral("senha-teste"), Pkcs12Parser::mensagemPrimeiraChaveSemCertificado(),
               Pkcs12Parser::mensagemPrimeiraChaveSemCertificado()},
        Recusa{"Lixo", [] { return QByteArray("isto nao e um certificado A1, so texto qualquer"); },
               QStringLiteral("Zq9#senha"), Pkcs12Parser::mensagemFalhaLeitura(),
               Pkcs12Parser::mensagemFalhaExtracao()},
        Recusa{"Vazio", [] { return QByteArray(); }, QStringLiteral("Zq9#senha"),
               Pkcs12Parser::mensagemFalhaLeitura(), Pkcs12Parser::mensagemFalhaExtracao()},
        Recusa{"Truncado", [] { return a1Com(Pkcs12Pedido()).left(700); }, QStringLiteral("senha-teste"),
               Pkcs12Parser::mensagemFalhaLeitura(), Pkcs12Parser::mensagemFalhaExtracao()},
        Recusa{"CertificadoDerEmVezDePfx", [] { return CertificateFactory::a1().cert.der(); },
               QStringLiteral("senha-teste"), Pkcs12Parser::mensagemFalhaLeitura(),
               Pkcs12Parser::mensagemFalhaExtracao()}),
    [](const ::testing::TestParamInfo<Recusa>& i) { return std::string(i.param.nome); });

TEST(Pkcs12Parser, SenhaErradaExplicaOMotivoSoNoDetalhe)
{
    const auto a1 = CertificateFactory::a1();
    const CertificateException e = capturar([&] { Pkcs12Parser().parse(a1.pfx, QStringLiteral("outra")); });
    EXPECT_EQ(e.mensagem(), Pkcs12Parser::mensagemFalhaLeitura());
    EXPECT_TRUE(e.detalheTecnico().value_or(QString()).contains(QStringLiteral("mac verify failure")))
        << e.detalheTecnico().value_or(QString()).toStdString();
}

// --- Subject common name and validity ---------------------------------------

struct Nome
{
    const char* nome;
    CnTipo tipo;
    QString cn;
    QString esperado;
};

void PrintTo(const Nome& n, std::ostream* os)
{
    *os << n.nome;
}

class Pkcs12Nomes : public ::testing::TestWithParam<Nome>
{
};

TEST_P(Pkcs12Nomes, CommonNameSoEmUtf8OuPrintable)
{
    const Nome& n = GetParam();
    const auto a1 = CertificateFactory::a1(CertPedido().comCn(n.cn, n.tipo));
    EXPECT_EQ(Pkcs12Parser().parse(a1.pfx, a1.senha).subjectCn, n.esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Tipos, Pkcs12Nomes,
    ::testing::Values(Nome{"Utf8ComAcento", CnTipo::Utf8,
                           QStringLiteral("JOSÉ & FILHOS SERVIÇOS:11222333000181"),
                           QStringLiteral("JOSÉ & FILHOS SERVIÇOS:11222333000181")},
                      Nome{"Printable", CnTipo::Printable, QStringLiteral("EMPRESA X:11222333000181"),
                           QStringLiteral("EMPRESA X:11222333000181")},
                      Nome{"BmpNaoConta", CnTipo::Bmp, QStringLiteral("EMPRESA BMP:11222333000181"),
                           QStringLiteral("Desconhecido")},
                      Nome{"SemCommonName", CnTipo::Nenhum, QString(), QStringLiteral("Desconhecido")}),
    [](const ::testing::TestParamInfo<Nome>& i) { return std::string(i.param.nome); });

TEST(Pkcs12Parser, ValidadeAlemDe2049UsaGeneralizedTime)
{
    const QDateTime de = local(2049, 12, 31, 23, 59, 59);
    const QDateTime ate = local(2051, 6, 15, 12, 0, 1);
    const auto a1 = CertificateFactory::a1(CertPedido().comValidade(de, ate));
    const CertificadoInfo info = Pkcs12Parser().parse(a1.pfx, a1.senha);
    EXPECT_EQ(info.validoDe, de);
    EXPECT_EQ(info.validoAte, ate);
    EXPECT_EQ(info.validoAte.timeSpec(), Qt::LocalTime);
}

} // namespace
