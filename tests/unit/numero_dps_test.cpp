#include "core/errors/AppException.h"
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/repositories/NotaRepo.h"
#include "platform/MemorySecureStore.h"
#include "services/certificates/SecureStorageService.h"
#include "services/workflows/NumeroDpsService.h"
#include "support/LogCapturado.h"
#include "support/TempDir.h"

#include <QSet>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

const QString kCnpj = QStringLiteral("12345678000195");

class NumeroDpsTest : public ::testing::Test
{
protected:
    NumeroDpsTest()
    {
        empresaId = db.insert(db.empresas(), EmpresasCompanion::insert(kCnpj, QStringLiteral("Empresa Teste"),
                                                                       QStringLiteral("3550308"),
                                                                       QStringLiteral("a@b.com.br"))
                                                 .columns());
        tomadorId = db.insert(db.tomadores(),
                              TomadoresCompanion::insert(
                                  empresaId, QStringLiteral("11222333000181"), 2, QStringLiteral("Cliente"),
                                  QStringLiteral("Rua A"), QStringLiteral("1"), QStringLiteral("Centro"),
                                  QStringLiteral("3304557"), QStringLiteral("20040002"), QStringLiteral("RJ"))
                                  .columns());
    }

    qint64 novaNota(qint64 numero, const QString& serie = QStringLiteral("1"), qint64 ambiente = 2,
                    qint64 status = NotaStatus::Rascunho)
    {
        NotasCompanion c = NotasCompanion::insert(empresaId, ambiente, QStringLiteral("2026-11"), tomadorId,
                                                  QStringLiteral("Serviço"), QStringLiteral("115021000"),
                                                  QStringLiteral("010101"), 1000);
        c.serieDps = serie;
        c.numeroDps = numero;
        c.status = status;
        return notas.inserir(c);
    }

    void guardarContador(const QString& valor, const QString& serie = QStringLiteral("1"),
                         qint64 ambiente = 2)
    {
        store->write(
            SecureStorageService::chaveNumeroDps(NumeroDpsService::chaveContador(ambiente, kCnpj, serie)),
            valor);
    }

    std::optional<QString> contadorGuardado(const QString& serie = QStringLiteral("1"), qint64 ambiente = 2)
    {
        return store->read(
            SecureStorageService::chaveNumeroDps(NumeroDpsService::chaveContador(ambiente, kCnpj, serie)));
    }

    TempDir dir;
    AppDatabase db{dir.file(QStringLiteral("fiscora.sqlite"))};
    NotaRepo notas{db};
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    LogCapturado log;
    NumeroDpsService service{notas, SecureStorageService(store), log};
    qint64 empresaId = 0;
    qint64 tomadorId = 0;
};

struct CasoProximo
{
    const char* nome;
    std::optional<qint64> maiorNota;
    std::optional<QString> contador; // the key store's text
    std::optional<qint64> ultimaNfseEmitida;
    std::optional<qint64> apos;
    qint64 esperado;
};

} // namespace

TEST_F(NumeroDpsTest, ProximoIsTheGreatestOfTheThreeSources)
{
    const CasoProximo casos[] = {
        {"nada", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1},
        {"notas abaixo do contador", 7, QStringLiteral("12"), std::nullopt, std::nullopt, 13},
        {"notas acima do contador", 15, QStringLiteral("12"), std::nullopt, std::nullopt, 16},
        {"contador sem notas", std::nullopt, QStringLiteral("40"), std::nullopt, std::nullopt, 41},
        {"última emitida acima das notas", 7, std::nullopt, 100, std::nullopt, 101},
        {"última emitida abaixo das notas", 150, std::nullopt, 100, std::nullopt, 151},
        {"última emitida acima do contador", 7, QStringLiteral("50"), 100, std::nullopt, 101},
        {"contador ilegível vale como ausente", 3, QStringLiteral("doze"), std::nullopt, std::nullopt, 4},
        {"contador vazio vale como ausente", 3, QString(), std::nullopt, std::nullopt, 4},
        {"apos manda em tudo", 150, QStringLiteral("300"), 500, 41, 42},
    };
    for (const CasoProximo& caso : casos) {
        SCOPED_TRACE(caso.nome);
        db.customStatement(QStringLiteral("DELETE FROM notas"));
        store->remove(SecureStorageService::chaveNumeroDps(
            NumeroDpsService::chaveContador(2, kCnpj, QStringLiteral("1"))));
        if (caso.maiorNota) {
            novaNota(1);
            novaNota(*caso.maiorNota);
        }
        if (caso.contador)
            guardarContador(*caso.contador);
        EXPECT_EQ(
            service.proximo(2, kCnpj, empresaId, QStringLiteral("1"), caso.apos, caso.ultimaNfseEmitida),
            caso.esperado);
    }
}

TEST_F(NumeroDpsTest, AposReadsNeitherTheStoreNorTheNotes)
{
    store->setFalha(QStringLiteral("chaveiro bloqueado"));
    db.customStatement(QStringLiteral("DROP TABLE notas"));
    EXPECT_EQ(service.proximo(2, kCnpj, empresaId, QStringLiteral("1"), 41), 42);
}

TEST_F(NumeroDpsTest, EveryNoteCountsAndADeletedUnconfirmedMaximumIsFreed)
{
    novaNota(4, QStringLiteral("1"), 2, NotaStatus::Rascunho);
    const qint64 rejeitada = novaNota(9, QStringLiteral("1"), 2, NotaStatus::Rejeitada);
    EXPECT_EQ(service.proximo(2, kCnpj, empresaId, QStringLiteral("1")), 10);

    notas.excluir(rejeitada);
    EXPECT_EQ(service.proximo(2, kCnpj, empresaId, QStringLiteral("1")), 5);

    // Once confirmed, the number stays taken even without its note.
    const qint64 outra = novaNota(12);
    service.confirmar(2, kCnpj, 12, QStringLiteral("1"));
    notas.excluir(outra);
    EXPECT_EQ(service.proximo(2, kCnpj, empresaId, QStringLiteral("1")), 13);
}

TEST_F(NumeroDpsTest, SeriesAsStoredAndEnvironmentsKeepSeparateCounters)
{
    EXPECT_EQ(NumeroDpsService::chaveContador(2, kCnpj, QStringLiteral("1")), kCnpj + QStringLiteral("_1_2"));
    EXPECT_EQ(NumeroDpsService::chaveContador(1, kCnpj, QStringLiteral("00001")),
              kCnpj + QStringLiteral("_00001_1"));

    novaNota(30, QStringLiteral("1"));
    novaNota(7, QStringLiteral("01"));
    novaNota(70, QStringLiteral("1"), 1);
    guardarContador(QStringLiteral("20"), QStringLiteral("01"));

    EXPECT_EQ(service.proximo(2, kCnpj, empresaId, QStringLiteral("1")), 31);
    EXPECT_EQ(service.proximo(2, kCnpj, empresaId, QStringLiteral("01")), 21);
    EXPECT_EQ(service.proximo(1, kCnpj, empresaId, QStringLiteral("1")), 71);

    service.confirmar(2, kCnpj, 50, QStringLiteral("1"));
    EXPECT_EQ(contadorGuardado(QStringLiteral("1")), QStringLiteral("50"));
    EXPECT_EQ(contadorGuardado(QStringLiteral("01")), QStringLiteral("20"));
    EXPECT_EQ(contadorGuardado(QStringLiteral("1"), 1), std::nullopt);
}

TEST_F(NumeroDpsTest, ConfirmarNeverLowersTheCounter)
{
    struct Caso
    {
        std::optional<QString> antes;
        qint64 confirmado;
        QString depois;
        bool registra;
    };
    const Caso casos[] = {
        {QStringLiteral("9"), 5, QStringLiteral("9"), false},
        {QStringLiteral("9"), 9, QStringLiteral("9"), false},
        {QStringLiteral("9"), 10, QStringLiteral("10"), true},
        {std::nullopt, 3, QStringLiteral("3"), true},
        {QStringLiteral("lixo"), 2, QStringLiteral("2"), true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.confirmado);
        store->remove(SecureStorageService::chaveNumeroDps(
            NumeroDpsService::chaveContador(2, kCnpj, QStringLiteral("1"))));
        if (caso.antes)
            guardarContador(*caso.antes);
        log.limpar();
        service.confirmar(2, kCnpj, caso.confirmado, QStringLiteral("1"));
        EXPECT_EQ(contadorGuardado(), caso.depois);
        const QStringList esperado =
            caso.registra
                ? QStringList{QStringLiteral("[NumeroDpsService] contador atualizado: chave=") + kCnpj +
                              QStringLiteral("_1_2, numero=") + QString::number(caso.confirmado)}
                : QStringList{};
        EXPECT_EQ(log.linhas(), esperado);
    }
}

TEST_F(NumeroDpsTest, KeyStoreAndDatabaseFailuresPassThrough)
{
    store->setFalha(QStringLiteral("O chaveiro está bloqueado."));
    EXPECT_THROW(service.proximo(2, kCnpj, empresaId, QStringLiteral("1")), SecureStoreException);
    EXPECT_THROW(service.confirmar(2, kCnpj, 5, QStringLiteral("1")), SecureStoreException);
    store->setFalha(std::nullopt);

    db.customStatement(QStringLiteral("DROP TABLE notas"));
    EXPECT_ANY_THROW(service.proximo(2, kCnpj, empresaId, QStringLiteral("1")));
}

TEST_F(NumeroDpsTest, OneRealLockPerCounterKeyAcrossThreads)
{
    // Many threads ask at once: each key gets exactly one lock.
    std::vector<std::thread> threads;
    std::vector<std::mutex*> vistos(16, nullptr);
    std::atomic<bool> largada{false};
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            while (!largada.load())
                std::this_thread::yield();
            vistos[static_cast<size_t>(i)] =
                &service.lockPara(2, kCnpj, i % 2 ? QStringLiteral("1") : QStringLiteral("01"));
        });
    largada = true;
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 2; i < vistos.size(); ++i)
        EXPECT_EQ(vistos[i], vistos[i % 2]);
    EXPECT_NE(vistos[0], vistos[1]);
    EXPECT_NE(&service.lockPara(1, kCnpj, QStringLiteral("1")), vistos[1]);

    // It excludes: another thread cannot take it while it is held.
    std::mutex& lock = service.lockPara(2, kCnpj, QStringLiteral("1"));
    const std::lock_guard segurando(lock);
    bool conseguiu = true;
    std::thread([&] { conseguiu = service.lockPara(2, kCnpj, QStringLiteral("1")).try_lock(); }).join();
    EXPECT_FALSE(conseguiu);
}

TEST_F(NumeroDpsTest, AllocationUnderTheLockNeverRepeatsANumber)
{
    // The emission's allocation: under the key's lock, the number and the
    // note that holds it, from several threads at once.
    constexpr int porThread = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < porThread; ++i) {
                const std::lock_guard lock(service.lockPara(2, kCnpj, QStringLiteral("1")));
                notas.transaction(
                    [&] { novaNota(service.proximo(2, kCnpj, empresaId, QStringLiteral("1"))); });
            }
        });
    for (std::thread& t : threads)
        t.join();

    QSet<qint64> numeros;
    db.select(QStringLiteral("SELECT numero_dps FROM notas"), {},
              [&](SQLite::Statement& st) { numeros.insert(st.getColumn(0).getInt64()); });
    QSet<qint64> esperados;
    for (qint64 n = 1; n <= 4 * porThread; ++n)
        esperados.insert(n);
    EXPECT_EQ(numeros, esperados);
}

TEST_F(NumeroDpsTest, ConcurrentConfirmationsLeaveTheHighestNumber)
{
    // Confirmations do not take the allocation lock, yet two of them racing
    // on one key must not leave the smaller number behind.
    for (int rodada = 0; rodada < 5; ++rodada) {
        store->remove(SecureStorageService::chaveNumeroDps(
            NumeroDpsService::chaveContador(2, kCnpj, QStringLiteral("1"))));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int n = 1 + t; n <= 200; n += 4)
                    service.confirmar(2, kCnpj, n, QStringLiteral("1"));
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(contadorGuardado(), QStringLiteral("200"));
    }
}
