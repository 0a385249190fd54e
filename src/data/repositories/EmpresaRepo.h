#pragma once

#include "data/db/Companions.h"
#include "data/db/Records.h"
#include "data/db/WatchedQuery.h"

#include <QList>

#include <optional>

class AppDatabase;

// The only writer of `empresas`. Keeps at most one company active: the first
// company ever created starts active, definirAtiva moves the flag, and
// removing the active company hands it to the lowest remaining id.
class EmpresaRepo
{
public:
    explicit EmpresaRepo(AppDatabase& db) : m_db(db) {}

    std::optional<Empresa> obterAtiva();
    std::optional<Empresa> obterPorId(qint64 id);
    // All companies ordered by razao_social.
    QList<Empresa> listarTodas();

    // Watches; the returned object belongs to `parent` and deleting it cancels the watch.
    WatchedQuery<std::optional<Empresa>>* observarAtiva(WatchedQuery<std::optional<Empresa>>::OnData onData,
                                                        QObject* parent,
                                                        WatchedQuery<std::optional<Empresa>>::OnError onError = {});
    WatchedQuery<QList<Empresa>>* observarTodas(WatchedQuery<QList<Empresa>>::OnData onData, QObject* parent,
                                                WatchedQuery<QList<Empresa>>::OnError onError = {});

    // Raises CnpjDuplicadoException when another company holds the CNPJ.
    Empresa criar(const EmpresasCompanion& companion);
    Empresa atualizar(qint64 id, const EmpresasCompanion& companion);
    // Both act on the active company; InvalidStateException when there is none.
    void atualizarAmbiente(qint64 ambiente);
    void atualizarImExigida(std::optional<bool> valor);
    void definirAtiva(qint64 id);
    // Removes the company with every row that belongs to it, in one transaction.
    void remover(qint64 id);

private:
    std::optional<Empresa> porCnpj(const QString& cnpj);
    std::optional<Empresa> one(const QString& where, const SqlArgs& args);
    AppDatabase& m_db;
};
