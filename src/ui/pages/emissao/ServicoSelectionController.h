#pragma once

#include "data/db/Records.h"
#include "ui/mixins/Observable.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ServicoRepo;

// The catalogued service the note is for: the active company's active
// services and the one chosen. Choosing one hands its codes, its description
// and its default value to whoever holds the form. UI thread only.
class ServicoSelectionController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServicoSelectionController)

public:
    using AoCodigos = std::function<void(const QString& codigoNbs, const QString& codigoTribIss)>;
    using AoDescricao = std::function<void(const QString& descricao)>;
    using AoValor = std::function<void(qint64 centavos)>;

    explicit ServicoSelectionController(std::shared_ptr<ServicoRepo> repo, QObject* parent = nullptr);
    ~ServicoSelectionController() override;

    Observable<QList<Servico>> servicos;
    Observable<std::optional<qint64>> servicoId;
    // Kept for the developer's eyes; the screen does not show it.
    Observable<QString> erro;

    void definirEmpresa(std::optional<qint64> empresaId);
    void carregar();
    // The service becomes the chosen one: its codes always reach the form,
    // its default value only when it has one, its description only when the
    // form's description is still empty (a typed description is kept).
    void selecionar(const Servico& servico, const QString& descricaoAtual, const AoCodigos& aoCodigos,
                    const AoDescricao& aoDescricao, const AoValor& aoValor);
    void limpar();

private:
    std::shared_ptr<ServicoRepo> m_repo;
    std::optional<qint64> m_empresaId;
    quint64 m_geracao = 0;
};
