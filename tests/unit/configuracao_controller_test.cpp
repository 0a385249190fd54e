/*
 * Drives ConfiguracaoController and ImportacaoXmlController without a window, over real
 * repositories in a temporary database, an in-memory key store and a file chooser with queued
 * answers. Saves, loads and imports finish later through callbacks or observable values, so the
 * helpers start an operation and wait until its result arrives. An XML import goes from the chosen
 * file through the questions to the form and a pending record; a later save stores the company and
 * writes the log line. The fixture installs its chooser for the whole process and must wait for
 * workers before its database goes away.
 */
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "data/repositories/EmpresaRepo.h"
#include "platform/MemorySecureStore.h"
#include "platform/QueuedFileChooser.h"
#include "services/log/LogService.h"
#include "support/CertificateFactory.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "ui/pages/configuracao/ConfiguracaoController.h"
#include "ui/pages/configuracao/ImportacaoXmlController.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

// The application is a function static, created on the first call and shared by the tests, since a
// process can have just one. argc and argv are static too, because QCoreApplication keeps
// referring to them for as long as it lives.
QCoreApplication& aplicacao()
{
    static int argc = 1;
    static char nome[] = "configuracao_controller_test";
    static char* argv[] = {nome, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

const QString kCnpjA = QStringLiteral("11222333000181");
const QString kCnpjB = QStringLiteral("11444777000161");

// An NFS-e of the national layout with just the issuer's data the import reads.
struct NotaXml
{
    // The defaults describe a complete issuer; a test changes just what it is about. The optional
    // fields start unset and are left out of the XML.
    QString cnpj = kCnpjA;
    QString nome = QStringLiteral("Empresa do XML");
    QString municipio = QStringLiteral("3550308");
    QString opcaoSimples = QStringLiteral("3");
    std::optional<QString> regime;
    std::optional<QString> im;
    std::optional<QString> email;
    std::optional<QString> fone;

    QByteArray bytes() const
    {
        // An unset optional yields no element, while an empty string yields an empty one:
        // el("xNome", "") gives <xNome></xNome>. Values go in unescaped, so they must not contain
        // & or <.
        auto el = [](const char* nome, const std::optional<QString>& v) {
            return v ? QStringLiteral("<%1>%2</%1>").arg(QLatin1String(nome), *v) : QString();
        };
        // The CNPJ appears twice, for the issuer and for the provider inside the DPS, and both
        // come from the same field so they agree.
        return (QStringLiteral("<NFSe xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infNFSe><emit>") +
                el("CNPJ", cnpj) + el("IM", im) + el("xNome", nome) + QStringLiteral("<enderNac>") +
                el("cMun", municipio) + QStringLiteral("</enderNac>") + el("fone", fone) +
                el("email", email) + QStringLiteral("</emit><DPS><infDPS><prest>") + el("CNPJ", cnpj) +
                QStringLiteral("<regTrib>") + el("opSimpNac", opcaoSimples) + el("regEspTrib", regime) +
                QStringLiteral("</regTrib></prest></infDPS></DPS></infNFSe></NFSe>"))
            .toUtf8();
    }
};

// Every field of the form, as a new company shows it, then the valid ones.
EmpresaCadastro::Textos textosValidos(const QString& cnpj, const QString& razao)
{
    // Starting from a default Empresa fills the fields not set below with what an empty form
    // holds.
    EmpresaCadastro::Textos t = EmpresaCadastro::textosDe(Empresa{});
    t.cnpj = cnpj;
    t.razaoSocial = razao;
    t.codigoMunicipioIbge = QStringLiteral("3550308");
    t.opcaoSimplesNacional = QStringLiteral("1");
    t.email = QStringLiteral("contato@empresa.com.br");
    t.serieDps = QStringLiteral("1");
    return t;
}

class ConfiguracaoControllerTest : public ::testing::Test
{
protected:
    // The members are already built when this body runs. The application has to exist before a
    // controller delivers results through the event loop.
    ConfiguracaoControllerTest()
    {
        aplicacao();
        FileChooser::setPlatform(chooser);
    }
    // The body runs before the members are destroyed, which is the last moment when waiting for
    // workers still helps. The chooser is then uninstalled, or the next test would start with this
    // one's.
    ~ConfiguracaoControllerTest() override
    {
        // No worker may outlive the database it uses.
        esperarTarefas();
        FileChooser::setPlatform(nullptr);
    }

    // Turns the callback into a return value by waiting for it. A wait that runs out is recorded
    // as a failure and returned as false, so the caller still gets an answer.
    bool salvar(ConfiguracaoController& c)
    {
        std::optional<bool> r;
        c.salvarEmpresa([&](bool ok) { r = ok; });
        EXPECT_TRUE(waitUntil([&] { return r.has_value(); }));
        return r.value_or(false);
    }

    // Waits for the loading flag to drop. The ASSERT leaves this helper only; the calling test
    // goes on after a failure.
    void carregar(ConfiguracaoController& c, std::optional<qint64> id = std::nullopt)
    {
        c.carregar(id);
        ASSERT_TRUE(waitUntil([&] { return !c.carregando.get(); }));
    }

    // Stores a company through the repository, behind the controller's back, so a controller sees
    // it at its next load.
    Empresa criar(const QString& cnpj, const QString& razao)
    {
        return empresas->criar(EmpresasCompanion::insert(cnpj, razao, QStringLiteral("3550308"),
                                                         QStringLiteral("e@empresa.com.br")));
    }

    // Returns the full path to hand to the chooser. The file is closed on return, and writing the
    // same name again replaces its contents.
    QString escreverXml(const QString& nome, const QByteArray& bytes)
    {
        QFile f(dir.file(nome));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    // Keeps the details of one kind of action, so entries of other kinds do not disturb the
    // comparisons.
    QStringList detalhesDoLog(qint64 acao)
    {
        QStringList r;
        for (const LogEntry& e : log->listarRecentes())
            if (e.acao == acao)
                r << e.detalhe;
        return r;
    }

    // The import answered by the two callbacks below; counts what was asked.
    std::optional<bool> importar(ImportacaoXmlController& c)
    {
        std::optional<bool> r;
        c.importarXml(
            [&](const QString& xml, const QString& atual, ImportacaoXmlController::Resposta resposta) {
                // Both numbers are joined into one text, the XML's first, so a test can compare
                // the whole question at once.
                perguntasCnpj << (xml + QStringLiteral(" / ") + atual);
                resposta(respostaCnpj);
            },
            [&](const QList<ComparativoCampo>& campos,
                std::function<void(std::optional<QSet<QString>>)> resposta) {
                comparativos << campos;
                // No value means the comparison was cancelled; an empty set would mean it was
                // confirmed with no field accepted.
                resposta(aceitos);
            },
            [&](bool ok) { r = ok; });
        EXPECT_TRUE(waitUntil([&] { return r.has_value(); }));
        // The busy flag must be down again once the callback has run, whether the import
        // succeeded, failed or was cancelled.
        EXPECT_FALSE(c.importandoXml.get());
        return r;
    }

    // The directory comes first and the database second, since the members after them are built on
    // these; destruction runs the other way round.
    TempDir dir;
    AppDatabase db{dir.file(QStringLiteral("fiscora.sqlite"))};
    std::shared_ptr<EmpresaRepo> empresas = std::make_shared<EmpresaRepo>(db);
    std::shared_ptr<CertificadoMetaRepo> metaRepo = std::make_shared<CertificadoMetaRepo>(db);
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    // Stands still at the second the fixture was built, so the remaining validity does not shrink
    // while a test runs. The fraction is dropped because certificate dates hold whole seconds.
    std::shared_ptr<FixedClock> relogio =
        std::make_shared<FixedClock>(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch()));
    std::shared_ptr<CertificadoService> certificados =
        std::make_shared<CertificadoService>(SecureStorageService(store), *metaRepo, relogio);
    std::shared_ptr<LogService> log = std::make_shared<LogService>(db);
    std::shared_ptr<QueuedFileChooser> chooser = std::make_shared<QueuedFileChooser>();

    bool respostaCnpj = true;
    // Unset by default, so an unexpected comparison is answered as cancelled and the form stays as
    // it was.
    std::optional<QSet<QString>> aceitos;
    QStringList perguntasCnpj;
    QList<QList<ComparativoCampo>> comparativos;
};

TEST_F(ConfiguracaoControllerTest, SemEmpresaComecaUmaNovaComOsPadroes)
{
    ConfiguracaoController c(empresas, metaRepo, certificados, log);
    // Text left in the form before the load must be gone after it.
    c.cnpj.set(QStringLiteral("lixo de antes"));
    carregar(c);
    EXPECT_FALSE(c.empresa.get().has_value());
    EXPECT_EQ(c.cnpj.get(), QString());
    // The environment starts at 2; 1 is the one the log calls Produção.
    EXPECT_EQ(c.ambienteAtivo.get(), 2);
    EXPECT_EQ(c.serieDps.get(), QStringLiteral("1"));
    EXPECT_EQ(c.opcaoSimplesNacional.get(), QString()); // no choice made for the user
    EXPECT_EQ(c.certificadoEstado.get(), CertificadoEstado::ausente);
    EXPECT_FALSE(c.temAlteracoesNaoSalvas());
    EXPECT_TRUE(c.erro.get().isEmpty());
}

// The values are the texts as typed until a save stores them, read as the
// company's rules mean them; then the form shows the stored company.
TEST_F(ConfiguracaoControllerTest, SalvarLeOsTextosComoOFormularioOsSignificaECriaOuAtualiza)
{
    ConfiguracaoController c(empresas, metaRepo, certificados, log);
    carregar(c);
    // These texts are messy on purpose: a masked CNPJ, a hyphen in the municipality code and
    // spaces around the numbers. Saving has to clean them, but must leave the company name's own
    // spaces alone.
    EmpresaCadastro::Textos t = textosValidos(QStringLiteral("11.222.333/0001-81"), QStringLiteral(" Acme "));
    t.codigoMunicipioIbge = QStringLiteral("3550-308");
    t.opcaoSimplesNacional = QStringLiteral(" 2 ");
    t.regimeEspecialTributacao = QStringLiteral(" 4 ");
    t.ultimaNfseEmitida = QStringLiteral(" 15 ");
    t.pTotTribSnEscalada = QStringLiteral("6");
    c.copiarTextos(t);
    // Copying changes nothing in the text: "6" stays "6" until the save turns it into a stored
    // number.
    EXPECT_EQ(c.pTotTribSnEscalada.get(), QStringLiteral("6"));
    EXPECT_TRUE(c.temAlteracoesNaoSalvas());
    ASSERT_TRUE(salvar(c));
    const auto salva = empresas->obterAtiva();
    ASSERT_TRUE(salva);
    EXPECT_EQ(salva->cnpj, kCnpjA); // digits only: the store holds 14 characters
    EXPECT_EQ(salva->codigoMunicipioIbge, QStringLiteral("3550308"));
    EXPECT_EQ(salva->razaoSocial, QStringLiteral(" Acme ")); // untrimmed
    EXPECT_EQ(salva->opcaoSimplesNacional, 2);
    EXPECT_EQ(salva->regimeEspecialTributacao, 4);
    EXPECT_EQ(salva->ultimaNfseEmitida, 15);
    EXPECT_EQ(salva->inscricaoMunicipal, std::nullopt); // empty is no value
    EXPECT_EQ(salva->telefone, std::nullopt);
    // The rate is stored in hundredths: "6" becomes 600, and the form then shows it as "6,00".
    EXPECT_EQ(salva->pTotTribSnEscalada, 600);
    // After the save the controller holds the row as stored, not the texts it was given.
    EXPECT_EQ(c.empresa.get(), salva);
    EXPECT_EQ(c.pTotTribSnEscalada.get(), QStringLiteral("6,00"));
    EXPECT_EQ(c.opcaoSimplesNacional.get(), QStringLiteral("2"));
    EXPECT_FALSE(c.temAlteracoesNaoSalvas());
    EXPECT_FALSE(c.salvando.get());

    // The municipality's demand for the registration belongs to the old code.
    empresas->atualizarImExigida(true);
    // The flag was just written past the controller, so it has to load again before the next save.
    carregar(c);
    // The same CNPJ without its mask. The municipality is unchanged, so the flag must survive this
    // save.
    t.cnpj = kCnpjA;
    t.telefone = QStringLiteral("11 99999-0000");
    c.copiarTextos(t);
    ASSERT_TRUE(salvar(c));
    EXPECT_EQ(empresas->obterAtiva()->imExigidaMunicipio, true);
    EXPECT_EQ(empresas->obterAtiva()->telefone, QStringLiteral("11 99999-0000"));
    // Another municipality: the flag goes back to having no value, not to false, because nothing
    // is known yet about the new one.
    t.codigoMunicipioIbge = QStringLiteral("3304557");
    c.copiarTextos(t);
    ASSERT_TRUE(salvar(c));
    EXPECT_EQ(empresas->obterAtiva()->imExigidaMunicipio, std::nullopt);

    // Texts the rules refuse never reach the store, even past the form.
    t.serieDps = QString();
    c.copiarTextos(t);
    // The rules are checked again on saving, so the refusal does not depend on the form having
    // checked first.
    EXPECT_FALSE(salvar(c));
    EXPECT_EQ(c.erro.get(), QStringLiteral("Série da DPS é obrigatório"));
    EXPECT_EQ(empresas->obterAtiva()->serieDps, QStringLiteral("1"));
    EXPECT_EQ(c.serieDps.get(), QString()); // what was typed stays
}

TEST_F(ConfiguracaoControllerTest, EmpresaQueNaoEAAtivaContinuaNaTelaDepoisDeSalvar)
{
    // The company created first is the active one here; the second is opened by its id.
    const Empresa ativa = criar(kCnpjA, QStringLiteral("Ativa"));
    const Empresa outra = criar(kCnpjB, QStringLiteral("Outra"));
    ConfiguracaoController c(empresas, metaRepo, certificados, log);
    carregar(c, outra.id);
    ASSERT_EQ(c.empresa.get()->id, outra.id);
    EmpresaCadastro::Textos t = textosValidos(kCnpjB, QStringLiteral("Outra renomeada"));
    c.copiarTextos(t);
    ASSERT_TRUE(salvar(c));
    // Saving must stay on the edited company and not jump back to the active one.
    EXPECT_EQ(c.empresa.get()->id, outra.id);
    EXPECT_EQ(c.razaoSocial.get(), QStringLiteral("Outra renomeada"));
    EXPECT_EQ(empresas->obterAtiva()->id, ativa.id);

    // A CNPJ another company holds, on an update: the store's own error, and
    // the typed values stay.
    c.copiarTextos(textosValidos(kCnpjA, QStringLiteral("Outra")));
    // kCnpjA already belongs to the other company, so the update is refused and the row below
    // keeps its old CNPJ.
    EXPECT_FALSE(salvar(c));
    // Only the presence of a message is checked, because its wording comes from the store.
    EXPECT_FALSE(c.erro.get().isEmpty());
    EXPECT_EQ(c.cnpj.get(), kCnpjA);
    EXPECT_EQ(empresas->obterPorId(outra.id)->cnpj, kCnpjB);
}

// The switch is stored at once: nothing about it is left to save.
TEST_F(ConfiguracaoControllerTest, AmbienteGravaRegistraENaoFicaPendente)
{
    criar(kCnpjA, QStringLiteral("Ativa"));
    ConfiguracaoController c(empresas, metaRepo, certificados, log);
    carregar(c);
    std::optional<bool> r;
    // Stores the choice straight away without going through salvarEmpresa, so the form has no
    // unsaved change afterwards.
    c.alternarAmbiente(1, [&](bool ok) { r = ok; });
    ASSERT_TRUE(waitUntil([&] { return r.has_value(); }));
    EXPECT_TRUE(*r);
    EXPECT_EQ(c.ambienteAtivo.get(), 1);
    EXPECT_EQ(empresas->obterAtiva()->ambienteAtivo, 1);
    EXPECT_EQ(detalhesDoLog(LogAcao::ConfigAmbiente),
              QStringList{QStringLiteral("Ambiente alterado para Produção.")});
    EXPECT_FALSE(c.temAlteracoesNaoSalvas());
    // What the fields hold counts, typed or not yet copied into the values.
    EmpresaCadastro::Textos digitados = c.textos();
    digitados.razaoSocial = QStringLiteral("Ativa renomeada");
    // Notes what the fields hold without copying it into the values; the check for unsaved changes
    // must count it all the same.
    c.anotarDigitados(digitados);
    EXPECT_TRUE(c.temAlteracoesNaoSalvas());
    // Loading again drops the noted texts along with the rest of the unsaved input.
    carregar(c);
    EXPECT_FALSE(c.temAlteracoesNaoSalvas());

    // Without a company nothing is switched.
    c.iniciarNova();
    // Cleared so that the earlier success cannot be mistaken for the answer to the next call.
    r.reset();
    c.alternarAmbiente(1, [&](bool ok) { r = ok; });
    // No wait here: without a company the refusal arrives before alternarAmbiente returns.
    EXPECT_EQ(r, false);
    EXPECT_EQ(c.ambienteAtivo.get(), 2);
}

TEST_F(ConfiguracaoControllerTest, CertificadoImportadoEAlertasDeValidade)
{
    ConfiguracaoController c(empresas, metaRepo, certificados, log);
    carregar(c);
    std::optional<bool> r;
    // The bytes are no certificate, and need not be: without a stored company the import is
    // refused before the file matters, and the callback runs within the call.
    c.importarCertificado(QByteArray("x"), QStringLiteral("s"), [&](bool ok) { r = ok; });
    EXPECT_EQ(r, false);
    EXPECT_EQ(c.erro.get(), QStringLiteral("Salve a empresa antes de importar o certificado."));

    // This CNPJ is the one in the factory's default common name, so the imports in the loop are
    // for the right company.
    criar(QStringLiteral("12345678000195"), QStringLiteral("Empresa Teste"));
    carregar(c);
    const QDateTime agora = relogio->now();
    struct Caso
    {
        qint64 segundosRestantes;
        CertificadoEstado estado;
        std::optional<QString> alerta;
    };
    // The states are measured against the fixed clock: 40 days give no alert, 10 days and one hour
    // count as 10 whole days, and 60 seconds past the end is expired. An expired certificate is
    // still imported; it leads to an alert and not to a refusal.
    const Caso casos[] = {
        {40 * 86400, CertificadoEstado::valido, std::nullopt},
        {10 * 86400 + 3600, CertificadoEstado::expiraEmBreve,
         QStringLiteral(
             "Seu certificado digital expira em 10 dias. Renove para evitar bloqueio de emissão.")},
        {-60, CertificadoEstado::expirado,
         QStringLiteral(
             "Seu certificado digital está expirado. Renove e faça upload novamente para emitir notas.")},
    };
    for (const Caso& caso : casos) {
        // The start lies 400 days back, so it comes before the end in the expired case too.
        const auto a1 = CertificateFactory::a1(
            CertPedido().comValidade(agora.addDays(-400), agora.addSecs(caso.segundosRestantes)));
        r.reset();
        c.importarCertificado(a1.pfx, a1.senha, [&](bool ok) { r = ok; });
        // The flag must be up as soon as the call returns, before the event loop has delivered a
        // result.
        EXPECT_TRUE(c.salvando.get());
        ASSERT_TRUE(waitUntil([&] { return r.has_value(); }));
        ASSERT_TRUE(*r) << c.erro.get().toStdString();
        EXPECT_EQ(c.certificadoEstado.get(), caso.estado);
        EXPECT_EQ(c.mensagemAlertaCertificado(), caso.alerta);
        EXPECT_EQ(c.certificadoInfo.get()->subjectCn, QStringLiteral("EMPRESA TESTE LTDA:12345678000195"));
    }
    // The loop's imports log the same text, so looking at one entry is enough; value(0) gives an
    // empty string if there is none.
    EXPECT_EQ(detalhesDoLog(LogAcao::CertificadoImport).value(0),
              QStringLiteral("Certificado \"EMPRESA TESTE LTDA:12345678000195\" importado."));

    // Loading again rebuilds the info from the stored metadata.
    ConfiguracaoController outro(empresas, metaRepo, certificados, log);
    // A fresh controller knows nothing of the imports, so what it shows can only come from
    // storage.
    carregar(outro);
    EXPECT_EQ(outro.certificadoInfo.get(), c.certificadoInfo.get());
    // Expired, because the last certificate of the loop ended 60 seconds before the clock's time.
    EXPECT_EQ(outro.certificadoEstado.get(), CertificadoEstado::expirado);

    // Another company's certificate: the service's message, the secret nowhere.
    const auto alheio = CertificateFactory::a1(CertPedido().comCn(QStringLiteral("OUTRA:") + kCnpjB),
                                               Pkcs12Pedido().comSenha(QStringLiteral("segredo-unico-42")));
    r.reset();
    c.importarCertificado(alheio.pfx, alheio.senha, [&](bool ok) { r = ok; });
    ASSERT_TRUE(waitUntil([&] { return r.has_value(); }));
    EXPECT_FALSE(*r);
    EXPECT_EQ(c.erro.get(),
              CertificadoService::mensagemCnpjDiferente(kCnpjB, QStringLiteral("12345678000195")));
    EXPECT_FALSE(c.erro.get().contains(QStringLiteral("segredo-unico-42")));
    // A failed import must lower the flag as well, or the form would stay busy.
    EXPECT_FALSE(c.salvando.get());
}

TEST_F(ConfiguracaoControllerTest, ComparativoListaSoOsCamposDivergentes)
{
    EmpresasCompanion comp = EmpresasCompanion::insert(
        kCnpjA, QStringLiteral("Acme"), QStringLiteral("3550308"), QStringLiteral("a@acme.com.br"));
    comp.inscricaoMunicipal = std::optional<QString>(QStringLiteral("123"));
    comp.opcaoSimplesNacional = 1;
    empresas->criar(comp);
    // Held by shared_ptr because the import controller takes a share in the configuration it fills
    // in.
    auto c = std::make_shared<ConfiguracaoController>(empresas, metaRepo, certificados, log);
    ImportacaoXmlController x(c, log);
    // No value means there is no stored company to compare with. An empty list, as further down,
    // means there is one and nothing differs.
    EXPECT_EQ(x.compararComCadastrado(PrestadorXml{}), std::nullopt);
    carregar(*c);
    // The form's texts do not count: the stored company does.
    c->razaoSocial.set(QStringLiteral("Digitado"));

    PrestadorXml p;
    p.cnpj = kCnpjA;
    p.razaoSocial = QStringLiteral("Acme");
    p.codigoMunicipioIbge = QStringLiteral("3550308");
    p.opcaoSimplesNacional = 1;
    p.inscricaoMunicipal = QStringLiteral("123");
    p.email = QStringLiteral("a@acme.com.br");
    EXPECT_EQ(x.compararComCadastrado(p), QList<ComparativoCampo>{});

    p.opcaoSimplesNacional = 3;
    // Zero is a real choice, shown as "0 — Nenhum", and differs from the company's missing value.
    p.regimeEspecialTributacao = 0;
    p.email.reset();
    p.inscricaoMunicipal.reset();
    p.telefone = QStringLiteral("11 4000-0000");
    // The dash stands for a missing value, on the stored side as well as on the XML side.
    const QString traco = QStringLiteral("\u2014");
    // The order is part of the result, since comparing lists is sensitive to it. Name,
    // municipality and CNPJ are equal on both sides and so are not listed.
    const QList<ComparativoCampo> esperado = {
        {QStringLiteral("Inscrição municipal"), QStringLiteral("123"), traco, true},
        {QStringLiteral("Simples Nacional"), QStringLiteral("1 — Não optante"),
         QStringLiteral("3 — Optante — Microempresa ou Empresa de Pequeno Porte (ME/EPP)"), true},
        {QStringLiteral("Regime especial"), traco, QStringLiteral("0 — Nenhum"), true},
        {QStringLiteral("E-mail"), QStringLiteral("a@acme.com.br"), traco, true},
        {QStringLiteral("Telefone"), traco, QStringLiteral("11 4000-0000"), true},
    };
    EXPECT_EQ(x.compararComCadastrado(p), esperado);

    // Accepting fields the XML lacks keeps the stored values.
    x.aplicarPrestadorSeletivo(p, {QStringLiteral("E-mail"), QStringLiteral("Simples Nacional"),
                                   QStringLiteral("Inscrição municipal")});
    EXPECT_EQ(c->email.get(), QStringLiteral("a@acme.com.br"));
    EXPECT_EQ(c->inscricaoMunicipal.get(), QStringLiteral("123"));
    // Accepted and present in the XML, so the new value is taken.
    EXPECT_EQ(c->opcaoSimplesNacional.get(), QStringLiteral("3"));
    // The XML has a telephone number, but its label was not among the accepted ones.
    EXPECT_EQ(c->telefone.get(), QString());
    EXPECT_EQ(c->razaoSocial.get(), QStringLiteral("Digitado"));
    // The pending record is the whole XML data, including the fields that were not accepted.
    EXPECT_EQ(c->prestadorPendente.get(), p);
}

TEST_F(ConfiguracaoControllerTest, ImportarXmlEmEmpresaNovaPreencheSemPerguntarESalvarRegistra)
{
    auto controller = std::make_shared<ConfiguracaoController>(empresas, metaRepo, certificados, log);
    ConfiguracaoController& c = *controller;
    ImportacaoXmlController x(controller, log);
    carregar(c);
    NotaXml nota;
    // Two of the optional fields are given; e-mail and telephone stay out, so the form must keep
    // its own values for them.
    nota.regime = QStringLiteral("4");
    nota.im = QStringLiteral("998");
    chooser->setNextFileName(escreverXml(QStringLiteral("nota-1.xml"), nota.bytes()));
    EXPECT_EQ(importar(x), true);
    // With no stored company there is neither a CNPJ to confirm nor anything to compare, so no
    // question is asked.
    EXPECT_TRUE(perguntasCnpj.isEmpty());
    EXPECT_TRUE(comparativos.isEmpty());
    EXPECT_EQ(chooser->requests().value(0).allowedExtensions, QStringList{QStringLiteral("xml")});
    EXPECT_EQ(c.cnpj.get(), QStringLiteral("11.222.333/0001-81")); // shown masked, stored as digits
    EXPECT_EQ(c.razaoSocial.get(), QStringLiteral("Empresa do XML"));
    EXPECT_EQ(c.inscricaoMunicipal.get(), QStringLiteral("998"));
    EXPECT_EQ(c.opcaoSimplesNacional.get(), QStringLiteral("3"));
    EXPECT_EQ(c.regimeEspecialTributacao.get(), QStringLiteral("4"));
    EXPECT_EQ(c.email.get(), QString()); // absent in the XML: left as it was
    EXPECT_TRUE(c.temAlteracoesNaoSalvas());
    EXPECT_FALSE(empresas->obterAtiva().has_value()); // nothing stored by the import

    // The XML brought no e-mail, so one is entered here before the save.
    c.email.set(QStringLiteral("a@b.com.br"));
    ASSERT_TRUE(salvar(c));
    // The log line is written by the save and not by the import; an import that is never saved
    // would otherwise appear as done.
    EXPECT_EQ(detalhesDoLog(LogAcao::ImportXmlConfig),
              QStringList{QStringLiteral("Importação XML: CNPJ 11222333000181, arquivo nota-1.xml")});
    // The save uses up the pending record, which is why the second save below adds no further
    // line.
    EXPECT_FALSE(c.prestadorPendente.get().has_value());
    // The import controller refreshes its time after the save without being asked, so this waits
    // for it.
    EXPECT_TRUE(waitUntil([&] { return x.ultimaImportacaoXml.get().has_value(); }));

    // The next save logs nothing more.
    ASSERT_TRUE(salvar(c));
    EXPECT_EQ(detalhesDoLog(LogAcao::ImportXmlConfig).size(), 1);
}

TEST_F(ConfiguracaoControllerTest, ImportarXmlDeEmpresaCadastradaPerguntaECompara)
{
    criar(kCnpjA, QStringLiteral("Acme"));
    auto controller = std::make_shared<ConfiguracaoController>(empresas, metaRepo, certificados, log);
    ConfiguracaoController& c = *controller;
    ImportacaoXmlController x(controller, log);
    carregar(c);
    NotaXml nota;
    nota.cnpj = kCnpjB;
    nota.nome = QStringLiteral("Outra Ltda");
    // The same file serves three imports that differ only in how the questions are answered.
    const QString caminho = escreverXml(QStringLiteral("outra.xml"), nota.bytes());

    // Declined: nothing changes and nothing is pending.
    respostaCnpj = false;
    chooser->setNextFileName(caminho);
    EXPECT_EQ(importar(x), false);
    // The XML's CNPJ comes first and the stored one second, both masked for display.
    EXPECT_EQ(perguntasCnpj, QStringList{QStringLiteral("11.444.777/0001-61 / 11.222.333/0001-81")});
    // A declined CNPJ ends the import before the comparison is offered.
    EXPECT_TRUE(comparativos.isEmpty());
    EXPECT_FALSE(c.temAlteracoesNaoSalvas());
    EXPECT_FALSE(c.prestadorPendente.get().has_value());

    // Accepted, then the comparison: only the accepted labels are taken.
    respostaCnpj = true;
    // Only the CNPJ is accepted out of the differences, so the company name must stay as it is.
    aceitos = QSet<QString>{QStringLiteral("CNPJ")};
    chooser->setNextFileName(caminho);
    EXPECT_EQ(importar(x), true);
    // An ASSERT, because the first comparison is indexed right after.
    ASSERT_EQ(comparativos.size(), 1);
    QStringList rotulos;
    for (const auto& campo : comparativos[0])
        rotulos << campo.campo;
    // The municipality is the same on both sides and is left out. The e-mail is listed although
    // the XML has none, since a missing value differs from the stored one.
    EXPECT_EQ(rotulos, QStringList({QStringLiteral("CNPJ"), QStringLiteral("Razão social"),
                                    QStringLiteral("Simples Nacional"), QStringLiteral("E-mail")}));
    EXPECT_EQ(c.cnpj.get(), QStringLiteral("11.444.777/0001-61"));
    EXPECT_EQ(c.razaoSocial.get(), QStringLiteral("Acme"));
    EXPECT_TRUE(c.prestadorPendente.get().has_value());

    // Cancelled comparison: false, and the form stays as it was.
    aceitos.reset();
    // The CNPJ question is still answered with yes; this time it is the comparison that is called
    // off.
    chooser->setNextFileName(caminho);
    EXPECT_EQ(importar(x), false);
    EXPECT_EQ(c.razaoSocial.get(), QStringLiteral("Acme"));
}

TEST_F(ConfiguracaoControllerTest, ImportarXmlFalhasViramMensagensEmErroXml)
{
    auto controller = std::make_shared<ConfiguracaoController>(empresas, metaRepo, certificados, log);
    ConfiguracaoController& c = *controller;
    ImportacaoXmlController x(controller, log);
    carregar(c);
    // Both required fields are present but empty. They count as missing and are named together in
    // one message, not one per attempt.
    NotaXml semNome;
    semNome.nome = QString();
    semNome.municipio = QString();
    // Covers the ways an import can stop: not XML, XML cut off, a foreign namespace, required
    // fields missing, and a chooser that fails before there is a file.
    const struct
    {
        QByteArray bytes; // empty: a platform failure of the chooser
        QString mensagem;
    } casos[] = {
        {QByteArray("não sou xml"),
         QStringLiteral("Arquivo selecionado não é um XML válido. Selecione o XML da NFS-e emitida.")},
        {QByteArray("<NFSe><infNFSe>"),
         QStringLiteral(
             "O XML está corrompido. Obtenha uma nova cópia do arquivo da nota e tente novamente.")},
        {QByteArray("<NFSe xmlns=\"urn:outro\"/>"),
         QStringLiteral("O formato do XML não é reconhecido como NFS-e do Sistema Nacional. Selecione um XML "
                        "emitido pelo padrão nacional (www.nfse.gov.br).")},
        {semNome.bytes(), QStringLiteral("O XML não contém o(s) campo(s) obrigatório(s): razaoSocial, "
                                         "codigoMunicipioIbge. Preencha manualmente os campos destacados.")},
        {QByteArray(),
         QStringLiteral("Acesso ao armazenamento negado. Conceda a permissão nas configurações do "
                        "dispositivo para selecionar o arquivo.")},
    };
    // The controllers are kept between the cases, so each message has to replace the previous one
    // and none may leave a trace in the form.
    for (const auto& caso : casos) {
        // The chooser's own text is not what the user sees; the fixed message about denied access
        // takes its place.
        if (caso.bytes.isEmpty())
            chooser->setNextError(QStringLiteral("portal indisponível"));
        else
            chooser->setNextFileName(escreverXml(QStringLiteral("caso.xml"), caso.bytes));
        EXPECT_EQ(importar(x), false);
        EXPECT_EQ(x.erroXml.get(), caso.mensagem);
        EXPECT_FALSE(c.temAlteracoesNaoSalvas());
    }

    // A cancelled chooser clears the last error and shows none.
    chooser->setNextCancel();
    // Cancelling returns false just like a failure, so the empty message is what tells the two
    // apart.
    EXPECT_EQ(importar(x), false);
    EXPECT_TRUE(x.erroXml.get().isEmpty());
}

// The time shown is the loaded company's own import, not another company's.
TEST_F(ConfiguracaoControllerTest, UltimaImportacaoEADaEmpresaCarregada)
{
    // Two companies whose imports share one log; the CNPJ in the detail text is what links an
    // entry to its company here.
    const Empresa a = criar(kCnpjA, QStringLiteral("A"));
    const Empresa b = criar(kCnpjB, QStringLiteral("B"));
    auto configuracao = std::make_shared<ConfiguracaoController>(empresas, metaRepo, certificados, log);
    ImportacaoXmlController c(configuracao, log);
    carregar(*configuracao, a.id);
    // An entry of another kind, which must not be taken for an import.
    log->registrarConfigAmbiente(QStringLiteral("Ambiente alterado para Produção."));
    log->registrarImportXmlConfig(QStringLiteral("Importação XML: CNPJ ") + kCnpjB +
                                  QStringLiteral(", arquivo b.xml"));
    c.carregarUltimaImportacao();
    // The expected result is that nothing changes, so there is no change to wait for. The workers
    // have to finish and their queued results be delivered before the absence means anything.
    esperarTarefas();
    QCoreApplication::processEvents();
    EXPECT_EQ(c.ultimaImportacaoXml.get(), std::nullopt); // only B's in the log

    log->registrarImportXmlConfig(QStringLiteral("Importação XML: CNPJ ") + kCnpjA +
                                  QStringLiteral(", arquivo a.xml"));
    c.carregarUltimaImportacao();
    ASSERT_TRUE(waitUntil([&] { return c.ultimaImportacaoXml.get().has_value(); }));
    // Compared with the real time, as the log service was given no clock; a minute leaves room for
    // a slow run.
    EXPECT_LE(qAbs(c.ultimaImportacaoXml.get()->secsTo(QDateTime::currentDateTime())), 60);

    // Another company loaded: its own time, read again by itself.
    configuracao->iniciarNova();
    // No call to carregarUltimaImportacao from here on: changing the company must by itself clear
    // the time and then read the new company's.
    ASSERT_TRUE(waitUntil([&] { return !c.ultimaImportacaoXml.get().has_value(); }));
    carregar(*configuracao, b.id);
    EXPECT_TRUE(waitUntil([&] { return c.ultimaImportacaoXml.get().has_value(); }));
}

} // namespace
