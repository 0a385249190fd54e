#pragma once

#include <QList>
#include <QString>

// The code sets stored in the rows.

namespace NotaStatus {
enum : qint64
{
    Rascunho = 0,
    Enviando = 1,
    Autorizada = 2,
    Rejeitada = 3,
    Cancelada = 4,
    Substituida = 5
};
QString nome(qint64 codigo);
// Whether a note may move from one status to the other.
bool transicaoPermitida(qint64 de, qint64 para);
// Statuses in which an update that keeps the status is refused.
bool terminal(qint64 codigo);
// Statuses in which a note may be removed.
bool excluivel(qint64 codigo);
} // namespace NotaStatus

// nota_eventos: the events sent for a note. A row is written before the
// request leaves, so a lost answer leaves a trace to reconcile from.
namespace TipoEvento {
enum : qint64 { Cancelamento = 101101 };
} // namespace TipoEvento

namespace EventoStatus {
enum : qint64 { Pendente = 1, Registrado = 2, Recusado = 3 };
} // namespace EventoStatus

namespace Ambiente {
enum : qint64
{
    Producao = 1,
    Homologacao = 2
};
QString nome(qint64 codigo);
} // namespace Ambiente

// A code of the national layout and what it means, as the screens offer it.
struct CodigoRotulado
{
    qint64 codigo;
    QString descricao;
};

// The company's standing before the Simples Nacional (the layout's opSimpNac).
namespace OpcaoSimplesNacional {
const QList<CodigoRotulado>& codigos();
// "3 — Optante ME/EPP"; the bare number for a code outside the list.
QString descricao(qint64 codigo);
} // namespace OpcaoSimplesNacional

// The special tax regimes of the national layout (regEspTrib): 0 to 6 and 9.
namespace RegimeEspecialTributacao {
const QList<CodigoRotulado>& codigos();
QString descricao(qint64 codigo);
} // namespace RegimeEspecialTributacao

namespace LogAcao {
enum : qint64
{
    Emissao = 1,
    Cancelamento = 2,
    Substituicao = 3,
    Exportacao = 4,
    ConfigAmbiente = 5,
    CertificadoImport = 6,
    ImportXmlConfig = 7,
    // Not a user action: what the program did on its own to keep data safe
    // (files made private, outside addresses in use).
    Seguranca = 8
};
} // namespace LogAcao

namespace TipoFiltroExportacao {
enum : qint64
{
    PorCompetencia = 1,
    PorIntervalo = 2
};
} // namespace TipoFiltroExportacao

namespace TipoDocumento {
enum : qint64
{
    Cpf = 1,
    Cnpj = 2
};
} // namespace TipoDocumento
