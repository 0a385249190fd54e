// Building and signing the two fiscal documents, once per sending attempt:
// budget 5 ms each (DPS build + sign, event build + sign).
#include "services/fiscal/DpsBuilder.h"
#include "services/fiscal/EventoCancelamentoBuilder.h"
#include "services/fiscal/XmlSigner.h"
#include "support/CertificateFactory.h"

#include <benchmark/benchmark.h>

namespace {

// The certificate and key are made on the first call and shared by both benchmarks. The reference
// stays valid until the program ends, and both callers ask for it before their loops, so
// generation is not timed.
const CertificateFactory::A1& a1()
{
    static const CertificateFactory::A1 a = CertificateFactory::a1();
    return a;
}

DpsDados dados()
{
    DpsDados d;
    // The id repeats the municipality, CNPJ, series and number set below (3550308, 12345678000195,
    // 00001, 42), so change them together.
    d.idDps = QStringLiteral("DPS355030821234567800019500001000000000000042");
    d.ambiente = 2;
    d.cnpjPrestador = QStringLiteral("12345678000195");
    d.inscricaoMunicipal = QStringLiteral("1234567");
    d.codigoMunicipioIbgePrestador = QStringLiteral("3550308");
    d.codigoMunicipioIbgePrestacao = QStringLiteral("3550308");
    d.opcaoSimplesNacional = 3;
    d.codigoNbs = QStringLiteral("115021000");
    d.codigoTributacaoIss = QStringLiteral("010101");
    d.competencia = QStringLiteral("2026-10");
    // In cents: 150000 is R$ 1.500,00.
    d.valorCentavos = 150000;
    d.descricaoServico = QStringLiteral("Desenvolvimento de sistemas sob medida, módulo fiscal");
    d.tomadorDocumento = QStringLiteral("11222333000181");
    d.tomadorTipoDocumento = 2;
    // The ampersand has to be escaped in XML, so the measured build includes that work.
    d.tomadorNome = QStringLiteral("Cliente & Filhos Ltda");
    d.tomadorMunicipioIbge = QStringLiteral("3304557");
    d.tomadorCep = QStringLiteral("20040002");
    d.tomadorLogradouro = QStringLiteral("Avenida Rio Branco");
    d.tomadorNumero = QStringLiteral("156");
    d.tomadorBairro = QStringLiteral("Centro");
    d.tomadorEmail = QStringLiteral("financeiro@cliente.com.br");
    d.observacoes = QStringLiteral("Pedido 4521");
    d.serieDps = QStringLiteral("00001");
    d.numeroDps = 42;
    d.issRetido = true;
    d.aliquotaIssEscalada = 250;
    d.pTotTribSnEscalada = 600;
    return d;
}

void BM_DpsBuildAndSign(benchmark::State& state)
{
    // A fixed time gives every iteration the same input, whatever day the benchmark runs.
    const auto clock = std::make_shared<FixedClock>(QDateTime(QDate(2026, 11, 20), QTime(10, 22, 5)));
    const DpsBuilder builder(clock);
    const XmlSigner signer;
    // Certificate and key are encoded once, ahead of the loop, so only building and signing are
    // timed.
    const QByteArray certificado = a1().cert.der();
    const QByteArray chave = a1().key.pkcs1Pem();
    const DpsDados d = dados();
    // The build is nested in the signing call, so one iteration covers both steps. DoNotOptimize
    // keeps the compiler from dropping the unused result.
    for (auto _ : state)
        benchmark::DoNotOptimize(signer.sign(certificado, chave, builder.build(d)));
}
BENCHMARK(BM_DpsBuildAndSign)->Unit(benchmark::kMillisecond);

void BM_EventoBuildAndSign(benchmark::State& state)
{
    const EventoCancelamentoBuilder builder;
    const XmlSigner signer;
    const QByteArray certificado = a1().cert.der();
    const QByteArray chave = a1().key.pkcs1Pem();
    EventoCancelamentoDados d;
    // The key contains the CNPJ given as `cnpjAutor`, so the event is cancelled by the issuer of
    // the note.
    d.chaveAcesso = QStringLiteral("35503082212345678000195000000000000042603123456789");
    d.ambiente = 2;
    d.cnpjAutor = QStringLiteral("12345678000195");
    d.motivo = QStringLiteral("Valor do serviço digitado errado");
    // Events go through `signEvento`, not the `sign` used for a DPS, with the same certificate and
    // key formats.
    for (auto _ : state)
        benchmark::DoNotOptimize(signer.signEvento(certificado, chave, builder.build(d)));
}
BENCHMARK(BM_EventoBuildAndSign)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
