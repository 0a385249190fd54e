#pragma once

#include "services/cadastros/TomadorCadastro.h"
#include "ui/mixins/Observable.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class CnpjWsService;
class EmpresaRepo;
class TomadorRepo;

// The state and the operations of the client form: a new client or a stored
// one, and the lookup that fills a company client from its CNPJ. Typing a
// valid CNPJ (kind CNPJ chosen) starts the lookup once the user has paused
// for 600 ms; a later keystroke cancels the wait, and a lookup overtaken by
// a keystroke is dropped when it answers, so it never overwrites what the
// user typed meanwhile. The lookup waits on the network, so it runs on the
// blocking pool; reads and saves on the database pool. UI thread only.
//
// The fields follow the values one way; their texts reach the values only
// through copiarTextos, just before salvar.
class TomadorFormController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TomadorFormController)

public:
    using Campo = TomadorCadastro::Campo;
    using Resposta = std::function<void(bool)>;

    static constexpr int esperaDaConsultaMs = 600;

    TomadorFormController(std::shared_ptr<TomadorRepo> tomadorRepo, std::shared_ptr<EmpresaRepo> empresaRepo,
                          std::shared_ptr<CnpjWsService> cnpjWsService, QObject* parent = nullptr);
    ~TomadorFormController() override;

    // The stored client being edited; none for a new one.
    Observable<std::optional<qint64>> id;
    Observable<bool> carregando;
    Observable<bool> salvando;
    // Why the last save failed; empty when it did not.
    Observable<QString> erro;
    Observable<bool> consultando;
    // Why the last lookup failed; empty when it did not.
    Observable<QString> erroConsulta;

    // 1 CPF, 2 CNPJ.
    Observable<int> tipoDocumento{1};
    Observable<QString> documento;
    Observable<QString> nomeRazaoSocial;
    Observable<QString> logradouro;
    Observable<QString> numero;
    Observable<QString> complemento;
    Observable<QString> bairro;
    Observable<QString> codigoMunicipioIbge;
    Observable<QString> cep;
    Observable<QString> uf;
    Observable<QString> email;

    Observable<QString>& valor(Campo campo);
    const Observable<QString>& valor(Campo campo) const;
    // Every value as the client's texts, the kind among them.
    TomadorCadastro::Textos textos() const;

    // Loads that client into the form; an id that names none leaves the form
    // blank and the id absent.
    void carregar(qint64 tomadorId);
    // The form's texts become the values; absent texts leave theirs.
    void copiarTextos(const TomadorCadastro::Textos& textos);
    // Stores the values as a new client of the active company, or over the
    // stored one; `concluido` answers true on success (on failure `erro`
    // tells why).
    void salvar(Resposta concluido = {});

    // Every keystroke in the document field.
    void onDocumentoChanged(const QString& texto);
    // Looks the CNPJ up now and fills the form from the answer.
    void buscarPorCnpj(const QString& cnpj);
    void buscarCnpjAtual();
    // Whether the document is a CNPJ the lookup accepts (kind CNPJ chosen).
    bool podeConsultar() const;

Q_SIGNALS:
    // A client was loaded or filled from the lookup: the fields show the
    // values afresh.
    void valoresRecarregados();

private:
    static Observable<QString> TomadorFormController::*_membro(Campo campo);
    void _mostrar(const TomadorCadastro::Textos& textos);

    std::shared_ptr<TomadorRepo> m_tomadorRepo;
    std::shared_ptr<EmpresaRepo> m_empresaRepo;
    std::shared_ptr<CnpjWsService> m_cnpjWsService;
    QTimer m_esperaConsulta;
    QString m_cnpjPendente;
    // Each keystroke and each lookup takes a number; a lookup's answer is
    // used only while its number is the latest.
    quint64 m_geracaoConsulta = 0;
};
