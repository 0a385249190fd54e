/*
 * Sets up a complete issuing scenario over a real SQLite file and reads back what the workflows
 * left in it. The constructor wires the services, inserts the company and then its client,
 * connects the API and imports the certificate, each step relying on the ones before. The reading
 * helpers query the database or the key store at each call, so they show the current state. A
 * separate test environment supplies the application object for painting.
 */
#include "support/CenarioWorkflow.h"

#include <QDate>
#include <gtest/gtest.h>

const QString CenarioWorkflow::kCnpj = QStringLiteral("12345678000195");
const QString CenarioWorkflow::kCnpjTomador = QStringLiteral("11222333000181");
const QString CenarioWorkflow::kIbge = QStringLiteral("3550308");

// GoogleTest finds these overloads by argument type and uses them to print values in failed
// assertions.
void PrintTo(const Atividade& a, std::ostream* os)
{
    *os << "{acao " << a.acao << ", nota " << (a.notaId ? QString::number(*a.notaId).toStdString() : "-")
        << ", \"" << a.detalhe.toStdString() << "\"}";
}

void PrintTo(const CancelamentoResult& r, std::ostream* os)
{
    *os << "{sucesso " << r.sucesso << ", [" << r.mensagens.join(QStringLiteral(" | ")).toStdString() << "]}";
}

// Members are built in the order the class declares them, not the order of this list: api and db
// have to come before the services that use them. Both SecureStorageService objects wrap the same
// chaveiro, so the certificate and the counter share one store.
CenarioWorkflow::CenarioWorkflow(std::shared_ptr<ApiRoteirizada> apiRoteirizada, const QString& cnpj,
                                 const QString& cnpjTomador)
    : api(std::move(apiRoteirizada)), db(pasta.file(QStringLiteral("fiscora.sqlite"))),
      certificados(SecureStorageService(chaveiro), certificadoMeta, Clock::system(), log),
      numeros(notas, SecureStorageService(chaveiro), log),
      arquivos(DanfsePdfBuilder(), log, pasta.file(QStringLiteral("documentos")), Clock::system()),
      emissao(empresas, certificadoMeta, certificados, tomadores, notas, numeros, dpsBuilder, signer,
              api->sefinApi(), arquivos, atividades, Clock::system(), log,
              [this](std::chrono::milliseconds ms) { esperas << ms; }),
      cancelamento(notas, api->sefinApi(), atividades, empresas, certificados, signer, eventoBuilder,
                   arquivos, log),
      a1(CertificateFactory::a1(CertPedido().comCn(QStringLiteral("EMPRESA TESTE LTDA:") + cnpj)))
{
    EmpresasCompanion e = EmpresasCompanion::insert(cnpj, QStringLiteral("Empresa Teste Ltda"), kIbge,
                                                    QStringLiteral("contato@empresa.com.br"));
    e.opcaoSimplesNacional = qint64{3};
    e.pTotTribSnEscalada = std::optional<qint64>(600);
    e.ambienteAtivo = qint64{2};
    e.serieDps = QStringLiteral("1");
    // The id made here is needed by the client's row and by the certificate import below.
    empresaId = empresas.criar(e).id;

    TomadoresCompanion t = TomadoresCompanion::insert(
        empresaId, cnpjTomador, 2, QStringLiteral("Cliente & Filhos Ltda"),
        QStringLiteral("Avenida Rio Branco"), QStringLiteral("156"), QStringLiteral("Centro"),
        QStringLiteral("3304557"), QStringLiteral("20040002"), QStringLiteral("RJ"));
    t.email = std::optional<QString>(QStringLiteral("financeiro@cliente.com.br"));
    tomadorId = tomadores.inserir(t);

    api->conectar(certificados, log);
    certificados.importar(a1.pfx, cnpj, empresaId, a1.senha);
    // Drops what the setup logged, so a test sees only the lines its own actions cause.
    log.limpar();
}

EmissaoInput CenarioWorkflow::entrada() const
{
    EmissaoInput in;
    in.tomadorId = tomadorId;
    // The month follows the real clock, as the services do through Clock::system().
    in.competencia = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
    in.codigoNbs = QStringLiteral("115021000");
    in.codigoTribIss = QStringLiteral("010101");
    in.valorCentavos = 150000;
    in.descricaoServico = QStringLiteral("Desenvolvimento de sistemas");
    return in;
}

void CenarioWorkflow::ajustarEmpresa(const EmpresasCompanion& colunas)
{
    empresas.atualizar(empresaId, colunas);
}

// EXPECT is used because ASSERT needs a function returning void. A missing row therefore fails the
// test but still returns a default record.
Empresa CenarioWorkflow::empresa()
{
    const std::optional<Empresa> e = empresas.obterPorId(empresaId);
    EXPECT_TRUE(e.has_value());
    return e.value_or(Empresa{});
}

Nota CenarioWorkflow::nota(qint64 id)
{
    const std::optional<Nota> n = notas.obterPorId(id);
    EXPECT_TRUE(n.has_value()) << "nota " << id;
    return n.value_or(Nota{});
}

int CenarioWorkflow::contarNotas()
{
    return static_cast<int>(std::get<qint64>(db.selectValue(QStringLiteral("SELECT COUNT(*) FROM notas"))));
}

QList<Atividade> CenarioWorkflow::atividadesRegistradas()
{
    QList<Atividade> lista;
    db.select(QStringLiteral("SELECT acao, nota_id, detalhe FROM log_entries ORDER BY id"), {},
              [&](SQLite::Statement& st) {
                  Atividade a;
                  a.acao = st.getColumn(0).getInt64();
                  // A NULL nota_id stays nullopt instead of turning into note 0.
                  if (!st.isColumnNull(1))
                      a.notaId = st.getColumn(1).getInt64();
                  a.detalhe = QString::fromUtf8(st.getColumn(2).getText());
                  lista << a;
              });
    return lista;
}

// Rereads the company first, so after ajustarEmpresa changes the environment or series, the key
// points to the new counter.
std::optional<qint64> CenarioWorkflow::contador()
{
    const Empresa e = empresa();
    return SecureStorageService(chaveiro).lerNumeroDps(
        NumeroDpsService::chaveContador(e.ambienteAtivo, e.cnpj, e.serieDps));
}

// An application that already exists is left alone: m_app stays null and TearDown deletes nothing.
// Qt keeps using argc and argv, which is why they are members.
void AmbienteGrafico::SetUp()
{
    if (!QGuiApplication::instance())
        m_app = new QGuiApplication(m_argc, m_argv);
}

void AmbienteGrafico::TearDown()
{
    delete m_app;
    m_app = nullptr;
}
