#pragma once

#include "data/repositories/NotaRepo.h"
#include "ui/mixins/Observable.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class EmpresaRepo;
class ReconciliacaoService;
class WatchedQueryBase;

// The state of the notes list: the active company's notes in its current
// environment, newest first, filtered by competência or client name.
//
// A company may hold years of notes, so the rows come in pages in the
// list's own order: a load brings the first page (or, when the same list is
// reloaded, as many rows as were already shown, so the scroll position stays
// meaningful), and carregarPagina brings the rows after the last one
// delivered. The search runs in SQL. Every load takes a number; the answer of
// a load, or of a page, that a later load superseded is dropped. UI thread
// only.
class NotasListController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotasListController)

public:
    static constexpr int tamanhoPagina = 60;
    static constexpr int esperaBuscaMs = 350;

    // Subscribes to the active company at once; its first delivery loads.
    // Closing the route (destroying this) ends the subscription and any
    // pending search.
    NotasListController(std::shared_ptr<NotaRepo> notaRepo, std::shared_ptr<EmpresaRepo> empresaRepo,
                        QObject* parent = nullptr);
    ~NotasListController() override;

    // The environment whose notes are listed (the active company's).
    Observable<qint64> ambiente{2};
    // The rows of the last load: its first page, or what a reload kept.
    Observable<QList<NotaComTomador>> notas;
    Observable<bool> carregando;
    Observable<QString> erro;
    // The search text as typed.
    Observable<QString> busca;

    std::optional<qint64> empresaId() const { return m_empresaId; }
    // Whether rows may follow the last one delivered.
    bool haMais() const { return m_haMais; }

    static QString statusLabel(qint64 status);
    // A trimmed search is read as a competência when it matches this
    // pattern (a year, or a year, a hyphen and up to two month digits).
    static bool pareceCompetencia(const QString& buscaAparada);

    // Rows in Enviando are settled with the national API in the background
    // as they are listed, each once in the list's life; what was found comes
    // as `notasConferidas` and the list reloads when a note changed.
    void conferirCom(std::shared_ptr<ReconciliacaoService> reconciliacao);

    void carregar();
    // The same list again without the loading view (coming back to it):
    // the rows change in place and the scroll position stays.
    void recarregar();
    // The search box's submit: at once.
    void buscar(const QString& texto);
    // The search box's change: after esperaBuscaMs without further typing.
    void buscarDinamico(const QString& texto);
    void limparFiltro();

    using PaginaPronta = std::function<void(QList<NotaComTomador> linhas, bool haMais)>;
    using PaginaFalhou = std::function<void()>;
    // The rows after the last one delivered. Dropped (neither is called)
    // when a load started meanwhile: its own rows replace the list.
    void carregarPagina(PaginaPronta pronta, PaginaFalhou falhou);

Q_SIGNALS:
    // A load went to the database (tests count them; the debounce promises
    // one per pause in typing).
    void cargaIniciada();
    // One line per note asked about: "Nota #7: NFS-e recuperada: …".
    void notasConferidas(const QStringList& mensagens);

private:
    struct Filtro
    {
        std::optional<qint64> empresaId;
        qint64 ambiente = 2;
        std::optional<QString> competencia;
        std::optional<QString> tomador;
        bool operator==(const Filtro&) const = default;
    };
    Filtro _filtroAtual() const;
    void _carregar(bool mostrarCarregando);
    void _conferirEnviando(const QList<NotaComTomador>& linhas);

    std::shared_ptr<NotaRepo> m_notaRepo;
    std::shared_ptr<EmpresaRepo> m_empresaRepo;
    QPointer<WatchedQueryBase> m_observarEmpresa;
    QTimer m_espera;
    QString m_buscaPendente;

    std::optional<qint64> m_empresaId;
    // What the rows on show were loaded for, how many there are and where
    // the last one stands.
    std::optional<Filtro> m_filtroCarregado;
    int m_linhasCarregadas = 0;
    std::optional<PosicaoNaLista> m_ultima;
    bool m_haMais = false;
    quint64 m_geracao = 0;
    std::shared_ptr<ReconciliacaoService> m_reconciliacao;
    QSet<qint64> m_conferidas;
};
