#pragma once

#include "core/logging/AppLogger.h"
#include "services/fiscal/ValidacaoLeiaute.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class CertificadoService;
class EmpresaRepo;
class EventoCancelamentoBuilder;
class LogService;
class NotaArquivoService;
class NotaRepo;
class ReconciliacaoService;
class SefinApi;
class XmlSigner;

// Outcome of a cancellation: the messages to show, none on success.
struct CancelamentoResult
{
    bool sucesso = false;
    QStringList mensagens;

    bool operator==(const CancelamentoResult&) const = default;
};

// The two operations the note detail screen offers on an issued note:
// cancelling an authorised NFS-e through a signed event (the note becomes
// Cancelada, its event kept as cancelamento.xml beside its files), and
// replacing a cancelled note by a new draft that copies it and names it.
//
// The request is recorded as a pending event before it leaves. When its
// answer is lost, or the API says the event is already registered (E0840),
// the API is asked for the note's cancellation event: if it exists, the note
// becomes Cancelada all the same. Expected failures are answered, never
// raised. Blocking: run it off the UI thread.
class CancelamentoService
{
public:
    static constexpr int motivoMinimo = 15;
    static constexpr int motivoMaximo = 255;

    CancelamentoService(NotaRepo& notas, std::shared_ptr<SefinApi> api, LogService& log,
                        EmpresaRepo& empresas, CertificadoService& certificados, const XmlSigner& signer,
                        const EventoCancelamentoBuilder& eventoBuilder,
                        const AppLogger& logger = GetAppLogger::instance());
    // With the note file store the event is written to (the other form uses
    // one of its own over the documents directory).
    CancelamentoService(NotaRepo& notas, std::shared_ptr<SefinApi> api, LogService& log,
                        EmpresaRepo& empresas, CertificadoService& certificados, const XmlSigner& signer,
                        const EventoCancelamentoBuilder& eventoBuilder, NotaArquivoService& arquivos,
                        const AppLogger& logger = GetAppLogger::instance());
    ~CancelamentoService();

    CancelamentoResult cancelar(const QString& motivo, qint64 notaId);
    // The new draft's id, or nothing when no replacement was made.
    std::optional<qint64> substituir(qint64 notaId);

    // The reason as the event carries it. The national layout takes only
    // characters U+0020 to U+00FF: a run of blanks that holds a line break,
    // a tab or another blank outside that range becomes one space; any other
    // character outside it is left for the caller to refuse.
    static QString _normalizarMotivo(const QString& motivoAparado);
    // The first code point of the text outside U+0020..U+00FF, if any.
    static std::optional<char32_t> _caractereRecusado(const QString& texto);

private:
    // The API's answer was lost or says the event exists already: ask for the
    // event. Success when the note is now Cancelada.
    std::optional<CancelamentoResult> _recuperar(qint64 notaId, const QString& razao);
    // The request surely did not register: its pending event is closed.
    void _encerrarEvento(const std::optional<qint64>& eventoId, const QString& mensagem);

    std::unique_ptr<NotaArquivoService> m_arquivosProprios;
    NotaRepo& m_notas;
    std::shared_ptr<SefinApi> m_api;
    LogService& m_log;
    EmpresaRepo& m_empresas;
    CertificadoService& m_certificados;
    const XmlSigner& m_signer;
    const EventoCancelamentoBuilder& m_eventoBuilder;
    const AppLogger& m_logger;
    // The signed request is checked against its environment's schemas
    // before it is sent.
    ValidacaoLeiaute m_leiaute;
    std::unique_ptr<ReconciliacaoService> m_reconciliacao;
};
