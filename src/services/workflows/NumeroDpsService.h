#pragma once

#include "core/logging/AppLogger.h"
#include "services/certificates/SecureStorageService.h"

#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class NotaRepo;

// Proposes the next DPS number of a company, series and environment, keeps the
// highest number the API accepted (or reported as used) in the key store, and
// hands out the lock under which an emission takes a number and stores the
// note that carries it, so that two emissions never take the same number.
//
// The next number is the greatest of: the highest number among the stored
// notes plus one, the confirmed counter plus one, and the company's last NFS-e
// issued elsewhere plus one. Thread-safe; key store and database failures pass
// through unchanged.
class NumeroDpsService
{
public:
    explicit NumeroDpsService(NotaRepo& notas, SecureStorageService storage = SecureStorageService(),
                              const AppLogger& logger = GetAppLogger::instance());

    // CNPJ + "_" + series as stored (not padded) + "_" + environment.
    static QString chaveContador(qint64 ambiente, const QString& cnpj, const QString& serie);

    // The lock of that counter key, created on first use and kept for the
    // lifetime of the service. Not re-entrant.
    std::mutex& lockPara(qint64 ambiente, const QString& cnpj, const QString& serie);

    // `apos` + 1 when given, without reading anything; else the greatest of
    // the three sources.
    qint64 proximo(qint64 ambiente, const QString& cnpj, qint64 empresaId, const QString& serie,
                   std::optional<qint64> apos = std::nullopt,
                   std::optional<qint64> ultimaNfseEmitida = std::nullopt);

    // Raises the stored counter to `numero`; never lowers it.
    void confirmar(qint64 ambiente, const QString& cnpj, qint64 numero, const QString& serie);

private:
    NotaRepo& m_notas;
    SecureStorageService m_storage;
    const AppLogger& m_logger;

    std::mutex m_guardaLocks;
    std::map<QString, std::unique_ptr<std::mutex>> m_locks;
    // Serialises the read-compare-write of confirmar, so that two confirmations
    // racing on one key cannot leave the smaller number behind. Distinct from
    // the allocation locks: confirming never waits for an allocation.
    std::mutex m_confirmacao;
};
