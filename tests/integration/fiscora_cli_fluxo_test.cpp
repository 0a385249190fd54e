// fiscora-cli through the real binary, as a script runs it: the road of one
// note against sefin-sim over mutual TLS (the certificate in the session's
// key store), the refusals of the command line, and the documents it builds
// and signs checked against the official schemas and xmlsec1.

#include "support/CertificateFactory.h"
#include "support/TempDir.h"
#include "support/XmlSignatureVerifier.h"
#include "support/XsdValidator.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

// Decodes the bytes of a narrow literal as UTF-8. Accented expectations go through here because
// cli() decodes the program's error text the same way, so the two compare as Unicode text and not
// byte by byte.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Ties the fixtures together: the company, the common name of the certificate, the DPS and the
// event all use it. The literal idDps and the chaveAcesso of the hand-written event embed the same
// 14 digits, so a change here has to be made there too.
const QString kCnpj = QStringLiteral("12345678000195");
// An accented letter: the password travels as UTF-8 through standard input.
const QString kSenha = S("Ação-çã 2026");

// What one finished run left behind. A code of -1 means that no exit code was read yet.
struct Saida
{
    int codigo = -1;
    // Kept beside the parsed form because the help text and the signed XML are not JSON, and
    // because the refusals are checked for printing nothing at all.
    QByteArray stdoutBruto;
    // A null document when the output is not JSON. Its array() and object() are then empty, so a
    // lookup gives a default value and the expectation fails without a crash.
    QJsonDocument json;
    QString erro;
};

// Everything every run printed, to prove the password never shows.
QStringList& impressos()
{
    // Lives as long as the test process, so it gathers the runs of every test executed in it and
    // not just those of the test that reads it.
    static QStringList todos;
    return todos;
}

// Runs the program once and blocks until it ends, so consecutive calls see each other's effects
// only through the data directory. The variables in extra are laid over the inherited environment;
// only the calls meant to reach the simulator pass them.
Saida cli(const TempDir& dados, const QStringList& args, const QByteArray& entrada = {},
          const QProcessEnvironment& extra = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A value set on the developer's machine would otherwise reach the child, while the tests look
    // for the written files under dados. The removal comes before the insert, so extra could still
    // set it on purpose.
    env.remove(QStringLiteral("FISCORA_DOCUMENTS_DIR"));
    env.insert(extra);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(FISCORA_CLI_PATH), QStringList{QStringLiteral("--dados"), dados.path()} + args);
    EXPECT_TRUE(p.waitForStarted(10000));
    p.write(entrada);
    // Gives the child its end of input once the pending bytes are written. Without it, a command
    // that reads standard input to the end would wait until the timeout below.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    Saida s;
    s.codigo = p.exitCode();
    s.stdoutBruto = p.readAllStandardOutput();
    s.json = QJsonDocument::fromJson(s.stdoutBruto);
    s.erro = QString::fromUtf8(p.readAllStandardError()).trimmed();
    // Recorded here, in the one place that starts fiscora-cli, so no run escapes the password
    // check, whether it succeeds or is refused.
    impressos() << QString::fromUtf8(s.stdoutBruto) << s.erro;
    return s;
}

// The newline ends the password, which lets a caller append a document after it on the same
// stream, as the signing test does.
QByteArray linhaDaSenha(const QString& senha = kSenha)
{
    return senha.toUtf8() + '\n';
}

// ASSERT_TRUE returns only from this helper, so the calling test goes on after a failed open. The
// file is flushed and closed when f goes out of scope, before a child process is told to read it.
void gravar(const QString& caminho, const QByteArray& bytes)
{
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Built on first use and then shared. The pfx given to fiscora-cli and the authority given to the
// simulator and to the signature check must come from this same object, or the chain would not
// match.
const CertificateFactory::A1& a1()
{
    static const CertificateFactory::A1 a = CertificateFactory::a1(
        CertPedido().comCn(QStringLiteral("EMPRESA TESTE LTDA:") + kCnpj), Pkcs12Pedido().comSenha(kSenha));
    return a;
}

// In an empty data directory this company gets id 1, the number the tests then pass to --empresa.
QStringList empresa()
{
    return {QStringLiteral("empresa"),        QStringLiteral("criar"),
            QStringLiteral("--cnpj"),         kCnpj,
            QStringLiteral("--razao-social"), QStringLiteral("Empresa Teste Ltda"),
            QStringLiteral("--ibge"),         QStringLiteral("3550308"),
            QStringLiteral("--email"),        QStringLiteral("contato@empresa.com.br"),
            QStringLiteral("--simples"),      QStringLiteral("3"),
            QStringLiteral("--ptottrib"),     QStringLiteral("600")};
}

// The ampersand in the name is deliberate: it has to be escaped in the XML of the note and still
// come back unchanged from the listing.
QStringList tomador()
{
    return {QStringLiteral("tomador"),      QStringLiteral("criar"),
            QStringLiteral("--documento"),  QStringLiteral("11222333000181"),
            QStringLiteral("--tipo"),       QStringLiteral("2"),
            QStringLiteral("--nome"),       S("Cliente & Filhos Ltda"),
            QStringLiteral("--logradouro"), QStringLiteral("Avenida Rio Branco"),
            QStringLiteral("--numero"),     QStringLiteral("156"),
            QStringLiteral("--bairro"),     QStringLiteral("Centro"),
            QStringLiteral("--ibge"),       QStringLiteral("3304557"),
            QStringLiteral("--cep"),        QStringLiteral("20040002"),
            QStringLiteral("--uf"),         QStringLiteral("RJ")};
}

// Refers to customer 1, so tomador() must have run first in the same data directory. The value is
// in centavos: 150000 is R$ 1.500,00, and the same figure returns later as the ISS base of the
// authorised note.
QStringList emitir()
{
    return {QStringLiteral("emitir"),      QStringLiteral("--tomador"),     QStringLiteral("1"),
            QStringLiteral("--nbs"),       QStringLiteral("115021000"),     QStringLiteral("--ctribnac"),
            QStringLiteral("010101"),      QStringLiteral("--valor"),       QStringLiteral("150000"),
            QStringLiteral("--descricao"), S("Desenvolvimento de sistemas")};
}

// Sends one request and returns the HTTP status, or 0 when no response arrived, since status is
// set before the transfer and the result of the transfer itself is not examined.
long controle(const char* metodo, const QString& url, const QByteArray& corpo = {})
{
    CURL* h = curl_easy_init();
    const QByteArray endereco = url.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, endereco.constData());
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    // Keeps libcurl from using signals for its timeouts, which could disturb the rest of the test
    // process.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, metodo);
    curl_slist* cabecalhos = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos);
    // Null, not empty, decides: the default argument sends no body, while a non-null array of zero
    // bytes would still be sent as an empty one.
    if (!corpo.isNull()) {
        // libcurl keeps this pointer without copying the bytes, so corpo has to stay alive until
        // the transfer ends. The explicit size on the next line spares it from looking for a
        // terminator.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, corpo.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(corpo.size()));
    }
    // Discards the response body, which libcurl would otherwise print to standard output.
    // Returning the full size matters, because a smaller number aborts the transfer. The unary
    // plus turns the lambda into the plain function pointer that a variadic call needs.
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char*, size_t t, size_t n, void*) -> size_t { return t * n; });
    curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The handle refers to this list during the transfer, so it can be freed only now.
    curl_slist_free_all(cabecalhos);
    curl_easy_cleanup(h);
    return status;
}

// sefin-sim as a child process, trusting the test A1's authority.
class Simulador
{
public:
    // Starts the simulator and turns the lines it prints into the environment that leads
    // fiscora-cli to it. A failed start does not throw: pronto() stays false and the test has to
    // ask.
    Simulador()
    {
        const QString caClientes = m_pasta.filePath(QStringLiteral("ca-clientes.pem"));
        // The file must exist before the process starts, because its path goes on the command
        // line.
        gravar(caClientes, a1().ca.pem());
        // Errors of the simulator show up in the test's own error stream, while standard output
        // stays readable for the loop below.
        m_processo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_processo.start(QStringLiteral(FISCORA_SEFIN_SIM_PATH),
                         {QStringLiteral("--sefin-certificados"), m_pasta.filePath(QStringLiteral("certs")),
                          QStringLiteral("--sefin-ca-clientes"), caClientes, QStringLiteral("--xsd"),
                          QStringLiteral(FISCORA_REFERENCE_DIR "/xsd/nt009-20261020")});
        EXPECT_TRUE(m_processo.waitForStarted(10000));
        // Reads until the sefin-ca line has been seen, or until a wait of 60 seconds brings
        // nothing or the process ends. A line printed after sefin-ca is picked up only if it is
        // already in the buffer, so the other addresses have to be printed before it.
        while (!m_saida.contains(QStringLiteral("sefin-ca")) && m_processo.waitForReadyRead(60000)) {
            // A chunk may end in the middle of a line. The incomplete part stays in the buffer
            // until the rest arrives, so no address is stored cut short.
            while (m_processo.canReadLine()) {
                const QString linha = QString::fromUtf8(m_processo.readLine()).trimmed();
                // Only the first space separates, so a line "a b c" gives the key "a" and the
                // value "b c", and a path with spaces survives.
                const qsizetype espaco = linha.indexOf(QLatin1Char(' '));
                m_saida.insert(linha.left(espaco), linha.mid(espaco + 1));
            }
        }
        m_ambiente.insert(QStringLiteral("FISCORA_SEFIN_URL_HOMOLOGACAO"),
                          m_saida.value(QStringLiteral("sefin")));
        m_ambiente.insert(QStringLiteral("FISCORA_SEFIN_CA"), m_saida.value(QStringLiteral("sefin-ca")));
        m_ambiente.insert(QStringLiteral("FISCORA_CNPJ_URL"), m_saida.value(QStringLiteral("cnpj-ws")));
    }
    // Asks the process to stop, allows it 10 seconds and then kills it. The last wait collects a
    // killed process and returns at once when it had already ended.
    ~Simulador()
    {
        m_processo.terminate();
        if (!m_processo.waitForFinished(10000))
            m_processo.kill();
        m_processo.waitForFinished(5000);
    }
    Simulador(const Simulador&) = delete;
    Simulador& operator=(const Simulador&) = delete;

    // Tests the address of the API and not the sefin-ca line that ends the reading loop, so a
    // simulator that stopped early counts as not ready.
    bool pronto() const { return !m_saida.value(QStringLiteral("sefin")).isEmpty(); }
    const QProcessEnvironment& ambiente() const { return m_ambiente; }
    // Prepares the answer of the simulator to a later operation, so it has to be called before the
    // command it is meant to affect. Any status but 201 marks the test as failed but lets it
    // continue.
    void cenario(const QJsonObject& c) const
    {
        EXPECT_EQ(controle("POST",
                           m_saida.value(QStringLiteral("sefin-controle")) + QStringLiteral("/cenarios"),
                           QJsonDocument(c).toJson(QJsonDocument::Compact)),
                  201);
    }

private:
    // Declared before the process and therefore destroyed after it: the directory with the
    // certificates outlives the simulator that uses it.
    QTemporaryDir m_pasta;
    QProcess m_processo;
    QHash<QString, QString> m_saida;
    QProcessEnvironment m_ambiente;
};

struct LinhaNota
{
    // The default of -1 tells a missing row from status 0, which is a real value: the replacement
    // note is expected to have it.
    qint64 status = -1;
    QString chave;
    qint64 original = 0;
};

// Reads the table directly, so the check does not depend on what the program reports about itself.
// The read-only connection closes on return and holds no lock when the next command runs.
LinhaNota linhaNota(const TempDir& dados, qint64 id)
{
    SQLite::Database db(dados.file(QStringLiteral("fiscora.sqlite")).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "SELECT status, COALESCE(chave_acesso, ''), COALESCE(nota_original_id, 0) "
                             "FROM notas WHERE id = ?");
    // Parameters count from 1 and columns from 0. The cast is there because qint64 is long long,
    // while int64_t may be long, and the overloads of bind tell the two apart.
    st.bind(1, static_cast<int64_t>(id));
    LinhaNota l;
    if (st.executeStep())
        l = {st.getColumn(0).getInt64(), QString::fromStdString(st.getColumn(1).getString()),
             st.getColumn(2).getInt64()};
    return l;
}

// Ordered by id so that last() is the newest entry, which the export checks rely on right after
// each export.
QStringList atividades(const TempDir& dados)
{
    SQLite::Database db(dados.file(QStringLiteral("fiscora.sqlite")).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "SELECT detalhe FROM log_entries ORDER BY id");
    QStringList linhas;
    while (st.executeStep())
        linhas << QString::fromStdString(st.getColumn(0).getString());
    return linhas;
}

} // namespace

// Every command word appears in the help, with the table search of the
// autocomplete fields answered through the same shared search.
TEST(FiscoraCliFluxoTest, HelpListsEveryCommandAndTheTableSearchIsTheFormsOwn)
{
    TempDir dados;
    const QString ajuda = QString::fromUtf8(cli(dados, {QStringLiteral("--help")}).stdoutBruto);
    for (const char* comando : {"certificado inspecionar", "certificado importar", "certificado estado",
                                "dps montar", "evento montar", "xml assinar", "iss calcular", "nfse valores",
                                "danfse", "emitir", "cancelar", "substituir", "notas listar", "nota ver",
                                "exportar", "exportacoes listar", "cnpj consultar", "tabelas buscar"})
        EXPECT_TRUE(ajuda.contains(QLatin1String(comando))) << comando;

    const QJsonArray achados = cli(dados, {QStringLiteral("tabelas"), QStringLiteral("buscar"),
                                           QStringLiteral("ctribnac"), QStringLiteral("PROGRAMACAO")})
                                   .json.array();
    // An empty result has to stop the test here, because the loop below would pass without
    // checking anything.
    ASSERT_FALSE(achados.isEmpty());
    EXPECT_LE(achados.size(), 20);
    for (const QJsonValue& item : achados)
        EXPECT_EQ(item.toObject().value(QStringLiteral("codigo")).toString().size(), 6);
}

// The steps depend on their order, since ids are given in sequence: note 1 is authorised and later
// cancelled, note 2 is rejected, and note 3 is the replacement of note 1. An extra note in between
// would shift the ids and the counts of the exports and listings.
TEST(FiscoraCliFluxoTest, RoadOfOneNoteAgainstTheSimulator)
{
    Simulador sim;
    ASSERT_TRUE(sim.pronto()) << "sefin-sim não informou a API nacional";
    const QProcessEnvironment& env = sim.ambiente();
    TempDir dados;
    const QString pfx = dados.file(QStringLiteral("a1.pfx"));
    gravar(pfx, a1().pfx);

    // The company comes first because the import names it by id, and the certificate and the
    // customer must both be there before the first emission.
    ASSERT_EQ(cli(dados, empresa()).codigo, 0);
    const Saida importado = cli(dados,
                                {QStringLiteral("certificado"), QStringLiteral("importar"), pfx,
                                 QStringLiteral("--empresa"), QStringLiteral("1")},
                                linhaDaSenha());
    ASSERT_EQ(importado.codigo, 0) << importado.erro.toStdString();
    EXPECT_EQ(importado.json.object().value(QStringLiteral("estado")).toString(), QStringLiteral("valido"));
    EXPECT_EQ(importado.json.object().value(QStringLiteral("subjectCn")).toString(),
              QStringLiteral("EMPRESA TESTE LTDA:") + kCnpj);
    ASSERT_EQ(cli(dados, tomador()).codigo, 0);

    // 1: authorised, with its files written where the note says.
    const Saida emitida = cli(dados, emitir(), {}, env);
    ASSERT_EQ(emitida.codigo, 0) << emitida.erro.toStdString();
    const QJsonObject out = emitida.json.object();
    EXPECT_TRUE(out.value(QStringLiteral("sucesso")).toBool());
    EXPECT_EQ(out.value(QStringLiteral("notaId")).toInt(), 1);
    const QString chave = out.value(QStringLiteral("chaveAcesso")).toString();
    EXPECT_EQ(chave.size(), 50);
    EXPECT_TRUE(out.value(QStringLiteral("erros")).toArray().isEmpty());
    // The status numbers this test meets are 2 for authorised, 3 for rejected, 4 for cancelled and
    // 0 for the replacement that has not been sent.
    EXPECT_EQ(linhaNota(dados, 1).status, 2);
    EXPECT_EQ(linhaNota(dados, 1).chave, chave);
    for (const char* nome : {"dps.xml", "nfse.xml", "danfse.pdf"})
        EXPECT_TRUE(QFileInfo(dados.file(QStringLiteral("notas/1/") + QLatin1String(nome))).size() > 0)
            << nome;

    // The note's own NFS-e through the file commands, and the CNPJ lookup through the simulator.
    const QString nfse = dados.file(QStringLiteral("notas/1/nfse.xml"));
    // The values are read back from the XML file, not from the database. The rate is scaled by
    // 100, so 200 means 2%, and the base equals the 150000 centavos of the emission.
    const QJsonObject valores =
        cli(dados, {QStringLiteral("nfse"), QStringLiteral("valores"), nfse}).json.object();
    EXPECT_EQ(valores.value(QStringLiteral("baseIssCentavos")).toInt(), 150000);
    EXPECT_EQ(valores.value(QStringLiteral("aliquotaIssEscalada")).toInt(), 200);
    EXPECT_EQ(cli(dados, {QStringLiteral("nfse"), QStringLiteral("prestador"), nfse})
                  .json.object()
                  .value(QStringLiteral("cnpj"))
                  .toString(),
              kCnpj);
    const QString copia = dados.file(QStringLiteral("copia.pdf"));
    const Saida danfse = cli(dados, {QStringLiteral("danfse"), nfse, QStringLiteral("--chave"), chave,
                                     QStringLiteral("--saida"), copia});
    ASSERT_EQ(danfse.codigo, 0) << danfse.erro.toStdString();
    QFile pdf(copia);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF-"));
    const Saida cnpj =
        cli(dados, {QStringLiteral("cnpj"), QStringLiteral("consultar"), QStringLiteral("40000001000150")},
            {}, env);
    ASSERT_EQ(cnpj.codigo, 0) << cnpj.erro.toStdString();
    EXPECT_EQ(cnpj.json.object().value(QStringLiteral("logradouro")).toString(),
              QStringLiteral("RUA DAS FLORES"));

    // 2: refused by the API: exit 3 with its code and description; the note stays, rejected.
    sim.cenario({{QStringLiteral("operacao"), QStringLiteral("emissao")},
                 {QStringLiteral("tipo"), QStringLiteral("erro")},
                 {QStringLiteral("codigo"), QStringLiteral("E0625")},
                 {QStringLiteral("descricao"), S("Tomador não encontrado no cadastro")}});
    const Saida recusada = cli(dados, emitir(), {}, env);
    // A refusal by the API differs from the program's own refusals: it exits with 3 and still
    // prints JSON with the id of the note, while the others exit with 2 and leave standard output
    // empty.
    EXPECT_EQ(recusada.codigo, 3);
    EXPECT_EQ(recusada.erro, S("E0625: Tomador não encontrado no cadastro"));
    EXPECT_FALSE(recusada.json.object().value(QStringLiteral("sucesso")).toBool());
    EXPECT_EQ(recusada.json.object().value(QStringLiteral("notaId")).toInt(), 2);
    EXPECT_EQ(linhaNota(dados, 2).status, 3);

    const Saida cancelada = cli(dados,
                                {QStringLiteral("cancelar"), QStringLiteral("1"), QStringLiteral("--motivo"),
                                 S("Valor do serviço informado com erro")},
                                {}, env);
    ASSERT_EQ(cancelada.codigo, 0) << cancelada.erro.toStdString();
    EXPECT_TRUE(cancelada.json.object().value(QStringLiteral("sucesso")).toBool());
    EXPECT_EQ(linhaNota(dados, 1).status, 4);

    // Runs without the simulator's environment because it only creates a local note that points to
    // the original. Note 1 is already cancelled at this point.
    const Saida substituta = cli(dados, {QStringLiteral("substituir"), QStringLiteral("1")});
    ASSERT_EQ(substituta.codigo, 0) << substituta.erro.toStdString();
    EXPECT_EQ(substituta.json.object().value(QStringLiteral("notaId")).toInt(), 3);
    EXPECT_EQ(linhaNota(dados, 3).status, 0);
    EXPECT_EQ(linhaNota(dados, 3).original, 1);

    const QString competencia = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
    const Saida exportada =
        cli(dados, {QStringLiteral("exportar"), QStringLiteral("--competencia"), competencia});
    ASSERT_EQ(exportada.codigo, 0) << exportada.erro.toStdString();
    const QString zip = exportada.json.object().value(QStringLiteral("caminho")).toString();
    EXPECT_EQ(zip,
              dados.file(QStringLiteral("nfse_export_competencia_") + competencia + QStringLiteral(".zip")));
    EXPECT_TRUE(QFileInfo(zip).size() > 0);
    // Status does not filter the export: the cancelled note 1, the rejected note 2 and the unsent
    // note 3 make the three.
    EXPECT_EQ(exportada.json.object().value(QStringLiteral("quantidade")).toInt(), 3);
    EXPECT_EQ(atividades(dados).last(), S("Exportação zip de ") + competencia + S(" — 3 nota(s)."));
    const QString hoje = QDate::currentDate().toString(Qt::ISODate);
    // The same day at both ends must still find the notes made today, so both limits are
    // inclusive.
    const Saida intervalo =
        cli(dados, {QStringLiteral("exportar"), QStringLiteral("--de"), hoje, QStringLiteral("--ate"), hoje});
    ASSERT_EQ(intervalo.codigo, 0) << intervalo.erro.toStdString();
    EXPECT_EQ(intervalo.json.object().value(QStringLiteral("quantidade")).toInt(), 3);
    EXPECT_EQ(atividades(dados).last(),
              S("Exportação zip de ") + hoje + S(" a ") + hoje + S(" — 3 nota(s)."));
    const QJsonArray historico =
        cli(dados, {QStringLiteral("exportacoes"), QStringLiteral("listar")}).json.array();
    // Both exports left a record, newest first: the interval is at index 0 and the month, exported
    // before it, at index 1.
    ASSERT_EQ(historico.size(), 2);
    EXPECT_EQ(historico[0].toObject().value(QStringLiteral("periodoLabel")).toString(),
              hoje + S(" a ") + hoje);
    EXPECT_EQ(historico[1].toObject().value(QStringLiteral("periodoLabel")).toString(),
              S("Competência ") + competencia);

    const QJsonArray notas = cli(dados, {QStringLiteral("notas"), QStringLiteral("listar")}).json.array();
    ASSERT_EQ(notas.size(), 3);
    QList<int> ordem;
    for (const QJsonValue& n : notas)
        ordem << n.toObject().value(QStringLiteral("nota")).toObject().value(QStringLiteral("id")).toInt();
    EXPECT_EQ(ordem, (QList<int>{3, 2, 1})) << "newest first";
    EXPECT_EQ(notas[2].toObject().value(QStringLiteral("nomeTomador")).toString(),
              S("Cliente & Filhos Ltda"));
    EXPECT_EQ(cli(dados, {QStringLiteral("notas"), QStringLiteral("listar"), QStringLiteral("--competencia"),
                          QStringLiteral("1999-01")})
                  .json.array()
                  .size(),
              0);
    const QJsonObject detalhe =
        cli(dados, {QStringLiteral("nota"), QStringLiteral("ver"), QStringLiteral("1")}).json.object();
    EXPECT_EQ(
        detalhe.value(QStringLiteral("nota")).toObject().value(QStringLiteral("chaveAcesso")).toString(),
        chave);
    EXPECT_EQ(
        detalhe.value(QStringLiteral("tomador")).toObject().value(QStringLiteral("documento")).toString(),
        QStringLiteral("11222333000181"));

    // Comes after the emissions and the cancellation, which need the certificate. The answer
    // describes the state after the removal.
    const Saida removido = cli(dados, {QStringLiteral("certificado"), QStringLiteral("remover"),
                                       QStringLiteral("--empresa"), QStringLiteral("1")});
    EXPECT_EQ(removido.json.object().value(QStringLiteral("estado")).toString(), QStringLiteral("ausente"));

    // Placed at the end so that it covers the activity log of the whole road, the import that
    // received the password included.
    for (const QString& linha : atividades(dados))
        EXPECT_FALSE(linha.contains(kSenha)) << linha.toStdString();
    for (const QString& texto : impressos())
        EXPECT_FALSE(texto.contains(kSenha)) << texto.toStdString();
}

TEST(FiscoraCliFluxoTest, RefusalsExitWithTwoAndTheirMessage)
{
    TempDir dados;
    const QString pfx = dados.file(QStringLiteral("a1.pfx"));
    gravar(pfx, a1().pfx);
    const QString naoXml = dados.file(QStringLiteral("nota.xml"));
    gravar(naoXml, "isto não é xml");
    ASSERT_EQ(cli(dados, empresa()).codigo, 0);

    // One refused command: its arguments, what it receives on standard input and the exact message
    // expected on standard error.
    struct Caso
    {
        QStringList args;
        QByteArray entrada;
        QString erro;
    };
    const QString ausente = dados.file(QStringLiteral("nao-existe.pfx"));
    // All cases share one data directory that holds a company but no certificate, customer or
    // note. The first password is kSenha without its accents, so it must fail as any wrong one
    // does. The emission with every option names customer 1, which does not exist, yet the
    // certificate is what gets reported: that check comes first.
    const std::vector<Caso> casos{
        {{QStringLiteral("certificado"), QStringLiteral("importar"), pfx, QStringLiteral("--empresa"),
          QStringLiteral("1")},
         linhaDaSenha(S("Acao-ca 2026")),
         S("Falha ao ler o PKCS#12. Verifique se o arquivo é um certificado A1 válido (.pfx/.p12) e se a "
           "senha "
           "está correta.")},
        {{QStringLiteral("certificado"), QStringLiteral("importar"), pfx, QStringLiteral("--empresa"),
          QStringLiteral("1")},
         {},
         S("Senha do certificado é obrigatória.")},
        {{QStringLiteral("certificado"), QStringLiteral("inspecionar"), ausente},
         linhaDaSenha(),
         S("Arquivo não encontrado: ") + ausente},
        {{QStringLiteral("nota"), QStringLiteral("ver"), QStringLiteral("99")},
         {},
         S("Nota 99 não encontrada.")},
        {{QStringLiteral("cancelar"), QStringLiteral("99"), QStringLiteral("--motivo"),
          S("Valor do serviço informado com erro")},
         {},
         S("Nota 99 não encontrada.")},
        {{QStringLiteral("emitir"), QStringLiteral("--tomador"), QStringLiteral("1"),
          QStringLiteral("--ctribnac"), QStringLiteral("010101"), QStringLiteral("--valor"),
          QStringLiteral("100"), QStringLiteral("--descricao"), QStringLiteral("x")},
         {},
         S("A opção --nbs é obrigatória.")},
        // The workflow refused before any note existed: the program's refusal, not the API's.
        {{QStringLiteral("emitir"), QStringLiteral("--tomador"), QStringLiteral("1"), QStringLiteral("--nbs"),
          QStringLiteral("115021000"), QStringLiteral("--ctribnac"), QStringLiteral("010101"),
          QStringLiteral("--valor"), QStringLiteral("100"), QStringLiteral("--descricao"),
          QStringLiteral("x")},
         {},
         S("Nenhum certificado digital cadastrado.")},
        {{QStringLiteral("exportar")},
         {},
         S("Informe --competencia AAAA-MM ou --de AAAA-MM-DD e --ate AAAA-MM-DD.")},
        {{QStringLiteral("nfse"), QStringLiteral("prestador"), naoXml},
         {},
         S("Arquivo selecionado não é um XML válido.")},
        {{QStringLiteral("iss"), QStringLiteral("calcular"), QStringLiteral("--aliquota"),
          QStringLiteral("10"), QStringLiteral("--base"), QStringLiteral("100"), QStringLiteral("--valor"),
          QStringLiteral("100")},
         {},
         S("Alíquota inválida: use um dígito e até duas casas decimais, de 0,01 a 9,99.")},
    };
    for (const Caso& c : casos) {
        const Saida s = cli(dados, c.args, c.entrada);
        EXPECT_EQ(s.codigo, 2) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(s.erro, c.erro) << c.args.join(QLatin1Char(' ')).toStdString();
        // A script that redirects the output must not receive a partial document from a refused
        // command.
        EXPECT_TRUE(s.stdoutBruto.isEmpty()) << s.stdoutBruto.toStdString();
    }
    // Opened after all the cases have run, so one look covers them together. The empty log also
    // shows that creating the company writes no entry.
    SQLite::Database db(dados.file(QStringLiteral("fiscora.sqlite")).toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM certificado_meta").getInt(), 0) << "refusals store nothing";
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM log_entries").getInt(), 0);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM notas").getInt(), 0);
}

// What `dps montar` and `evento montar` build, signed by `xml assinar` with
// the document piped in after the password, is what the national API takes.
TEST(FiscoraCliFluxoTest, BuiltDocumentsSignedThroughAPipeMeetTheSchemaAndXmlsec)
{
    TempDir dados;
    const QString pfx = dados.file(QStringLiteral("a1.pfx"));
    gravar(pfx, a1().pfx);
    // The id has to agree with the fields below it: after DPS come the municipality 3550308, the
    // environment 2, the CNPJ, the series 00001 and the number 42 padded to 15 digits. The
    // description holds angle brackets and an ampersand, so a builder that did not escape them
    // would produce broken XML.
    const QJsonObject dps{
        {QStringLiteral("idDps"), QStringLiteral("DPS355030821234567800019500001000000000000042")},
        {QStringLiteral("ambiente"), 2},
        {QStringLiteral("cnpjPrestador"), kCnpj},
        {QStringLiteral("inscricaoMunicipal"), QJsonValue::Null},
        {QStringLiteral("codigoMunicipioIbgePrestador"), QStringLiteral("3550308")},
        {QStringLiteral("codigoMunicipioIbgePrestacao"), QStringLiteral("3550308")},
        {QStringLiteral("opcaoSimplesNacional"), 3},
        {QStringLiteral("codigoNbs"), QStringLiteral("115021000")},
        {QStringLiteral("codigoTributacaoIss"), QStringLiteral("010101")},
        {QStringLiteral("competencia"), QStringLiteral("2026-09")},
        {QStringLiteral("valorCentavos"), 150000},
        {QStringLiteral("descricaoServico"), S("Manutenção <módulo fiscal> & suporte")},
        {QStringLiteral("tomadorDocumento"), QStringLiteral("11222333000181")},
        {QStringLiteral("tomadorTipoDocumento"), 2},
        {QStringLiteral("tomadorNome"), S("Cliente & Filhos Ltda")},
        {QStringLiteral("tomadorMunicipioIbge"), QStringLiteral("3304557")},
        {QStringLiteral("tomadorCep"), QStringLiteral("20040002")},
        {QStringLiteral("tomadorLogradouro"), QStringLiteral("Avenida Rio Branco")},
        {QStringLiteral("tomadorNumero"), QStringLiteral("156")},
        {QStringLiteral("tomadorBairro"), QStringLiteral("Centro")},
        {QStringLiteral("serieDps"), QStringLiteral("00001")},
        {QStringLiteral("numeroDps"), 42},
        {QStringLiteral("issRetido"), true},
        {QStringLiteral("aliquotaIssEscalada"), 250},
        {QStringLiteral("pTotTribSnEscalada"), 600},
    };
    const QJsonObject evento{
        {QStringLiteral("chaveAcesso"), QStringLiteral("35503082123456780001950000000000004226090000000001")},
        {QStringLiteral("ambiente"), 2},
        {QStringLiteral("cnpjAutor"), kCnpj},
        {QStringLiteral("motivo"), S("Valor do serviço & tomador errados")},
    };
    // One kind of document: the command that builds it, its input, the type name given to the
    // signer, the schema it must meet and the element the signature has to cover.
    struct Caso
    {
        const char* comando;
        QJsonObject dados;
        const char* tipo;
        const XsdValidator& esquema;
        const char* assinado;
    };
    const Caso casos[] = {
        {"dps", dps, "dps", XsdValidator::dps(), "infDPS"},
        {"evento", evento, "evento", XsdValidator::pedRegEvento(), "infPedReg"},
    };
    // Each document takes the same path: JSON file, unsigned XML on standard output, signed XML
    // through the pipe, then the schema and the signature. The assertions on the exit codes stop
    // the test early, because each step feeds on the output of the one before.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.comando);
        const QString json = dados.file(QLatin1String(c.comando) + QStringLiteral(".json"));
        gravar(json, QJsonDocument(c.dados).toJson());
        const Saida montado = cli(dados, {QLatin1String(c.comando), QStringLiteral("montar"), json});
        ASSERT_EQ(montado.codigo, 0) << montado.erro.toStdString();
        EXPECT_FALSE(montado.stdoutBruto.contains("<Signature"));

        // The dash makes the document come from standard input, which the password already uses.
        // The first line is the password and everything after its newline is the XML.
        const Saida assinado =
            cli(dados,
                {QStringLiteral("xml"), QStringLiteral("assinar"), QStringLiteral("-"),
                 QStringLiteral("--tipo"), QLatin1String(c.tipo), QStringLiteral("--pfx"), pfx},
                linhaDaSenha() + montado.stdoutBruto);
        ASSERT_EQ(assinado.codigo, 0) << assinado.erro.toStdString();
        const QString xml = QString::fromUtf8(assinado.stdoutBruto).trimmed();
        EXPECT_EQ(c.esquema.report(xml), "");
        // The test authority is the trust anchor, so the check covers the certificate chain as
        // well as the digest and the signature value.
        const XmlSignatureCheck verificado =
            XmlSignatureVerifier::verify(xml, {a1().ca.pem()}, QLatin1String(c.assinado));
        EXPECT_TRUE(verificado.ok()) << verificado.output.toStdString();
    }

    // The rate is typed with a decimal comma and becomes 250. On a base of 33333 centavos, 2,5% is
    // 833,325, which gives 833 withheld, and 33333 - 833 leaves 32500 net.
    const QJsonObject retencao =
        cli(dados, {QStringLiteral("iss"), QStringLiteral("calcular"), QStringLiteral("--aliquota"),
                    QStringLiteral("2,5"), QStringLiteral("--base"), QStringLiteral("33333"),
                    QStringLiteral("--valor"), QStringLiteral("33333")})
            .json.object();
    EXPECT_EQ(retencao.value(QStringLiteral("aliquotaIssEscalada")).toInt(), 250);
    EXPECT_EQ(retencao.value(QStringLiteral("issRetidoCentavos")).toInt(), 833);
    EXPECT_EQ(retencao.value(QStringLiteral("valorLiquidoCentavos")).toInt(), 32500);

    // A member the record does not have is a typo, not an absent field.
    const QString errado = dados.file(QStringLiteral("errado.json"));
    // The record also lacks ambiente and cnpjAutor and has a key of one character, yet the
    // expected message names the unknown member, so that check has to come before the others.
    gravar(errado, R"({"chaveAcesso": "x", "motivos": "y"})");
    const Saida recusado = cli(dados, {QStringLiteral("evento"), QStringLiteral("montar"), errado});
    EXPECT_EQ(recusado.codigo, 2);
    EXPECT_EQ(recusado.erro, S("Campo desconhecido: \"motivos\"."));
}
