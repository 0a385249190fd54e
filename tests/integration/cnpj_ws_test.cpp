// The CNPJ lookup over real sockets against the sefin-sim executable, started
// once for the whole file as a child process on a port the system picks.

#include "core/errors/AppException.h"
#include "services/cnpj/CnpjWsClient.h"
#include "services/cnpj/CnpjWsService.h"
#include "support/EnderecosDeTeste.h"
#include "support/LogCapturado.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// FISCORA_BINARY_DIR has to be a macro that expands to a string literal: the preprocessor result
// is joined to the path beside it at compile time, inside QStringLiteral.
QString caminhoDoSimulador()
{
    return QStringLiteral(FISCORA_BINARY_DIR "/tools/sefin-sim/sefin-sim");
}

// A GET of the simulator's own control route, outside the code under test.
QByteArray obter(const QString& url)
{
    // Handed to libcurl by address, so it has to live until curl_easy_perform returns. It stays
    // empty when nothing was received.
    QByteArray corpo;
    CURL* h = curl_easy_init();
    const QByteArray endereco = url.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, endereco.constData());
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &corpo);
    // The unary plus turns the captureless lambda into a plain function pointer. curl_easy_setopt
    // is variadic and would not convert a closure object by itself. The callback may run several
    // times for one body, hence the append, and must return the full t * n, since libcurl takes
    // any other count as a write error and aborts the transfer.
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char* dados, size_t t, size_t n, void* destino) -> size_t {
            static_cast<QByteArray*>(destino)->append(dados, static_cast<qsizetype>(t * n));
            return t * n;
        });
    const CURLcode codigo = curl_easy_perform(h);
    curl_easy_cleanup(h);
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and this
    // function returns a QByteArray. The handle is already released here, whatever the outcome.
    EXPECT_EQ(codigo, CURLE_OK) << url.toStdString();
    return corpo;
}

// A port nothing listens on: bound by the system, then released.
int portaFechada()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero initialisation leaves sin_port at 0, which makes bind choose a free port. getsockname
    // then writes the chosen one back into this same struct.
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Read and written by getsockname: it goes in as the size of the buffer and comes out as the
    // size of the address.
    socklen_t tamanho = sizeof(endereco);
    ::bind(s, reinterpret_cast<sockaddr*>(&endereco), tamanho);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&endereco), &tamanho);
    ::close(s);
    return ntohs(endereco.sin_port);
}

// Plain char pointers let the tables below be written as aggregates of UTF-8 literals. A nullptr
// in an optional column is itself an expectation: the exception must carry no value there.
struct ErroEsperado
{
    const char* descricao;
    const char* cnpj;
    const char* classe;
    const char* mensagem;
    const char* sugestao; // nullptr: none
    const char* detalhe;  // nullptr: none
    const char* campo;    // nullptr: none (ValidationException only)
};

// Runs the call and compares the exception it throws field by field. The checks are non-fatal, so
// a table of cases goes on after a mismatch. An exception outside the AppException family is not
// caught here and ends the test as a failure.
void conferirErro(const ErroEsperado& esperado, const std::function<void()>& chamada)
{
    SCOPED_TRACE(esperado.descricao);
    try {
        chamada();
        ADD_FAILURE() << "esperava " << esperado.classe;
    } catch (const AppException& e) {
        EXPECT_EQ(e.className(), QString::fromUtf8(esperado.classe));
        EXPECT_EQ(e.mensagem(), QString::fromUtf8(esperado.mensagem));
        // Maps nullptr to nullopt and any other text to a filled optional, so an absent suggestion
        // and an empty one do not compare equal.
        const auto opcional = [](const char* t) {
            return t ? std::optional<QString>(QString::fromUtf8(t)) : std::nullopt;
        };
        EXPECT_EQ(e.sugestao(), opcional(esperado.sugestao));
        EXPECT_EQ(e.detalheTecnico(), opcional(esperado.detalhe));
        // The pointer form of dynamic_cast gives null for the other classes, which skips the field
        // check. A wrong class is already reported by the className comparison.
        if (const auto* validacao = dynamic_cast<const ValidationException*>(&e)) {
            EXPECT_EQ(validacao->campo(), opcional(esperado.campo));
        }
        // The family's text form, as the screens show it for unknown errors.
        EXPECT_EQ(e.toString(), QString::fromUtf8(esperado.classe) + QStringLiteral(": ") + e.mensagem());
    }
}

// One simulator process serves the whole suite, while the log and the base URL variable are set up
// anew for each test.
class CnpjWsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const QString programa = caminhoDoSimulador();
        // A fatal assertion only leaves this function. s_url then stays empty, and that is what
        // SetUp tests before letting a test run.
        ASSERT_TRUE(QFileInfo::exists(programa)) << "compile o alvo sefin-sim: " << programa.toStdString();
        s_simulador = new QProcess;
        // Only stderr is passed on to the test's own output. Stdout stays readable through
        // QProcess, because the address is read from it.
        s_simulador->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Only the CNPJ lookup is needed: no national schemas to compile first.
        s_simulador->start(programa, {QStringLiteral("--cnpj-porta"), QStringLiteral("0"),
                                      QStringLiteral("--xsd"), QStringLiteral("nenhum")});
        ASSERT_TRUE(s_simulador->waitForStarted(10000));
        // Each round waits up to 10 s, and the loop ends on a time-out, on the process exiting, or
        // once the address is known. canReadLine holds back a partial line, so an address that
        // arrives in two pieces is not cut. The 8 in mid(8) is the length of "cnpj-ws ", which
        // leaves just the URL.
        while (s_url.isEmpty() && s_simulador->waitForReadyRead(10000)) {
            while (s_simulador->canReadLine()) {
                const QString linha = QString::fromUtf8(s_simulador->readLine()).trimmed();
                if (linha.startsWith(QStringLiteral("cnpj-ws ")))
                    s_url = linha.mid(8);
            }
        }
        ASSERT_FALSE(s_url.isEmpty()) << "sefin-sim não informou o endereço";
    }

    static void TearDownTestSuite()
    {
        // Null when SetUpTestSuite stopped before creating the process.
        if (s_simulador) {
            s_simulador->terminate();
            // terminate() only asks the process to end. After 5 s it is killed, and the second
            // wait lets it finish before the QProcess is deleted.
            if (!s_simulador->waitForFinished(5000)) {
                s_simulador->kill();
                s_simulador->waitForFinished(5000);
            }
            delete s_simulador;
            s_simulador = nullptr;
        }
        s_url.clear();
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_url.isEmpty());
        // A trailing slash, as a user might type it, must not double the one
        // of the path.
        qputenv(CnpjWsClient::variavelBaseUrl, (s_url + QStringLiteral("/")).toUtf8());
    }
    void TearDown() override { EnderecosDeTeste::restaurar(CnpjWsClient::variavelBaseUrl); }

    // Builds a new client and service on every call, both around the given time-outs and the
    // test's own log. A test that needs another address sets the variable before calling this.
    CnpjWsService servico(CnpjWsClient::Timeouts timeouts = CnpjWsClient::Timeouts{})
    {
        return CnpjWsService(std::make_shared<CnpjWsClient>(timeouts), m_logger);
    }

    // The simulator outlives the single test, so its list can already hold requests from earlier
    // ones. Callers look at the last entry or compare sizes before and after, not a fixed total.
    // An unparsable body gives an empty array.
    static QJsonArray consultasServidas()
    {
        return QJsonDocument::fromJson(obter(s_url + QStringLiteral("/_sim/cnpj/consultas"))).array();
    }

    LogCapturado m_logger;
    static inline QProcess* s_simulador = nullptr;
    static inline QString s_url;
};

// The base record: tests copy it and change only the fields in which the expected answer differs.
CnpjWsData registroCompleto()
{
    CnpjWsData d;
    d.cnpj = QStringLiteral("40000001000150");
    d.razaoSocial = QStringLiteral("FLORES & FILHOS SERVIÇOS LTDA");
    d.logradouro = QStringLiteral("RUA DAS FLORES");
    d.numero = QStringLiteral("100");
    d.complemento = QStringLiteral("SALA 2");
    d.bairro = QStringLiteral("JARDIM PAULISTA");
    d.cep = QStringLiteral("01310100");
    d.uf = QStringLiteral("SP");
    d.codigoMunicipioIbge = QStringLiteral("3550308");
    d.email = QStringLiteral("contato@floresefilhos.com.br");
    return d;
}

TEST_F(CnpjWsTest, registroEncontradoENormalizado)
{
    const CnpjWsData completo = registroCompleto();

    // Typed with its mask: queried by the digits alone (the simulator refuses
    // any other path), with the JSON Accept header.
    EXPECT_EQ(servico().consultar(QStringLiteral("40.000.001/0001-50")), completo);
    // Read after the lookup, so the last entry is the request just made.
    const QJsonObject servida = consultasServidas().last().toObject();
    EXPECT_EQ(servida.value(QStringLiteral("caminho")).toString(), QStringLiteral("/cnpj/40000001000150"));
    EXPECT_EQ(servida.value(QStringLiteral("accept")).toString(), QStringLiteral("application/json"));

    // The same 7-digit ibge_id as a JSON string gives the same code.
    CnpjWsData comoTexto = completo;
    comoTexto.cnpj = QStringLiteral("40000002000103");
    EXPECT_EQ(servico().consultar(QStringLiteral("40000002000103")), comoTexto);

    // Street already carrying its type, no number, empty complement and e-mail.
    CnpjWsData semNumero = completo;
    // The street keeps the base value, so the expected text is "RUA DAS FLORES" and not the type
    // written twice.
    semNumero.cnpj = QStringLiteral("40000003000140");
    semNumero.numero = QStringLiteral("S/N");
    semNumero.complemento = std::nullopt;
    semNumero.email = std::nullopt;
    EXPECT_EQ(servico().consultar(QStringLiteral("40000003000140")), semNumero);

    EXPECT_TRUE(m_logger.linhas().contains(QStringLiteral("[CnpjWsService] consultar: 40000001000150")));
}

TEST_F(CnpjWsTest, cadaFalhaDoServicoViraMensagemComSugestao)
{
    // The CNPJ picks the simulator's answer. The ValidationException rows expect a field name and
    // no suggestion, the others a suggestion and no field. Only the 500 row expects a technical
    // detail, the status itself.
    const ErroEsperado casos[] = {
        {"CEP de 7 dígitos", "40000004000194", "NetworkException",
         "CEP retornado pela CNPJ.ws está incompleto.", "Preencha o endereço manualmente.", nullptr, nullptr},
        {"ibge_id de 6 dígitos", "40000005000139", "NetworkException",
         "Código IBGE do município retornado pela CNPJ.ws está incompleto.",
         "Preencha o código IBGE manualmente.", nullptr, nullptr},
        {"404", "40000015000174", "BusinessException", "CNPJ não encontrado na Receita Federal.",
         "Verifique o número digitado.", nullptr, nullptr},
        {"429", "40000006000183", "NetworkException", "Muitas consultas em pouco tempo.",
         "Aguarde alguns segundos e tente novamente.", nullptr, nullptr},
        {"500", "40000010000141", "NetworkException", "Erro ao consultar CNPJ.",
         "Tente novamente em instantes.", "500", nullptr},
        {"corpo truncado", "40000008000172", "NetworkException", "Resposta inesperada da CNPJ.ws.",
         "Tente novamente em instantes.", nullptr, nullptr},
        {"corpo que é uma lista", "40000009000117", "NetworkException", "Resposta inesperada da CNPJ.ws.",
         "Tente novamente em instantes.", nullptr, nullptr},
        {"sem razao_social", "40000011000196", "ValidationException",
         "Campo \"razao_social\" ausente ou inválido na resposta.", nullptr, nullptr, "razao_social"},
        {"email numérico", "40000012000130", "ValidationException",
         "Campo \"email\" com formato inválido na resposta.", nullptr, nullptr, "email"},
        {"ibge_id booleano", "40000013000185", "ValidationException",
         "Campo \"ibge_id\" ausente ou inválido na resposta.", nullptr, nullptr, "ibge_id"},
        {"estado null", "40000014000120", "ValidationException",
         "Campo \"estado\" ausente ou inválido na resposta.", nullptr, nullptr, "estado"},
    };
    // Shared by all the cases, so each lookup also shows that the failure before it left the
    // service usable.
    const CnpjWsService s = servico();
    for (const ErroEsperado& caso : casos)
        conferirErro(caso, [&] { s.consultar(QString::fromUtf8(caso.cnpj)); });

    // Transport and status failures reach the developer log with the error;
    // failures of the body do not.
    const QStringList linhas = m_logger.linhas();
    // indexOf on the list matches whole lines and gives -1 when there is none. The line after it
    // is expected to hold the error text, so the index is checked at both ends before at(i + 1).
    const qsizetype i =
        linhas.indexOf(QStringLiteral("[ERROR] [CnpjWsService] erro na consulta do CNPJ 40000006000183"));
    ASSERT_GE(i, 0) << linhas.join(QLatin1Char('\n')).toStdString();
    ASSERT_LT(i + 1, linhas.size());
    EXPECT_TRUE(linhas.at(i + 1).contains(QStringLiteral("429")));
    EXPECT_FALSE(
        linhas.contains(QStringLiteral("[ERROR] [CnpjWsService] erro na consulta do CNPJ 40000004000194")));
}

TEST_F(CnpjWsTest, respostaLentaEsgotaOTempo)
{
    // The simulator holds this answer for 20 s; a one-second wait keeps the
    // test short while going through the same time-out path as the real 15 s.
    CnpjWsClient::Timeouts curtos;
    // Only the receive time-out is shortened; the others keep their defaults.
    curtos.recebimento = std::chrono::seconds(1);
    conferirErro({"lenta", "40000007000128", "NetworkException", "Tempo limite ao consultar CNPJ.ws.",
                  "Verifique sua conexão e tente novamente.", nullptr, nullptr},
                 [&] { servico(curtos).consultar(QStringLiteral("40000007000128")); });
}

TEST_F(CnpjWsTest, semConexao)
{
    // Replaces the address given by SetUp, which sets it again for the next test.
    qputenv(CnpjWsClient::variavelBaseUrl,
            QStringLiteral("http://127.0.0.1:%1").arg(portaFechada()).toUtf8());
    conferirErro({"porta fechada", "40000001000150", "NetworkException",
                  "Não foi possível conectar à CNPJ.ws.", "Verifique sua conexão com a internet.", nullptr,
                  nullptr},
                 [&] { servico().consultar(QStringLiteral("40000001000150")); });
}

TEST_F(CnpjWsTest, cnpjInvalidoNaoChegaAoServico)
{
    const qsizetype antes = consultasServidas().size();
    const CnpjWsService s = servico();
    // In order: a wrong last check digit (1 for 0), 13 digits once the mask is removed, 16 digits,
    // and fourteen zeros, whose check digits do work out to 0 and so need a refusal of their own.
    for (const char* cnpj : {"40000001000151", "40.000.001/0001-5", "4000000100015012", "00000000000000", ""})
        conferirErro({cnpj, cnpj, "ValidationException", "CNPJ inválido", nullptr, nullptr, "cnpj"},
                     [&] { s.consultar(QString::fromUtf8(cnpj)); });
    EXPECT_EQ(consultasServidas().size(), antes);
    // Not even the "consultar:" line is expected, so the validation has to come before the
    // logging.
    EXPECT_TRUE(m_logger.linhas().isEmpty());
}

// The public service knows numeric CNPJs only: a valid alphanumeric one is
// refused with a way forward instead of being sent (or taken for a typo).
TEST_F(CnpjWsTest, cnpjAlfanumericoNaoEConsultado)
{
    const qsizetype antes = consultasServidas().size();
    const CnpjWsService s = servico();
    // The second form is the first with mask and lower case; both must be recognised as the same
    // valid number.
    for (const char* cnpj : {"12ABC34501DE35", "12.abc.345/01de-35"})
        conferirErro({cnpj, cnpj, "BusinessException",
                      "A consulta pública ainda não atende CNPJ alfanumérico.",
                      "Preencha os dados do tomador manualmente.", nullptr, nullptr},
                     [&] { s.consultar(QString::fromUtf8(cnpj)); });
    // The last digit is 6 instead of 5. The check digits have to be tested before the alphanumeric
    // refusal, or a typo would get the wrong message.
    conferirErro(
        {"dígito errado", "12ABC34501DE36", "ValidationException", "CNPJ inválido", nullptr, nullptr, "cnpj"},
        [&] { s.consultar(QStringLiteral("12ABC34501DE36")); });
    EXPECT_EQ(consultasServidas().size(), antes);
}

} // namespace
