#pragma once

#include "core/utils/Clock.h"

#include <QString>
#include <memory>

// What a cancellation request carries. The reason is already trimmed and its
// length checked by the cancellation workflow.
struct EventoCancelamentoDados
{
    QString chaveAcesso;     // access key of the NFS-e, as stored in the note
    qint64 ambiente = 0;     // the note's environment, 1 or 2
    QString cnpjAutor;       // the company that asks for the event
    QString motivo;          // the user's reason
    qint64 codigoMotivo = 9; // always 9 ("Outros")
    qint64 numeroPedido = 1; // always 1
    bool operator==(const EventoCancelamentoDados&) const = default;
};

// Writes the unsigned pedRegEvento that asks the national API to cancel an
// NFS-e; XmlSigner::signEvento signs it. Version "1.01": the API refuses
// "1.00" with a schema error (RNG6110, TVerNFSe), and every schema set we
// carry accepts "1.01". No
// validation here: the workflow has checked the inputs.
class EventoCancelamentoBuilder
{
public:
    explicit EventoCancelamentoBuilder(std::shared_ptr<const Clock> clock = Clock::system());

    QString build(const EventoCancelamentoDados& dados) const;

private:
    // "PRE" + the access key + the event type 101101: 59 characters for a
    // 50-character key. (A request number in place of the event type's last
    // three digits is refused by the API.)
    static QString _gerarIdInfPedReg(const QString& chaveAcesso);

    std::shared_ptr<const Clock> m_clock;
};
