/*
 * Stores the companies and looks after the flag that marks the active one. Single-row lookups
 * share one helper, while the two watches wrap the ordinary reads in a WatchedQuery on the
 * companies table. The writes that take several steps, namely creating, switching and removing,
 * run in transactions, so the flag and the rows change together. Removing can call the switch from
 * inside its own transaction, which relies on AppDatabase accepting nested ones.
 */
#include "data/repositories/EmpresaRepo.h"

#include "core/errors/AppException.h"
#include "data/repositories/CnpjDuplicadoException.h"
#include "data/db/AppDatabase.h"
#include "data/db/RecordReaders.h"

// The condition becomes part of the SQL and args fill its placeholders in order. There is no ORDER
// BY, so a condition should match at most one row for the answer to be definite.
std::optional<Empresa> EmpresaRepo::one(const QString& where, const SqlArgs& args)
{
    std::optional<Empresa> result;
    m_db.select(
        QStringLiteral("SELECT %1 FROM empresas WHERE %2 LIMIT 1").arg(RecordReaders::selectList(m_db.empresas()), where),
        args, [&](SQLite::Statement& st) { result = RecordReaders::empresa(st); });
    return result;
}

std::optional<Empresa> EmpresaRepo::obterAtiva() { return one(QStringLiteral("ativa = 1"), {}); }

std::optional<Empresa> EmpresaRepo::obterPorId(qint64 id) { return one(QStringLiteral("id = ?"), {id}); }

std::optional<Empresa> EmpresaRepo::porCnpj(const QString& cnpj) { return one(QStringLiteral("cnpj = ?"), {cnpj}); }

QList<Empresa> EmpresaRepo::listarTodas()
{
    QList<Empresa> list;
    m_db.select(QStringLiteral("SELECT %1 FROM empresas ORDER BY razao_social ASC")
                    .arg(RecordReaders::selectList(m_db.empresas())),
                {}, [&](SQLite::Statement& st) { list.append(RecordReaders::empresa(st)); });
    return list;
}

WatchedQuery<std::optional<Empresa>>* EmpresaRepo::observarAtiva(WatchedQuery<std::optional<Empresa>>::OnData onData,
                                                                 QObject* parent,
                                                                 WatchedQuery<std::optional<Empresa>>::OnError onError)
{
    // The lambda holds a copy of the repository because the query may still be running on the pool
    // after this repository is gone. It is mutable because the read methods are not const.
    return new WatchedQuery<std::optional<Empresa>>(
        m_db, {m_db.empresas().name}, [repo = *this]() mutable { return repo.obterAtiva(); }, std::move(onData), std::move(onError), parent);
}

WatchedQuery<QList<Empresa>>* EmpresaRepo::observarTodas(WatchedQuery<QList<Empresa>>::OnData onData,
                                                         QObject* parent, WatchedQuery<QList<Empresa>>::OnError onError)
{
    return new WatchedQuery<QList<Empresa>>(
        m_db, {m_db.empresas().name}, [repo = *this]() mutable { return repo.listarTodas(); }, std::move(onData), std::move(onError), parent);
}

Empresa EmpresaRepo::criar(const EmpresasCompanion& companion)
{
    return m_db.transaction([&] {
        // The check runs in the same transaction as the insert, and is skipped when the companion
        // carries no CNPJ.
        if (companion.cnpj.present()) {
            if (auto existente = porCnpj(companion.cnpj.value()))
                throw CnpjDuplicadoException(*existente);
        }
        // Counted before the insert, or the new row would be counted too and no company would
        // start active. COUNT gives an integer even on an empty table, so std::get finds its type.
        const bool primeira = std::get<qint64>(m_db.selectValue(QStringLiteral("SELECT COUNT(*) FROM empresas"))) == 0;
        EmpresasCompanion nova = companion;
        // Overrides whatever the caller set: with 0 companies stored the new one is active, with 1
        // or more it is not.
        nova.ativa = primeira;
        const qint64 id = m_db.insert(m_db.empresas(), nova.columns());
        return *obterPorId(id);
    });
}

Empresa EmpresaRepo::atualizar(qint64 id, const EmpresasCompanion& companion)
{
    EmpresasCompanion mudanca = companion;
    mudanca.updatedAt = QDateTime::currentDateTime();
    m_db.update(m_db.empresas(), mudanca.columns(), QStringLiteral("id = ?"), {id});
    // An unknown id makes the update match nothing; this read then comes back empty, and that is
    // how the failure is noticed.
    auto empresa = obterPorId(id);
    if (!empresa)
        throw InvalidStateException(QStringLiteral("Empresa %1 não encontrada após atualização.").arg(id));
    return *empresa;
}

void EmpresaRepo::atualizarAmbiente(qint64 ambiente)
{
    const auto ativa = obterAtiva();
    if (!ativa)
        throw InvalidStateException(QStringLiteral("Nenhuma empresa ativa para atualizar ambiente."));
    // Just the fields set here are meant to change; the rest of the company row keeps its values.
    EmpresasCompanion c;
    c.ambienteAtivo = ambiente;
    c.updatedAt = QDateTime::currentDateTime();
    m_db.update(m_db.empresas(), c.columns(), QStringLiteral("id = ?"), {ativa->id});
}

void EmpresaRepo::atualizarImExigida(std::optional<bool> valor)
{
    const auto ativa = obterAtiva();
    if (!ativa)
        throw InvalidStateException(QStringLiteral("Nenhuma empresa ativa para atualizar IM."));
    EmpresasCompanion c;
    c.imExigidaMunicipio = valor;
    c.updatedAt = QDateTime::currentDateTime();
    m_db.update(m_db.empresas(), c.columns(), QStringLiteral("id = ?"), {ativa->id});
}

void EmpresaRepo::definirAtiva(qint64 id)
{
    // The old flag is cleared before the new one is set. In the opposite order the condition ativa
    // = 1 would also match the company just activated and switch it off again.
    m_db.transaction([&] {
        EmpresasCompanion off;
        off.ativa = false;
        m_db.update(m_db.empresas(), off.columns(), QStringLiteral("ativa = 1"), {});
        EmpresasCompanion on;
        on.ativa = true;
        m_db.update(m_db.empresas(), on.columns(), QStringLiteral("id = ?"), {id});
    });
}

void EmpresaRepo::remover(qint64 id)
{
    m_db.transaction([&] {
        const auto empresa = obterPorId(id);
        // Must be read before the deletes, since afterwards the row that holds the flag is gone.
        const bool eraAtiva = empresa && empresa->ativa;
        // Order matters: the link, event and log rows are found through subqueries on notas and
        // exportacoes, so they must go while those rows still exist. Notes go before the clients
        // and services they refer to.
        static const char* const statements[] = {
            "DELETE FROM exportacao_notas WHERE exportacao_id IN (SELECT id FROM exportacoes WHERE empresa_id = ?) "
            "OR nota_id IN (SELECT id FROM notas WHERE empresa_id = ?)",
            "DELETE FROM nota_eventos WHERE nota_id IN (SELECT id FROM notas WHERE empresa_id = ?)",
            "DELETE FROM log_entries WHERE nota_id IN (SELECT id FROM notas WHERE empresa_id = ?)",
            "DELETE FROM exportacoes WHERE empresa_id = ?",
            "DELETE FROM notas WHERE empresa_id = ?",
            "DELETE FROM tomadores WHERE empresa_id = ?",
            "DELETE FROM servicos WHERE empresa_id = ?",
            "DELETE FROM certificado_meta WHERE empresa_id = ?",
        };
        for (const char* sql : statements) {
            const QString statement = QString::fromLatin1(sql);
            // Each placeholder takes the same company id, so the list is as long as the number of
            // question marks: two for the first statement, one for each of the others.
            SqlArgs args(static_cast<std::size_t>(statement.count(QLatin1Char('?'))), SqlValue{id});
            m_db.customStatement(statement, args);
        }
        m_db.deleteWhere(m_db.empresas(), QStringLiteral("id = ?"), {id});
        if (eraAtiva) {
            // With companies 3 and 5 left after the active one is removed, 3 becomes active. When
            // none is left the value holds no integer and nothing is activated.
            const SqlValue proxima = m_db.selectValue(QStringLiteral("SELECT id FROM empresas ORDER BY id ASC LIMIT 1"));
            if (const auto* next = std::get_if<qint64>(&proxima))
                definirAtiva(*next);
        }
    });
}
