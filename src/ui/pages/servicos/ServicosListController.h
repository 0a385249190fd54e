#pragma once

#include "data/db/Records.h"
#include "ui/mixins/Observable.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class EmpresaRepo;
class NotaRepo;
class ServicoRepo;

// The active company's catalogue of services. The list follows the active
// company: it loads on the first delivery of the company and again whenever
// the user switches. Every domain call runs on the database pool; a load that
// a later one overtook is dropped. UI thread only.
class ServicosListController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServicosListController)

public:
    // With the number of notes that keep the service, or nothing when it was removed.
    using RespostaRemocao = std::function<void(std::optional<qint64> notas)>;

    ServicosListController(std::shared_ptr<ServicoRepo> servicoRepo, std::shared_ptr<EmpresaRepo> empresaRepo,
                           std::shared_ptr<NotaRepo> notaRepo, QObject* parent = nullptr);
    ~ServicosListController() override;

    Observable<QList<Servico>> servicos;
    // True from the start: the first load is on its way as soon as the
    // active company is known.
    Observable<bool> carregando{true};
    Observable<QString> erro;

    void carregar();
    // Keeps a service named by any note (answers their count); deactivates
    // any other and reloads the list (answers nothing).
    void remover(qint64 id, RespostaRemocao resposta);

Q_SIGNALS:
    // A removal could not run; the list is unchanged.
    void remocaoFalhou(const QString& mensagem);

private:
    std::shared_ptr<ServicoRepo> m_servicoRepo;
    std::shared_ptr<EmpresaRepo> m_empresaRepo;
    std::shared_ptr<NotaRepo> m_notaRepo;
    quint64 m_geracao = 0;
};
