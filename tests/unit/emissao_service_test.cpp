/*
 * Drives the emission workflow against a scripted national API and compares what it returns with
 * what it leaves behind: the stored note, the DPS sent, the DPS counter, the waits and the logs.
 * The parameterised tests get their API from kBackends, and one of them runs the table of
 * casosRoteiro(), with a new scenario for each row. EmissaoDubleTest holds the double itself, so
 * its tests can break a collaborator while a DPS is being sent. Answers are scripted before emitir
 * is called, and small helpers then read numbers and elements out of the XML received.
 */
#include "core/errors/AppException.h"
#include "data/db/CodeSets.h"
#include "services/sefin/SefinService.h"
#include "services/workflows/EmissaoService.h"
#include "support/CenarioWorkflow.h"
#include "support/QtPrinters.h"
#include "support/SefinApiFake.h"
#include "support/XmlSignatureVerifier.h"
#include "support/XsdValidator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>
#include <vector>

namespace {

// Initialised before main, which registers the environment before RUN_ALL_TESTS; GoogleTest then
// owns it.
const auto* const kAmbiente = ::testing::AddGlobalTestEnvironment(new AmbienteGrafico);

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Returns an empty string, with the test marked as failed, when the file cannot be opened. ASSERT
// cannot be used in a function that returns a value.
QString ler(const QString& caminho)
{
    QFile f(caminho);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << caminho.toStdString();
    return QString::fromUtf8(f.readAll());
}

QString amostra(const char* nome)
{
    return ler(QStringLiteral(FISCORA_REFERENCE_DIR "/samples/") + QLatin1String(nome));
}

// A real NFS-e of restricted production, ISS not withheld: vBC 230.00,
// pAliqAplic 5.00, vLiq 230.00.
const QString kChaveSimples = QStringLiteral("15054862231305199000190000000000000225121645026250");
QString nfseSimples()
{
    return amostra("nfsephp_nfse-signed-homolog_v1.00.xml");
}
// A complete NFS-e with ISS withheld: vBC 9750.00, pAliqAplic 2.00, vISSQN
// 195.00, vTotalRet 1057.50, vLiq 8742.50.
const QString kChaveRetencao = QStringLiteral("35503082112223330001810000000000012327010000000019");
QString nfseComRetencao()
{
    return amostra("ebnack_nfse-completa-rtc-ficticia_v1.01.xml");
}

RespostaEmissao autorizada()
{
    return RespostaEmissao::autorizada(nfseSimples(), kChaveSimples, QStringLiteral("2"));
}
// Takes the code alone. The expected rows show the text that comes with it: E0014 is reported as
// "E0014: Descrição de E0014".
RespostaEmissao rejeitada(const char* codigo)
{
    return RespostaEmissao::rejeitada(QStringList{QLatin1String(codigo)});
}
QList<RespostaEmissao> repetir(const RespostaEmissao& r, int vezes)
{
    QList<RespostaEmissao> lista;
    for (int i = 0; i < vezes; ++i)
        lista << r;
    return lista;
}

// Reads the first nDPS of each document, in the order received. A document without one gives 0,
// which no expected list contains, so a missing number shows up as a difference.
QList<qint64> numerosEnviados(const QStringList& dps)
{
    static const QRegularExpression re(QStringLiteral("<nDPS>(\\d+)</nDPS>"));
    QList<qint64> numeros;
    for (const QString& d : dps)
        numeros << re.match(d).captured(1).toLongLong();
    return numeros;
}

// Looks for the exact registration that comInscricao() stores. Another value would count as not
// sent, so the two must be changed together.
QList<bool> inscricoesEnviadas(const QStringList& dps)
{
    QList<bool> lista;
    for (const QString& d : dps)
        lista << d.contains(QStringLiteral("<IM>1234567</IM>"));
    return lista;
}

// Returns the text of the first element with this name, entities left as they are in the XML. An
// absent element and an empty one both give an empty string, and an element with children does not
// match.
QString elemento(const QString& xml, const char* nome)
{
    const QRegularExpression re(QStringLiteral("<%1>([^<]*)</%1>").arg(QLatin1String(nome)));
    return re.match(xml).captured(1);
}

// Empty when the DPS passes the official schema and xmlsec1 verifies its
// signature against the test CA.
std::string conformidade(const QString& dps, const CertificateFactory::A1& a1)
{
    // The schema is picked by the tpAmb inside the document, so a test that changes the
    // environment is measured against the right one. A schema failure is returned at once, before
    // the signature is looked at.
    const std::string esquema = XsdValidator::dpsDoAmbiente(elemento(dps, "tpAmb").toLongLong()).report(dps);
    if (!esquema.empty())
        return "schema: " + esquema;
    // The scenario's own CA is the only root passed in, and infDPS is named as the signed element.
    // Callers compare the result with an empty string, so a failure prints the tool's report in
    // the test output.
    const XmlSignatureCheck check =
        XmlSignatureVerifier::verify(dps, {a1.ca.pem()}, QStringLiteral("infDPS"));
    return check.ok() ? std::string() : "xmlsec1: " + check.output.toStdString();
}

Atividade emissao(const QString& detalhe)
{
    return Atividade{LogAcao::Emissao, std::nullopt, detalhe};
}

// Gives the company a registration and sets its flag. As the table shows, both an empty flag and
// true send the registration on the first attempt, while false leaves it out. The flag ends as
// true when a DPS with the registration is accepted and as false after E0120.
EmpresasCompanion comInscricao(std::optional<bool> imExigida)
{
    EmpresasCompanion e;
    e.inscricaoMunicipal = std::optional<QString>(QStringLiteral("1234567"));
    e.imExigidaMunicipio = imExigida;
    return e;
}

// Where the API comes from: the scripted double now; the simulator over
// mutual TLS joins this list once it speaks the national API.
struct Backend
{
    const char* nome;
    // A plain function pointer, so the lambdas listed in kBackends may not capture anything.
    std::shared_ptr<ApiRoteirizada> (*criar)();
};

const Backend kBackends[] = {
    {"Dublê", [] { return std::shared_ptr<ApiRoteirizada>(std::make_shared<SefinApiFake>()); }},
};

class EmissaoTest : public ::testing::TestWithParam<Backend>
{
protected:
    // GoogleTest sets the parameter before it builds the fixture, so GetParam() can be used in
    // this initialiser. Each test gets a new API and a new scenario.
    CenarioWorkflow c{GetParam().criar()};
};

// GoogleTest accepts ASCII letters, digits and underscores in parameter names, so the accented
// name needs a plain form. A new backend with other characters in its name needs the same
// treatment.
std::string nomeDoBackend(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param.nome == std::string("Dublê") ? "Duble" : info.param.nome;
}

// One script of answers and what the emission must make of it.
struct CasoRoteiro
{
    const char* nome;
    std::optional<EmpresasCompanion> empresa; // changes to the company before emitting
    QList<RespostaEmissao> respostas;
    bool sucesso;
    // The whole list in order, one entry for each error, in the form "code: text" when the API
    // gave a code.
    QStringList erros;
    qint64 status;
    QList<qint64> numeros;  // nDPS of each DPS sent
    QList<bool> inscricoes; // whether each DPS carried the registration
    // The counter after the emission, empty when no number was confirmed. Acceptance confirms a
    // number, and so does an E0014 that leads to a new attempt, because that number is taken: 1
    // and 2 refused and 3 accepted leave 3.
    std::optional<qint64> contador;
    std::optional<bool> imExigida; // the company's flag afterwards
    // Waits between attempts, one second each. Ten answers of E0008 expect 9, as nothing is left
    // to wait for after the last attempt.
    int esperas;
    QList<Atividade> atividades;
};

QList<bool> vezes(bool valor, int n)
{
    QList<bool> l;
    for (int i = 0; i < n; ++i)
        l << valor;
    return l;
}

// Both ends are included, so 1 to 10 gives ten numbers. The list is empty when the end lies before
// the start.
QList<qint64> sequencia(qint64 de, qint64 ate)
{
    QList<qint64> l;
    for (qint64 n = de; n <= ate; ++n)
        l << n;
    return l;
}

// Rows for each kind of answer. E0014 moves on to the next number and E0008 waits and repeats the
// same one, up to ten attempts in total. Ten times E0014 sends 1 to 10 but leaves the counter at
// 9, because the last refusal ends the emission without confirming its number. No answer, or a
// code such as E0312, ends it after one attempt with nothing confirmed.
QList<CasoRoteiro> casosRoteiro()
{
    const QString comunicacao = S("Erro de comunicação com o Sistema Nacional NFS-e.");
    EmpresasCompanion semInscricaoComUltima;
    // With 100 recorded as the last NFS-e issued and no counter yet, the first DPS must take 101.
    semInscricaoComUltima.ultimaNfseEmitida = std::optional<qint64>(100);
    // When both codes come together the used number decides: the next DPS carries 2 and there is
    // no wait.
    RespostaEmissao usadoETransitorio =
        RespostaEmissao::rejeitada(QStringList{QStringLiteral("E0008"), QStringLiteral("E0014")});
    // Here the registration decides although its code comes second: the retry drops it and keeps
    // number 1.
    RespostaEmissao inscricaoENumero =
        RespostaEmissao::rejeitada(QStringList{QStringLiteral("E0014"), QStringLiteral("E0120")});
    // Nine refusals use up the numbers 1 to 9, and the tenth DPS meets E0120. The flag is still
    // saved as false, but no attempt is left to send without the registration, so the row expects
    // the message about the maximum of attempts, a counter of 10 and no activity entry.
    QList<RespostaEmissao> noveUsadosEUmaInscricao = repetir(rejeitada("E0014"), 9);
    noveUsadosEUmaInscricao << rejeitada("E0120");

    // The registration changes sides at most once in an emission. In the row where E0120 removes
    // it and E0116 then asks for it back, the second code is final, which keeps the two answers
    // from alternating until the attempts run out. A company without a registration has nothing to
    // toggle, so its E0120 is final at once.
    return {
        {"autorizada de primeira",
         std::nullopt,
         {autorizada()},
         true,
         {},
         NotaStatus::Autorizada,
         {1},
         {false},
         1,
         std::nullopt,
         0,
         {emissao(S("NFS-e emitida (nota #1)."))}},
        {"número da última NFS-e emitida",
         semInscricaoComUltima,
         {autorizada()},
         true,
         {},
         NotaStatus::Autorizada,
         {101},
         {false},
         101,
         std::nullopt,
         0,
         {emissao(S("NFS-e emitida (nota #1)."))}},
        {"E0014 duas vezes renumera e confirma cada número",
         std::nullopt,
         {rejeitada("E0014"), rejeitada("E0014"), autorizada()},
         true,
         {},
         NotaStatus::Autorizada,
         {1, 2, 3},
         vezes(false, 3),
         3,
         std::nullopt,
         0,
         {emissao(S("NFS-e emitida (nota #1)."))}},
        {"E0014 nas dez tentativas",
         std::nullopt,
         repetir(rejeitada("E0014"), 10),
         false,
         {S("E0014: Descrição de E0014")},
         NotaStatus::Rejeitada,
         sequencia(1, 10),
         vezes(false, 10),
         9,
         std::nullopt,
         0,
         {emissao(S("Falha na emissão (nota #1): E0014: Descrição de E0014"))}},
        {"E0008 espera e repete o número",
         std::nullopt,
         {rejeitada("E0008"), autorizada()},
         true,
         {},
         NotaStatus::Autorizada,
         {1, 1},
         vezes(false, 2),
         1,
         std::nullopt,
         1,
         {emissao(S("NFS-e emitida (nota #1)."))}},
        {"E0008 nas dez tentativas",
         std::nullopt,
         repetir(rejeitada("E0008"), 10),
         false,
         {S("E0008: Descrição de E0008")},
         NotaStatus::Rejeitada,
         QList<qint64>(10, 1),
         vezes(false, 10),
         std::nullopt,
         std::nullopt,
         9,
         {emissao(S("Falha na emissão (nota #1): E0008: Descrição de E0008"))}},
        {"E0014 com E0008 renumera sem esperar",
         std::nullopt,
         {usadoETransitorio, autorizada()},
         true,
         {},
         NotaStatus::Autorizada,
         {1, 2},
         vezes(false, 2),
         2,
         std::nullopt,
         0,
         {emissao(S("NFS-e emitida (nota #1)."))}},
        {"inscrição enviada e aceita grava a exigência",
         comInscricao(std::nullopt),
         {autorizada()},
         true,
         {},
         NotaStatus::Autorizada,
         {1},
         {true},
         1,
         true,
         0,
         {emissao(S("NFS-e emitida (nota #1)."))}},
        {"E0120 tira a inscrição uma vez só",
         comInscricao(std::nullopt),
         {rejeitada("E0120"), rejeitada("E0116")},
         false,
         {S("E0116: Descrição de E0116")},
         NotaStatus::Rejeitada,
         {1, 1},
         {true, false},
         std::nullopt,
         false,
         0,
         {emissao(S("Falha na emissão (nota #1): E0116: Descrição de E0116"))}},
        {"E0116 devolve a inscrição",
         comInscricao(false),
         {rejeitada("E0116"), autorizada()},
         true,
         {},
         NotaStatus::Autorizada,
         {1, 1},
         {false, true},
         1,
         true,
         0,
         {emissao(S("NFS-e emitida (nota #1)."))}},
        {"inscrição dispensada fica dispensada",
         comInscricao(false),
         {autorizada()},
         true,
         {},
         NotaStatus::Autorizada,
         {1},
         {false},
         1,
         false,
         0,
         {emissao(S("NFS-e emitida (nota #1)."))}},
        {"E0120 com a exigência gravada",
         comInscricao(true),
         {rejeitada("E0120"), autorizada()},
         true,
         {},
         NotaStatus::Autorizada,
         {1, 1},
         {true, false},
         1,
         false,
         0,
         {emissao(S("NFS-e emitida (nota #1)."))}},
        {"inscrição decide antes do número usado",
         comInscricao(std::nullopt),
         {inscricaoENumero, autorizada()},
         true,
         {},
         NotaStatus::Autorizada,
         {1, 1},
         {true, false},
         1,
         false,
         0,
         {emissao(S("NFS-e emitida (nota #1)."))}},
        {"empresa sem inscrição nunca alterna",
         std::nullopt,
         {rejeitada("E0120")},
         false,
         {S("E0120: Descrição de E0120")},
         NotaStatus::Rejeitada,
         {1},
         {false},
         std::nullopt,
         std::nullopt,
         0,
         {emissao(S("Falha na emissão (nota #1): E0120: Descrição de E0120"))}},
        {"inscrição alternada na décima tentativa",
         comInscricao(std::nullopt),
         noveUsadosEUmaInscricao,
         false,
         {S("Máximo de tentativas excedido para E0014.")},
         NotaStatus::Rejeitada,
         sequencia(1, 10),
         vezes(true, 10),
         10,
         false,
         0,
         {}},
        {"sem resposta",
         std::nullopt,
         {RespostaEmissao::semResposta()},
         false,
         {comunicacao},
         NotaStatus::Rejeitada,
         {1},
         {false},
         std::nullopt,
         std::nullopt,
         0,
         {emissao(S("Erro de rede na emissão (nota #1): ") + comunicacao)}},
        {"recusa sem erros",
         std::nullopt,
         {RespostaEmissao::rejeitada(QList<SefinErro>{})},
         false,
         {S("Erro desconhecido na emissão.")},
         NotaStatus::Rejeitada,
         {1},
         {false},
         std::nullopt,
         std::nullopt,
         0,
         {emissao(S("Falha na emissão (nota #1): Erro desconhecido na emissão."))}},
        {"recusa com dois erros",
         std::nullopt,
         {RespostaEmissao::rejeitada(
             QList<SefinErro>{{QStringLiteral("E0312"), S("Código de tributação inválido")},
                              {QStringLiteral("E0001"), S("Falha de schema")}})},
         false,
         {S("E0312: Código de tributação inválido"), S("E0001: Falha de schema")},
         NotaStatus::Rejeitada,
         {1},
         {false},
         std::nullopt,
         std::nullopt,
         0,
         {emissao(
             S("Falha na emissão (nota #1): E0312: Código de tributação inválido; E0001: Falha de schema"))}},
    };
}

} // namespace

// The prefix and the name function give names such as
// Api/EmissaoTest.NewNoteIsStoredWithTheInputAndTheComputedRetention/Duble. Another entry in
// kBackends repeats the whole suite against it.
INSTANTIATE_TEST_SUITE_P(Api, EmissaoTest, ::testing::ValuesIn(kBackends), nomeDoBackend);

TEST_P(EmissaoTest, AnswersOfTheApiDecideRetriesNumbersAndTheNote)
{
    for (const CasoRoteiro& caso : casosRoteiro()) {
        SCOPED_TRACE(caso.nome);
        // A new scenario for each row, so the note is number 1 in its database and no counter,
        // flag or log entry comes from the row before.
        CenarioWorkflow cenario(GetParam().criar());
        if (caso.empresa)
            cenario.ajustarEmpresa(*caso.empresa);
        cenario.api->roteiroEmissao(caso.respostas);

        const EmissaoOutput out = cenario.emissao.emitir(cenario.entrada());

        EXPECT_EQ(out.sucesso, caso.sucesso);
        EXPECT_EQ(out.erros, caso.erros);
        // The id is returned on refusal too, because the note is stored before the DPS is sent.
        EXPECT_EQ(out.notaId, std::optional<qint64>(1));
        const Nota nota = cenario.nota(1);
        EXPECT_EQ(nota.status, caso.status);
        // The note follows the renumbering and ends with the number of the last DPS sent, whether
        // or not that one was accepted.
        EXPECT_EQ(nota.numeroDps, caso.numeros.last());
        const QStringList dps = cenario.api->dpsRecebidas();
        EXPECT_EQ(numerosEnviados(dps), caso.numeros);
        EXPECT_EQ(inscricoesEnviadas(dps), caso.inscricoes);
        EXPECT_EQ(cenario.contador(), caso.contador);
        EXPECT_EQ(cenario.empresa().imExigidaMunicipio, caso.imExigida);
        // Builds a list of as many one-second entries as the row expects, so both the number of
        // waits and their length are compared.
        EXPECT_EQ(cenario.esperas, QList<std::chrono::milliseconds>(caso.esperas, std::chrono::seconds(1)));
        EXPECT_EQ(cenario.atividadesRegistradas(), caso.atividades);
        if (caso.sucesso) {
            EXPECT_EQ(out.chaveAcesso, kChaveSimples);
            EXPECT_EQ(out.numeroNfse, QStringLiteral("2"));
            EXPECT_EQ(nota.chaveAcesso, kChaveSimples);
        } else {
            // A refused emission must leave no access key, neither in the answer nor in the note.
            EXPECT_EQ(out.chaveAcesso, std::nullopt);
            EXPECT_EQ(nota.chaveAcesso, std::nullopt);
        }
        // Every attempt sent a DPS the official schema accepts, signed.
        EXPECT_EQ(conformidade(dps.last(), cenario.a1), "");
    }
}

TEST_P(EmissaoTest, AuthorisedNoteKeepsTheNfseFiguresFilesAndPdf)
{
    EmissaoInput in = c.entrada();
    in.issRetido = true;
    // A rate of 5,00%, while the sample answer applies 2,00% to another base. The difference is
    // what shows which figures the note keeps.
    in.aliquotaIssEscalada = 500;
    const QDateTime emitidaEm(QDate(2026, 12, 3), QTime(9, 51, 58));
    c.api->roteiroEmissao(
        {RespostaEmissao::autorizada(nfseComRetencao(), kChaveRetencao, QStringLiteral("123"), emitidaEm)});

    const EmissaoOutput out = c.emissao.emitir(in);

    ASSERT_TRUE(out.sucesso) << out.erros.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(out.notaId, 1);
    EXPECT_EQ(out.chaveAcesso, kChaveRetencao);
    EXPECT_EQ(out.numeroNfse, QStringLiteral("123"));
    EXPECT_TRUE(out.erros.isEmpty());

    const QString dps = c.api->dpsRecebidas().value(0);
    EXPECT_EQ(conformidade(dps, c.a1), "");
    EXPECT_EQ(elemento(dps, "tpRetISSQN"), QStringLiteral("2"));
    EXPECT_EQ(elemento(dps, "tpAmb"), QStringLiteral("2"));
    // The series is padded to five digits in the XML, while the company and the note hold it as
    // "1".
    EXPECT_EQ(elemento(dps, "serie"), QStringLiteral("00001"));
    EXPECT_EQ(elemento(dps, "cLocPrestacao"), CenarioWorkflow::kIbge);
    EXPECT_TRUE(dps.contains(QStringLiteral("Id=\"DPS355030821234567800019500001000000000000001\"")));

    const Nota nota = c.nota(1);
    EXPECT_EQ(nota.status, NotaStatus::Autorizada);
    EXPECT_EQ(nota.chaveAcesso, kChaveRetencao);
    EXPECT_EQ(nota.emitidaEm, emitidaEm);
    // The figures of the NFS-e, not the ones computed before sending
    // (7 500 withheld, 142 500 net).
    EXPECT_EQ(nota.issRetido, true);
    // The decimals of the sample become whole numbers: vBC 9750.00 is 975000 centavos, pAliqAplic
    // 2.00 is 200, vISSQN 195.00 is 19500 and vLiq 8742.50 is 874250.
    EXPECT_EQ(nota.baseIssCentavos, 975000);
    EXPECT_EQ(nota.aliquotaIssEscalada, 200);
    EXPECT_EQ(nota.issRetidoCentavos, 19500);
    EXPECT_EQ(nota.valorLiquidoCentavos, 874250);
    // Written ahead, before the DPS left.
    EXPECT_EQ(nota.idDps, QStringLiteral("DPS355030821234567800019500001000000000000001"));
    EXPECT_EQ(nota.motivoRejeicaoCodigo, std::nullopt);

    // The folder is named after the note's id, so the files of different notes do not overwrite
    // one another.
    const QString pasta =
        QDir(c.pasta.file(QStringLiteral("documentos"))).filePath(QStringLiteral("notas/1"));
    EXPECT_EQ(nota.xmlDpsPath, QDir(pasta).filePath(QStringLiteral("dps.xml")));
    EXPECT_EQ(nota.xmlNfsePath, QDir(pasta).filePath(QStringLiteral("nfse.xml")));
    EXPECT_EQ(nota.danfsePdfPath, QDir(pasta).filePath(QStringLiteral("danfse.pdf")));
    // The stored DPS must equal the one sent, character for character. Writing it out again in
    // another form could break the signature it carries.
    EXPECT_EQ(ler(*nota.xmlDpsPath), dps);
    EXPECT_EQ(ler(*nota.xmlNfsePath), nfseComRetencao());
    QFile pdf(*nota.danfsePdfPath);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF-"));

    EXPECT_EQ(c.contador(), 1);
}

TEST_P(EmissaoTest, NewNoteIsStoredWithTheInputAndTheComputedRetention)
{
    struct Caso
    {
        const char* nome;
        bool issRetido;
        std::optional<int> aliquota;
        // What the user typed and what must be stored: an empty field takes the company's
        // municipality, while outer spaces and the dot of 33.04557 are removed to leave 3304557.
        QString localDigitado;
        QString localGravado;
        std::optional<qint64> base, aliquotaGravada;
        qint64 retido, liquido;
    };
    // With retention, 250 over 150000 withholds 3750 and leaves 146250. Without it the base and
    // the rate stay empty, even when a rate was given, but the withheld amount is 0 and the net
    // value equals the full one.
    const Caso casos[] = {
        {"sem retenção, local da empresa", false, std::nullopt, QString(), CenarioWorkflow::kIbge,
         std::nullopt, std::nullopt, 0, 150000},
        {"sem retenção ignora a alíquota", false, 500, QStringLiteral(" 3304557 "), QStringLiteral("3304557"),
         std::nullopt, std::nullopt, 0, 150000},
        {"com retenção, local com máscara", true, 250, QStringLiteral("33.04557"), QStringLiteral("3304557"),
         150000, 250, 3750, 146250},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        CenarioWorkflow cenario(GetParam().criar());
        // Refused on purpose: an authorisation would replace the computed figures with those of
        // the NFS-e, and E0312 is not tried again.
        cenario.api->roteiroEmissao({rejeitada("E0312")});
        EmissaoInput in = cenario.entrada();
        in.issRetido = caso.issRetido;
        in.aliquotaIssEscalada = caso.aliquota;
        in.codigoMunicipioIbgePrestacao = caso.localDigitado;
        in.observacoes = S("Pedido 4521");

        const EmissaoOutput out = cenario.emissao.emitir(in);
        EXPECT_FALSE(out.sucesso);

        const Nota n = cenario.nota(1);
        EXPECT_EQ(n.empresaId, cenario.empresaId);
        EXPECT_EQ(n.ambiente, 2);
        EXPECT_EQ(n.serieDps, QStringLiteral("1"));
        EXPECT_EQ(n.numeroDps, 1);
        EXPECT_EQ(n.competencia, in.competencia);
        EXPECT_EQ(n.tomadorId, cenario.tomadorId);
        EXPECT_EQ(n.descricaoServico, in.descricaoServico);
        EXPECT_EQ(n.codigoNbs, in.codigoNbs);
        EXPECT_EQ(n.codigoTribIss, in.codigoTribIss);
        EXPECT_EQ(n.codigoMunicipioIbgePrestacao, caso.localGravado);
        EXPECT_EQ(n.valorCentavos, 150000);
        EXPECT_EQ(n.observacoes, S("Pedido 4521"));
        EXPECT_EQ(n.issRetido, caso.issRetido);
        EXPECT_EQ(n.baseIssCentavos, caso.base);
        EXPECT_EQ(n.aliquotaIssEscalada, caso.aliquotaGravada);
        EXPECT_EQ(n.issRetidoCentavos, caso.retido);
        EXPECT_EQ(n.valorLiquidoCentavos, caso.liquido);
        EXPECT_EQ(n.servicoId, std::nullopt);
        EXPECT_EQ(n.status, NotaStatus::Rejeitada);
        // The cleaned code must reach the document as well as the row; the text as typed would
        // have the wrong length.
        EXPECT_EQ(elemento(cenario.api->dpsRecebidas().value(0), "cLocPrestacao"), caso.localGravado);
    }
}

TEST_P(EmissaoTest, SuccessWithoutNfseXmlStoresOnlyTheDpsAndClearsTheFigures)
{
    // Built by hand because the autorizada() helper comes with an XML. Success, key and number are
    // present, but nothing from which the final figures could be read.
    EmissaoResult semXml;
    semXml.sucesso = true;
    semXml.chaveAcesso = kChaveSimples;
    semXml.numeroNfse = QStringLiteral("2");
    semXml.dataEmissao = QDateTime(QDate(2026, 12, 3), QTime(9, 0));
    c.api->roteiroEmissao({RespostaEmissao{semXml, std::nullopt}});
    EmissaoInput in = c.entrada();
    // Retention is on, so figures were computed and stored before sending. The empty columns below
    // therefore show that they were cleared, not that they were missing from the start.
    in.issRetido = true;
    in.aliquotaIssEscalada = 500;

    const EmissaoOutput out = c.emissao.emitir(in);

    EXPECT_TRUE(out.sucesso);
    const Nota n = c.nota(1);
    EXPECT_EQ(n.status, NotaStatus::Autorizada);
    EXPECT_EQ(n.issRetido, std::nullopt);
    EXPECT_EQ(n.baseIssCentavos, std::nullopt);
    EXPECT_EQ(n.aliquotaIssEscalada, std::nullopt);
    EXPECT_EQ(n.issRetidoCentavos, std::nullopt);
    EXPECT_EQ(n.valorLiquidoCentavos, std::nullopt);
    ASSERT_TRUE(n.xmlDpsPath.has_value());
    EXPECT_TRUE(QFileInfo::exists(*n.xmlDpsPath));
    EXPECT_EQ(n.xmlNfsePath, std::nullopt);
    EXPECT_EQ(n.danfsePdfPath, std::nullopt);
    // The listing shows that no empty nfse.xml or danfse.pdf is left beside the DPS.
    EXPECT_EQ(QDir(QFileInfo(*n.xmlDpsPath).path()).entryList(QDir::Files),
              QStringList{QStringLiteral("dps.xml")});
}

TEST_P(EmissaoTest, EditingSendsTheCompanysCurrentSettingsWithTheNotesOldNumber)
{
    c.api->roteiroEmissao({rejeitada("E0312")});
    ASSERT_FALSE(c.emissao.emitir(c.entrada()).sucesso);
    // Puts a reason for the refusal straight into the row, so the check further down has something
    // that the new success must clear.
    c.db.customStatement(QStringLiteral("UPDATE notas SET motivo_rejeicao_codigo = 'E0312', "
                                        "motivo_rejeicao_msg = 'antigo' WHERE id = 1"));
    // Environment and series change after the note was created. The resent DPS must follow the
    // company, while the number remains the note's own.
    EmpresasCompanion mudanca;
    mudanca.ambienteAtivo = qint64{1};
    mudanca.serieDps = QStringLiteral("7");
    c.ajustarEmpresa(mudanca);

    c.api->roteiroEmissao({autorizada()});
    EmissaoInput in = c.entrada();
    in.notaId = 1;
    in.valorCentavos = 200000;
    in.descricaoServico = S("Manutenção corretiva");
    const EmissaoOutput out = c.emissao.emitir(in);

    ASSERT_TRUE(out.sucesso) << out.erros.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(out.notaId, 1);
    EXPECT_EQ(c.contarNotas(), 1);
    // Index 1 is the second document received; index 0 is the refused one from the first attempt.
    const QString dps = c.api->dpsRecebidas().value(1);
    EXPECT_EQ(elemento(dps, "tpAmb"), QStringLiteral("1"));
    EXPECT_EQ(elemento(dps, "serie"), QStringLiteral("00007"));
    EXPECT_EQ(elemento(dps, "nDPS"), QStringLiteral("1"));
    EXPECT_EQ(elemento(dps, "vServ"), QStringLiteral("2000.00"));
    EXPECT_EQ(conformidade(dps, c.a1), "");

    const Nota n = c.nota(1);
    // The row keeps the environment and series it was created with, although the DPS just sent
    // carried 1 and 00007.
    EXPECT_EQ(n.ambiente, 2);
    EXPECT_EQ(n.serieDps, QStringLiteral("1"));
    EXPECT_EQ(n.numeroDps, 1);
    EXPECT_EQ(n.valorCentavos, 200000);
    EXPECT_EQ(n.descricaoServico, S("Manutenção corretiva"));
    EXPECT_EQ(n.motivoRejeicaoCodigo, std::nullopt);
    EXPECT_EQ(n.motivoRejeicaoMsg, std::nullopt);
    EXPECT_EQ(n.status, NotaStatus::Autorizada);
    // Confirmed under the company's current counter key.
    EXPECT_EQ(c.contador(), 1);

    // An authorised note cannot be sent again: the repository's status
    // exception reaches the caller and nothing is sent.
    EXPECT_THROW(c.emissao.emitir(in), NotaStatusException);
    // Still two: the refused emission and the authorised one.
    EXPECT_EQ(c.api->dpsRecebidas().size(), 2);
}

TEST_P(EmissaoTest, DeveloperLogFollowsTheRoadAndHoldsNoSecret)
{
    c.api->roteiroEmissao({rejeitada("E0014"), autorizada()});
    ASSERT_TRUE(c.emissao.emitir(c.entrada()).sucesso);

    // The comparison is exact and in order, so a line added to, moved in or removed from the
    // service's log must be mirrored here. The whole sequence appears once although two DPS are
    // sent: the second attempt uses the certificate and key already loaded.
    const QStringList esperado = {
        S("[EmissaoService] emitir iniciado: tomadorId=1"),
        S("[EmissaoService] empresa: cnpj=12345678000195, ambiente=2"),
        S("[EmissaoService] certificado: EMPRESA TESTE LTDA:12345678000195"),
        S("[EmissaoService] tomador: Cliente & Filhos Ltda"),
        S("[EmissaoService] rascunho criado: notaId=1, numeroDps=1"),
        S("[EmissaoService] carregando certificado do storage..."),
        S("[EmissaoService] certificado carregado do storage"),
        S("[EmissaoService] configurando SefinClient com certificado..."),
        S("[EmissaoService] SefinClient configurado"),
        S("[EmissaoService] extraindo key material para assinatura..."),
        S("[EmissaoService] key material extraído para assinatura"),
        S("[EmissaoService] nota #1 autorizada"),
    };
    EXPECT_EQ(c.log.comecandoCom(QStringLiteral("[EmissaoService]")), esperado);
    // The key joins CNPJ, series and environment. Two lines appear because the number refused with
    // E0014 is confirmed before the next one is taken, and 2 is confirmed when accepted.
    EXPECT_EQ(c.log.comecandoCom(QStringLiteral("[NumeroDpsService]")),
              (QStringList{S("[NumeroDpsService] contador atualizado: chave=12345678000195_1_2, numero=1"),
                           S("[NumeroDpsService] contador atualizado: chave=12345678000195_1_2, numero=2")}));

    const QString tudo = c.log.tudo();
    EXPECT_FALSE(tudo.contains(c.a1.senha));
    // The first 40 characters of the encoded certificate are enough to find it even if a log line
    // were cut short.
    EXPECT_FALSE(tudo.contains(QString::fromLatin1(c.a1.pfx.toBase64().left(40))));
    EXPECT_FALSE(tudo.contains(QStringLiteral("PRIVATE KEY")));
}

// ---------------------------------------------------------------------------
// Failures inside the program (the double lets a test break a collaborator
// at a chosen moment).

namespace {

class EmissaoDubleTest : public ::testing::Test
{
protected:
    // Kept as the double's own type, because the tests use its hooks and its list of
    // configurations. It is declared before the scenario, which takes it when built.
    std::shared_ptr<SefinApiFake> api = std::make_shared<SefinApiFake>();
    CenarioWorkflow c{api};
};

} // namespace

TEST_F(EmissaoDubleTest, RefusalsBeforeTheNoteChangeNothing)
{
    struct Caso
    {
        const char* nome;
        // Takes the input as well as the scenario, since some refusals come from what is stored
        // and others from what was typed.
        std::function<void(CenarioWorkflow&, EmissaoInput&)> preparar;
        QString erro;
        // Empty except for the edited note: there the id asked for is returned, although no such
        // row exists.
        std::optional<qint64> notaId;
    };
    const Caso casos[] = {
        {"sem empresa", [](CenarioWorkflow& k, EmissaoInput&) { k.empresas.remover(k.empresaId); },
         S("Nenhuma empresa cadastrada. Configure a empresa primeiro."), std::nullopt},
        {"sem certificado", [](CenarioWorkflow& k, EmissaoInput&) { k.certificados.remover(k.empresaId); },
         S("Nenhum certificado digital cadastrado."), std::nullopt},
        {"certificado expirado",
         [](CenarioWorkflow& k, EmissaoInput&) {
             CertificadoMetaCompanion m;
             m.validoAte = QDateTime::currentDateTime().addSecs(-60);
             k.certificadoMeta.salvarPorEmpresa(k.empresaId, m);
         },
         S("Certificado digital expirado. Renove para emitir notas."), std::nullopt},
        {"série inválida",
         [](CenarioWorkflow& k, EmissaoInput&) {
             EmpresasCompanion e;
             // One above the highest series allowed, 49999.
             e.serieDps = QStringLiteral("50000");
             k.ajustarEmpresa(e);
         },
         S("Use uma série entre 1 e 49999"), std::nullopt},
        {"tomador inexistente", [](CenarioWorkflow&, EmissaoInput& in) { in.tomadorId = 999; },
         S("Tomador não encontrado."), std::nullopt},
        {"local de prestação curto",
         [](CenarioWorkflow&, EmissaoInput& in) {
             in.codigoMunicipioIbgePrestacao = QStringLiteral("330455");
         },
         S("Código IBGE deve ter 7 dígitos"), std::nullopt},
        {"retenção sem alíquota", [](CenarioWorkflow&, EmissaoInput& in) { in.issRetido = true; },
         S("Informe a alíquota do ISS para calcular a retenção."), std::nullopt},
        {"alíquota fora da faixa",
         [](CenarioWorkflow&, EmissaoInput& in) {
             in.issRetido = true;
             // Means 10,00%. Retention and a rate are both present, so the calculation itself
             // refuses it, with another message than the row without a rate.
             in.aliquotaIssEscalada = 1000;
         },
         S("Confira a base, a alíquota e o valor da nota."), std::nullopt},
        {"nota editada inexistente", [](CenarioWorkflow&, EmissaoInput& in) { in.notaId = 999; },
         S("Nota não encontrada para edição."), 999},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto dupla = std::make_shared<SefinApiFake>();
        CenarioWorkflow cenario(dupla);
        // The input is taken while the scenario is still whole. preparar then breaks one thing,
        // which may be the company itself.
        EmissaoInput in = cenario.entrada();
        caso.preparar(cenario, in);

        const EmissaoOutput out = cenario.emissao.emitir(in);

        EXPECT_FALSE(out.sucesso);
        EXPECT_EQ(out.erros, QStringList{caso.erro});
        EXPECT_EQ(out.notaId, caso.notaId);
        EXPECT_EQ(cenario.contarNotas(), 0);
        EXPECT_TRUE(dupla->dpsRecebidas().isEmpty());
        // The refusal comes before the transport is set up, so not even the certificate has been
        // handed to the API client.
        EXPECT_TRUE(dupla->configuracoes().isEmpty());
        EXPECT_TRUE(cenario.atividadesRegistradas().isEmpty());
        // The counters are kept in the key store under this prefix. No entry means that the
        // refused emission has not used up a number.
        for (const QString& entrada : cenario.chaveiro->entries().keys())
            EXPECT_FALSE(entrada.startsWith(QStringLiteral("numero_dps_"))) << entrada.toStdString();
    }
}

TEST_F(EmissaoDubleTest, FailuresAfterTheNoteLeaveItRejeitada)
{
    struct Caso
    {
        const char* nome;
        std::function<void(CenarioWorkflow&, SefinApiFake&, EmissaoInput&)> preparar;
        QList<RespostaEmissao> respostas;
        QString erro;
        // How many DPS left before the failure: 0 when the certificate or the document fails, 1
        // when the failure comes after the API has answered.
        int enviados;
    };
    const Caso casos[] = {
        {"certificado fora do chaveiro",
         [](CenarioWorkflow& k, SefinApiFake&, EmissaoInput&) {
             k.chaveiro->remove(SecureStorageService::chaveSenha(QStringLiteral("empresa_1")));
         },
         {},
         S("Certificado não encontrado no armazenamento seguro."),
         0},
        {"senha errada no chaveiro",
         [](CenarioWorkflow& k, SefinApiFake&, EmissaoInput&) {
             // The certificate is still there, but its password no longer opens it, so the failure
             // moves from loading the certificate to extracting its key.
             k.chaveiro->write(SecureStorageService::chaveSenha(QStringLiteral("empresa_1")),
                               QStringLiteral("errada"));
         },
         {},
         S("Erro ao extrair chave do certificado: CertificateException: Falha ao extrair material "
           "criptográfico do PKCS#12."),
         0},
        {"DPS inválida",
         [](CenarioWorkflow&, SefinApiFake&, EmissaoInput& in) { in.valorCentavos = 0; },
         {},
         S("Erro ao montar/assinar DPS: ValidationException: Valor do serviço deve ser maior que zero."),
         0},
        {"chaveiro bloqueia durante o envio",
         [](CenarioWorkflow& k, SefinApiFake& d, EmissaoInput&) {
             // The hook runs later, while the DPS is with the API, so it takes its own shared
             // pointer to the key store. The E0014 that follows needs the counter, and the store
             // is locked by then.
             d.aoEmitir([chaveiro = k.chaveiro] { chaveiro->setFalha(S("O chaveiro está bloqueado.")); });
         },
         {rejeitada("E0014")},
         S("Erro inesperado: SecureStoreException: O chaveiro está bloqueado."),
         1},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto dupla = std::make_shared<SefinApiFake>();
        CenarioWorkflow cenario(dupla);
        EmissaoInput in = cenario.entrada();
        caso.preparar(cenario, *dupla, in);
        dupla->roteiroEmissao(caso.respostas);

        const EmissaoOutput out = cenario.emissao.emitir(in);
        // Unlocked again before the scenario is inspected, so that the locked store cannot disturb
        // the checks.
        cenario.chaveiro->setFalha(std::nullopt);

        EXPECT_FALSE(out.sucesso);
        EXPECT_EQ(out.erros, QStringList{caso.erro});
        EXPECT_EQ(out.notaId, 1);
        EXPECT_EQ(cenario.nota(1).status, NotaStatus::Rejeitada);
        EXPECT_EQ(dupla->dpsRecebidas().size(), caso.enviados);
        // These failures inside the program reject the note but write no activity entry, unlike a
        // refusal by the API.
        EXPECT_TRUE(cenario.atividadesRegistradas().isEmpty());
    }
}

// A signed DPS that its environment's schema refuses never leaves the
// machine: the note is refused with the field and the reason, its number is
// neither confirmed nor lost, and sending it again once mended uses it.
TEST_F(EmissaoDubleTest, DpsRefusedByItsSchemaIsNotSentAndKeepsItsNumber)
{
    // Run for both environments, because each has its own set of schemas, and the message names
    // the set used.
    for (const qint64 ambiente : {qint64{1}, qint64{2}}) {
        SCOPED_TRACE(ambiente);
        auto dupla = std::make_shared<SefinApiFake>();
        CenarioWorkflow cenario(dupla);
        EmpresasCompanion colunas;
        colunas.ambienteAtivo = ambiente;
        cenario.ajustarEmpresa(colunas);
        // Compared again after the refusal. A number confirmed for a DPS that was not sent would
        // leave a gap.
        const std::optional<qint64> contadorAntes = cenario.contador();
        EmissaoInput in = cenario.entrada();
        in.descricaoServico = QString(2001, QLatin1Char('x')); // the builder lets it through

        const EmissaoOutput recusada = cenario.emissao.emitir(in);

        ASSERT_EQ(recusada.erros.size(), 1);
        const QString ambienteNome =
            ambiente == 1 ? S("Produção (esquemas 20260209)") : S("Homologação (esquemas nt009-20261020)");
        EXPECT_EQ(recusada.erros.front(),
                  S("A DPS não atende ao leiaute do ambiente ") + ambienteNome +
                      S(" e não foi enviada: campo serv/cServ/xDescServ — o texto tem 2001 caracteres, acima "
                        "do máximo de 2000."));
        EXPECT_FALSE(recusada.sucesso);
        EXPECT_TRUE(dupla->dpsRecebidas().isEmpty());
        EXPECT_EQ(cenario.nota(1).status, NotaStatus::Rejeitada);
        EXPECT_EQ(cenario.nota(1).numeroDps, 1);
        EXPECT_EQ(cenario.contador(), contadorAntes);

        // Scripted only now: the first emission must fail without asking the API for an answer.
        dupla->roteiroEmissao({autorizada()});
        in.descricaoServico = S("Desenvolvimento de sistemas");
        // Sends the same note again. A new input without the id would create a second note instead
        // of using number 1.
        in.notaId = 1;
        const EmissaoOutput enviada = cenario.emissao.emitir(in);
        EXPECT_TRUE(enviada.sucesso) << enviada.erros.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(dupla->dpsRecebidas().size(), 1);
        EXPECT_EQ(elemento(dupla->dpsRecebidas().front(), "nDPS"), S("1"));
        EXPECT_EQ(elemento(dupla->dpsRecebidas().front(), "tpAmb"), QString::number(ambiente));
    }
}

TEST_F(EmissaoDubleTest, LockedKeyStoreWhileNumberingIsAnAnswerAndLeavesNoDraft)
{
    // Locked from the start. The counter lives in the key store, so a new note fails while taking
    // its number, before a row is written: the answer has no id, and the store's message arrives
    // without a prefix.
    c.chaveiro->setFalha(S("O chaveiro está bloqueado. Desbloqueie-o e tente de novo."));

    const EmissaoOutput out = c.emissao.emitir(c.entrada());

    EXPECT_FALSE(out.sucesso);
    EXPECT_EQ(out.erros, QStringList{S("O chaveiro está bloqueado. Desbloqueie-o e tente de novo.")});
    EXPECT_FALSE(out.notaId.has_value());
    EXPECT_FALSE(c.notas.obterPorId(1).has_value()) << "no draft is left";
    EXPECT_TRUE(api->dpsRecebidas().isEmpty());
}

TEST_F(EmissaoDubleTest, LockedKeyStoreWhileReadingTheCertificateRejectsAnEditedNote)
{
    api->roteiroEmissao({rejeitada("E0312")});
    ASSERT_FALSE(c.emissao.emitir(c.entrada()).sucesso);
    // Locked after the first emission, so the note exists and already has its number. The edit
    // gets past numbering and fails at the certificate, which is why this time the answer carries
    // an id and the note is Rejeitada.
    c.chaveiro->setFalha(S("O chaveiro está bloqueado. Desbloqueie-o e tente de novo."));

    EmissaoInput in = c.entrada();
    in.notaId = 1;
    const EmissaoOutput out = c.emissao.emitir(in);

    EXPECT_EQ(out.erros, QStringList{S("O chaveiro está bloqueado. Desbloqueie-o e tente de novo.")});
    EXPECT_EQ(out.notaId, 1);
    EXPECT_EQ(c.nota(1).status, NotaStatus::Rejeitada);
    // The one document is from the first emission; the edited note did not leave the program.
    EXPECT_EQ(api->dpsRecebidas().size(), 1);
}

TEST_F(EmissaoDubleTest, TransportIsConfiguredOnlyWhenItServesAnotherSetting)
{
    // Each NFS-e has its own access key (the store keeps them unique).
    QList<RespostaEmissao> respostas;
    // Swaps the last two of the key's 50 digits for 51, 52 and 53. With the same key in all three
    // answers the later notes could not be stored.
    for (const char* fim : {"51", "52", "53"})
        respostas << RespostaEmissao::autorizada(nfseSimples(), kChaveSimples.left(48) + QLatin1String(fim));
    api->roteiroEmissao(respostas);
    ASSERT_TRUE(c.emissao.emitir(c.entrada()).sucesso);
    ASSERT_TRUE(c.emissao.emitir(c.entrada()).sucesso);
    EmpresasCompanion producao;
    producao.ambienteAtivo = qint64{1};
    c.ajustarEmpresa(producao);
    ASSERT_TRUE(c.emissao.emitir(c.entrada()).sucesso);

    const QList<Configuracao> configs = api->configuracoes();
    // Three emissions but two configurations: the second emission finds the transport already
    // serving the same company and environment, and the third changes the environment.
    ASSERT_EQ(configs.size(), 2);
    EXPECT_EQ(configs[0].ambiente, 2);
    EXPECT_EQ(configs[1].ambiente, 1);
    for (const Configuracao& cfg : configs) {
        EXPECT_EQ(cfg.empresaId, c.empresaId);
        EXPECT_EQ(cfg.certBytes, c.a1.pfx);
    }
}

TEST_F(EmissaoDubleTest, TransportFailurePassesToTheCallerAndLeavesTheDraft)
{
    // Unlike an unreadable certificate in the key store, which becomes an answer with errors, an
    // exception from the transport's own configuration goes through emitir to the caller. The note
    // was stored by then, so it remains as Rascunho.
    api->aoConfigurar([] { throw CertificateException(S("Falha ao ler o PKCS#12.")); });
    EXPECT_THROW(c.emissao.emitir(c.entrada()), CertificateException);
    EXPECT_EQ(c.nota(1).status, NotaStatus::Rascunho);
    EXPECT_TRUE(api->dpsRecebidas().isEmpty());
}

TEST_F(EmissaoDubleTest, FilesThatCannotBeWrittenDoNotSpoilTheSuccess)
{
    // A file where the documents folder should be: no note folder can be made.
    QFile bloqueio(c.pasta.file(QStringLiteral("documentos")));
    // Opening for writing creates the empty file, and that is enough for the folder of the same
    // name to be impossible to make.
    ASSERT_TRUE(bloqueio.open(QIODevice::WriteOnly));
    bloqueio.close();
    api->roteiroEmissao({autorizada()});

    const EmissaoOutput out = c.emissao.emitir(c.entrada());

    EXPECT_TRUE(out.sucesso);
    const Nota n = c.nota(1);
    EXPECT_EQ(n.status, NotaStatus::Autorizada);
    EXPECT_EQ(n.xmlDpsPath, std::nullopt);
    EXPECT_EQ(n.xmlNfsePath, std::nullopt);
    EXPECT_EQ(n.danfsePdfPath, std::nullopt);
    // The sample's vBC of 230.00. The figures are read from the answer in memory, so they are
    // stored even though no file could be written.
    EXPECT_EQ(n.baseIssCentavos, 23000);
    // The failure is reported once in the developer log and does not appear among the errors of
    // the answer.
    EXPECT_EQ(c.log.comecandoCom(S("[EmissaoService] erro ao persistir arquivos: ")).size(), 1);
    EXPECT_EQ(c.atividadesRegistradas(), QList<Atividade>{emissao(S("NFS-e emitida (nota #1)."))});
}

TEST_F(EmissaoDubleTest, FailuresAfterTheApiAcceptedNeverTurnTheNoteIntoRejeitada)
{
    // The key store locks while the DPS is out: confirming the counter fails
    // after the national system has already issued the NFS-e.
    api->aoEmitir([chaveiro = c.chaveiro] { chaveiro->setFalha(S("O chaveiro está bloqueado.")); });
    // The answer arrives after the lock is set, so the acceptance is handled with the counter out
    // of reach.
    api->roteiroEmissao({autorizada()});

    const EmissaoOutput out = c.emissao.emitir(c.entrada());
    c.chaveiro->setFalha(std::nullopt);

    EXPECT_TRUE(out.sucesso);
    const Nota n = c.nota(1);
    // The status follows what the national system did. Marking the note as Rejeitada here would
    // invite a second emission of a service already invoiced.
    EXPECT_EQ(n.status, NotaStatus::Autorizada);
    EXPECT_TRUE(n.chaveAcesso.has_value());
    // The number that could not be confirmed is reported in the log alone; the caller sees a plain
    // success.
    EXPECT_EQ(c.log.comecandoCom(S("[EmissaoService] erro ao confirmar número da DPS: ")).size(), 1);
    EXPECT_EQ(c.atividadesRegistradas(), QList<Atividade>{emissao(S("NFS-e emitida (nota #1)."))});
}

TEST_F(EmissaoDubleTest, UnreadableNfseIsLoggedAndItsFiguresCleared)
{
    // A success whose body is not XML. The key given beside it is still valid, so the note is
    // authorised, but its figures cannot be read and no PDF can be drawn.
    api->roteiroEmissao(
        {RespostaEmissao::autorizada(QStringLiteral("{chaveAcesso: 1, nNFSe: 2}"), kChaveSimples)});

    const EmissaoOutput out = c.emissao.emitir(c.entrada());

    EXPECT_TRUE(out.sucesso);
    const Nota n = c.nota(1);
    EXPECT_EQ(n.issRetido, std::nullopt);
    EXPECT_EQ(n.valorLiquidoCentavos, std::nullopt);
    EXPECT_EQ(n.danfsePdfPath, std::nullopt);
    // One line in the developer log is the trace of the unreadable figures, because the answer
    // itself reports success.
    EXPECT_EQ(c.log.comecandoCom(S("[EmissaoService] valores ISS finais não extraídos: ")).size(), 1);
}

TEST_F(EmissaoDubleTest, ConcurrentEmissionsTakeDistinctNumbers)
{
    // E0312 is not tried again, so six emissions send exactly six documents and need no more
    // answers than these.
    api->roteiroEmissao(repetir(rejeitada("E0312"), 6));
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] { c.emissao.emitir(c.entrada()); });
    for (std::thread& t : threads)
        t.join();

    // The threads reach the API in an order that changes from run to run, so the numbers are
    // sorted before the comparison.
    QList<qint64> numeros = numerosEnviados(api->dpsRecebidas());
    std::sort(numeros.begin(), numeros.end());
    // Equal to 1 to 6 means no number was taken twice and none was skipped, although no emission
    // succeeded.
    EXPECT_EQ(numeros, sequencia(1, 6));
    EXPECT_EQ(c.contarNotas(), 6);
}

TEST(EmissaoIdDps, PadsEachPartAndRefusesAnOverLongOne)
{
    // The parts are DPS, the municipality in 7 digits, a 2, the CNPJ in 14, the series in 5 and
    // the number in 15, which makes 3 + 7 + 1 + 14 + 5 + 15 = 45 characters. Here 1 becomes 00001
    // and 42 gets thirteen zeros in front.
    EXPECT_EQ(EmissaoService::_gerarIdDps(QStringLiteral("12345678000195"), QStringLiteral("3550308"), 42,
                                          QStringLiteral("1")),
              QStringLiteral("DPS355030821234567800019500001000000000000042"));
    // The shorter parts are filled from the left: 191 becomes 00000000000191 and municipality 1
    // becomes 0000001, while 49999 already fills its five places.
    EXPECT_EQ(
        EmissaoService::_gerarIdDps(QStringLiteral("191"), QStringLiteral("1"), 1, QStringLiteral("49999")),
        QStringLiteral("DPS000000120000000000019149999000000000000001"));
    // The number has 16 digits. Padding does not cut it, so the id grows to 46 characters and the
    // length check must throw. The exception is caught by hand because its text, which lists the
    // parts used, is compared too.
    try {
        EmissaoService::_gerarIdDps(QStringLiteral("12345678000195"), QStringLiteral("3550308"),
                                    1000000000000000, QStringLiteral("1"));
        // Reached if the call returns normally; without it a missing exception would let the test
        // pass.
        ADD_FAILURE() << "esperava erro interno";
    } catch (const std::logic_error& e) {
        EXPECT_EQ(
            QString::fromUtf8(e.what()),
            S("Id do infDPS com tamanho inválido: 46 chars (esperado 45). IBGE=3550308, CNPJ=12345678000195, "
              "série=00001, nDPS=1000000000000000."));
    }
}
