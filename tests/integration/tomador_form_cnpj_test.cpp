// The client form's CNPJ lookup against the simulator's CNPJ endpoint: when
// typing starts it, what a later keystroke cancels, and what reaches the form.

#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "services/cnpj/CnpjWsService.h"
#include "support/QtPrinters.h"
#include "support/SimuladorCnpjWs.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "ui/pages/tomadores/TomadorFormController.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Qt keeps references to argc and argv for as long as the application lives, so they are static
// like the application itself. The first call builds it and later calls return the same object.
QCoreApplication& aplicacao()
{
    static int argc = 1;
    static char nome[] = "tomador_form_cnpj_test";
    static char* argv[] = {nome, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

const QString kCompleto = QStringLiteral("40000001000150");
const QString kSemNumero = QStringLiteral("40000003000140");

// The simulator is shared by the whole suite, while googletest builds a fresh fixture, and so a
// new directory, database and form, for each test.
class TomadorFormCnpjTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Before any member: the form's timer needs the application.
        aplicacao();
        s_simulador = new SimuladorCnpjWs;
    }
    static void TearDownTestSuite()
    {
        delete s_simulador;
        s_simulador = nullptr;
    }

    TomadorFormCnpjTest() { form.tipoDocumento.set(TipoDocumento::Cnpj); }
    // The destructor body runs before the members are destroyed, so pending tasks finish while the
    // form and the database still exist.
    ~TomadorFormCnpjTest() override { esperarTarefas(); }

    // A fatal failure in SetUp keeps the test body from running, so without a simulator the tests
    // fail here with the target to build, not later on a timeout.
    void SetUp() override { ASSERT_FALSE(s_simulador->url().isEmpty()) << "compile o alvo sefin-sim"; }

    // The lookups the simulator answered for this CNPJ.
    static int consultasDe(const QString& cnpj)
    {
        int n = 0;
        // The comparison adds 1 or 0. The count covers the simulator's whole life, including
        // earlier tests.
        for (const auto& c : s_simulador->consultas())
            n += c.toObject().value(QStringLiteral("caminho")).toString() == QStringLiteral("/cnpj/") + cnpj;
        return n;
    }

    // Longer than the lookup's wait: what was going to start has started.
    static void passarDaEspera()
    {
        // The wait runs the event loop, which the form's timer needs to fire. The tasks it started
        // are then awaited, and the last call delivers what they queued for this thread.
        QTest::qWait(TomadorFormController::esperaDaConsultaMs * 2);
        esperarTarefas();
        QCoreApplication::processEvents();
    }

    // Types the text one key at a time, as the document field reports it.
    void digitar(const QString& texto)
    {
        // The form receives the whole text so far on each key: "40." arrives as "4", "40" and
        // "40.". The loop never returns to the event loop, so no pause falls between keys.
        for (qsizetype i = 1; i <= texto.size(); ++i)
            form.onDocumentoChanged(texto.left(i));
    }

    static inline SimuladorCnpjWs* s_simulador = nullptr;
    // The order matters: the database file lives inside the directory and the form's repositories
    // use the database. Destruction runs in reverse, form first.
    TempDir dir;
    AppDatabase db{dir.file(QStringLiteral("fiscora.sqlite"))};
    TomadorFormController form{std::make_shared<TomadorRepo>(db), std::make_shared<EmpresaRepo>(db),
                               std::make_shared<CnpjWsService>()};
};

TEST_F(TomadorFormCnpjTest, AValidCnpjTypedWithItsMaskFillsTheFormAfterThePause)
{
    form.tipoDocumento.set(TipoDocumento::Cpf);
    digitar(QStringLiteral("40.000.001/0001-50"));
    passarDaEspera();
    EXPECT_EQ(consultasDe(kCompleto), 0) << "nothing for the CPF kind";

    form.tipoDocumento.set(TipoDocumento::Cnpj);
    digitar(QStringLiteral("40.000.001/0001-5"));
    // The last key is sent apart, and the next check runs before any turn of the event loop, so a
    // name filled in at that point would mean the form had not waited.
    form.onDocumentoChanged(QStringLiteral("40.000.001/0001-50"));
    EXPECT_TRUE(form.nomeRazaoSocial.get().isEmpty()) << "the lookup waits for the pause";
    ASSERT_TRUE(waitUntil([&] { return !form.nomeRazaoSocial.get().isEmpty(); }));
    EXPECT_FALSE(form.consultando.get());
    EXPECT_EQ(consultasDe(kCompleto), 1);
    EXPECT_EQ(form.tipoDocumento.get(), TipoDocumento::Cnpj);
    // The mask is gone: "40.000.001/0001-50" is stored as its 14 digits.
    EXPECT_EQ(form.documento.get(), kCompleto);
    EXPECT_EQ(form.nomeRazaoSocial.get(), QStringLiteral("FLORES & FILHOS SERVIÇOS LTDA"));
    EXPECT_EQ(form.logradouro.get(), QStringLiteral("RUA DAS FLORES"));
    EXPECT_EQ(form.numero.get(), QStringLiteral("100"));
    EXPECT_EQ(form.complemento.get(), QStringLiteral("SALA 2"));
    EXPECT_EQ(form.bairro.get(), QStringLiteral("JARDIM PAULISTA"));
    EXPECT_EQ(form.codigoMunicipioIbge.get(), QStringLiteral("3550308"));
    EXPECT_EQ(form.cep.get(), QStringLiteral("01310100"));
    EXPECT_EQ(form.uf.get(), QStringLiteral("SP"));
    EXPECT_EQ(form.email.get(), QStringLiteral("contato@floresefilhos.com.br"));
}

TEST_F(TomadorFormCnpjTest, AKeystrokeWithinThePauseCancelsTheLookup)
{
    digitar(kSemNumero);
    // Another key, then the same CNPJ again: one lookup, not two.
    form.onDocumentoChanged(kSemNumero + QStringLiteral("9"));
    form.onDocumentoChanged(kSemNumero);
    ASSERT_TRUE(waitUntil([&] { return !form.nomeRazaoSocial.get().isEmpty(); }));
    // The first answer has already arrived. Waiting once more gives a wrongly started second
    // lookup time to reach the simulator before the count is read.
    passarDaEspera();
    EXPECT_EQ(consultasDe(kSemNumero), 1);
    EXPECT_EQ(form.numero.get(), QStringLiteral("S/N"));
    EXPECT_EQ(form.complemento.get(), QString());
    EXPECT_EQ(form.email.get(), QString());

    // A valid CNPJ followed by a key that makes it invalid: no lookup at all.
    const int antes = consultasDe(kCompleto);
    // The count is compared with its earlier value, not with zero, because another test of the
    // suite may already have looked this CNPJ up.
    digitar(kCompleto);
    form.onDocumentoChanged(kCompleto + QStringLiteral("1"));
    passarDaEspera();
    EXPECT_EQ(consultasDe(kCompleto), antes);
}

TEST_F(TomadorFormCnpjTest, AFailedLookupShowsItsMessageAndLeavesTheFields)
{
    // A name typed beforehand makes it visible if a failed lookup overwrites or empties a field.
    form.nomeRazaoSocial.set(QStringLiteral("Digitado"));
    struct Caso
    {
        const char* cnpj;
        const char* mensagem;
    };
    const Caso casos[] = {
        {"11222333000181", "CNPJ não encontrado na Receita Federal."},
        {"40000006000183", "Muitas consultas em pouco tempo."},
        {"40000004000194", "CEP retornado pela CNPJ.ws está incompleto."},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.cnpj);
        // This change must also clear the previous case's message, or the wait below would end at
        // once on the old text.
        form.onDocumentoChanged(QString::fromLatin1(caso.cnpj));
        ASSERT_TRUE(waitUntil([&] { return !form.erroConsulta.get().isEmpty(); }));
        EXPECT_FALSE(form.consultando.get());
        EXPECT_EQ(form.erroConsulta.get(), QString::fromUtf8(caso.mensagem));
        EXPECT_EQ(form.nomeRazaoSocial.get(), QStringLiteral("Digitado"));
        EXPECT_EQ(form.documento.get(), QString::fromLatin1(caso.cnpj));
    }
    // The next keystroke clears the message.
    form.onDocumentoChanged(QStringLiteral("1"));
    EXPECT_TRUE(form.erroConsulta.get().isEmpty());
}

} // namespace
