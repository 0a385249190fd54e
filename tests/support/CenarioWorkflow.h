#pragma once

// Everything the issuing workflows work with, real except the national API:
// a SQLite file in a temporary folder, the repositories, the certificate
// service over an in-memory key store holding a test A1 made at run time,
// the DPS builder, the signer, the event builder and the note file store
// (DANFSe included). The API is whatever ApiRoteirizada the test hands in,
// so the same cases can run against the double or the simulator.
//
//     CenarioWorkflow c(std::make_shared<SefinApiFake>());
//     c.api->roteiroEmissao({RespostaEmissao::autorizada(xml, chave)});
//     const EmissaoOutput out = c.emissao.emitir(c.entrada());

#include "core/utils/Clock.h"
#include "data/db/AppDatabase.h"
#include "data/db/Companions.h"
#include "data/db/Records.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "platform/MemorySecureStore.h"
#include "services/arquivos/NotaArquivoService.h"
#include "services/certificates/CertificadoService.h"
#include "services/fiscal/DpsBuilder.h"
#include "services/fiscal/EventoCancelamentoBuilder.h"
#include "services/fiscal/XmlSigner.h"
#include "services/log/LogService.h"
#include "services/workflows/CancelamentoService.h"
#include "services/workflows/EmissaoService.h"
#include "services/workflows/NumeroDpsService.h"
#include "support/ApiRoteirizada.h"
#include "support/CertificateFactory.h"
#include "support/LogCapturado.h"
#include "support/TempDir.h"

#include <QGuiApplication>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// One row of log_entries, in the order written.
struct Atividade
{
    qint64 acao = 0;
    std::optional<qint64> notaId;
    QString detalhe;
    bool operator==(const Atividade&) const = default;
};
void PrintTo(const Atividade& a, std::ostream* os);
void PrintTo(const CancelamentoResult& r, std::ostream* os);

class CenarioWorkflow
{
public:
    static const QString kCnpj;        // the company's, also in the certificate's common name
    static const QString kCnpjTomador; // the client's
    static const QString kIbge;        // the company's municipality

    // `cnpj` is the company's (and its certificate's); `cnpjTomador` the client's.
    explicit CenarioWorkflow(std::shared_ptr<ApiRoteirizada> api, const QString& cnpj = kCnpj,
                             const QString& cnpjTomador = kCnpjTomador);

    TempDir pasta;
    LogCapturado log;
    std::shared_ptr<ApiRoteirizada> api;
    AppDatabase db;
    EmpresaRepo empresas{db};
    CertificadoMetaRepo certificadoMeta{db};
    TomadorRepo tomadores{db};
    NotaRepo notas{db};
    LogService atividades{db};
    std::shared_ptr<MemorySecureStore> chaveiro = std::make_shared<MemorySecureStore>();
    CertificadoService certificados;
    NumeroDpsService numeros;
    DpsBuilder dpsBuilder;
    XmlSigner signer;
    EventoCancelamentoBuilder eventoBuilder;
    NotaArquivoService arquivos;
    // The waits the emission asked for, instead of sleeping.
    QList<std::chrono::milliseconds> esperas;
    EmissaoService emissao;
    CancelamentoService cancelamento;

    CertificateFactory::A1 a1;
    qint64 empresaId = 0;
    qint64 tomadorId = 0;

    // A valid emission of 1 500,00 for the client, competência of this month.
    EmissaoInput entrada() const;
    // Changes the active company's columns.
    void ajustarEmpresa(const EmpresasCompanion& colunas);
    Empresa empresa();
    Nota nota(qint64 id);
    int contarNotas();
    QList<Atividade> atividadesRegistradas();
    // The number counter kept in the key store for the company as it is now.
    std::optional<qint64> contador();
};

// The DANFSe is painted with Qt's font and PDF machinery, which need an
// application object. A test program registers this once:
//
//     const auto* const kApp = ::testing::AddGlobalTestEnvironment(new AmbienteGrafico);
class AmbienteGrafico final : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

private:
    int m_argc = 1;
    char m_nome[32] = "fiscora_workflow_test";
    char* m_argv[2] = {m_nome, nullptr};
    QGuiApplication* m_app = nullptr;
};
