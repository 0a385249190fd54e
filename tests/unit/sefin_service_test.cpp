/*
 * Tests the SEFIN service with no network behind it: packing XML as Base64 of gzip, turning an
 * HTTP answer into an emission result, reading issue dates, and failing when no certificate is
 * set. An answer is first read as a SefinCorpo, which is JSON, text or nothing, and the service
 * takes the key, number, date, XML or errors from that. The clock is fixed and the log is
 * captured, so a fallback to the current time can be compared exactly and messages can be
 * searched.
 */
#include "core/errors/AppException.h"
#include "data/db/AppDatabase.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "platform/MemorySecureStore.h"
#include "services/certificates/CertificadoService.h"
#include "services/sefin/SefinClient.h"
#include "services/sefin/SefinCorpo.h"
#include "services/sefin/SefinService.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDate>
#include <QJsonDocument>
#include <QStringList>
#include <QTime>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <zlib.h>

namespace {

// Keeps each message in memory for the tests to search. The logger's methods are const, so the
// list and its lock are mutable, and the lock lets one thread write while another reads.
class LogCapturado final : public AppLogger
{
public:
    void info(const QString& message) const override { guardar(message); }
    void error(const QString& message, const std::optional<QString>& error,
               const std::optional<QString>& stackTrace) const override
    {
        // Joins the three parts into one line, so a search also finds the error text. Absent parts
        // leave only their separating blanks.
        guardar(message + QLatin1Char(' ') + error.value_or(QString()) + QLatin1Char(' ') +
                stackTrace.value_or(QString()));
    }
    QString tudo() const
    {
        const std::lock_guard lock(m_mutex);
        return m_linhas.join(QLatin1Char('\n'));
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

// Local time in whole seconds, the same form in which parsed dates are returned.
const QDateTime kAgora(QDate(2025, 6, 10), QTime(14, 30, 0));
// The accents and the dash take several bytes each in UTF-8. A packer that used another encoding,
// or took the character count for the byte count, would not give this text back.
const QString kXml =
    QStringLiteral("<NFSe xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infNFSe Id=\"NFS1\">"
                   "<xDescServ>Manutenção preventiva — São Paulo, ação nº 1</xDescServ>"
                   "</infNFSe></NFSe>");

// Builds an instant at a given distance from UTC and converts it to local time, so the expected
// values hold in whatever zone the machine uses. For example, 09:15:30 at -3 hours is 12:15:30
// UTC.
QDateTime emOffset(int ano, int mes, int dia, int h, int m, int s, int offsetSegundos)
{
    return QDateTime(QDate(ano, mes, dia), QTime(h, m, s), QTimeZone(offsetSegundos)).toLocalTime();
}

SefinHttpResposta resposta(long status, const char* contentType, const QByteArray& corpo)
{
    return SefinHttpResposta{status, corpo, QString::fromLatin1(contentType)};
}

// The service over an unconfigured client and an empty key store: enough for
// the steps that read answers.
class SefinServiceTest : public ::testing::Test
{
protected:
    SefinServiceTest()
        : db(dir.file(QStringLiteral("fiscora.sqlite"))), metaRepo(db),
          certificados(SecureStorageService(std::make_shared<MemorySecureStore>()), metaRepo), client(log),
          service(client, certificados, std::make_shared<FixedClock>(kAgora), log)
    {
    }

    // Members are built in this order, whatever the order of the initializer list. The client
    // takes log and the service takes client, certificados and log, so moving log below either of
    // them would hand over an object not yet constructed.
    TempDir dir;
    AppDatabase db;
    CertificadoMetaRepo metaRepo;
    CertificadoService certificados;
    LogCapturado log;
    SefinClient client;
    SefinService service;
};

// ---------------------------------------------------------------------------
// Packing

TEST_F(SefinServiceTest, EmpacotarEDesempacotarDevolvemOTextoComAcentos)
{
    const QString pacote = SefinService::_gzipBase64(kXml);
    EXPECT_FALSE(pacote.contains(QLatin1Char('\n')));
    EXPECT_EQ(pacote.size() % 4, 0); // padded
    EXPECT_EQ(SefinService::_gunzipBase64(pacote), kXml);
    // Empty text has to survive the round trip and not be refused as a broken package.
    EXPECT_EQ(SefinService::_gunzipBase64(SefinService::_gzipBase64(QString())), QString());

    // A standard gzip member (magic, deflate) that any gunzip reads back as the UTF-8 text.
    const QByteArray gz = QByteArray::fromBase64(pacote.toLatin1());
    // A gzip member has at least 10 bytes of header and 8 of trailer. The assertion also protects
    // the three index reads that follow.
    ASSERT_GE(gz.size(), 18);
    EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
    EXPECT_EQ(gz[2], 8);
    z_stream zs{};
    // Unpacks with zlib directly, so an error made the same way in both of the service's methods
    // cannot cancel itself out. 15 is the largest window, and adding 16 makes zlib refuse anything
    // without a gzip header.
    ASSERT_EQ(inflateInit2(&zs, 15 + 16), Z_OK); // gzip only
    // Z_FINISH asks for the whole result in one call, so the buffer must hold the full text. If it
    // were too small, inflate would not return Z_STREAM_END.
    QByteArray saida(4096, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.constData()));
    zs.avail_in = static_cast<uInt>(gz.size());
    zs.next_out = reinterpret_cast<Bytef*>(saida.data());
    zs.avail_out = static_cast<uInt>(saida.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer to the bytes actually written, since the zeros after them would make the
    // comparison fail.
    saida.truncate(static_cast<qsizetype>(zs.total_out));
    inflateEnd(&zs);
    EXPECT_EQ(saida, kXml.toUtf8());
}

TEST_F(SefinServiceTest, DesempacotarRecusaPacotesQuebrados)
{
    const QByteArray gz = QByteArray::fromBase64(SefinService::_gzipBase64(kXml).toLatin1());
    // Each case breaks a different layer: the Base64 alphabet, the gzip header and the end of the
    // compressed data. All of them must surface as std::invalid_argument, so callers need to
    // handle one type only.
    const QString casos[] = {
        QStringLiteral("não é base64!"),
        QStringLiteral("PE5GU2U+"),                             // Base64 of "<NFSe>", not gzip
        QString::fromLatin1(gz.left(gz.size() / 2).toBase64()), // truncated member
    };
    for (const QString& caso : casos)
        EXPECT_THROW(SefinService::_gunzipBase64(caso), std::invalid_argument) << caso.toStdString();

    // Well-formed gzip of bytes that are not UTF-8.
    QByteArray latin1(256, '\0');
    z_stream zs{};
    // 31 is the 15-bit window plus 16 for a gzip wrapper. The package is therefore valid up to the
    // last step, and only the decoding of the text can fail.
    ASSERT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // In UTF-8 the byte E7 opens a three-byte sequence, but E3 cannot continue one. A lenient
    // decoder would put replacement characters here, and the altered text would pass for the real
    // one.
    const QByteArray texto = QByteArrayLiteral("a\xe7\xe3o");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(texto.constData()));
    zs.avail_in = static_cast<uInt>(texto.size());
    zs.next_out = reinterpret_cast<Bytef*>(latin1.data());
    zs.avail_out = static_cast<uInt>(latin1.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    latin1.truncate(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    EXPECT_THROW(SefinService::_gunzipBase64(QString::fromLatin1(latin1.toBase64())), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Bodies

TEST(SefinCorpoTest, LeComoJsonSoQuandoAReespostaDeclaraJson)
{
    // The kind of a body depends on both the declared content type and what the bytes contain, so
    // each case gives the two together.
    struct Caso
    {
        const char* contentType;
        QByteArray corpo;
        SefinCorpo::Tipo tipo;
        QString textForm;
    };
    // A body is parsed only under a JSON content type, including forms such as
    // application/problem+json. If parsing fails, the raw text is kept. An empty body and a JSON
    // null both count as nothing, and a bare JSON string counts as text without its quotes. The
    // text form lists keys in sorted order and writes strings unquoted, so b before a in the input
    // comes out as a before b.
    const Caso casos[] = {
        {"application/json; charset=utf-8", R"({"b":[true,null,"x"],"a":1,"c":{"d":1.5}})",
         SefinCorpo::Tipo::json, QStringLiteral("{a: 1, b: [true, null, x], c: {d: 1.5}}")},
        {"application/problem+json", R"([1,"dois"])", SefinCorpo::Tipo::json, QStringLiteral("[1, dois]")},
        {"text/json", R"("só um texto")", SefinCorpo::Tipo::texto, QStringLiteral("só um texto")},
        {"application/json", "", SefinCorpo::Tipo::nenhum, QString()},
        {"application/json", "null", SefinCorpo::Tipo::nenhum, QString()},
        {"application/json", "Internal Server Error", SefinCorpo::Tipo::texto,
         QStringLiteral("Internal Server Error")},
        {"text/plain", R"({"a":1})", SefinCorpo::Tipo::texto, QStringLiteral(R"({"a":1})")},
        {"", "<html>erro</html>", SefinCorpo::Tipo::texto, QStringLiteral("<html>erro</html>")},
    };
    for (const Caso& caso : casos) {
        const SefinCorpo corpo = SefinCorpo::de(resposta(400, caso.contentType, caso.corpo));
        EXPECT_EQ(corpo.tipo(), caso.tipo) << caso.corpo.constData();
        EXPECT_EQ(corpo.textForm(), caso.textForm) << caso.corpo.constData();
    }
    EXPECT_EQ(SefinCorpo::de(std::nullopt).tipo(), SefinCorpo::Tipo::nenhum);
}

// ---------------------------------------------------------------------------
// Response processing

struct CasoResposta
{
    const char* nome;
    // Empty when the request brought no answer at all, which differs from an answer with an empty
    // body.
    std::optional<SefinHttpResposta> resposta;
    EmissaoResult esperado;
};

// Leaves erros unset. A failure sets a list even if it has no entries, and the test below tells
// the two apart.
EmissaoResult sucesso(std::optional<QString> chave, std::optional<QString> numero, QDateTime data,
                      QString xml)
{
    EmissaoResult r;
    r.sucesso = true;
    r.chaveAcesso = std::move(chave);
    r.numeroNfse = std::move(numero);
    r.dataEmissao = std::move(data);
    r.xmlNfse = std::move(xml);
    return r;
}

// The key, number and date keep their defaults, so a failed answer that still fills one of them is
// caught. The XML field holds the answer's text form.
EmissaoResult falha(QList<SefinErro> erros, QString xml)
{
    EmissaoResult r;
    r.sucesso = false;
    r.erros = std::move(erros);
    r.xmlNfse = std::move(xml);
    return r;
}

SefinHttpResposta json(long status, const QString& corpo)
{
    return resposta(status, "application/json", corpo.toUtf8());
}

// Only statuses 200 and 201 count as acceptance. A 202 is a failure even when it brings a key, and
// a missing answer is handled as a 500 without a body. On success the XML is the unpacked NFS-e
// when there is one that unpacks, otherwise the text form of the whole body.
TEST_F(SefinServiceTest, ProcessarRespostaDeEmissao)
{
    // Packed by the service itself, so the first case checks that the XML found inside an answer
    // comes back unchanged.
    const QString pacote = SefinService::_gzipBase64(kXml);
    const QString semNfse =
        QStringLiteral(R"({"chaveAcesso":"35503082212345678000195000000000000125060000000001",)"
                       R"("idDps":"DPS355030821234567800019500001000000000000001"})");
    // Several fields can hold the same fact, and the cases fix their order. nNFSe wins over
    // numeroNfse unless it is null, so 17 beats 99 but null gives 45. Dates are tried as
    // dataEmissao, dhEmissao and dhAutori, skipping unreadable ones, and then the clock is used.
    // Errors come from erros or erro, as a list or a single object, and then from message. A
    // missing code becomes E001, the number 14 becomes the text "14", and message goes before
    // mensagem.
    const CasoResposta casos[] = {
        {"201 com a NFS-e",
         json(201,
              QStringLiteral(R"({"tipoAmbiente":2,"chaveAcesso":"NFS3550308","nNFSe":"17","numeroNfse":"99",)"
                             R"("dhEmissao":"2025-06-10T09:15:30.2716862-03:00","nfseXmlGZipB64":")") +
                  pacote + QStringLiteral("\"}")),
         sucesso(QStringLiteral("NFS3550308"), QStringLiteral("17"),
                 emOffset(2025, 6, 10, 9, 15, 30, -3 * 3600), kXml)},
        {"201 sem a NFS-e: o XML é a forma de texto do JSON", json(201, semNfse),
         sucesso(QStringLiteral("35503082212345678000195000000000000125060000000001"), std::nullopt, kAgora,
                 QStringLiteral("{chaveAcesso: 35503082212345678000195000000000000125060000000001, "
                                "idDps: DPS355030821234567800019500001000000000000001}"))},
        {"200 em texto puro", resposta(200, "text/plain", "NFS-e gerada"),
         sucesso(std::nullopt, std::nullopt, kAgora, QStringLiteral("NFS-e gerada"))},
        {"200 sem corpo", resposta(200, "application/json", ""),
         sucesso(std::nullopt, std::nullopt, kAgora, QString())},
        {"valores não textuais viram texto; numeroNfse quando falta nNFSe",
         json(200, QStringLiteral(R"({"chaveAcesso":123,"nNFSe":null,"numeroNfse":45})")),
         sucesso(QStringLiteral("123"), QStringLiteral("45"), kAgora,
                 QStringLiteral("{chaveAcesso: 123, nNFSe: null, numeroNfse: 45}"))},
        {"NFS-e que não desempacota: fica a forma de texto",
         json(201, QStringLiteral(R"({"chaveAcesso":"K","nfseXmlGZipB64":"!!!"})")),
         sucesso(QStringLiteral("K"), std::nullopt, kAgora,
                 QStringLiteral("{chaveAcesso: K, nfseXmlGZipB64: !!!}"))},
        {"dataEmissao inválida cai para dhEmissao vazio e depois dhAutori",
         json(201,
              QStringLiteral(R"({"dataEmissao":"ontem","dhEmissao":"","dhAutori":"2025-06-09T23:59:59Z"})")),
         sucesso(std::nullopt, std::nullopt, emOffset(2025, 6, 9, 23, 59, 59, 0),
                 QStringLiteral("{dataEmissao: ontem, dhAutori: 2025-06-09T23:59:59Z, dhEmissao: }"))},
        {"nenhuma data válida: o relógio",
         json(201, QStringLiteral(R"({"dataEmissao":"2025-13-40T10:00:00","dhEmissao":1718000000})")),
         sucesso(std::nullopt, std::nullopt, kAgora,
                 QStringLiteral("{dataEmissao: 2025-13-40T10:00:00, dhEmissao: 1718000000}"))},

        {"400 com erros",
         json(400, QStringLiteral(R"({"erros":[{"Codigo":"E0014","Descricao":"DPS já utilizada."}]})")),
         falha({{QStringLiteral("E0014"), QStringLiteral("DPS já utilizada.")}},
               QStringLiteral("{erros: [{Codigo: E0014, Descricao: DPS já utilizada.}]}"))},
        {"400 com nomes em minúsculas e vários erros",
         json(400, QStringLiteral(R"({"erros":[{"codigo":"E0014","descricao":"DPS já utilizada."},)"
                                  R"({"codigo":"E0008","descricao":"Tente novamente."}]})")),
         falha({{QStringLiteral("E0014"), QStringLiteral("DPS já utilizada.")},
                {QStringLiteral("E0008"), QStringLiteral("Tente novamente.")}},
               QStringLiteral("{erros: [{codigo: E0014, descricao: DPS já utilizada.}, "
                              "{codigo: E0008, descricao: Tente novamente.}]}"))},
        {"erro sem código: E001; sem descrição: o texto genérico; complemento e mensagem oficiais",
         json(400,
              QStringLiteral(R"({"erros":[{"Descricao":"sem código"},{},{"Codigo":null,"codigo":14,)"
                             R"("Complemento":"do complemento"},{"codigo":"E0160","mensagem":"oficial"},)"
                             R"({"codigo":"E1","message":"do gateway","mensagem":"oficial"}]})")),
         falha({{QStringLiteral("E001"), QStringLiteral("sem código")},
                {QStringLiteral("E001"), QStringLiteral("Erro ao processar a solicitação.")},
                {QStringLiteral("14"), QStringLiteral("do complemento")},
                {QStringLiteral("E0160"), QStringLiteral("oficial")},
                {QStringLiteral("E1"), QStringLiteral("do gateway")}},
               QStringLiteral(
                   "{erros: [{Descricao: sem código}, {}, {Codigo: null, Complemento: do complemento, "
                   "codigo: 14}, {codigo: E0160, mensagem: oficial}, "
                   "{codigo: E1, mensagem: oficial, message: do gateway}]}"))},
        {"erro como um objeto (respostas de evento)",
         json(400,
              QStringLiteral(
                  R"({"tipoAmbiente":2,"erro":{"codigo":"E0840","descricao":"Evento já registrado."}})")),
         falha({{QStringLiteral("E0840"), QStringLiteral("Evento já registrado.")}},
               QStringLiteral("{erro: {codigo: E0840, descricao: Evento já registrado.}, tipoAmbiente: 2}"))},
        {"erro como lista",
         json(400, QStringLiteral(R"({"erro":[{"codigo":"E0819","descricao":"NFS-e inexistente."},)"
                                  R"({"codigo":"E0806","descricao":"Identificador diverge."}]})")),
         falha({{QStringLiteral("E0819"), QStringLiteral("NFS-e inexistente.")},
                {QStringLiteral("E0806"), QStringLiteral("Identificador diverge.")}},
               QStringLiteral("{erro: [{codigo: E0819, descricao: NFS-e inexistente.}, "
                              "{codigo: E0806, descricao: Identificador diverge.}]}"))},
        {"lista de erros vazia e só message",
         json(403, QStringLiteral(R"({"erros":[],"message":"Certificado inválido"})")),
         falha({{QStringLiteral("E001"), QStringLiteral("Certificado inválido")}},
               QStringLiteral("{erros: [], message: Certificado inválido}"))},
        {"objeto vazio: nenhum erro", json(400, QStringLiteral("{}")), falha({}, QStringLiteral("{}"))},
        {"message vazia: nenhum erro", json(400, QStringLiteral(R"({"message":""})")),
         falha({}, QStringLiteral("{message: }"))},
        {"500 em texto puro", resposta(500, "text/plain; charset=utf-8", "Serviço indisponível"),
         falha({{QStringLiteral("E001"), QStringLiteral("Serviço indisponível")}},
               QStringLiteral("Serviço indisponível"))},
        {"502 em HTML sem Content-Type", resposta(502, "", "<html>Bad Gateway</html>"),
         falha({{QStringLiteral("E001"), QStringLiteral("<html>Bad Gateway</html>")}},
               QStringLiteral("<html>Bad Gateway</html>"))},
        {"JSON declarado mas inválido vale como texto", resposta(500, "application/json", "Erro interno"),
         falha({{QStringLiteral("E001"), QStringLiteral("Erro interno")}}, QStringLiteral("Erro interno"))},
        {"202 não é aceite", json(202, QStringLiteral(R"({"chaveAcesso":"K"})")),
         falha({}, QStringLiteral("{chaveAcesso: K}"))},
        {"sem resposta: status 500 sem corpo", std::nullopt, falha({}, QString())},
    };
    // All cases run inside one test, so each check prints the case name. Without it a failure
    // would not show which answer caused it.
    for (const CasoResposta& caso : casos) {
        const EmissaoResult r = service._processarRespostaEmissao(caso.resposta);
        EXPECT_EQ(r.sucesso, caso.esperado.sucesso) << caso.nome;
        EXPECT_EQ(r.chaveAcesso, caso.esperado.chaveAcesso) << caso.nome;
        EXPECT_EQ(r.numeroNfse, caso.esperado.numeroNfse) << caso.nome;
        EXPECT_EQ(r.dataEmissao, caso.esperado.dataEmissao) << caso.nome;
        EXPECT_EQ(r.xmlNfse, caso.esperado.xmlNfse) << caso.nome;
        // Has to be an assertion that stops the test: the block below reads both lists, and
        // reading an unset optional is undefined.
        ASSERT_EQ(r.erros.has_value(), caso.esperado.erros.has_value()) << caso.nome;
        if (r.erros) {
            EXPECT_EQ(r.erros->size(), caso.esperado.erros->size()) << caso.nome;
            // Stops at the shorter list. A difference in size is already reported above, and the
            // entries both lists have are still compared without reading past an end.
            for (qsizetype i = 0; i < std::min(r.erros->size(), caso.esperado.erros->size()); ++i) {
                EXPECT_EQ(r.erros->at(i).codigo, caso.esperado.erros->at(i).codigo) << caso.nome << " #" << i;
                EXPECT_EQ(r.erros->at(i).descricao, caso.esperado.erros->at(i).descricao)
                    << caso.nome << " #" << i;
            }
        }
    }
}

TEST_F(SefinServiceTest, ProcessarRegistraNoLogOStatusOTipoEAsQuedas)
{
    // This one answer triggers three of the messages checked below: the status line, the package
    // that cannot be unpacked and the missing date. The second call adds a status line with a text
    // body.
    service._processarRespostaEmissao(json(201, QStringLiteral(R"({"nfseXmlGZipB64":"@@"})")));
    service._processarRespostaEmissao(resposta(500, "text/plain", "x"));
    const QString linhas = log.tudo();
    EXPECT_TRUE(linhas.contains(QStringLiteral("[SefinService] processar: status=201, data type=objeto")));
    EXPECT_TRUE(linhas.contains(QStringLiteral("[SefinService] processar: status=500, data type=texto")));
    // Only the start of the message is checked, as the cause follows the colon.
    EXPECT_TRUE(linhas.contains(QStringLiteral("[SefinService] erro ao decodificar nfseXmlGZipB64: ")));
    EXPECT_TRUE(linhas.contains(QStringLiteral(
        "[SefinService] dataEmissao não retornada pela API — usando DateTime.now() como fallback")));
}

TEST_F(SefinServiceTest, ElementoDeListaDeErrosQueNaoEhObjetoEhUmErro)
{
    // An element that is a string, a number or null stops the processing with an exception, even
    // after a valid entry, as in the second case. An empty object is different: it is accepted and
    // gets the default code and description.
    for (const char* corpo :
         {R"({"erros":["E0014"]})", R"({"erros":[{"Codigo":"E1"},42]})", R"({"erro":[null]})"})
        EXPECT_THROW(service._processarRespostaEmissao(resposta(400, "application/json", corpo)),
                     std::invalid_argument)
            << corpo;
}

TEST(SefinDataEmissaoTest, LeInstantesIso8601EmSegundosInteirosNaHoraLocal)
{
    struct Caso
    {
        const char* texto;
        std::optional<QDateTime> esperado;
    };
    // The offset may be Z, +hh:mm, +hhmm or just hours, and a text without one is taken as local
    // time. A date alone means midnight. Fractions are dropped, not rounded, after a dot or a
    // comma, so 05,5 gives second 5. A day, hour or offset out of range gives no date instead of
    // rolling over: 30 February does not become 2 March.
    const Caso casos[] = {
        {"2025-12-31T21:43:24.2716862-03:00", emOffset(2025, 12, 31, 21, 43, 24, -3 * 3600)},
        {"2025-06-10T14:30:00Z", emOffset(2025, 6, 10, 14, 30, 0, 0)},
        {"2025-06-10T14:30:00+0530", emOffset(2025, 6, 10, 14, 30, 0, 5 * 3600 + 1800)},
        {"2025-06-10 14:30:05,5", QDateTime(QDate(2025, 6, 10), QTime(14, 30, 5))},
        {"20250610T143000-03", emOffset(2025, 6, 10, 14, 30, 0, -3 * 3600)},
        {"2025-06-10T14:30", QDateTime(QDate(2025, 6, 10), QTime(14, 30))},
        {"2025-06-10", QDateTime(QDate(2025, 6, 10), QTime(0, 0))},
        {"2025-02-30T10:00:00", std::nullopt},
        {"2025-06-10T25:00:00", std::nullopt},
        {"2025-06-10T10:00:00+25:00", std::nullopt},
        {"10/06/2025 14:30", std::nullopt},
        {"agora", std::nullopt},
    };
    for (const Caso& caso : casos) {
        // The parser looks the date up in a body, so the text is wrapped in an object under the
        // first key it tries.
        const QJsonObject objeto{{QStringLiteral("dataEmissao"), QString::fromLatin1(caso.texto)}};
        const auto lido = SefinService::_parseDataEmissao(SefinCorpo::deJson(objeto));
        EXPECT_EQ(lido, caso.esperado) << caso.texto;
        if (lido) {
            EXPECT_EQ(lido->time().msec(), 0) << caso.texto;
        }
    }
}

// ---------------------------------------------------------------------------
// Without a transport

TEST_F(SefinServiceTest, SemTransporteEmitirFalhaComoErroInesperadoECancelarPedeOCertificado)
{
    // With no transport configured, the client's CertificateException comes out of emitir as a
    // NetworkException with a general message. The original type and text are kept in the
    // technical detail, so a caller of emitir cannot catch the certificate error by its own type.
    try {
        service.emitir(kXml);
        // Records the failure without leaving the test, so the cancellation below is still
        // checked.
        ADD_FAILURE() << "esperava NetworkException";
    } catch (const NetworkException& e) {
        EXPECT_EQ(e.mensagem(), QStringLiteral("Erro inesperado ao emitir NFS-e."));
        EXPECT_EQ(e.detalheTecnico(),
                  QStringLiteral("CertificateException: Certificado digital não configurado. Configure o "
                                 "certificado antes de usar a API."));
    }
    // The company has no certificate in the key store.
    try {
        // Cancelling looks for the certificate of company 7 first and lets that exception through
        // unwrapped, unlike emitir. The store is empty, so the call fails before any request.
        service.cancelar(2, QStringLiteral("NFS1"), 7, QStringLiteral("Erro na descrição do serviço"), kXml);
        ADD_FAILURE() << "esperava CertificateException";
    } catch (const CertificateException& e) {
        EXPECT_EQ(e.mensagem(),
                  QStringLiteral("Certificado digital não encontrado. Importe um certificado A1 "
                                 "antes de comunicar com a API nacional."));
    }
    // The failed attempt must not leave the client looking ready for company 7.
    EXPECT_FALSE(client.estaConfiguradoPara(7));
    const QString linhas = log.tudo();
    // The logged size counts the characters of the string, not its UTF-8 bytes, which are more
    // because of the accents. The match stops at b64= because the packed size depends on the
    // compressor.
    EXPECT_TRUE(linhas.contains(QStringLiteral("[SefinService] emitir: POST /nfse, dpsXml=") +
                                QString::number(kXml.size()) + QStringLiteral(" chars, b64=")));
    EXPECT_TRUE(linhas.contains(QStringLiteral("[SefinService] erro inesperado: CertificateException: ")));
}

} // namespace
