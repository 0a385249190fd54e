#pragma once

#include "services/cadastros/ServicoCadastro.h"
#include "services/tabelas/ItemTabela.h"
#include "ui/mixins/Observable.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class EmpresaRepo;
class ServicoRepo;
class TabelasOficiaisService;

// The state and the operations of the service form: a new service or a
// stored one, and the two official tables its code fields offer. The tables
// are read off the UI thread once per opening of the form; a table that
// cannot be read leaves its field without options and without warnings. UI
// thread only.
//
// The fields follow the values one way; their texts reach the values only
// through copiarTextos, just before salvar.
class ServicoFormController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServicoFormController)

public:
    using Resposta = std::function<void(bool)>;

    ServicoFormController(std::shared_ptr<ServicoRepo> servicoRepo, std::shared_ptr<EmpresaRepo> empresaRepo,
                          std::shared_ptr<TabelasOficiaisService> tabelas, QObject* parent = nullptr);
    ~ServicoFormController() override;

    // The stored service being edited; none for a new one.
    Observable<std::optional<qint64>> id;
    Observable<bool> salvando;
    // Why the last save failed; empty when it did not.
    Observable<QString> erro;

    Observable<QString> descricao;
    Observable<QString> codigoNbs;
    Observable<QString> codigoTributacaoNacionalIss;
    Observable<qint64> valorPadraoCentavos;

    Observable<QList<ItemTabela>> itensNbs;
    Observable<QList<ItemTabela>> itensCtribnac;
    // Both tables were asked for (read or not).
    Observable<bool> tabelasCarregadas;

    // Loads that service into the form (none: a new service) and asks for
    // the two tables.
    void iniciar(std::optional<qint64> servicoId = std::nullopt);
    // The form's texts become the values: the codes and the description as
    // typed, the default value read as the form reads it.
    void copiarTextos(const ServicoCadastro::Textos& textos);
    // Stores the values as a new service of the active company, or over the
    // stored one; `concluido` answers true on success (on failure `erro`
    // tells why).
    void salvar(Resposta concluido = {});

    // A code the table does not hold: the trimmed text is not empty, the
    // table was read and has entries, and no entry's code equals the text.
    // Never blocks a save.
    static bool foraDaTabela(const QString& texto, const QList<ItemTabela>& itens);

private:
    std::shared_ptr<ServicoRepo> m_servicoRepo;
    std::shared_ptr<EmpresaRepo> m_empresaRepo;
    std::shared_ptr<TabelasOficiaisService> m_tabelas;
};
