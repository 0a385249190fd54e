// The national API's half of sefin-sim over real mutual TLS on 127.0.0.1,
// started once for the whole file as a child process, driven by the
// program's own transport and operations (SefinClient, SefinService) and by
// plain libcurl where the program has no call of its own (queries, control).
// The DPS and event requests are the program's own too: DpsBuilder,
// EventoCancelamentoBuilder and XmlSigner.

#include "core/errors/AppException.h"
#include "core/logging/AppLogger.h"
#include "data/db/AppDatabase.h"
#include "data/db/Companions.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "platform/MemorySecureStore.h"
#include "services/certificates/CertificadoService.h"
#include "services/certificates/Pkcs12Parser.h"
#include "services/fiscal/DpsBuilder.h"
#include "services/fiscal/EventoCancelamentoBuilder.h"
#include "services/fiscal/XmlSigner.h"
#include "services/nfse/NfseXmlParser.h"
#include "services/sefin/SefinClient.h"
#include "services/sefin/SefinService.h"
#include "support/CertificateFactory.h"
#include "support/EnderecosDeTeste.h"
#include "support/TempDir.h"
#include "support/XmlSignatureVerifier.h"
#include "support/XsdValidator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <curl/curl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

using namespace std::chrono_literals;

namespace {

class LogCapturado final : public AppLogger
{
public:
    void info(const QString& message) const override { guardar(message); }
    void error(const QString& message, const std::optional<QString>& error,
               const std::optional<QString>& stackTrace) const override
    {
        guardar(message + QLatin1Char(' ') + error.value_or(QString()) + QLatin1Char(' ') +
                stackTrace.value_or(QString()));
    }

private:
    void guardar(const QString& linha) const
    {
        const std::lock_guard lock(m_mutex);
        m_linhas.append(linha);
    }
    mutable std::mutex m_mutex;
    mutable QStringList m_linhas;
};

const QString kCnpj = QStringLiteral("12345678000195");
const QString kMunicipio = QStringLiteral("3550308");
const QString kNs = QStringLiteral("http://www.sped.fazenda.gov.br/nfse");

// Every certificate of the file, made once (RSA keys are slow).
struct Pki
{
    TestKey caServidorKey = TestKey::shared(2);
    TestCert caServidor = CertificateFactory::selfSigned(
        caServidorKey, CertPedido().comCn(QStringLiteral("AC SERVIDOR DE TESTE")).comoCa());
    TestKey servidorKey = TestKey::shared(3);
    TestCert servidor = CertificateFactory::issuedBy(servidorKey,
                                                     CertPedido()
                                                         .comCn(QStringLiteral("127.0.0.1"))
                                                         .comSans({QStringLiteral("IP:127.0.0.1")})
                                                         .comEku(QStringLiteral("serverAuth")),
                                                     caServidor, caServidorKey);
    // The company, from the authority the simulator trusts ("AC TESTE VANTORA").
    CertificateFactory::A1 empresa =
        CertificateFactory::a1(CertPedido().comCn(QStringLiteral("EMPRESA TESTE LTDA:") + kCnpj));
    // Another company of the same authority.
    CertificateFactory::A1 outra =
        CertificateFactory::a1(CertPedido().comCn(QStringLiteral("OUTRA EMPRESA LTDA:11222333000181")),
                               Pkcs12Pedido().comSenha(QStringLiteral("outra")));
    // The same company's name and CNPJ, from an authority nobody trusts.
    TestKey estranhaCaKey = TestKey::shared(4);
    TestCert estranhaCa = CertificateFactory::selfSigned(
        estranhaCaKey, CertPedido().comCn(QStringLiteral("AC DESCONHECIDA")).comoCa());
    TestCert estranho = CertificateFactory::issuedBy(
        TestKey::shared(0), CertPedido().comCn(QStringLiteral("EMPRESA TESTE LTDA:") + kCnpj), estranhaCa,
        estranhaCaKey);
    QByteArray estranhoPfx = CertificateFactory::pkcs12(&TestKey::shared(0), estranho, {estranhaCa});

    static const Pki& get()
    {
        static const Pki pki;
        return pki;
    }
};

QString caminhoDoSimulador()
{
#ifdef FISCORA_SEFIN_SIM_PATH
    return QStringLiteral(FISCORA_SEFIN_SIM_PATH);
#else
    return QStringLiteral(FISCORA_BINARY_DIR "/tools/sefin-sim/sefin-sim");
#endif
}

const QString kXsd = QStringLiteral(FISCORA_REFERENCE_DIR "/xsd/nt009-20261020");

// Starts sefin-sim and reads the lines it announces, "<name> <value>", until `ate`.
QProcess* iniciarSimulador(const QStringList& argumentos, const QString& ate, QHash<QString, QString>& saida)
{
    const QString programa = caminhoDoSimulador();
    EXPECT_TRUE(QFileInfo::exists(programa)) << "compile o alvo sefin-sim: " << programa.toStdString();
    auto* simulador = new QProcess;
    simulador->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulador->start(programa, argumentos);
    EXPECT_TRUE(simulador->waitForStarted(10000));
    while (!saida.contains(ate) && simulador->waitForReadyRead(30000)) {
        while (simulador->canReadLine()) {
            const QString linha = QString::fromUtf8(simulador->readLine()).trimmed();
            const qsizetype espaco = linha.indexOf(QLatin1Char(' '));
            saida.insert(linha.left(espaco), linha.mid(espaco + 1));
        }
    }
    return simulador;
}

// SIGTERM, which the simulator answers by closing its servers and leaving normally.
void pararSimulador(QProcess*& simulador)
{
    if (simulador == nullptr)
        return;
    simulador->terminate();
    if (!simulador->waitForFinished(10000)) {
        simulador->kill();
        simulador->waitForFinished(5000);
    }
    EXPECT_EQ(simulador->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(simulador->exitCode(), 0);
    delete simulador;
    simulador = nullptr;
}

// --- plain HTTP, outside the code under test ------------------------------------

struct RespostaHttp
{
    CURLcode codigo = CURLE_OK;
    long status = 0;
    QByteArray corpo;
    QJsonObject json() const { return QJsonDocument::fromJson(corpo).object(); }
};

struct ClienteTls
{
    QByteArray pfx; // empty: no client certificate
    QString senha;
    QString ca; // the PEM file the server certificate chains to
};

RespostaHttp http(const QString& metodo, const QString& url, const QByteArray& corpo = {},
                  const std::optional<ClienteTls>& tls = std::nullopt)
{
    RespostaHttp r;
    CURL* h = curl_easy_init();
    const QByteArray endereco = url.toUtf8();
    const QByteArray verbo = metodo.toLatin1();
    curl_easy_setopt(h, CURLOPT_URL, endereco.constData());
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (metodo == QLatin1String("HEAD"))
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verbo.constData());
    curl_slist* cabecalhos = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos);
    if (!corpo.isNull()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, corpo.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(corpo.size()));
    }
    curl_blob certificado{};
    QByteArray ca;
    QByteArray senha;
    if (tls) {
        ca = tls->ca.toUtf8();
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
        if (!tls->pfx.isEmpty()) {
            certificado.data = const_cast<char*>(tls->pfx.constData());
            certificado.len = static_cast<size_t>(tls->pfx.size());
            certificado.flags = CURL_BLOB_COPY;
            senha = tls->senha.toUtf8();
            curl_easy_setopt(h, CURLOPT_SSLCERT_BLOB, &certificado);
            curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "P12");
            curl_easy_setopt(h, CURLOPT_KEYPASSWD, senha.constData());
        }
    }
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.corpo);
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char* dados, size_t t, size_t n, void* destino) -> size_t {
            static_cast<QByteArray*>(destino)->append(dados, static_cast<qsizetype>(t * n));
            return t * n;
        });
    r.codigo = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    curl_slist_free_all(cabecalhos);
    curl_easy_cleanup(h);
    return r;
}

// xmlsec1 on one chosen signature of a document that holds two (the NFS-e
// or event, and the client's inside it).
XmlSignatureCheck verificarAssinaturaExterna(const QString& xml, const QByteArray& caPem, const QString& raiz,
                                             const QString& elementoAssinado)
{
    XmlSignatureCheck resultado;
    QTemporaryDir dir;
    QFile ca(dir.filePath(QStringLiteral("ca.pem")));
    QFile documento(dir.filePath(QStringLiteral("documento.xml")));
    if (!ca.open(QIODevice::WriteOnly) || ca.write(caPem) != caPem.size() ||
        !documento.open(QIODevice::WriteOnly) || documento.write(xml.toUtf8()) < 0) {
        resultado.output = QStringLiteral("arquivos temporários não gravados");
        return resultado;
    }
    ca.close();
    documento.close();
    QProcess processo;
    processo.setProcessChannelMode(QProcess::MergedChannels);
    processo.start(QStringLiteral("xmlsec1"),
                   {QStringLiteral("--verify"), QStringLiteral("--trusted-pem"), ca.fileName(),
                    QStringLiteral("--id-attr:Id"), kNs + QLatin1Char(':') + elementoAssinado,
                    QStringLiteral("--node-xpath"),
                    QStringLiteral("/*[local-name()='%1']/*[local-name()='Signature']").arg(raiz),
                    documento.fileName()});
    if (!processo.waitForFinished(60000)) {
        resultado.output = QStringLiteral("xmlsec1 não rodou");
        return resultado;
    }
    resultado.output = QString::fromUtf8(processo.readAll());
    resultado.exitCode = processo.exitCode();
    return resultado;
}

// Modulus 11 with weights 2 to 9 from the right; the official rule for the
// access key's check digit, written apart from the simulator's.
int digitoMod11(const QString& digitos)
{
    int soma = 0;
    for (qsizetype i = 0; i < digitos.size(); ++i)
        soma += digitos.at(digitos.size() - 1 - i).digitValue() * static_cast<int>(2 + i % 8);
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

QString idDps(qint64 numero, const QString& cnpj = kCnpj)
{
    return QStringLiteral("DPS") + kMunicipio + QLatin1Char('2') + cnpj + QStringLiteral("00001") +
           QString::number(numero).rightJustified(15, QLatin1Char('0'));
}

DpsDados dados(qint64 numero, int ambiente = 2)
{
    DpsDados d;
    d.idDps = idDps(numero);
    d.ambiente = ambiente;
    d.cnpjPrestador = kCnpj;
    d.codigoMunicipioIbgePrestador = kMunicipio;
    d.codigoMunicipioIbgePrestacao = kMunicipio;
    d.opcaoSimplesNacional = 3;
    d.codigoNbs = QStringLiteral("115021000");
    d.codigoTributacaoIss = QStringLiteral("010101");
    d.competencia = QStringLiteral("2025-06");
    d.valorCentavos = 150000;
    d.descricaoServico = QStringLiteral("Desenvolvimento de sistemas & manutenção");
    d.tomadorDocumento = QStringLiteral("11222333000181");
    d.tomadorTipoDocumento = 2;
    d.tomadorNome = QStringLiteral("Cliente & Filhos Ltda");
    d.tomadorMunicipioIbge = QStringLiteral("3304557");
    d.tomadorCep = QStringLiteral("20040002");
    d.tomadorLogradouro = QStringLiteral("Avenida Rio Branco");
    d.tomadorNumero = QStringLiteral("156");
    d.tomadorBairro = QStringLiteral("Centro");
    d.serieDps = QStringLiteral("00001");
    d.numeroDps = numero;
    d.pTotTribSnEscalada = 600;
    return d;
}

QString assinar(const QString& xml, const CertificateFactory::A1& a1)
{
    return XmlSigner().sign(a1.cert.der(), a1.key.pkcs1Pem(), xml);
}

QString dpsAssinada(const DpsDados& d, const CertificateFactory::A1& a1 = Pki::get().empresa)
{
    return assinar(DpsBuilder(Clock::system()).build(d), a1);
}

QStringList codigos(const EmissaoResult& r)
{
    QStringList lista;
    for (const SefinErro& e : r.erros.value_or(QList<SefinErro>{}))
        lista << e.codigo;
    return lista;
}

EventoCancelamentoDados
evento(const QString& chave, const QString& cnpjAutor = kCnpj,
       const QString& motivo = QStringLiteral("Erro na descrição do serviço prestado"))
{
    EventoCancelamentoDados d;
    d.chaveAcesso = chave;
    d.ambiente = 2;
    d.cnpjAutor = cnpjAutor;
    d.motivo = motivo;
    return d;
}

template <class E> std::optional<E> capturar(const std::function<void()>& f)
{
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    return std::nullopt;
}

class SefinSimTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const Pki& pki = Pki::get();
        s_pasta = new QTemporaryDir;
        const auto gravar = [](const QString& nome, const QByteArray& bytes) {
            QFile arquivo(s_pasta->filePath(nome));
            EXPECT_TRUE(arquivo.open(QIODevice::WriteOnly));
            arquivo.write(bytes);
            return arquivo.fileName();
        };
        const QString caClientes = gravar(QStringLiteral("ca-clientes.pem"), pki.empresa.ca.pem());
        const QString certificado = gravar(QStringLiteral("servidor.pem"), pki.servidor.pem());
        const QString chave = gravar(QStringLiteral("servidor-chave.pem"), pki.servidorKey.pkcs8Pem());
        const QString caServidor = gravar(QStringLiteral("ca-servidor.pem"), pki.caServidor.pem());

        s_simulador = iniciarSimulador({QStringLiteral("--sefin-ca-clientes"), caClientes,
                                        QStringLiteral("--sefin-certificado"), certificado,
                                        QStringLiteral("--sefin-chave"), chave, QStringLiteral("--sefin-ca"),
                                        caServidor, QStringLiteral("--xsd"), kXsd},
                                       QStringLiteral("sefin-ca"), s_saida);
        ASSERT_FALSE(s_saida.value(QStringLiteral("sefin")).isEmpty())
            << "sefin-sim não informou a API nacional";
        ASSERT_EQ(s_saida.value(QStringLiteral("sefin-ca")), caServidor);
        qputenv(SefinClient::variavelUrlHomologacao, s_saida.value(QStringLiteral("sefin")).toUtf8());
        qputenv(SefinClient::variavelUrlProducao, s_saida.value(QStringLiteral("sefin-producao")).toUtf8());
        qputenv(SefinClient::variavelCaExtra, caServidor.toUtf8());
    }

    static void TearDownTestSuite()
    {
        pararSimulador(s_simulador);
        delete s_pasta;
        s_pasta = nullptr;
        EnderecosDeTeste::restaurar(SefinClient::variavelUrlHomologacao);
        EnderecosDeTeste::restaurar(SefinClient::variavelUrlProducao);
        EnderecosDeTeste::restaurar(SefinClient::variavelCaExtra);
    }

    SefinSimTest()
        : db(dir.file(QStringLiteral("fiscora.sqlite"))), metaRepo(db),
          certificados(SecureStorageService(std::make_shared<MemorySecureStore>()), metaRepo),
          client(log, SefinClient::Timeouts{10s, 10s, 10s}),
          service(client, certificados, Clock::system(), log, SefinService::Tempos{10s, 10s})
    {
        empresaId = db.insert(db.empresas(),
                              EmpresasCompanion::insert(kCnpj, QStringLiteral("Empresa Teste"), kMunicipio,
                                                        QStringLiteral("contato@empresa.com.br"))
                                  .columns());
    }

    void SetUp() override
    {
        ASSERT_EQ(http(QStringLiteral("DELETE"), controle(QString())).status, 204);
        client.configurar(2, pki.empresa.pfx, empresaId, pki.empresa.senha);
    }

    static QString controle(const QString& rota)
    {
        return s_saida.value(QStringLiteral("sefin-controle")) + rota;
    }
    static QString api(const QString& caminho, int ambiente = 2)
    {
        return s_saida.value(ambiente == 1 ? QStringLiteral("sefin-producao") : QStringLiteral("sefin")) +
               caminho;
    }
    static ClienteTls tls(const CertificateFactory::A1& a1)
    {
        return {a1.pfx, a1.senha, s_saida.value(QStringLiteral("sefin-ca"))};
    }

    void cenario(const QJsonObject& c)
    {
        const auto r = http(QStringLiteral("POST"), controle(QStringLiteral("/cenarios")),
                            QJsonDocument(c).toJson(QJsonDocument::Compact));
        ASSERT_EQ(r.status, 201) << r.corpo.toStdString();
    }

    QJsonArray notas() const
    {
        return QJsonDocument::fromJson(http(QStringLiteral("GET"), controle(QStringLiteral("/notas"))).corpo)
            .array();
    }

    EmissaoResult emitirAceita(qint64 numero)
    {
        const EmissaoResult r = service.emitir(dpsAssinada(dados(numero)));
        EXPECT_TRUE(r.sucesso) << r.xmlNfse.toStdString();
        return r;
    }

    QString pedidoCancelamento(const QString& chave, const CertificateFactory::A1& a1,
                               const QString& cnpjAutor = kCnpj)
    {
        const QString xml = EventoCancelamentoBuilder(Clock::system()).build(evento(chave, cnpjAutor));
        return XmlSigner().signEvento(a1.cert.der(), a1.key.pkcs1Pem(), xml);
    }

    // POST of an event request with libcurl, to read the API's own answer.
    RespostaHttp postarEvento(const QString& chave, const QString& pedido, const CertificateFactory::A1& a1)
    {
        const QJsonObject corpo{
            {QStringLiteral("pedidoRegistroEventoXmlGZipB64"), SefinService::_gzipBase64(pedido)}};
        return http(QStringLiteral("POST"),
                    api(QStringLiteral("/nfse/") + chave + QStringLiteral("/eventos")),
                    QJsonDocument(corpo).toJson(QJsonDocument::Compact), tls(a1));
    }

    static inline QProcess* s_simulador = nullptr;
    static inline QTemporaryDir* s_pasta = nullptr;
    static inline QHash<QString, QString> s_saida;

    const Pki& pki = Pki::get();
    TempDir dir;
    AppDatabase db;
    CertificadoMetaRepo metaRepo;
    CertificadoService certificados;
    LogCapturado log;
    SefinClient client;
    SefinService service;
    qint64 empresaId = 0;
};

// --- issuing ------------------------------------------------------------------------

TEST_F(SefinSimTest, EmiteUmaNfseNacionalQueOProgramaLe)
{
    struct Caso
    {
        const char* nome;
        int ambiente;
        bool retido;
        NfseValoresIss esperado;
    };
    // 1 500,00 at the DPS's 2,50 % when withheld; at the municipality's rate
    // (the simulator's default 2,00 %) when the company pays it itself.
    const Caso casos[] = {
        {"ISS retido, homologação", 2, true, {true, 150000, 250, 3750, 146250}},
        {"ISS próprio, produção", 1, false, {false, 150000, 200, 0, 150000}},
    };
    qint64 numero = 40;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        client.configurar(caso.ambiente, pki.empresa.pfx, empresaId, pki.empresa.senha);
        DpsDados d = dados(++numero, caso.ambiente);
        d.issRetido = caso.retido;
        if (caso.retido)
            d.aliquotaIssEscalada = 250;
        const QString dps = dpsAssinada(d);

        const EmissaoResult r = service.emitir(dps);

        ASSERT_TRUE(r.sucesso) << r.xmlNfse.toStdString();
        ASSERT_TRUE(r.chaveAcesso.has_value());
        const QString chave = *r.chaveAcesso;
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{50}$")).match(chave).hasMatch())
            << chave.toStdString();
        EXPECT_EQ(chave.left(7), kMunicipio);
        EXPECT_EQ(chave.mid(7, 2), QStringLiteral("22")); // generated by the national Sefin, for a CNPJ
        EXPECT_EQ(chave.mid(9, 14), kCnpj);
        EXPECT_EQ(chave.mid(23, 13), QStringLiteral("0000000000001"));
        EXPECT_EQ(chave.mid(36, 4), QDate::currentDate().toString(QStringLiteral("yyMM")));
        EXPECT_EQ(chave.right(1).toInt(), digitoMod11(chave.left(49)));

        const QString& nfse = r.xmlNfse;
        EXPECT_TRUE(nfse.contains(QStringLiteral("Id=\"NFS") + chave + QLatin1Char('"')));
        EXPECT_TRUE(nfse.contains(QStringLiteral("<nNFSe>1</nNFSe>")));
        EXPECT_TRUE(nfse.contains(QStringLiteral("<xLocEmi>São Paulo</xLocEmi>"))) << nfse.toStdString();
        // In the layout of the environment's own set, DPS inside included.
        EXPECT_EQ(XsdValidator(QStringLiteral("NFSe_v1.01.xsd"),
                               caso.ambiente == 1 ? XsdValidator::k20260209 : XsdValidator::kNt009)
                      .report(nfse),
                  "");
        // The simulator's signature over infNFSe, and the company's over the DPS inside, both hold.
        const XmlSignatureCheck externa = verificarAssinaturaExterna(
            nfse, pki.caServidor.pem(), QStringLiteral("NFSe"), QStringLiteral("infNFSe"));
        EXPECT_TRUE(externa.ok()) << externa.output.toStdString();
        const XmlSignatureCheck interna =
            XmlSignatureVerifier::verify(nfse, {pki.empresa.ca.pem()}, QStringLiteral("infDPS"));
        EXPECT_TRUE(interna.ok()) << interna.output.toStdString();

        const NfseXmlParser parser;
        EXPECT_EQ(parser.extrairValoresIss(nfse), caso.esperado);
        const PrestadorXml prestador = parser.extrairPrestador(nfse.toUtf8(), QStringLiteral("nfse.xml"));
        EXPECT_EQ(prestador.cnpj, kCnpj);
        EXPECT_EQ(prestador.razaoSocial, QStringLiteral("EMPRESA TESTE LTDA"));
        EXPECT_EQ(prestador.codigoMunicipioIbge, kMunicipio);
        EXPECT_EQ(prestador.opcaoSimplesNacional, 3);

        // The queries find the same note, for the company only.
        const auto consulta =
            http(QStringLiteral("GET"), api(QStringLiteral("/nfse/") + chave, caso.ambiente), {},
                 tls(pki.empresa));
        ASSERT_EQ(consulta.status, 200) << consulta.corpo.toStdString();
        EXPECT_EQ(
            SefinService::_gunzipBase64(consulta.json().value(QStringLiteral("nfseXmlGZipB64")).toString()),
            nfse);
        EXPECT_EQ(http(QStringLiteral("GET"), api(QStringLiteral("/nfse/") + chave, caso.ambiente), {},
                       tls(pki.outra))
                      .status,
                  403);
        const auto porDps = http(QStringLiteral("GET"), api(QStringLiteral("/dps/") + d.idDps, caso.ambiente),
                                 {}, tls(pki.empresa));
        EXPECT_EQ(porDps.status, 200);
        EXPECT_EQ(porDps.json().value(QStringLiteral("chaveAcesso")).toString(), chave);
        EXPECT_EQ(http(QStringLiteral("HEAD"), api(QStringLiteral("/dps/") + d.idDps, caso.ambiente), {},
                       tls(pki.empresa))
                      .status,
                  200);
        // The other environment never saw it.
        EXPECT_EQ(http(QStringLiteral("HEAD"), api(QStringLiteral("/dps/") + d.idDps, 3 - caso.ambiente), {},
                       tls(pki.empresa))
                      .status,
                  404);
    }
    EXPECT_EQ(http(QStringLiteral("HEAD"), api(QStringLiteral("/dps/DPS123")), {}, tls(pki.empresa)).status,
              400);
    EXPECT_EQ(http(QStringLiteral("GET"), api(QStringLiteral("/nfse/") + QString(50, QLatin1Char('1'))), {},
                   tls(pki.empresa))
                  .status,
              404);
}

TEST_F(SefinSimTest, RecusaOQueAApiRecusa)
{
    const Pki& p = pki;
    struct Caso
    {
        const char* nome;
        std::function<QString()> dps;
        const char* codigo; // "E001": an answer without a code
    };
    const auto trocar = [](QString xml, const QString& de, const QString& para) {
        EXPECT_TRUE(xml.contains(de)) << de.toStdString();
        return xml.replace(de, para);
    };
    const Caso casos[] = {
        {"assinatura adulterada",
         [&] {
             return trocar(dpsAssinada(dados(1)), QStringLiteral("<vServ>1500.00</vServ>"),
                           QStringLiteral("<vServ>15.00</vServ>"));
         },
         "E0714"},
        {"sem assinatura", [] { return DpsBuilder(Clock::system()).build(dados(1)); }, "E0717"},
        {"assinada por certificado de autoridade desconhecida",
         [&] {
             return XmlSigner().sign(p.estranho.der(), TestKey::shared(0).pkcs1Pem(),
                                     DpsBuilder(Clock::system()).build(dados(1)));
         },
         "E0715"},
        {"assinada pelo certificado de outra empresa", [&] { return dpsAssinada(dados(1), p.outra); },
         "E0718"},
        {"fora do esquema",
         [&] {
             return assinar(trocar(DpsBuilder(Clock::system()).build(dados(1)),
                                   QStringLiteral("<tpEmit>1</tpEmit>"),
                                   QStringLiteral("<tpEmit>7</tpEmit>")),
                            p.empresa);
         },
         "E1235"},
        {"XML malformado", [] { return QStringLiteral("<DPS><infDPS>"); }, "E1235"},
        // In the layout restricted production validates, so that only the
        // environment is wrong (a production layout fails the schema first).
        {"ambiente de produção enviado à homologação",
         [&] {
             return assinar(trocar(DpsBuilder(Clock::system()).build(dados(1)),
                                   QStringLiteral("<tpAmb>2</tpAmb>"), QStringLiteral("<tpAmb>1</tpAmb>")),
                            p.empresa);
         },
         "E0006"},
        {"identificador que não confere",
         [] {
             DpsDados d = dados(1);
             d.idDps = idDps(2);
             return dpsAssinada(d);
         },
         "E0004"},
        {"emitida no futuro",
         [&] {
             const auto futuro = std::make_shared<FixedClock>(QDateTime::currentDateTime().addSecs(3600));
             return assinar(DpsBuilder(futuro).build(dados(1)), p.empresa);
         },
         "E0008"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const EmissaoResult r = service.emitir(caso.dps());
        EXPECT_FALSE(r.sucesso);
        EXPECT_EQ(codigos(r), QStringList{QString::fromLatin1(caso.codigo)}) << r.xmlNfse.toStdString();
    }
    // None of them became a note.
    EXPECT_TRUE(notas().isEmpty());

    // Production validates its own (2026-02-09) set: restricted production's
    // layout fails its schema there.
    client.configurar(1, pki.empresa.pfx, empresaId, pki.empresa.senha);
    const EmissaoResult foraDoLeiaute =
        service.emitir(assinar(trocar(DpsBuilder(Clock::system()).build(dados(1)),
                                      QStringLiteral("<tpAmb>2</tpAmb>"), QStringLiteral("<tpAmb>1</tpAmb>")),
                               p.empresa));
    EXPECT_EQ(codigos(foraDoLeiaute), QStringList{QStringLiteral("E1235")});
    EXPECT_TRUE(notas().isEmpty());

    // A DPS of the company sent over another company's connection: 403, without a code.
    client.configurar(2, pki.outra.pfx, empresaId, pki.outra.senha);
    const EmissaoResult alheia = service.emitir(dpsAssinada(dados(1)));
    EXPECT_FALSE(alheia.sucesso);
    ASSERT_EQ(codigos(alheia), QStringList{QStringLiteral("E001")});
    EXPECT_EQ(alheia.erros->front().descricao,
              QStringLiteral("Certificado digital da transmissão inválido ou fora dos padrões da NFS-e."));
    const QJsonArray pedidos =
        QJsonDocument::fromJson(http(QStringLiteral("GET"), controle(QStringLiteral("/pedidos"))).corpo)
            .array();
    ASSERT_FALSE(pedidos.isEmpty());
    EXPECT_EQ(pedidos.last().toObject().value(QStringLiteral("status")).toInt(), 403);
    EXPECT_EQ(pedidos.last().toObject().value(QStringLiteral("cnpjCertificado")).toString(),
              QStringLiteral("11222333000181"));
}

TEST_F(SefinSimTest, NumeroJaUsadoERecusadoComE0014)
{
    const EmissaoResult primeira = emitirAceita(7);
    const EmissaoResult repetida = service.emitir(dpsAssinada(dados(7)));
    EXPECT_FALSE(repetida.sucesso);
    ASSERT_EQ(codigos(repetida), QStringList{QStringLiteral("E0014")});
    EXPECT_EQ(repetida.erros->front().descricao,
              QStringLiteral(
                  "Conjunto de Série, Número, Código do Município Emissor e CNPJ/CPF informado nesta DPS "
                  "já existe em uma NFS-e gerada a partir de uma DPS enviada anteriormente."));
    // The next number goes through, and the company's NFS-e numbers follow one another.
    const EmissaoResult seguinte = emitirAceita(8);
    EXPECT_EQ(seguinte.chaveAcesso->mid(23, 13), QStringLiteral("0000000000002"));
    EXPECT_EQ(notas().size(), 2);
}

TEST_F(SefinSimTest, CertificadoDeAutoridadeDesconhecidaNaoPassaDoHandshake)
{
    client.configurar(2, pki.estranhoPfx, empresaId, QStringLiteral("senha-teste"));
    const auto erro = capturar<NetworkException>([&] { service.emitir(dpsAssinada(dados(1))); });
    ASSERT_TRUE(erro.has_value());
    EXPECT_EQ(erro->mensagem(), QStringLiteral("Erro de comunicação com o Sistema Nacional NFS-e."));

    // Nor does a connection without any certificate.
    const auto semCertificado = http(QStringLiteral("POST"), api(QStringLiteral("/nfse")), "{}",
                                     ClienteTls{{}, {}, s_saida.value(QStringLiteral("sefin-ca"))});
    EXPECT_NE(semCertificado.codigo, CURLE_OK);
    EXPECT_EQ(semCertificado.status, 0);
    EXPECT_TRUE(
        QJsonDocument::fromJson(http(QStringLiteral("GET"), controle(QStringLiteral("/pedidos"))).corpo)
            .array()
            .isEmpty());
}

// --- cancelling ---------------------------------------------------------------------

TEST_F(SefinSimTest, CancelaUmaVezERegistraOEvento)
{
    certificados.importar(pki.empresa.pfx, kCnpj, empresaId, pki.empresa.senha);
    const QString chave = *emitirAceita(3).chaveAcesso;
    const QString motivo = QStringLiteral("Erro na descrição do serviço prestado");

    const SefinCancelamentoResult r =
        service.cancelar(2, chave, empresaId, motivo, pedidoCancelamento(chave, pki.empresa));
    EXPECT_TRUE(r.sucesso);
    EXPECT_TRUE(r.erros.isEmpty());
    ASSERT_EQ(notas().size(), 1);
    EXPECT_TRUE(notas().first().toObject().value(QStringLiteral("cancelada")).toBool());

    // The registered event: the request inside, signed by the simulator.
    const auto consulta = http(QStringLiteral("GET"),
                               api(QStringLiteral("/nfse/") + chave + QStringLiteral("/eventos/101101/1")),
                               {}, tls(pki.empresa));
    ASSERT_EQ(consulta.status, 200) << consulta.corpo.toStdString();
    const QString evento =
        SefinService::_gunzipBase64(consulta.json().value(QStringLiteral("eventoXmlGZipB64")).toString());
    EXPECT_TRUE(evento.contains(QStringLiteral("Id=\"EVT") + chave + QStringLiteral("101101001\"")));
    EXPECT_TRUE(evento.contains(motivo));
    EXPECT_EQ(XsdValidator(QStringLiteral("evento_v1.01.xsd")).report(evento), "");
    const XmlSignatureCheck assinatura = verificarAssinaturaExterna(
        evento, pki.caServidor.pem(), QStringLiteral("evento"), QStringLiteral("infEvento"));
    EXPECT_TRUE(assinatura.ok()) << assinatura.output.toStdString();

    // A second cancellation is refused with E0840, in the single-error form of
    // the API's event answers.
    const auto segunda = postarEvento(chave, pedidoCancelamento(chave, pki.empresa), pki.empresa);
    EXPECT_EQ(segunda.status, 400);
    EXPECT_EQ(
        segunda.json().value(QStringLiteral("erro")).toObject().value(QStringLiteral("Codigo")).toString(),
        QStringLiteral("E0840"));
    const SefinCancelamentoResult repetido =
        service.cancelar(2, chave, empresaId, motivo, pedidoCancelamento(chave, pki.empresa));
    EXPECT_FALSE(repetido.sucesso);
    ASSERT_EQ(repetido.erros.size(), 1);
    EXPECT_EQ(repetido.erros.front().codigo, QStringLiteral("E0840"));
    EXPECT_TRUE(repetido.erros.front().descricao.contains(QStringLiteral("Cancelamento de NFS-e")));
}

TEST_F(SefinSimTest, RecusaPedidosDeCancelamentoIndevidos)
{
    const QString chave = *emitirAceita(4).chaveAcesso;
    const QString inexistente = chave.left(40) + QStringLiteral("000000000") +
                                QString::number(digitoMod11(chave.left(40) + QStringLiteral("000000000")));
    const Pki& p = pki;
    struct Caso
    {
        const char* nome;
        QString chave;
        std::function<QString()> pedido;
        const CertificateFactory::A1* conexao;
        int status;
        const char* codigo; // nullptr: an answer without a code
    };
    const Caso casos[] = {
        {"assinatura adulterada", chave,
         [&] {
             return pedidoCancelamento(chave, p.empresa)
                 .replace(QStringLiteral("Erro na descrição"), QStringLiteral("Erro na discrição"));
         },
         &p.empresa, 400, "E0930"},
        {"sem assinatura", chave,
         [&] { return EventoCancelamentoBuilder(Clock::system()).build(evento(chave)); }, &p.empresa, 400,
         "E0936"},
        {"nota que não existe", inexistente, [&] { return pedidoCancelamento(inexistente, p.empresa); },
         &p.empresa, 400, "E0819"},
        {"autor que não é o emitente", chave,
         [&] { return pedidoCancelamento(chave, p.outra, QStringLiteral("11222333000181")); }, &p.outra, 400,
         "E0813"},
        {"conexão de outra empresa", chave, [&] { return pedidoCancelamento(chave, p.empresa); }, &p.outra,
         401, nullptr},
        {"fora do esquema", chave,
         [&] {
             return XmlSigner().signEvento(
                 p.empresa.cert.der(), p.empresa.key.pkcs1Pem(),
                 EventoCancelamentoBuilder(Clock::system())
                     .build(evento(chave, kCnpj, QStringLiteral("curto")))); // xMotivo under 15 characters
         },
         &p.empresa, 400, "E1235"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const auto r = postarEvento(caso.chave, caso.pedido(), *caso.conexao);
        EXPECT_EQ(r.status, caso.status) << r.corpo.toStdString();
        const QJsonObject erro = r.json().value(QStringLiteral("erro")).toObject();
        EXPECT_EQ(erro.value(QStringLiteral("Codigo")).toString(),
                  caso.codigo ? QString::fromLatin1(caso.codigo) : QString());
        EXPECT_FALSE(erro.value(QStringLiteral("Descricao")).toString().isEmpty());
    }
    EXPECT_FALSE(notas().first().toObject().value(QStringLiteral("cancelada")).toBool());
}

// --- injected behaviours ----------------------------------------------------------------

TEST_F(SefinSimTest, CenariosInjetadosRespondemComoPedido)
{
    // A code answered N times, then the same DPS goes through.
    cenario({{QStringLiteral("operacao"), QStringLiteral("emissao")},
             {QStringLiteral("codigo"), QStringLiteral("E0008")},
             {QStringLiteral("vezes"), 2}});
    const QString dps = dpsAssinada(dados(9));
    for (int i = 0; i < 2; ++i) {
        const EmissaoResult r = service.emitir(dps);
        EXPECT_FALSE(r.sucesso);
        EXPECT_EQ(codigos(r), QStringList{QStringLiteral("E0008")});
    }
    EXPECT_TRUE(service.emitir(dps).sucesso);

    struct Caso
    {
        const char* nome;
        QJsonObject cenario;
        QString codigo;
        QString descricao;
    };
    const Caso rejeicoes[] = {
        {"E0120",
         {{QStringLiteral("codigo"), QStringLiteral("E0120")}},
         QStringLiteral("E0120"),
         QStringLiteral("IM do prestador não deve ser informado, pois não existem informações complementares "
                        "registradas no CNC NFS-e do município emissor informado na DPS.")},
        {"E0116",
         {{QStringLiteral("codigo"), QStringLiteral("E0116")}},
         QStringLiteral("E0116"),
         QStringLiteral(
             "A IM deve ser informada para o emitente prestador do serviço na DPS, conforme informações "
             "complementares registradas no CNC NFS-e do município emissor informado na DPS.")},
        {"nomes em minúsculas",
         {{QStringLiteral("codigo"), QStringLiteral("E0014")}, {QStringLiteral("minusculas"), true}},
         QStringLiteral("E0014"),
         QStringLiteral(
             "Conjunto de Série, Número, Código do Município Emissor e CNPJ/CPF informado nesta DPS já "
             "existe em uma NFS-e gerada a partir de uma DPS enviada anteriormente.")},
        {"só message",
         {{QStringLiteral("tipo"), QStringLiteral("message")},
          {QStringLiteral("descricao"), QStringLiteral("Serviço indisponível")}},
         QStringLiteral("E001"),
         QStringLiteral("Serviço indisponível")},
        {"500 em texto",
         {{QStringLiteral("tipo"), QStringLiteral("texto500")}},
         QStringLiteral("E001"),
         QStringLiteral("Falha durante o processamento do DPS")},
    };
    for (const Caso& caso : rejeicoes) {
        SCOPED_TRACE(caso.nome);
        cenario(caso.cenario);
        const EmissaoResult r = service.emitir(dpsAssinada(dados(10)));
        EXPECT_FALSE(r.sucesso);
        ASSERT_EQ(codigos(r), QStringList{caso.codigo}) << r.xmlNfse.toStdString();
        EXPECT_EQ(r.erros->front().descricao, caso.descricao);
    }

    // Accepted, but the answer leaves the NFS-e out.
    cenario({{QStringLiteral("tipo"), QStringLiteral("semNfse")}});
    const EmissaoResult semNfse = service.emitir(dpsAssinada(dados(11)));
    EXPECT_TRUE(semNfse.sucesso);
    ASSERT_TRUE(semNfse.chaveAcesso.has_value());
    EXPECT_FALSE(semNfse.xmlNfse.contains(QStringLiteral("<NFSe")));
    EXPECT_TRUE(semNfse.xmlNfse.contains(*semNfse.chaveAcesso)); // the answer's text form
    EXPECT_EQ(notas().size(), 2);

    // Nothing is left pending.
    EXPECT_TRUE(
        QJsonDocument::fromJson(http(QStringLiteral("GET"), controle(QStringLiteral("/cenarios"))).corpo)
            .array()
            .isEmpty());
    // A malformed scenario is refused and changes nothing.
    const auto ruim =
        http(QStringLiteral("POST"), controle(QStringLiteral("/cenarios")), R"({"tipo":"erro"})");
    EXPECT_EQ(ruim.status, 400);
}

TEST_F(SefinSimTest, AtrasoAlemDoTempoLimiteViraErroDeComunicacao)
{
    SefinClient clienteApressado(log, SefinClient::Timeouts{2s, 2s, 2s});
    SefinService apressado(clienteApressado, certificados, Clock::system(), log,
                           SefinService::Tempos{2s, 2s});
    clienteApressado.configurar(2, pki.empresa.pfx, empresaId, pki.empresa.senha);
    cenario({{QStringLiteral("tipo"), QStringLiteral("atraso")}, {QStringLiteral("atrasoMs"), 4000}});

    const auto erro = capturar<NetworkException>([&] { apressado.emitir(dpsAssinada(dados(12))); });
    ASSERT_TRUE(erro.has_value());
    EXPECT_EQ(erro->mensagem(), QStringLiteral("Erro de comunicação com o Sistema Nacional NFS-e."));

    // The simulator still answers, late, as the API would: the note exists
    // though the program gave up on it.
    QJsonArray pedidos;
    for (int i = 0; i < 100 && pedidos.isEmpty(); ++i) {
        QThread::msleep(100);
        pedidos =
            QJsonDocument::fromJson(http(QStringLiteral("GET"), controle(QStringLiteral("/pedidos"))).corpo)
                .array();
    }
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos.first().toObject().value(QStringLiteral("status")).toInt(), 201);
    EXPECT_EQ(notas().size(), 1);
}

// --- a sandbox without certificates of its own --------------------------------------

// What `fiscora-cli simulador` gives a newcomer: the simulator makes its own
// authority, server certificate and company A1, the program trusts the one and
// issues with the other, and the next start keeps the same set.
TEST(SefinSimConjuntoProprio, EmiteComOA1QueOSimuladorGerou)
{
    QTemporaryDir pasta;
    const QString certificados = pasta.filePath(QStringLiteral("sefin-sim"));
    QHash<QString, QString> saida;
    QProcess* simulador = iniciarSimulador(
        {QStringLiteral("--sefin-certificados"), certificados, QStringLiteral("--xsd"), kXsd},
        QStringLiteral("empresa-a1"), saida);
    ASSERT_EQ(saida.value(QStringLiteral("sefin-ca")), QDir(certificados).filePath(QStringLiteral("ca.pem")));
    const QString caminhoA1 = saida.value(QStringLiteral("empresa-a1"));
    ASSERT_EQ(caminhoA1, QDir(certificados).filePath(QStringLiteral("empresa-a1.pfx")));
    QFile arquivoA1(caminhoA1);
    ASSERT_TRUE(arquivoA1.open(QIODevice::ReadOnly));
    const QByteArray a1 = arquivoA1.readAll();
    EXPECT_EQ(arquivoA1.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    QFile ca(saida.value(QStringLiteral("sefin-ca")));
    ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
    const QByteArray caPem = ca.readAll();

    qputenv(SefinClient::variavelUrlHomologacao, saida.value(QStringLiteral("sefin")).toUtf8());
    qputenv(SefinClient::variavelCaExtra, saida.value(QStringLiteral("sefin-ca")).toUtf8());
    const QString senha = QStringLiteral("simulador");
    const QString cnpj = QStringLiteral("11222333000181");
    const Pkcs12Parser parser;
    EXPECT_EQ(parser.parse(a1, senha).subjectCn, QStringLiteral("EMPRESA SIMULADA LTDA:") + cnpj);
    DpsDados d = dados(1);
    d.cnpjPrestador = cnpj;
    d.idDps = idDps(1, cnpj);
    d.tomadorDocumento = kCnpj;
    const KeyMaterial chave = parser.extrairKeyMaterial(a1, senha);
    const QString dps =
        XmlSigner().sign(chave.certificateDer(), chave.privateKeyPem(), DpsBuilder(Clock::system()).build(d));

    TempDir dir;
    AppDatabase db(dir.file(QStringLiteral("fiscora.sqlite")));
    CertificadoMetaRepo metaRepo(db);
    CertificadoService certificadosService(SecureStorageService(std::make_shared<MemorySecureStore>()),
                                           metaRepo);
    LogCapturado log;
    SefinClient client(log, SefinClient::Timeouts{10s, 10s, 10s});
    SefinService service(client, certificadosService, Clock::system(), log, SefinService::Tempos{10s, 10s});
    client.configurar(2, a1, 1, senha);
    const EmissaoResult r = service.emitir(dps);
    EXPECT_TRUE(r.sucesso) << r.xmlNfse.toStdString();
    EXPECT_EQ(NfseXmlParser().extrairPrestador(r.xmlNfse.toUtf8(), QStringLiteral("nfse.xml")).razaoSocial,
              QStringLiteral("EMPRESA SIMULADA LTDA"));
    pararSimulador(simulador);

    // Started again, it finds its set and keeps it.
    QHash<QString, QString> denovo;
    simulador = iniciarSimulador({QStringLiteral("--sefin-certificados"), certificados,
                                  QStringLiteral("--xsd"), QStringLiteral("nenhum")},
                                 QStringLiteral("empresa-a1"), denovo);
    EXPECT_EQ(denovo.value(QStringLiteral("sefin-ca")), saida.value(QStringLiteral("sefin-ca")));
    ca.seek(0);
    EXPECT_EQ(ca.readAll(), caPem);
    arquivoA1.seek(0);
    EXPECT_EQ(arquivoA1.readAll(), a1);
    pararSimulador(simulador);
    EnderecosDeTeste::restaurar(SefinClient::variavelUrlHomologacao);
    EnderecosDeTeste::restaurar(SefinClient::variavelCaExtra);
}

} // namespace
