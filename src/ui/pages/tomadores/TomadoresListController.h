#pragma once

#include "data/db/Records.h"
#include "ui/mixins/Observable.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class EmpresaRepo;
class NotaRepo;
class TomadorRepo;

// The active company's clients, searched by name or document. The list
// follows the active company: it loads on the first delivery of the company
// and again whenever the user switches. Every domain call runs on the
// database pool; a load that a later one overtook is dropped. UI thread only.
class TomadoresListController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TomadoresListController)

public:
    // The search waits for the user to stop typing.
    static constexpr int esperaDaBuscaMs = 350;

    // With the number of notes that keep the client, or nothing when it was removed.
    using RespostaRemocao = std::function<void(std::optional<qint64> notas)>;

    TomadoresListController(std::shared_ptr<TomadorRepo> tomadorRepo,
                            std::shared_ptr<EmpresaRepo> empresaRepo, std::shared_ptr<NotaRepo> notaRepo,
                            QObject* parent = nullptr);
    ~TomadoresListController() override;

    Observable<QList<Tomadore>> tomadores;
    // True from the start: the first load is on its way as soon as the
    // active company is known.
    Observable<bool> carregando{true};
    Observable<QString> erro;
    // The search the list shows (not trimmed); empty lists every client.
    Observable<QString> busca;

    void carregar();
    // Each keystroke restarts the wait; the search applies when it ends.
    void filtrarDinamico(const QString& texto);
    // Keeps a client named by any note (answers their count); deactivates
    // any other and reloads the list (answers nothing).
    void remover(qint64 id, RespostaRemocao resposta);

Q_SIGNALS:
    // A removal could not run; the list is unchanged.
    void remocaoFalhou(const QString& mensagem);

private:
    std::shared_ptr<TomadorRepo> m_tomadorRepo;
    std::shared_ptr<EmpresaRepo> m_empresaRepo;
    std::shared_ptr<NotaRepo> m_notaRepo;
    QTimer m_espera;
    QString m_pendente;
    quint64 m_geracao = 0;
};
