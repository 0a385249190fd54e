#pragma once

#include "data/db/Records.h"
#include "ui/mixins/Observable.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class TomadorRepo;

// The client of the note being issued: the active company's active clients,
// filtered by what the user types, and the one chosen. The list and the name
// are read off the UI thread; a search typed over a slower earlier one wins.
// UI thread only.
class TomadorSelectionController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TomadorSelectionController)

public:
    explicit TomadorSelectionController(std::shared_ptr<TomadorRepo> repo, QObject* parent = nullptr);
    ~TomadorSelectionController() override;

    Observable<QList<Tomadore>> tomadores;
    Observable<bool> carregando;
    Observable<std::optional<qint64>> tomadorId;
    Observable<QString> tomadorNome;
    // Kept for the developer's eyes; the screen does not show it.
    Observable<QString> erro;

    // The company whose clients are listed; none lists nothing.
    void definirEmpresa(std::optional<qint64> empresaId);
    std::optional<qint64> empresaId() const { return m_empresaId; }

    // All active clients of the company.
    void carregar();
    // Clients whose name or document contains the text; a blank text lists them all.
    void buscar(const QString& texto);
    void selecionar(const Tomadore& tomador);
    // Selects by id and fetches the name (empty when the client is gone).
    void carregarNomePorId(qint64 id);
    void limpar();

private:
    void _listar(std::optional<QString> texto);

    std::shared_ptr<TomadorRepo> m_repo;
    std::optional<qint64> m_empresaId;
    quint64 m_geracaoLista = 0;
    quint64 m_geracaoNome = 0;
};
