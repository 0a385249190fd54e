/*
 * Runs the real command line program as a child process and checks what a script would see: the
 * exit code, the JSON on standard output and the message on standard error. The tests go through
 * one helper, which starts the program on the test's own temporary folder and packs the three
 * results together. Inside a test the calls share that folder, so each one meets the rows left by
 * those before it. The order therefore matters: ids 1 and 2 in the expectations come from the
 * order of creation.
 */
#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

namespace {

struct Saida
{
    int codigo = -1;
    QJsonDocument json;
    QString erro;
};

// Runs the real executable, as a script would.
Saida cli(const TempDir& dados, const QStringList& args)
{
    // An inherited FISCORA_DOCUMENTS_DIR is dropped, so a value set in the shell of whoever runs
    // the tests cannot reach the child.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("FISCORA_DOCUMENTS_DIR"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(FISCORA_CLI_PATH), QStringList{QStringLiteral("--dados"), dados.path()} + args);
    // Not fatal: after 60 s without an end the failure is recorded and the result is still built.
    // Output that is not JSON gives a null document, whose object() and array() are empty, so the
    // callers' checks fail without a crash.
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QJsonDocument::fromJson(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

// Arguments of a valid creation, 12 in all. The Simples option and its value must stay last,
// because the refusal cases cut the list by position.
QStringList empresa(const QString& cnpj, const QString& razao)
{
    return {QStringLiteral("empresa"),        QStringLiteral("criar"),
            QStringLiteral("--cnpj"),         cnpj,
            QStringLiteral("--razao-social"), razao,
            QStringLiteral("--ibge"),         QStringLiteral("3550308"),
            QStringLiteral("--email"),        QStringLiteral("contato@exemplo.com.br"),
            QStringLiteral("--simples"),      QStringLiteral("1")};
}

} // namespace

TEST(FiscoraCliTest, BancoInfoOnAnEmptyFolderShowsTheCurrentSchema)
{
    TempDir dados;
    const Saida s = cli(dados, {QStringLiteral("banco"), QStringLiteral("info")});
    ASSERT_EQ(s.codigo, 0) << s.erro.toStdString();
    const QJsonObject o = s.json.object();
    // These counts pin the schema: a migration that adds a table or an index, or raises the
    // version, has to change them here too.
    EXPECT_EQ(o.value(QStringLiteral("userVersion")).toInt(), 14);
    EXPECT_EQ(o.value(QStringLiteral("tabelas")).toArray().size(), 9);
    EXPECT_EQ(o.value(QStringLiteral("indices")).toArray().size(), 17);
    EXPECT_TRUE(o.value(QStringLiteral("foreignKeys")).toBool());
    EXPECT_EQ(o.value(QStringLiteral("arquivo")).toString(), dados.file(QStringLiteral("fiscora.sqlite")));
}

TEST(FiscoraCliTest, CompaniesAreCreatedOnceAndRefusalsExitWithTwo)
{
    TempDir dados;
    const Saida primeira =
        cli(dados, empresa(QStringLiteral("11.222.333/0001-81"), QStringLiteral("Primeira Ltda")));
    ASSERT_EQ(primeira.codigo, 0) << primeira.erro.toStdString();
    const QJsonObject e = primeira.json.object();
    EXPECT_EQ(e.value(QStringLiteral("cnpj")).toString(), QStringLiteral("11222333000181")) << "digits only";
    EXPECT_EQ(e.value(QStringLiteral("razaoSocial")).toString(), QStringLiteral("Primeira Ltda"));
    EXPECT_TRUE(e.value(QStringLiteral("ativa")).toBool());
    EXPECT_EQ(e.value(QStringLiteral("ambienteAtivo")).toInt(), 2);
    EXPECT_TRUE(
        QDateTime::fromString(e.value(QStringLiteral("createdAt")).toString(), Qt::ISODate).isValid());

    struct Caso
    {
        QStringList args;
        QString erro;
    };
    // Each case breaks one rule and the text must match exactly. 11222333000181 is the first
    // company without its mask, 11222333000182 has a wrong last check digit, and 11444777000161 is
    // valid and unused, so only the name or the Simples code can be what is refused. mid(0, 10)
    // drops the option and its value; mid(0, 11) keeps the option and gives it 0. The last case
    // updates company 1, created above.
    const std::vector<Caso> recusas{
        {empresa(QStringLiteral("11222333000181"), QStringLiteral("Segunda")),
         QStringLiteral("CNPJ já cadastrado para Primeira Ltda (id 1).")},
        {empresa(QStringLiteral("11222333000182"), QStringLiteral("Segunda")),
         QStringLiteral("CNPJ inválido")},
        {empresa(QStringLiteral("11444777000161"), QStringLiteral("  ")),
         QStringLiteral("Razão social é obrigatório")},
        // No Simples code is no default: the national layout has no 0.
        {empresa(QStringLiteral("11444777000161"), QStringLiteral("Segunda")).mid(0, 10),
         QStringLiteral("Código do Simples é obrigatório")},
        {empresa(QStringLiteral("11444777000161"), QStringLiteral("Segunda")).mid(0, 11) + QStringList{QStringLiteral("0")},
         QStringLiteral("Escolha 1 (não optante), 2 (MEI) ou 3 (ME/EPP) como opção pelo Simples Nacional.")},
        {{QStringLiteral("empresa"), QStringLiteral("atualizar"), QStringLiteral("1"),
          QStringLiteral("--serie"), QStringLiteral("50000")},
         QStringLiteral("Use uma série entre 1 e 49999")},
    };
    for (const Caso& c : recusas) {
        const Saida s = cli(dados, c.args);
        EXPECT_EQ(s.codigo, 2) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(s.erro, c.erro);
    }
    const Saida lista = cli(dados, {QStringLiteral("empresa"), QStringLiteral("listar")});
    EXPECT_EQ(lista.json.array().size(), 1) << "refusals change nothing";

    // An alphanumeric CNPJ, typed masked in lower case, is stored as the
    // Receita writes it; the same company typed another way is a duplicate.
    const Saida alfa = cli(dados, empresa(QStringLiteral("12.abc.345/01de-35"), QStringLiteral("Nova Ltda")));
    ASSERT_EQ(alfa.codigo, 0) << alfa.erro.toStdString();
    EXPECT_EQ(alfa.json.object().value(QStringLiteral("cnpj")).toString(), QStringLiteral("12ABC34501DE35"));
    // The id 2 in the message also shows that the five refused creations took no id.
    const Saida deNovo = cli(dados, empresa(QStringLiteral("12ABC34501DE35"), QStringLiteral("Outra")));
    EXPECT_EQ(deNovo.codigo, 2);
    EXPECT_EQ(deNovo.erro, QStringLiteral("CNPJ já cadastrado para Nova Ltda (id 2)."));

    // An unknown command is a usage error and exits with 1, apart from the 2 of a refused
    // operation.
    const Saida uso = cli(dados, {QStringLiteral("empresa"), QStringLiteral("voar")});
    EXPECT_EQ(uso.codigo, 1);
}

TEST(FiscoraCliTest, ClientNamedByANoteIsKeptAndReported)
{
    TempDir dados;
    ASSERT_EQ(cli(dados, empresa(QStringLiteral("11222333000181"), QStringLiteral("A"))).codigo, 0);
    const QStringList tomador{
        QStringLiteral("tomador"),        QStringLiteral("criar"),    QStringLiteral("--documento"),
        QStringLiteral("123.456.789-09"), QStringLiteral("--tipo"),   QStringLiteral("1"),
        QStringLiteral("--nome"),         QStringLiteral("Maria"),    QStringLiteral("--logradouro"),
        QStringLiteral("Rua A"),          QStringLiteral("--numero"), QStringLiteral("10"),
        QStringLiteral("--bairro"),       QStringLiteral("Centro"),   QStringLiteral("--ibge"),
        QStringLiteral("3550308"),        QStringLiteral("--cep"),    QStringLiteral("01001-000"),
        QStringLiteral("--uf"),           QStringLiteral("SP")};
    const Saida t = cli(dados, tomador);
    ASSERT_EQ(t.codigo, 0) << t.erro.toStdString();
    EXPECT_EQ(t.json.object().value(QStringLiteral("documento")).toString(), QStringLiteral("12345678909"));
    EXPECT_EQ(t.json.object().value(QStringLiteral("cep")).toString(), QStringLiteral("01001000"));
    {
        // The note is written straight into the database, for company 1 and client 1. The inner
        // block closes this connection before the next child process opens the same file.
        SQLite::Database raw(dados.file(QStringLiteral("fiscora.sqlite")).toStdString(),
                             SQLite::OPEN_READWRITE);
        raw.exec(
            "INSERT INTO notas (empresa_id, ambiente, competencia, tomador_id, descricao_servico, "
            "codigo_nbs, "
            "codigo_trib_iss, valor_centavos) VALUES (1, 2, '2026-11', 1, 'S', '115011000', '010601', 100)");
    }
    // Keeping the client is not an error: the exit code is 0, and the JSON tells that one note
    // names it and that it was not removed.
    const Saida r = cli(dados, {QStringLiteral("tomador"), QStringLiteral("remover"), QStringLiteral("1")});
    ASSERT_EQ(r.codigo, 0);
    EXPECT_EQ(r.json.object().value(QStringLiteral("notas")).toInt(), 1);
    EXPECT_FALSE(r.json.object().value(QStringLiteral("removido")).toBool());
    // The client is still found, by a lower case piece of the name: "mar" matches "Maria".
    EXPECT_EQ(cli(dados, {QStringLiteral("tomador"), QStringLiteral("buscar"), QStringLiteral("mar")})
                  .json.array()
                  .size(),
              1);

    const Saida semEmpresa =
        cli(dados, {QStringLiteral("empresa"), QStringLiteral("remover"), QStringLiteral("1")});
    EXPECT_EQ(semEmpresa.codigo, 0);
    // With the only company removed, even a listing is refused with 2 and a message.
    const Saida s = cli(dados, {QStringLiteral("servico"), QStringLiteral("listar")});
    EXPECT_EQ(s.codigo, 2);
    EXPECT_FALSE(s.erro.isEmpty());
}
