// The client and service screens' controllers over a real SQLite file: what
// the lists show, what a removal keeps, what a form stores. The CNPJ lookup
// of the client form runs against the simulator in the integration tests.

#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "data/repositories/ServicoRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "services/cnpj/CnpjWsService.h"
#include "services/tabelas/TabelasOficiaisService.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "ui/pages/servicos/ServicoFormController.h"
#include "ui/pages/servicos/ServicosListController.h"
#include "ui/pages/tomadores/TomadorFormController.h"
#include "ui/pages/tomadores/TomadoresListController.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Qt allows one application object per process, so it is a static built at the first call. argc
// and argv are static too, because QCoreApplication keeps using them for as long as it lives.
QCoreApplication& aplicacao()
{
    static int argc = 1;
    static char nome[] = "cadastros_controllers_test";
    static char* argv[] = {nome, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Points the asset folder somewhere else for one test.
class AssetsEm
{
public:
    // The initializer saves the old value before the body overwrites it. The variable belongs to
    // the whole process, so without the restore in the destructor later tests would look for their
    // tables in this folder.
    explicit AssetsEm(const QString& pasta) : m_antes(qgetenv("FISCORA_ASSETS_DIR"))
    {
        qputenv("FISCORA_ASSETS_DIR", pasta.toUtf8());
    }
    ~AssetsEm() { qputenv("FISCORA_ASSETS_DIR", m_antes); }

private:
    QByteArray m_antes;
};

// Gives each test its own database file and the repositories over it. The helpers below insert
// rows directly, so a test can prepare states without going through the controllers it examines.
class CadastrosControllersTest : public ::testing::Test
{
protected:
    // Before any member: the controllers' timers and watches need the application.
    static void SetUpTestSuite() { aplicacao(); }
    // A destructor's body runs before the members go, so pending work and objects queued with
    // deleteLater() finish while the database and repositories still exist. Deferred deletes are
    // sent by hand because no event loop is running at this point.
    ~CadastrosControllersTest() override
    {
        esperarTarefas();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The CNPJ is unique in the database, so a test that needs a second company has to pass
    // another one.
    qint64 criarEmpresa(const QString& cnpj = QStringLiteral("11222333000181"))
    {
        return empresas
            ->criar(EmpresasCompanion::insert(cnpj, QStringLiteral("Empresa ") + cnpj,
                                              QStringLiteral("3550308"),
                                              QStringLiteral("contato@empresa.com.br")))
            .id;
    }

    // The kind follows from the length: 11 characters make a CPF, anything else a CNPJ. The
    // document must therefore come as bare digits; "529.982.247-25" would be taken for a CNPJ.
    qint64 tomador(qint64 empresaId, const QString& documento, const QString& nome)
    {
        return tomadores->inserir(TomadoresCompanion::insert(
            empresaId, documento, documento.size() == 11 ? TipoDocumento::Cpf : TipoDocumento::Cnpj, nome,
            QStringLiteral("Rua"), QStringLiteral("1"), QStringLiteral("Centro"), QStringLiteral("3550308"),
            QStringLiteral("01001000"), QStringLiteral("SP")));
    }

    // `valor` is in centavos, so 123456 stands for 1234.56.
    qint64 servico(qint64 empresaId, const QString& descricao, qint64 valor = 0)
    {
        ServicosCompanion c = ServicosCompanion::insert(empresaId, descricao, QStringLiteral("115011000"),
                                                        QStringLiteral("010601"));
        c.valorPadraoCentavos = valor;
        return servicos->inserir(c);
    }

    // Written straight to the table instead of through NotaRepo, so a note can start in whatever
    // status a test needs, even cancelled. The counter gives each note a fresh number, since a
    // company cannot repeat one within a series and environment.
    void nota(qint64 empresaId, qint64 tomadorId, std::optional<qint64> servicoId, qint64 status)
    {
        NotasCompanion c = NotasCompanion::insert(empresaId, 2, QStringLiteral("2026-11"), tomadorId,
                                                  QStringLiteral("Servico"), QStringLiteral("115011000"),
                                                  QStringLiteral("010601"), 1000);
        c.numeroDps = ++m_numero;
        c.servicoId = servicoId;
        c.status = status;
        db->insert(db->notas(), c.columns());
    }

    // Keeps the order of the list, so comparing the result checks sorting and length as well as
    // the names.
    static QStringList nomes(const QList<Tomadore>& lista)
    {
        QStringList r;
        for (const Tomadore& t : lista)
            r.append(t.nomeRazaoSocial);
        return r;
    }

    // The order of these members matters. The database needs the directory's path and the
    // repositories need the database; destruction runs the other way, so the file is closed before
    // its directory goes.
    TempDir dir;
    std::shared_ptr<AppDatabase> db =
        std::make_shared<AppDatabase>(dir.file(QStringLiteral("fiscora.sqlite")));
    std::shared_ptr<EmpresaRepo> empresas = std::make_shared<EmpresaRepo>(*db);
    std::shared_ptr<TomadorRepo> tomadores = std::make_shared<TomadorRepo>(*db);
    std::shared_ptr<ServicoRepo> servicos = std::make_shared<ServicoRepo>(*db);
    std::shared_ptr<NotaRepo> notas = std::make_shared<NotaRepo>(*db);
    qint64 m_numero = 0;
};

// --- client list ---

TEST_F(CadastrosControllersTest, ClientSearchListsAtMostTwentyAndAnEmptySearchListsEveryActiveClient)
{
    const qint64 empresa = criarEmpresa();
    const qint64 outra = criarEmpresa(QStringLiteral("11444777000161"));
    // Creates documents 52998224700 to 52998224724 and names "Cliente 00" to "Cliente 24". The
    // zero padding makes alphabetical order agree with numeric order.
    for (int i = 0; i < 25; ++i)
        tomador(empresa, QStringLiteral("%1").arg(52998224700 + i),
                QStringLiteral("Cliente %1").arg(i, 2, 10, QLatin1Char('0')));
    // This client and the one of the other company also have names that begin with "Cliente". The
    // search below would find them if it overlooked the active flag or the company.
    const qint64 inativo = tomador(empresa, QStringLiteral("11144477735"), QStringLiteral("Cliente inativo"));
    tomadores->remover(inativo);
    tomador(outra, QStringLiteral("39053344705"), QStringLiteral("Cliente de outra empresa"));

    TomadoresListController lista(tomadores, empresas, notas);
    // The list starts loading by itself once built, and the result arrives through the event loop,
    // so it must not be read before `carregando` drops.
    ASSERT_TRUE(waitUntil([&] { return !lista.carregando.get(); }));
    EXPECT_EQ(lista.tomadores.get().size(), 25);
    EXPECT_FALSE(nomes(lista.tomadores.get()).contains(QStringLiteral("Cliente inativo")));

    lista.filtrarDinamico(QStringLiteral("Cliente"));
    // `carregando` alone is not enough: it is still false from the previous load until the new
    // filter takes effect. Waiting for `busca` as well ties the result to this search.
    ASSERT_TRUE(
        waitUntil([&] { return lista.busca.get() == QStringLiteral("Cliente") && !lista.carregando.get(); }));
    EXPECT_EQ(lista.tomadores.get().size(), 20);
    // 25 active clients match and 20 come back, starting with the first by name, so the cut is
    // made after sorting.
    EXPECT_EQ(lista.tomadores.get().first().nomeRazaoSocial, QStringLiteral("Cliente 00"));

    // By the document too, and the last of several quick keystrokes wins.
    lista.filtrarDinamico(QStringLiteral("5299822470"));
    lista.filtrarDinamico(QStringLiteral("52998224703"));
    ASSERT_TRUE(waitUntil(
        [&] { return lista.busca.get() == QStringLiteral("52998224703") && !lista.carregando.get(); }));
    // The first text fits ten documents, 52998224700 to 52998224709, while the second fits just
    // the one created with i = 3. A single name therefore shows that the earlier text did not win.
    EXPECT_EQ(nomes(lista.tomadores.get()), QStringList{QStringLiteral("Cliente 03")});

    lista.filtrarDinamico(QString());
    ASSERT_TRUE(waitUntil([&] { return lista.busca.get().isEmpty() && !lista.carregando.get(); }));
    EXPECT_EQ(lista.tomadores.get().size(), 25);
}

TEST_F(CadastrosControllersTest, ListsFollowTheActiveCompanyAndAreEmptyWithoutOne)
{
    TomadoresListController semEmpresa(tomadores, empresas, notas);
    ServicosListController servicosSemEmpresa(servicos, empresas, notas);
    ASSERT_TRUE(
        waitUntil([&] { return !semEmpresa.carregando.get() && !servicosSemEmpresa.carregando.get(); }));
    // Having no company is a normal state for the lists: loading ends, nothing is shown and no
    // error is set.
    EXPECT_TRUE(semEmpresa.tomadores.get().isEmpty());
    EXPECT_TRUE(semEmpresa.erro.get().isEmpty());
    EXPECT_TRUE(servicosSemEmpresa.servicos.get().isEmpty());

    const qint64 a = criarEmpresa();
    tomador(a, QStringLiteral("52998224725"), QStringLiteral("Cliente de A"));
    servico(a, QStringLiteral("Serviço de A"));
    const qint64 b = criarEmpresa(QStringLiteral("11444777000161"));
    // The same document as the client of A, which is allowed because documents are unique per
    // company. The different names tell which company a list is showing.
    tomador(b, QStringLiteral("52998224725"), QStringLiteral("Cliente de B"));

    TomadoresListController lista(tomadores, empresas, notas);
    ServicosListController listaServicos(servicos, empresas, notas);
    // The test does not assume which of the two companies is active after both are created. It
    // asks, and derives the expected names from the answer.
    const qint64 ativa = empresas->obterAtiva()->id;
    const QString esperado = ativa == a ? QStringLiteral("Cliente de A") : QStringLiteral("Cliente de B");
    ASSERT_TRUE(waitUntil([&] { return nomes(lista.tomadores.get()) == QStringList{esperado}; }));

    // Switching company reloads both lists by themselves.
    empresas->definirAtiva(ativa == a ? b : a);
    const QString depois = ativa == a ? QStringLiteral("Cliente de B") : QStringLiteral("Cliente de A");
    EXPECT_TRUE(waitUntil([&] { return nomes(lista.tomadores.get()) == QStringList{depois}; }));
    // Only A has a service, so the list must end empty when the switch goes from A to B and hold
    // one service when it goes the other way.
    EXPECT_TRUE(waitUntil([&] { return listaServicos.servicos.get().size() == (ativa == a ? 0 : 1); }));
}

TEST_F(CadastrosControllersTest, RemovalKeepsWhatNotesNameAndDeactivatesTheRest)
{
    const qint64 empresa = criarEmpresa();
    const qint64 comNota = tomador(empresa, QStringLiteral("52998224725"), QStringLiteral("Com nota"));
    const qint64 semNota = tomador(empresa, QStringLiteral("11144477735"), QStringLiteral("Sem nota"));
    const qint64 servicoUsado = servico(empresa, QStringLiteral("Usado"));
    const qint64 servicoLivre = servico(empresa, QStringLiteral("Livre"));
    // A cancelled note still names them.
    nota(empresa, comNota, servicoUsado, NotaStatus::Cancelada);
    // Gives the client a second note but leaves the service at one, so the expected answers
    // differ: 2 for the client, 1 for the service.
    nota(empresa, comNota, std::nullopt, NotaStatus::Rascunho);

    TomadoresListController lista(tomadores, empresas, notas);
    ServicosListController listaServicos(servicos, empresas, notas);
    ASSERT_TRUE(waitUntil([&] { return !lista.carregando.get() && !listaServicos.carregando.get(); }));

    // `remover` starts the removal and answers later through its callback, with the number of
    // notes that prevent it or an empty optional when it went ahead. `ativo` reads the row again,
    // so it sees what was stored and not what the list shows.
    struct Caso
    {
        const char* descricao;
        std::function<void(std::function<void(std::optional<qint64>)>)> remover;
        std::optional<qint64> resposta;
        std::function<bool()> ativo;
    };
    const Caso casos[] = {
        {"tomador com duas notas", [&](auto r) { lista.remover(comNota, r); }, 2,
         [&] { return tomadores->obterPorId(comNota)->ativo; }},
        {"tomador sem notas", [&](auto r) { lista.remover(semNota, r); }, std::nullopt,
         [&] { return tomadores->obterPorId(semNota)->ativo; }},
        {"serviço de uma nota cancelada", [&](auto r) { listaServicos.remover(servicoUsado, r); }, 1,
         [&] { return servicos->obterPorId(servicoUsado)->ativo; }},
        {"serviço sem notas", [&](auto r) { listaServicos.remover(servicoLivre, r); }, std::nullopt,
         [&] { return servicos->obterPorId(servicoLivre)->ativo; }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.descricao);
        // Kept apart from `resposta` because an empty optional is itself a valid answer and could
        // not be told from no answer yet.
        bool respondeu = false;
        std::optional<qint64> resposta;
        caso.remover([&](std::optional<qint64> n) {
            respondeu = true;
            resposta = n;
        });
        ASSERT_TRUE(waitUntil([&] { return respondeu; }));
        EXPECT_EQ(resposta, caso.resposta);
        // Kept active when notes name it; otherwise deactivated, the row still there.
        EXPECT_EQ(caso.ativo(), caso.resposta.has_value());
    }
    // A removal makes the lists load again, so wait once more before checking that they kept just
    // the client and the service named by notes.
    ASSERT_TRUE(waitUntil([&] { return !lista.carregando.get() && !listaServicos.carregando.get(); }));
    EXPECT_EQ(nomes(lista.tomadores.get()), QStringList{QStringLiteral("Com nota")});
    ASSERT_EQ(listaServicos.servicos.get().size(), 1);
    EXPECT_EQ(listaServicos.servicos.get().first().descricao, QStringLiteral("Usado"));
}

// --- client form ---

TomadorCadastro::Textos clienteValido()
{
    // Texts as a user would type them, with punctuation in the CPF and the CEP and two optional
    // fields left empty. The tests check what the form makes of them when saving.
    TomadorCadastro::Textos t;
    t.tipoDocumento = QStringLiteral("1");
    t.documento = QStringLiteral("529.982.247-25");
    t.nomeRazaoSocial = QStringLiteral("Maria da Silva");
    t.logradouro = QStringLiteral("Rua A");
    t.numero = QStringLiteral("10");
    t.complemento = QString();
    t.bairro = QStringLiteral("Centro");
    t.codigoMunicipioIbge = QStringLiteral("3550308");
    t.cep = QStringLiteral("01001-000");
    t.uf = QStringLiteral("SP");
    t.email = QString();
    return t;
}

// Turns the asynchronous save into a plain call. The callback writes to a local variable, so the
// function waits for it before returning. If no answer comes, the expectation fails and the result
// counts as false.
bool salvar(TomadorFormController& form)
{
    std::optional<bool> resultado;
    form.salvar([&](bool ok) { resultado = ok; });
    EXPECT_TRUE(waitUntil([&] { return resultado.has_value(); }));
    return resultado.value_or(false);
}

TEST_F(CadastrosControllersTest, ClientFormStoresEmptyOptionalFieldsAsAbsentAndAnEditKeepsTheActiveFlag)
{
    const qint64 empresa = criarEmpresa();
    auto cnpj = std::make_shared<CnpjWsService>();
    {
        TomadorFormController form(tomadores, empresas, cnpj);
        form.copiarTextos(clienteValido());
        ASSERT_TRUE(salvar(form)) << form.erro.get().toStdString();
    }
    const QList<Tomadore> salvos = tomadores->listarAtivos(empresa);
    ASSERT_EQ(salvos.size(), 1);
    const Tomadore salvo = salvos.first();
    // Stored as bare digits: "529.982.247-25" becomes "52998224725", and the CEP "01001-000"
    // becomes "01001000".
    EXPECT_EQ(salvo.documento, QStringLiteral("52998224725"));
    EXPECT_EQ(salvo.cep, QStringLiteral("01001000"));
    // An empty optional field is stored as absent, not as an empty string. The edit below shows
    // the way back, where an absent value appears in the form as empty text.
    EXPECT_EQ(salvo.complemento, std::nullopt);
    EXPECT_EQ(salvo.email, std::nullopt);

    // An inactive client edited from its form stays inactive and in its company.
    tomadores->remover(salvo.id);
    TomadorFormController edicao(tomadores, empresas, cnpj);
    edicao.carregar(salvo.id);
    // The id is set once the record has been loaded; before that the form still counts as a new
    // client.
    ASSERT_TRUE(waitUntil([&] { return edicao.id.get() == salvo.id; }));
    EXPECT_EQ(edicao.nomeRazaoSocial.get(), QStringLiteral("Maria da Silva"));
    EXPECT_EQ(edicao.complemento.get(), QString());
    // Starts from the loaded texts and changes two of them, so the save sends the other fields
    // back as they were.
    TomadorCadastro::Textos novos = edicao.textos();
    novos.nomeRazaoSocial = QStringLiteral("Maria da Silva Souza");
    novos.complemento = QStringLiteral("Apto 3");
    edicao.copiarTextos(novos);
    ASSERT_TRUE(salvar(edicao)) << edicao.erro.get().toStdString();
    const Tomadore editado = *tomadores->obterPorId(salvo.id);
    // The form has no field for these attributes, so a save has to carry them over from the stored
    // row. The unchanged createdAt shows that the row was updated and not replaced.
    EXPECT_FALSE(editado.ativo);
    EXPECT_EQ(editado.empresaId, empresa);
    EXPECT_EQ(editado.nomeRazaoSocial, QStringLiteral("Maria da Silva Souza"));
    EXPECT_EQ(editado.complemento, QStringLiteral("Apto 3"));
    EXPECT_EQ(editado.createdAt, salvo.createdAt);

    // An id that names no client leaves the form blank and new.
    TomadorFormController inexistente(tomadores, empresas, cnpj);
    // One client exists, so an id 100 higher cannot belong to anyone.
    inexistente.carregar(salvo.id + 100);
    ASSERT_TRUE(waitUntil([&] { return !inexistente.carregando.get(); }));
    EXPECT_FALSE(inexistente.id.get().has_value());
    EXPECT_TRUE(inexistente.nomeRazaoSocial.get().isEmpty());
}

TEST_F(CadastrosControllersTest, SavesWithoutACompanyOrOverADuplicateDocumentFailAndStoreNothing)
{
    auto cnpj = std::make_shared<CnpjWsService>();
    TomadorFormController form(tomadores, empresas, cnpj);
    form.copiarTextos(clienteValido());
    EXPECT_FALSE(salvar(form));
    EXPECT_EQ(form.erro.get(), QStringLiteral("Cadastre uma empresa antes de adicionar tomadores."));
    // The flag must drop after a failure too, as the same form is used to save again further down.
    EXPECT_FALSE(form.salvando.get());

    auto tabelas = std::make_shared<TabelasOficiaisService>();
    ServicoFormController servicoForm(servicos, empresas, tabelas);
    ServicoCadastro::Textos s;
    s.descricao = QStringLiteral("Consultoria");
    s.codigoNbs = QStringLiteral("115011000");
    s.codigoTributacaoNacionalIss = QStringLiteral("010601");
    s.valorPadrao = QString();
    servicoForm.copiarTextos(s);
    std::optional<bool> ok;
    servicoForm.salvar([&](bool r) { ok = r; });
    ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }));
    EXPECT_FALSE(*ok);
    EXPECT_EQ(servicoForm.erro.get(), QStringLiteral("Cadastre uma empresa antes de adicionar serviços."));

    // A removed client's document cannot come back as a new client: the
    // store's error is shown and the form stays as it was.
    const qint64 empresa = criarEmpresa();
    // Removal deactivates the row but keeps it, so its document still occupies the unique index.
    // The form holds "529.982.247-25", which is stored as the same digits.
    tomadores->remover(tomador(empresa, QStringLiteral("52998224725"), QStringLiteral("Antiga")));
    EXPECT_FALSE(salvar(form));
    EXPECT_FALSE(form.erro.get().isEmpty());
    EXPECT_EQ(tomadores->listarAtivos(empresa).size(), 0);
    EXPECT_EQ(form.nomeRazaoSocial.get(), QStringLiteral("Maria da Silva"));
}

TEST_F(CadastrosControllersTest, NoLookupStartsForACpfOrAnInvalidCnpj)
{
    auto cnpj = std::make_shared<CnpjWsService>();
    TomadorFormController form(tomadores, empresas, cnpj);
    // A valid CNPJ with the CPF kind chosen, then an invalid one with CNPJ.
    form.onDocumentoChanged(QStringLiteral("40000001000150"));
    // A new form starts with the CPF kind, so even a valid CNPJ does not allow a lookup.
    EXPECT_FALSE(form.podeConsultar());
    form.tipoDocumento.set(TipoDocumento::Cnpj);
    // The last check digit is 1 where the valid number has 0, so the length is right but the CNPJ
    // is not.
    form.onDocumentoChanged(QStringLiteral("40000001000151"));
    EXPECT_FALSE(form.podeConsultar());
    form.onDocumentoChanged(QStringLiteral("40.000.001/0001-50"));
    // Punctuation does not get in the way of the check, and the field keeps the text as typed
    // instead of rewriting it.
    EXPECT_TRUE(form.podeConsultar());
    EXPECT_EQ(form.documento.get(), QStringLiteral("40.000.001/0001-50"));
}

// --- service form ---

TEST_F(CadastrosControllersTest, DefaultValueIsReadAsTheFormReadsIt)
{
    const qint64 empresa = criarEmpresa();
    auto tabelas = std::make_shared<TabelasOficiaisService>();
    // Expected values are in centavos. A comma or a dot works as the decimal sign, so "12,5" and
    // "12.5" both give 1250, but a thousands separator together with a comma cannot be read and
    // gives 0. Half a centavo, "0,005", rounds up to 1. Unreadable or empty text counts as zero
    // and does not stop the save.
    const std::pair<const char*, qint64> casos[] = {
        {"12,5", 1250}, {"12.5", 1250}, {"1.234,56", 0},     {"", 0},
        {"abc", 0},     {"0,005", 1},   {"1234.56", 123456},
    };
    for (const auto& [texto, centavos] : casos) {
        SCOPED_TRACE(texto);
        ServicoFormController form(servicos, empresas, tabelas);
        ServicoCadastro::Textos s;
        s.descricao = QStringLiteral("Serviço ") + QString::fromUtf8(texto);
        s.codigoNbs = QStringLiteral("115011000");
        s.codigoTributacaoNacionalIss = QStringLiteral("010601");
        s.valorPadrao = QString::fromUtf8(texto);
        form.copiarTextos(s);
        // The value is already converted when the texts are copied in, before any save.
        EXPECT_EQ(form.valorPadraoCentavos.get(), centavos);
        std::optional<bool> ok;
        form.salvar([&](bool r) { ok = r; });
        ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }));
        ASSERT_TRUE(*ok) << form.erro.get().toStdString();
        // The services of earlier passes are in the list too, so the saved one is found by its
        // description, which includes the tested text. Without this flag a service that was not
        // stored would pass unnoticed.
        bool achou = false;
        for (const Servico& salvo : servicos->listarAtivos(empresa)) {
            if (salvo.descricao == *s.descricao) {
                achou = true;
                EXPECT_EQ(salvo.valorPadraoCentavos, centavos);
            }
        }
        EXPECT_TRUE(achou);
    }
}

TEST_F(CadastrosControllersTest, AnEditedServiceKeepsItsActiveFlagAndShowsItsStoredValues)
{
    const qint64 empresa = criarEmpresa();
    const qint64 id = servico(empresa, QStringLiteral("Consultoria"), 123456);
    // No note is involved: the repository just deactivates the service, whose row can still be
    // opened in the form.
    servicos->remover(id);
    auto tabelas = std::make_shared<TabelasOficiaisService>();
    ServicoFormController form(servicos, empresas, tabelas);
    form.iniciar(id);
    // iniciar() loads the service and the code tables, and the test needs both to have arrived.
    ASSERT_TRUE(waitUntil([&] { return form.id.get() == id && form.tabelasCarregadas.get(); }));
    EXPECT_EQ(form.valorPadraoCentavos.get(), 123456);
    EXPECT_EQ(form.codigoNbs.get(), QStringLiteral("115011000"));
    form.descricao.set(QStringLiteral("Consultoria em TI"));
    std::optional<bool> ok;
    form.salvar([&](bool r) { ok = r; });
    ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }));
    ASSERT_TRUE(*ok) << form.erro.get().toStdString();
    const Servico salvo = *servicos->obterPorId(id);
    EXPECT_FALSE(salvo.ativo);
    EXPECT_EQ(salvo.descricao, QStringLiteral("Consultoria em TI"));
    // Only the description was edited, so the stored amount must come through the form's text and
    // back without losing centavos.
    EXPECT_EQ(salvo.valorPadraoCentavos, 123456);
}

TEST_F(CadastrosControllersTest, ACodeOutsideTheTableIsFlaggedOnlyWhenTheTableIsLoadedAndLacksIt)
{
    const QList<ItemTabela> tabela = {ItemTabela(QStringLiteral("010601"), QStringLiteral("Consultoria")),
                                      ItemTabela(QStringLiteral("010701"), QStringLiteral("Suporte"))};
    struct Caso
    {
        const char* texto;
        bool comTabela;
        bool aviso;
    };
    // Blanks around a code are ignored, but blanks or dots inside it are not, so "01.06.01" is
    // flagged although its digits are in the table. An empty or blank text is not flagged, nor is
    // anything while the table is empty. A description such as "Consultoria" does not count as a
    // code.
    const Caso casos[] = {
        {"010601", true, false},  {"  010601 ", true, false}, {"010602", true, true},
        {"01.06.01", true, true}, {"0106 01", true, true},    {"", true, false},
        {"   ", true, false},     {"010602", false, false},   {"Consultoria", true, true},
    };
    for (const Caso& caso : casos)
        EXPECT_EQ(ServicoFormController::foraDaTabela(QString::fromUtf8(caso.texto),
                                                      caso.comTabela ? tabela : QList<ItemTabela>{}),
                  caso.aviso)
            << caso.texto << (caso.comTabela ? "" : " (sem tabela)");
}

TEST_F(CadastrosControllersTest, TablesThatCannotBeReadLeaveTheFormWithoutOptions)
{
    {
        // First a run with the normal asset folder, to show that the lists do get filled.
        // Otherwise the empty lists below would prove nothing about the missing tables.
        auto tabelas = std::make_shared<TabelasOficiaisService>();
        ServicoFormController form(servicos, empresas, tabelas);
        form.iniciar();
        ASSERT_TRUE(waitUntil([&] { return form.tabelasCarregadas.get(); }));
        EXPECT_FALSE(form.itensNbs.get().isEmpty());
        EXPECT_FALSE(form.itensCtribnac.get().isEmpty());
    }
    TempDir vazio;
    // Must come before the new service is created and used, so that its tables are sought in the
    // empty folder. Being declared after `vazio`, it restores the variable before that folder is
    // removed.
    AssetsEm assets(vazio.path());
    auto tabelas = std::make_shared<TabelasOficiaisService>();
    ServicoFormController form(servicos, empresas, tabelas);
    EXPECT_FALSE(form.tabelasCarregadas.get());
    form.iniciar();
    // The flag says that loading has ended, not that it found something: it becomes true with both
    // lists empty and no error shown, so the form stays usable.
    ASSERT_TRUE(waitUntil([&] { return form.tabelasCarregadas.get(); }));
    EXPECT_TRUE(form.itensNbs.get().isEmpty());
    EXPECT_TRUE(form.itensCtribnac.get().isEmpty());
    EXPECT_TRUE(form.erro.get().isEmpty());
}

} // namespace
