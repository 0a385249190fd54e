/*
 * Picks DPS numbers and keeps the confirmed counter behind them. The caller holds the mutex from
 * lockPara from the call to proximo until the note with that number is stored, because proximo
 * reserves nothing and two calls in between give the same number. Once the API has taken the
 * number, confirmar raises the counter under the same text key.
 */
#include "services/workflows/NumeroDpsService.h"

#include "data/repositories/NotaRepo.h"

NumeroDpsService::NumeroDpsService(NotaRepo& notas, SecureStorageService storage, const AppLogger& logger)
    : m_notas(notas), m_storage(std::move(storage)), m_logger(logger)
{
}

QString NumeroDpsService::chaveContador(qint64 ambiente, const QString& cnpj, const QString& serie)
{
    return cnpj + QLatin1Char('_') + serie + QLatin1Char('_') + QString::number(ambiente);
}

std::mutex& NumeroDpsService::lockPara(qint64 ambiente, const QString& cnpj, const QString& serie)
{
    const std::lock_guard guarda(m_guardaLocks);
    // operator[] leaves a null pointer for a new key. The mutex lives on the heap, so the returned
    // reference stays valid as the map grows.
    auto& lock = m_locks[chaveContador(ambiente, cnpj, serie)];
    if (!lock)
        lock = std::make_unique<std::mutex>();
    return *lock;
}

qint64 NumeroDpsService::proximo(qint64 ambiente, const QString& cnpj, qint64 empresaId, const QString& serie,
                                 std::optional<qint64> apos, std::optional<qint64> ultimaNfseEmitida)
{
    if (apos)
        return *apos + 1;
    const std::optional<qint64> contador = m_storage.lerNumeroDps(chaveContador(ambiente, cnpj, serie));
    qint64 candidato = m_notas.proximoNumeroDps(serie, ambiente, empresaId);
    // With notes proposing 40, a counter of 41 and a last NFS-e of 57, the candidate goes 40, 42,
    // 58.
    if (contador && *contador + 1 > candidato)
        candidato = *contador + 1;
    if (ultimaNfseEmitida && candidato < *ultimaNfseEmitida + 1)
        candidato = *ultimaNfseEmitida + 1;
    return candidato;
}

void NumeroDpsService::confirmar(qint64 ambiente, const QString& cnpj, qint64 numero, const QString& serie)
{
    const QString chave = chaveContador(ambiente, cnpj, serie);
    const std::lock_guard lock(m_confirmacao);
    const std::optional<qint64> contador = m_storage.lerNumeroDps(chave);
    if (contador && numero <= *contador)
        return;
    m_storage.salvarNumeroDps(chave, numero);
    m_logger.info(QStringLiteral("[NumeroDpsService] contador atualizado: chave=") + chave +
                  QStringLiteral(", numero=") + QString::number(numero));
}
