// The national API's transport over real mutual TLS on 127.0.0.1: a server
// that, like the API, reads the request first and only then asks for the
// client certificate by renegotiating.

#include "core/errors/AppException.h"
#include "data/db/AppDatabase.h"
#include "data/db/Companions.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "platform/MemorySecureStore.h"
#include "platform/Paths.h"
#include "services/certificates/CertificadoService.h"
#include "services/sefin/SefinClient.h"
#include "services/sefin/SefinService.h"
#include "support/CertificateFactory.h"
#include "support/EnderecosDeTeste.h"
#include "support/QtPrinters.h"
#include "support/RenegotiatingTlsServer.h"
#include "support/TempDir.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>
#include <QTimeZone>
#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Keeps log text in memory so a test can search it afterwards. Access is locked because one test
// runs emitir on a second thread while its own thread configures the client, and both write here.
class LogCapturado final : public AppLogger
{
public:
    void info(const QString& message) const override { guardar(message); }
    // Joins the three parts with spaces, an absent one counting as empty, so a search finds a
    // fragment whether it was passed as message, error or stack trace.
    void error(const QString& message, const std::optional<QString>& error,
               const std::optional<QString>& stackTrace) const override
    {
        guardar(message + QLatin1Char(' ') + error.value_or(QString()) + QLatin1Char(' ') +
                stackTrace.value_or(QString()));
    }
    // Returns a joined copy made under the lock, so callers can search it while other threads go
    // on logging.
    QString tudo() const
    {
        const std::lock_guard lock(m_mutex);
        return m_linhas.join(QLatin1Char('\n'));
    }
    // Counts occurrences of the fragment, not lines: a line that holds it twice counts twice.
    qsizetype contar(const QString& trecho) const { return tudo().count(trecho); }

private:
    void guardar(const QString& linha) const
    {
        const std::lock_guard lock(m_mutex);
        m_linhas.append(linha);
    }
    // Mutable because the logger interface's methods are const, yet each call has to lock and
    // append.
    mutable std::mutex m_mutex;
    mutable QStringList m_linhas;
};

const QString kCnpj = QStringLiteral("12345678000195");
const QString kCnEmpresa = QStringLiteral("EMPRESA TESTE LTDA:12345678000195");
const QString kCnRenovado = QStringLiteral("EMPRESA TESTE LTDA RENOVADO:12345678000195");
const QString kChave = QStringLiteral("35503082212345678000195000000000000125060000000001");
// The accented letters and the dash take more than one byte in UTF-8, so comparing this text after
// gzip and base64 also checks the character encoding.
const QString kDps =
    QStringLiteral("<DPS xmlns=\"http://www.sped.fazenda.gov.br/nfse\" versao=\"1.01\">"
                   "<infDPS Id=\"DPS1\"><xDescServ>Manutenção — ação</xDescServ></infDPS></DPS>");
// Its size() counts UTF-16 units. The ç and ã take two bytes each in UTF-8, so the size is two
// less than the encoded length, and the log check on "chars" relies on that.
const QString kEvento = QStringLiteral("<pedRegEvento xmlns=\"http://www.sped.fazenda.gov.br/nfse\">"
                                       "<xMotivo>Erro na descrição</xMotivo></pedRegEvento>");
const QString kMotivo = QStringLiteral("Erro na descrição do serviço prestado");

// The certificates of the tests, made once per process (RSA keys are slow).
struct Pki
{
    // Members are initialised in the order they are declared, so each key and CA has to stand
    // above the certificates made from it.
    TestKey caServidorKey = TestKey::shared(2);
    TestCert caServidor = CertificateFactory::selfSigned(
        caServidorKey, CertPedido().comCn(QStringLiteral("AC SERVIDOR DE TESTE")).comoCa());
    TestKey servidorKey = TestKey::shared(3);
    // The tests reach the server by address, and a client that checks the host name needs the IP
    // entry among the alternative names to accept 127.0.0.1.
    TestCert servidor = CertificateFactory::issuedBy(
        servidorKey,
        CertPedido()
            .comCn(QStringLiteral("127.0.0.1"))
            .comSans({QStringLiteral("IP:127.0.0.1"), QStringLiteral("DNS:localhost")})
            .comEku(QStringLiteral("serverAuth")),
        caServidor, caServidorKey);
    // The company's A1, from the CA the server trusts, and the same company's renewed one.
    CertificateFactory::A1 empresa = CertificateFactory::a1(CertPedido().comCn(kCnEmpresa));
    // It has a password of its own, so a switch to this certificate works only if the new password
    // is taken up along with the new file. The server is given only empresa's CA, so this one has
    // to come from the same CA to be accepted.
    CertificateFactory::A1 renovado = CertificateFactory::a1(
        CertPedido().comCn(kCnRenovado), Pkcs12Pedido().comSenha(QStringLiteral("outra senha")));
    // A certificate for the same company from a CA the server does not know.
    TestKey estranhaKey = TestKey::shared(4);
    TestCert estranhaCa = CertificateFactory::selfSigned(
        estranhaKey, CertPedido().comCn(QStringLiteral("AC DESCONHECIDA")).comoCa());
    // The subject name equals empresa's, which leaves the issuer as the reason for the server to
    // refuse it.
    TestCert estranho = CertificateFactory::issuedBy(TestKey::shared(0), CertPedido().comCn(kCnEmpresa),
                                                     estranhaCa, estranhaKey);
    // No password is given, so the factory's default applies; the tests open the file with
    // "senha-teste", which has to stay equal to that default.
    QByteArray estranhoPfx = CertificateFactory::pkcs12(&TestKey::shared(0), estranho, {estranhaCa});

    // The static local is built on the first call, and the language guarantees a single
    // initialisation even if threads race for it. The tests share the object, hence the const.
    static const Pki& get()
    {
        static const Pki pki;
        return pki;
    }
};

// A body that isn't JSON, or isn't an object, gives an empty object, so the mistake shows up in
// the caller's comparison of keys.
QJsonObject jsonDe(const QByteArray& corpo)
{
    return QJsonDocument::fromJson(corpo).object();
}

// Runs f and returns a copy of the E it throws, so the test can look at its fields. Another
// std::exception records a failure and is rethrown, which ends the test. If nothing is thrown, a
// failure is recorded and an E made from an empty string comes back, so the later checks still
// run; E therefore needs a constructor that takes a QString.
template <class E> E capturar(const std::function<void()>& f)
{
    try {
        f();
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "exceção de outro tipo: " << e.what();
        throw;
    }
    ADD_FAILURE() << "nenhuma exceção";
    return E(QString());
}

// Gives each test its own directory, database, client, service and TLS server. A test sets the
// server's answer with responder, calls the service, and then compares the result, the requests
// the server recorded and the captured log.
class SefinClientTest : public ::testing::Test
{
protected:
    // The 5 s limits keep a stuck connection from hanging the run, yet are longer than the 1.5 s
    // delay one test asks of the server. The server accepts client certificates from one CA,
    // empresa's.
    SefinClientTest()
        : db(dir.file(QStringLiteral("fiscora.sqlite"))), metaRepo(db),
          certificados(SecureStorageService(std::make_shared<MemorySecureStore>()), metaRepo),
          client(log, SefinClient::Timeouts{5s, 5s, 5s}),
          service(client, certificados, Clock::system(), log, SefinService::Tempos{5s, 5s}),
          servidor(pki.servidor.pem(), pki.servidorKey.pkcs8Pem(), {pki.empresa.ca.pem()})
    {
        // The tests import and configure certificates under the id of this row.
        empresaId =
            db.insert(db.empresas(), EmpresasCompanion::insert(kCnpj, QStringLiteral("Empresa Teste"),
                                                               QStringLiteral("3550308"),
                                                               QStringLiteral("contato@empresa.com.br"))
                                         .columns());
        caServidor = dir.file(QStringLiteral("ca-servidor.pem"));
        QFile arquivo(caServidor);
        EXPECT_TRUE(arquivo.open(QIODevice::WriteOnly));
        arquivo.write(pki.caServidor.pem());
        // Closing flushes the buffered bytes, so the file is complete before a test makes the
        // client read it.
        arquivo.close();
        qputenv(SefinClient::variavelCaExtra, caServidor.toUtf8());
        qputenv(SefinClient::variavelUrlHomologacao, servidor.url().toUtf8());
        // Both environments lead to the same server but under different paths, so the target of a
        // recorded request tells which environment's address was used.
        qputenv(SefinClient::variavelUrlProducao,
                servidor.url(QStringLiteral("/producao/SefinNacional")).toUtf8());
    }

    // Environment variables belong to the whole process, so values left here would reach later
    // tests. The members are still alive in the destructor's body, which lets a failed test print
    // its log and the server's failures.
    ~SefinClientTest() override
    {
        if (HasFailure())
            std::cerr << "--- log\n"
                      << log.tudo().toStdString() << "\n--- falhas do servidor\n"
                      << servidor.falhas().join(QLatin1Char('\n')).toStdString() << '\n';
        EnderecosDeTeste::restaurar(SefinClient::variavelCaExtra);
        EnderecosDeTeste::restaurar(SefinClient::variavelUrlHomologacao);
        EnderecosDeTeste::restaurar(SefinClient::variavelUrlProducao);
    }

    // Sets the answer for the requests that follow, not just for one: a test may call this once
    // and send several. The delay holds the answer back, which is how the tests provoke timeouts
    // and keep a request pending.
    void responder(int status, const char* contentType, const QByteArray& corpo,
                   std::chrono::milliseconds atraso = 0ms)
    {
        servidor.definirResposta({status, contentType, corpo, atraso});
    }

    // Neither the password nor the file's bytes reach the log.
    void semSegredosNoLog(const CertificateFactory::A1& a1) const
    {
        const QString linhas = log.tudo();
        EXPECT_FALSE(linhas.contains(a1.senha));
        // 24 base64 characters stand for the first 18 bytes of the file (24 × 6 / 8), more than
        // the 8 bytes the log may show.
        EXPECT_FALSE(linhas.contains(QString::fromLatin1(a1.pfx.toBase64().left(24))));
        // The log does show the first 8 bytes in hexadecimal, so this check starts at byte 16,
        // beyond that preview, and uses the same space between bytes.
        EXPECT_FALSE(linhas.contains(QString::fromLatin1(a1.pfx.mid(16, 24).toHex(' '))));
    }

    // The order of these members matters: each one is constructed from members above it.
    // Destruction runs in reverse, so the database is gone before the directory that holds its
    // file.
    const Pki& pki = Pki::get();
    TempDir dir;
    AppDatabase db;
    CertificadoMetaRepo metaRepo;
    CertificadoService certificados;
    LogCapturado log;
    SefinClient client;
    SefinService service;
    RenegotiatingTlsServer servidor;
    QString caServidor;
    qint64 empresaId = 0;
};

// emitir takes no company or certificate and works with whatever the client was last configured
// with, so the test configures the client itself and imports nothing.
TEST_F(SefinClientTest, EmitirCompletaOPedidoQuandoOServidorPedeOCertificadoPorRenegociacao)
{
    const QString nfse = QStringLiteral("<NFSe><infNFSe Id=\"NFS") + kChave + QStringLiteral("\"/></NFSe>");
    // The XML is packed with the service's own helper, so getting the same text back in xmlNfse
    // shows that the answer was decoded.
    responder(
        201, "application/json",
        QJsonDocument(QJsonObject{{QStringLiteral("tipoAmbiente"), 2},
                                  {QStringLiteral("chaveAcesso"), kChave},
                                  {QStringLiteral("nNFSe"), QStringLiteral("125")},
                                  {QStringLiteral("dhEmissao"), QStringLiteral("2025-06-10T09:15:30-03:00")},
                                  {QStringLiteral("nfseXmlGZipB64"), SefinService::_gzipBase64(nfse)}})
            .toJson());

    client.configurar(2, pki.empresa.pfx, empresaId, pki.empresa.senha);
    const EmissaoResult r = service.emitir(kDps);

    EXPECT_TRUE(r.sucesso);
    EXPECT_EQ(r.chaveAcesso, kChave);
    EXPECT_EQ(r.numeroNfse, QStringLiteral("125"));
    // 09:15:30 at -03:00 is 12:15:30 UTC. QDateTime compares instants, so the check holds in
    // whatever time zone the machine runs.
    EXPECT_EQ(r.dataEmissao,
              QDateTime(QDate(2025, 6, 10), QTime(9, 15, 30), QTimeZone(-3 * 3600)).toLocalTime());
    EXPECT_EQ(r.xmlNfse, nfse);
    EXPECT_FALSE(r.erros.has_value());

    const auto pedidos = servidor.pedidos();
    // The assertion has to stop the test here when nothing was recorded, because front() on an
    // empty list is undefined. The server's failures are printed since they usually tell why a
    // request is absent.
    ASSERT_EQ(pedidos.size(), 1) << servidor.falhas().join(QLatin1Char('\n')).toStdString();
    const auto& p = pedidos.front();
    EXPECT_EQ(p.metodo, "POST");
    EXPECT_EQ(p.alvo, "/SefinNacional/nfse");
    EXPECT_EQ(p.versaoHttp, "HTTP/1.1");
    EXPECT_EQ(p.cabecalhos.value("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(p.cabecalhos.value("accept"), "application/json");
    // libcurl can add "Expect: 100-continue" to a POST by itself and then wait for an interim
    // answer before it sends the body.
    EXPECT_FALSE(p.cabecalhos.contains("expect"));
    const QJsonObject corpo = jsonDe(p.corpo);
    // Comparing the whole list of keys also catches an extra field, which a lookup of the one
    // expected key would miss.
    EXPECT_EQ(corpo.keys(), QStringList{QStringLiteral("dpsXmlGZipB64")});
    EXPECT_EQ(SefinService::_gunzipBase64(corpo.value(QStringLiteral("dpsXmlGZipB64")).toString()), kDps);
    // The certificate came only with the renegotiation, which was the secure kind.
    EXPECT_FALSE(p.certificadoAntesDaRenegociacao);
    EXPECT_EQ(p.clienteCn, kCnEmpresa);
    EXPECT_TRUE(p.renegociacaoSegura);
    // TLS 1.3 has no renegotiation, so a server that asks for the certificate this way needs the
    // connection to stay at 1.2.
    EXPECT_EQ(p.protocoloTls, QStringLiteral("TLSv1.2"));

    // The log line gives the size twice, once as certBytes and once in the preview, with only the
    // first 8 bytes of the file between them.
    EXPECT_TRUE(
        log.tudo().contains(QStringLiteral("[SefinClient] configurando: ambiente=2, certBytes=") +
                            QString::number(pki.empresa.pfx.size()) + QStringLiteral(", certPreview=0x") +
                            QString::fromLatin1(pki.empresa.pfx.left(8).toHex(' ')) + QStringLiteral("...(") +
                            QString::number(pki.empresa.pfx.size()) + QStringLiteral(" bytes)")));
    EXPECT_TRUE(log.tudo().contains(QStringLiteral("[SefinService] resposta: statusCode=201, dataLength=")));
    semSegredosNoLog(pki.empresa);
}

// cancelar looks up the company's imported certificate and configures the client again only if the
// company, the environment or the file differs from the current setup. The number of "cliente
// configurado" lines shows how often that happened: four calls, three configurations.
TEST_F(SefinClientTest, CancelarReconfiguraQuandoOCertificadoOuOAmbienteMudam)
{
    const QString configurado = QStringLiteral("[SefinService] ensureConfigurado: cliente configurado");
    responder(201, "application/json", R"({"tipoAmbiente":2,"eventoXmlGZipB64":""})");
    // cancelar receives only a company id, so the certificate has to be imported beforehand.
    certificados.importar(pki.empresa.pfx, kCnpj, empresaId, pki.empresa.senha);

    EXPECT_TRUE(service.cancelar(2, kChave, empresaId, kMotivo, kEvento).sucesso);
    EXPECT_TRUE(service.cancelar(2, kChave, empresaId, kMotivo, kEvento).sucesso);
    EXPECT_EQ(log.contar(configurado), 1); // the same company, environment and file: kept

    // The user imports the renewed certificate: the next event goes with it.
    certificados.importar(pki.renovado.pfx, kCnpj, empresaId, pki.renovado.senha);
    EXPECT_TRUE(service.cancelar(2, kChave, empresaId, kMotivo, kEvento).sucesso);
    // Company and environment are unchanged here; the different file alone has to trigger the
    // second configuration.
    EXPECT_EQ(log.contar(configurado), 2);

    // A note of the other environment goes to that environment's address.
    EXPECT_TRUE(service.cancelar(1, kChave, empresaId, kMotivo, kEvento).sucesso);
    EXPECT_EQ(log.contar(configurado), 3);

    const auto pedidos = servidor.pedidos();
    // Requests 0 and 1 carry the first certificate, 2 the renewed one, and 3 the renewed one at
    // the other environment's path. The size is asserted because the checks below index the list.
    ASSERT_EQ(pedidos.size(), 4) << servidor.falhas().join(QLatin1Char('\n')).toStdString();
    const QByteArray caminho = "/nfse/" + kChave.toLatin1() + "/eventos";
    EXPECT_EQ(pedidos[0].alvo, "/SefinNacional" + caminho);
    EXPECT_EQ(pedidos[0].clienteCn, kCnEmpresa);
    EXPECT_EQ(pedidos[1].clienteCn, kCnEmpresa);
    EXPECT_EQ(pedidos[2].clienteCn, kCnRenovado);
    EXPECT_EQ(pedidos[3].alvo, "/producao/SefinNacional" + caminho);
    EXPECT_EQ(pedidos[3].clienteCn, kCnRenovado);
    const QJsonObject corpo = jsonDe(pedidos[0].corpo);
    EXPECT_EQ(corpo.keys(), QStringList{QStringLiteral("pedidoRegistroEventoXmlGZipB64")});
    EXPECT_EQ(
        SefinService::_gunzipBase64(corpo.value(QStringLiteral("pedidoRegistroEventoXmlGZipB64")).toString()),
        kEvento);
    EXPECT_EQ(pedidos[0].cabecalhos.value("content-type"), "application/json; charset=utf-8");

    // The reason appears in the log line, and the XML only as its length in QString units.
    EXPECT_TRUE(log.tudo().contains(QStringLiteral("[SefinService] cancelar: POST /nfse/") + kChave +
                                    QStringLiteral("/eventos, motivo=\"") + kMotivo +
                                    QStringLiteral("\", xml=") + QString::number(kEvento.size()) +
                                    QStringLiteral(" chars")));
    EXPECT_TRUE(log.tudo().contains(QStringLiteral("[SefinService] cancelar resposta: status=201")));
    semSegredosNoLog(pki.empresa);
    semSegredosNoLog(pki.renovado);
}

// The refusal comes during the renegotiation, when the client has already sent its request. Both
// operations have to report it as a NetworkException, each with its own message.
TEST_F(SefinClientTest, CertificadoDoClienteRecusadoPeloServidorEhErroDeComunicacao)
{
    client.configurar(2, pki.estranhoPfx, empresaId, QStringLiteral("senha-teste"));
    const auto emissao = capturar<NetworkException>([&] { service.emitir(kDps); });
    EXPECT_EQ(emissao.mensagem(), QStringLiteral("Erro de comunicação com o Sistema Nacional NFS-e."));
    // The detail's wording comes from the layers below, so only its presence is checked.
    EXPECT_FALSE(emissao.detalheTecnico().value_or(QString()).isEmpty());

    certificados.importar(pki.estranhoPfx, kCnpj, empresaId, QStringLiteral("senha-teste"));
    const auto cancelamento =
        capturar<NetworkException>([&] { service.cancelar(2, kChave, empresaId, kMotivo, kEvento); });
    EXPECT_EQ(cancelamento.mensagem(), QStringLiteral("Erro ao cancelar NFS-e."));

    // The client can see its error before the server has finished noting the failure. Without this
    // wait the lists below could be read too early.
    ASSERT_TRUE(servidor.aguardarConexoes(2));
    // A request counts as recorded only once the renegotiation has succeeded, so a refused
    // certificate leaves this list empty.
    EXPECT_TRUE(servidor.pedidos().isEmpty());
    const QStringList falhas = servidor.falhas();
    ASSERT_EQ(falhas.size(), 2);
    // The prefix tells a failure in the renegotiation from one in the first handshake, which would
    // mean the test never reached the case it is about.
    for (const QString& falha : falhas)
        EXPECT_TRUE(falha.startsWith(QStringLiteral("renegociação"))) << falha.toStdString();
    // The server's alert names the refused certificate.
    EXPECT_TRUE(log.tudo().contains(QStringLiteral("[SefinService] badCertificate: ")));
    // No HTTP answer arrived, so the status logged is 0.
    EXPECT_TRUE(log.tudo().contains(QStringLiteral("[SefinService] cancelar badCertificate status=0: ")));
}

TEST_F(SefinClientTest, CertificadoDoServidorForaDaCadeiaConfiavelEhRecusado)
{
    // This has to come before configurar, which is where the trusted CAs are loaded; without the
    // extra file the test server's CA is unknown to the client.
    EnderecosDeTeste::restaurar(SefinClient::variavelCaExtra);
    client.configurar(2, pki.empresa.pfx, empresaId, pki.empresa.senha);
    const auto e = capturar<NetworkException>([&] { service.emitir(kDps); });
    EXPECT_EQ(e.mensagem(), QStringLiteral("Erro de comunicação com o Sistema Nacional NFS-e."));
    EXPECT_TRUE(e.detalheTecnico().value_or(QString()).contains(QStringLiteral("certificate")))
        << e.detalheTecnico().value_or(QString()).toStdString();
    EXPECT_TRUE(log.tudo().contains(QStringLiteral("[SefinService] badCertificate: ")));
    ASSERT_TRUE(servidor.aguardarConexoes(1));
    EXPECT_TRUE(servidor.pedidos().isEmpty()); // nothing was sent to an unverified server
}

TEST_F(SefinClientTest, TemposEsgotadosERecusasDeConexaoDaoAMensagemDeComunicacao)
{
    // A port that accepts TCP but never speaks TLS, and one where nothing listens.
    const int mudo = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed structure leaves the port at 0, which makes the system pick a free one;
    // getsockname then tells which.
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t tamanho = sizeof endereco;
    ASSERT_EQ(::bind(mudo, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco), 0);
    // Nothing ever calls accept, but the kernel completes TCP connections for a listening socket
    // by itself. The client therefore connects and then waits in vain for the TLS handshake.
    ASSERT_EQ(::listen(mudo, 4), 0);
    ASSERT_EQ(::getsockname(mudo, reinterpret_cast<sockaddr*>(&endereco), &tamanho), 0);
    const quint16 portaMuda = ntohs(endereco.sin_port);
    const int fechado = ::socket(AF_INET, SOCK_STREAM, 0);
    // getsockname has just written the first socket's port into the structure. Without this reset
    // the bind below would ask for a port already in use.
    endereco.sin_port = 0;
    ASSERT_EQ(::bind(fechado, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco), 0);
    ASSERT_EQ(::getsockname(fechado, reinterpret_cast<sockaddr*>(&endereco), &tamanho), 0);
    // The number is read while the socket is still open; closing it then leaves a port with no
    // listener, so a connection is refused at once instead of timing out.
    const quint16 portaFechada = ntohs(endereco.sin_port);
    ::close(fechado);

    // A second client and service with 1 s limits keep the test short; they share the fixture's
    // log and certificate store.
    SefinClient rapido(log, SefinClient::Timeouts{1s, 1s, 1s});
    SefinService servico(rapido, certificados, Clock::system(), log, SefinService::Tempos{1s, 1s});
    struct Caso
    {
        const char* nome;
        QString url;
        std::chrono::milliseconds atraso;
        QString detalhe;
        QString tipo;
    };
    // In the first case the server holds its answer for 2.5 s, well past the 1 s limit. The second
    // shows that the connection limit covers the TLS handshake too, since TCP itself connects.
    const Caso casos[] = {
        {"resposta que não chega", servidor.url(), 2500ms,
         QStringLiteral("Tempo de resposta esgotado após 1 s."), QStringLiteral("receiveTimeout")},
        {"servidor que não conclui o handshake",
         QStringLiteral("https://127.0.0.1:") + QString::number(portaMuda) + QStringLiteral("/SefinNacional"),
         0ms, QStringLiteral("Tempo de conexão esgotado após 1 s."), QStringLiteral("connectionTimeout")},
        {"porta fechada",
         QStringLiteral("https://127.0.0.1:") + QString::number(portaFechada) +
             QStringLiteral("/SefinNacional"),
         0ms, QStringLiteral("Couldn't connect to server (curl 7)"), QStringLiteral("connectionError")},
    };
    for (const Caso& caso : casos) {
        responder(201, "application/json", "{}", caso.atraso);
        // The address has to be set before configurar, because the transport is built with its
        // base URL.
        qputenv(SefinClient::variavelUrlHomologacao, caso.url.toUtf8());
        rapido.configurar(2, pki.empresa.pfx, empresaId, pki.empresa.senha);
        const auto e = capturar<NetworkException>([&] { servico.emitir(kDps); });
        EXPECT_EQ(e.mensagem(), QStringLiteral("Erro de comunicação com o Sistema Nacional NFS-e."))
            << caso.nome;
        EXPECT_TRUE(e.detalheTecnico().value_or(QString()).startsWith(caso.detalhe))
            << caso.nome << ": " << e.detalheTecnico().value_or(QString()).toStdString();
        // The log isn't cleared between cases, but each case looks for a different type, so an
        // earlier one can't satisfy a later check.
        EXPECT_TRUE(log.tudo().contains(QStringLiteral("[SefinService] ") + caso.tipo + QStringLiteral(": ")))
            << caso.nome;
    }
    ::close(mudo);

    // The same for an event, once the server is done with the first connection.
    ASSERT_TRUE(servidor.aguardarConexoes(1));
    // The variable still points at the closed port from the last case, so the address is put back
    // and the client configured again. The wait above is needed because the two timeouts took only
    // about 2 s, while the server holds its first answer for 2.5 s.
    qputenv(SefinClient::variavelUrlHomologacao, servidor.url().toUtf8());
    rapido.configurar(2, pki.empresa.pfx, empresaId, pki.empresa.senha);
    responder(201, "application/json", "{}", 2500ms);
    certificados.importar(pki.empresa.pfx, kCnpj, empresaId, pki.empresa.senha);
    const auto e =
        capturar<NetworkException>([&] { servico.cancelar(2, kChave, empresaId, kMotivo, kEvento); });
    EXPECT_EQ(e.mensagem(), QStringLiteral("Erro ao cancelar NFS-e."));
    EXPECT_EQ(e.detalheTecnico(), QStringLiteral("Tempo de resposta esgotado após 1 s."));
}

// Serves the same answer to emitir and cancelar and compares what each makes of it. Errors that
// can be read from the body become a result with sucesso false; a body without them, or with a
// malformed one, becomes an exception.
TEST_F(SefinClientTest, RespostasDaApiViramResultadosOuExcecoes)
{
    // The list of errors is compared when sucesso is set, the message and detail when it is
    // absent. An empty detalhe means the detail isn't checked.
    struct Esperado
    {
        std::optional<bool> sucesso; // absent: an exception
        QList<SefinErro> erros;
        QString mensagem;
        QString detalhe;
    };
    struct Caso
    {
        const char* nome;
        int status;
        const char* contentType;
        QByteArray corpo;
        Esperado emitir;
        Esperado cancelar;
    };
    const SefinErro e0014{QStringLiteral("E0014"), QStringLiteral("DPS já utilizada.")};
    const SefinErro e0840{QStringLiteral("E0840"), QStringLiteral("Evento já vinculado à NFS-e.")};
    // A plain text answer has no code of its own, so the expected error pairs the code E001 with
    // the whole body as description.
    const SefinErro textual{QStringLiteral("E001"), QStringLiteral("Falha interna")};
    // The error may come as a list under "erros" or as one object under "erro", with its keys
    // capitalised or not; the rows mix these forms, and all have to give the same kind of
    // SefinErro.
    const Caso casos[] = {
        {"201", 201, "application/json", R"({"chaveAcesso":"K"})", {true, {}, {}, {}}, {true, {}, {}, {}}},
        {"400 com erros",
         400,
         "application/json",
         R"({"erros":[{"Codigo":"E0014","Descricao":"DPS já utilizada."}]})",
         {false, {e0014}, {}, {}},
         {false, {e0014}, {}, {}}},
        {"400 com erro (objeto)",
         400,
         "application/json",
         R"({"erro":{"codigo":"E0840","descricao":"Evento já vinculado à NFS-e."}})",
         {false, {e0840}, {}, {}},
         {false, {e0840}, {}, {}}},
        {"500 em texto",
         500,
         "text/plain",
         "Falha interna",
         {false, {textual}, {}, {}},
         {false, {textual}, {}, {}}},
        {"400 sem nada a extrair",
         400,
         "application/json",
         "{}",
         {std::nullopt,
          {},
          QStringLiteral("Erro de comunicação com o Sistema Nacional NFS-e."),
          QStringLiteral("Resposta HTTP com status 400.")},
         {std::nullopt,
          {},
          QStringLiteral("Erro ao cancelar NFS-e."),
          QStringLiteral("Resposta HTTP com status 400.")}},
        {"elemento de erro que não é objeto",
         400,
         "application/json",
         R"({"erros":["E0014"]})",
         {std::nullopt, {}, QStringLiteral("Erro inesperado ao emitir NFS-e."), {}},
         {std::nullopt, {}, QStringLiteral("Erro inesperado ao cancelar NFS-e."), {}}},
    };
    // Both steps are needed: cancelar takes the certificate from the store, while emitir uses the
    // client as configured.
    certificados.importar(pki.empresa.pfx, kCnpj, empresaId, pki.empresa.senha);
    client.configurar(2, pki.empresa.pfx, empresaId, pki.empresa.senha);
    for (const Caso& caso : casos) {
        responder(caso.status, caso.contentType, caso.corpo);
        // The two operations return different types, so each caller reduces its result to a pair
        // and one lambda can check both.
        const auto verificar = [&](const Esperado& esperado,
                                   const std::function<std::pair<bool, QList<SefinErro>>()>& f,
                                   const char* operacao) {
            try {
                const auto [sucesso, erros] = f();
                // ASSERT returns only from this lambda, so after a failure the other operation and
                // the remaining cases still run. It also guards the dereference of sucesso below.
                ASSERT_TRUE(esperado.sucesso.has_value())
                    << caso.nome << " / " << operacao << ": sem exceção";
                EXPECT_EQ(sucesso, *esperado.sucesso) << caso.nome << " / " << operacao;
                EXPECT_EQ(erros, esperado.erros) << caso.nome << " / " << operacao;
            } catch (const NetworkException& e) {
                ASSERT_FALSE(esperado.sucesso.has_value())
                    << caso.nome << " / " << operacao << ": " << e.what() << " "
                    << e.detalheTecnico().value_or(QString()).toStdString();
                EXPECT_EQ(e.mensagem(), esperado.mensagem) << caso.nome << " / " << operacao;
                if (!esperado.detalhe.isEmpty()) {
                    EXPECT_EQ(e.detalheTecnico(), esperado.detalhe) << caso.nome << " / " << operacao;
                }
            }
        };
        verificar(
            caso.emitir,
            [&] {
                const EmissaoResult r = service.emitir(kDps);
                // emitir leaves its list of errors absent on success, while cancelar has a plain
                // list; an absent one counts as empty, so both compare alike.
                return std::pair{r.sucesso, r.erros.value_or(QList<SefinErro>{})};
            },
            "emitir");
        verificar(
            caso.cancelar,
            [&] {
                const SefinCancelamentoResult r = service.cancelar(2, kChave, empresaId, kMotivo, kEvento);
                return std::pair{r.sucesso, r.erros};
            },
            "cancelar");
    }
    EXPECT_TRUE(log.tudo().contains(
        QStringLiteral("[SefinService] cancelar erros SEFIN: Evento já vinculado à NFS-e.")));
    EXPECT_TRUE(log.tudo().contains(QStringLiteral("[SefinService] cancelar badResponse status=400: ")));
    // All twelve exchanges, six cases with two operations each, have to get through TLS; the
    // errors tested here are HTTP answers, not connection failures.
    EXPECT_EQ(servidor.falhas(), QStringList());
}

// Configuring the client during a request must not disturb that request: it ends with the
// certificate it began with, and only the next one uses the new certificate.
TEST_F(SefinClientTest, PedidoEmCursoTerminaComOTransporteComQueComecou)
{
    // The 1.5 s delay leaves time to configure the client while the answer is pending, and stays
    // below the 5 s limit.
    responder(201, "application/json", R"({"chaveAcesso":"K"})", 1500ms);
    client.configurar(2, pki.empresa.pfx, empresaId, pki.empresa.senha);
    std::optional<EmissaoResult> resultado;
    std::thread emissao([&] { resultado = service.emitir(kDps); });
    // Waits up to 5 s (100 × 50 ms) for the server to record the request, which it does before the
    // delay. Configuring earlier could let the request start with the new certificate.
    for (int i = 0; i < 100 && servidor.pedidos().isEmpty(); ++i)
        std::this_thread::sleep_for(50ms);
    client.configurar(2, pki.renovado.pfx, empresaId, pki.renovado.senha);
    // The join has to come before the assertions: resultado is written by the other thread, and
    // leaving the test with a joinable std::thread would terminate the process.
    emissao.join();
    ASSERT_TRUE(resultado.has_value());
    EXPECT_TRUE(resultado->sucesso);

    responder(201, "application/json", R"({"chaveAcesso":"K"})");
    EXPECT_TRUE(service.emitir(kDps).sucesso);
    const auto pedidos = servidor.pedidos();
    ASSERT_EQ(pedidos.size(), 2);
    EXPECT_EQ(pedidos[0].clienteCn, kCnEmpresa);
    EXPECT_EQ(pedidos[1].clienteCn, kCnRenovado);
}

TEST_F(SefinClientTest, ConfiguracaoQueFalhaDeixaAAnteriorEmVigor)
{
    client.configurar(2, pki.empresa.pfx, empresaId, pki.empresa.senha);
    // Kept so that the end of the test can show the very same transport is still in place, not
    // just an equal one.
    const auto anterior = client.transport();

    // A PKCS#12 file with the certificate and its CA but no private key: it opens with the
    // password yet can't authenticate a client.
    const QByteArray semChave =
        CertificateFactory::pkcs12(nullptr, pki.empresa.cert, {pki.empresa.ca}, Pkcs12Pedido().semChave());
    struct Caso
    {
        const char* nome;
        QByteArray bytes;
        QString senha;
    };
    const Caso casos[] = {
        {"senha errada", pki.empresa.pfx, QStringLiteral("senha errada ç")},
        {"arquivo vazio", QByteArray(), pki.empresa.senha},
        {"não é PKCS#12", QByteArray("\x30\x82\x0a", 3), pki.empresa.senha},
        {"sem a chave privada", semChave, QStringLiteral("senha-teste")},
    };
    for (const Caso& caso : casos) {
        // Environment 1 and company 99 both differ from the current setup, so a configuration that
        // failed halfway would show in the checks at the end.
        const auto e =
            capturar<CertificateException>([&] { client.configurar(1, caso.bytes, 99, caso.senha); });
        EXPECT_FALSE(e.mensagem().isEmpty()) << caso.nome;
        // The password must not appear in what(), in the technical detail or, as checked after the
        // loop, in the log.
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(caso.senha)) << caso.nome;
        EXPECT_FALSE(e.detalheTecnico().value_or(QString()).contains(caso.senha)) << caso.nome;
    }
    EXPECT_TRUE(log.tudo().contains(QStringLiteral("[SefinClient] configurando: ambiente=1, certBytes=0, "
                                                   "certPreview=vazio")));
    EXPECT_TRUE(log.tudo().contains(QStringLiteral("certBytes=3, certPreview=0x30 82 0a...(3 bytes)")));
    EXPECT_FALSE(log.tudo().contains(QStringLiteral("senha errada")));

    // A missing chain asset or extra CA file.
    qputenv(SefinClient::variavelCaExtra, dir.file(QStringLiteral("nao-existe.pem")).toUtf8());
    EXPECT_THROW(client.configurar(1, pki.renovado.pfx, 99, pki.renovado.senha), AppException);
    // The valid CA file is put back first, so that the next failure can come only from the missing
    // chain asset.
    qputenv(SefinClient::variavelCaExtra, caServidor.toUtf8());
    const QByteArray assets = qgetenv("FISCORA_ASSETS_DIR");
    // The directory exists but holds no chain file. EXPECT_THROW catches the exception and goes
    // on, so the line that restores the variable is reached.
    qputenv("FISCORA_ASSETS_DIR", dir.path().toUtf8());
    EXPECT_THROW(client.configurar(1, pki.renovado.pfx, 99, pki.renovado.senha), AppException);
    qputenv("FISCORA_ASSETS_DIR", assets);

    EXPECT_EQ(client.transport(), anterior);
    EXPECT_TRUE(client.estaConfiguradoPara(empresaId, 2, pki.empresa.pfx));
    EXPECT_FALSE(client.estaConfiguradoPara(99));
    responder(201, "application/json", R"({"chaveAcesso":"K"})");
    EXPECT_TRUE(service.emitir(kDps).sucesso);
    ASSERT_EQ(servidor.pedidos().size(), 1);
    EXPECT_EQ(servidor.pedidos().front().clienteCn, kCnEmpresa);
}

// With one argument estaConfiguradoPara compares only the company; with three it also compares the
// environment and the certificate's bytes.
TEST_F(SefinClientTest, ConfiguradoParaEmpresaAmbienteECertificado)
{
    // This id has no row in the database. configurar takes it only as a label, so it just has to
    // differ from empresaId.
    const qint64 outra = 2;
    client.configurar(2, pki.empresa.pfx, empresaId, pki.empresa.senha);
    EXPECT_TRUE(client.estaConfiguradoPara(empresaId));
    EXPECT_FALSE(client.estaConfiguradoPara(outra));
    EXPECT_TRUE(client.estaConfiguradoPara(empresaId, 2, pki.empresa.pfx));
    EXPECT_FALSE(client.estaConfiguradoPara(empresaId, 1, pki.empresa.pfx));
    EXPECT_FALSE(client.estaConfiguradoPara(empresaId, 2, pki.renovado.pfx));

    // The client holds one configuration at a time, so configuring the second company drops the
    // first.
    client.configurar(2, pki.renovado.pfx, outra, pki.renovado.senha);
    EXPECT_TRUE(client.estaConfiguradoPara(outra));
    EXPECT_FALSE(client.estaConfiguradoPara(empresaId)); // switching back configures again
    EXPECT_EQ(client.transport()->baseUrl(), servidor.url());
}

// Returns the certificates of a PEM file in their order, leaving out text around them.
// simplified() turns line breaks into single spaces, so files that differ only in LF or CRLF
// endings compare equal. A file that can't be opened records a failure and gives an empty list.
QStringList blocosPem(const QString& caminho)
{
    QFile arquivo(caminho);
    EXPECT_TRUE(arquivo.open(QIODevice::ReadOnly)) << caminho.toStdString();
    const QString texto = QString::fromLatin1(arquivo.readAll());
    QStringList blocos;
    // The character class has no hyphen, so a match can't run past the END line into the next
    // certificate.
    static const QRegularExpression re(
        QStringLiteral("-----BEGIN CERTIFICATE-----[A-Za-z0-9+/=\\s]+-----END CERTIFICATE-----"));
    for (auto it = re.globalMatch(texto); it.hasNext();)
        blocos << it.next().captured().simplified();
    return blocos;
}

TEST_F(SefinClientTest, ConfiaNaCadeiaDoAssetAlemDasRaizesDoSistema)
{
    // The shipped chain is the published one: the SERPRO intermediate, then GlobalSign Root R46.
    const QString tls = QStringLiteral(FISCORA_REFERENCE_DIR "/tls/");
    const QStringList asset = blocosPem(Paths::asset(SefinClient::assetCadeia()));
    EXPECT_EQ(asset.size(), 2);
    // List equality also checks the order: the intermediate first, then the root.
    EXPECT_EQ(asset, blocosPem(tls + QStringLiteral("AC_SERPRO_AR46_OV_TLS_CA_2025.pem")) +
                         blocosPem(tls + QStringLiteral("GlobalSign_Root_R46.pem")));

    // And the transport trusts whatever the asset holds: here the test server's CA.
    TempDir outrosAssets;
    // QFile doesn't create missing directories, so the one that holds the asset has to exist
    // before the file is opened.
    ASSERT_TRUE(QDir(outrosAssets.path()).mkpath(QStringLiteral("certs")));
    QFile cadeia(outrosAssets.file(SefinClient::assetCadeia()));
    ASSERT_TRUE(cadeia.open(QIODevice::WriteOnly));
    cadeia.write(pki.caServidor.pem());
    cadeia.close();
    const QByteArray assets = qgetenv("FISCORA_ASSETS_DIR");
    qputenv("FISCORA_ASSETS_DIR", outrosAssets.path().toUtf8());
    // With the extra CA file out of the way, the asset alone can make the client trust the test
    // server.
    qunsetenv(SefinClient::variavelCaExtra);
    client.configurar(2, pki.empresa.pfx, empresaId, pki.empresa.senha);
    // The variable is restored before the request is sent, which works because configurar has
    // already loaded the chain.
    qputenv("FISCORA_ASSETS_DIR", assets);

    responder(201, "application/json", R"({"chaveAcesso":"K"})");
    EXPECT_TRUE(service.emitir(kDps).sucesso);
}

// Uses only static functions, so it needs no fixture; without the fixture's destructor it has to
// restore the variables itself.
TEST(SefinClientEnderecosTest, EnderecoPorAmbienteEPreviewDosBytes)
{
    qunsetenv(SefinClient::variavelUrlProducao);
    qunsetenv(SefinClient::variavelUrlHomologacao);
    EXPECT_EQ(SefinClient::baseUrlPara(1), QStringLiteral("https://sefin.nfse.gov.br/SefinNacional"));
    // Only 1 selects production. Other numbers, even ones outside the two environments, fall back
    // to the restricted address, so a wrong value doesn't issue real documents.
    for (int ambiente : {2, 0, 3, -1})
        EXPECT_EQ(SefinClient::baseUrlPara(ambiente),
                  QStringLiteral("https://sefin.producaorestrita.nfse.gov.br/SefinNacional"))
            << ambiente;
    qputenv(SefinClient::variavelUrlProducao, "https://127.0.0.1:8443/SefinNacional/");
    qputenv(SefinClient::variavelUrlHomologacao, "");
    // The slash at the end of the variable's value is dropped, so a path such as "/nfse" can be
    // appended without doubling it.
    EXPECT_EQ(SefinClient::baseUrlPara(1), QStringLiteral("https://127.0.0.1:8443/SefinNacional"));
    EXPECT_EQ(SefinClient::baseUrlPara(2),
              QStringLiteral("https://sefin.producaorestrita.nfse.gov.br/SefinNacional"));
    EnderecosDeTeste::restaurar(SefinClient::variavelUrlProducao);
    EnderecosDeTeste::restaurar(SefinClient::variavelUrlHomologacao);

    EXPECT_EQ(SefinClient::previewBytes(QByteArray()), QStringLiteral("vazio"));
    // The dots and the size follow even when no byte was left out.
    EXPECT_EQ(SefinClient::previewBytes(QByteArray("\x30\x82\x0a", 3)),
              QStringLiteral("0x30 82 0a...(3 bytes)"));
    // Eleven bytes go in and the first eight are shown; 82 09 97 are cut, but the size still
    // counts all eleven.
    EXPECT_EQ(SefinClient::previewBytes(QByteArray::fromHex("308209f102010330820997")),
              QStringLiteral("0x30 82 09 f1 02 01 03 30...(11 bytes)"));
}

} // namespace
