#include "data/db/CodeSets.h"

namespace NotaStatus {
QString nome(qint64 codigo)
{
    switch (codigo) {
    case Rascunho: return QStringLiteral("Rascunho");
    case Enviando: return QStringLiteral("Enviando");
    case Autorizada: return QStringLiteral("Autorizada");
    case Rejeitada: return QStringLiteral("Rejeitada");
    case Cancelada: return QStringLiteral("Cancelada");
    case Substituida: return QStringLiteral("Substituída");
    default: return QStringLiteral("Desconhecido");
    }
}

bool transicaoPermitida(qint64 de, qint64 para)
{
    switch (de) {
    case Rascunho: return para == Rascunho || para == Enviando || para == Autorizada || para == Rejeitada;
    case Enviando: return para == Autorizada || para == Rejeitada;
    case Autorizada: return para == Cancelada || para == Substituida;
    // An NFS-e the API turns out to hold for a note given up on is adopted.
    case Rejeitada: return para == Rascunho || para == Autorizada || para == Rejeitada;
    default: return false;
    }
}

bool terminal(qint64 codigo) { return codigo == Autorizada || codigo == Cancelada || codigo == Substituida; }

bool excluivel(qint64 codigo) { return codigo == Rascunho || codigo == Rejeitada; }
} // namespace NotaStatus

namespace Ambiente {
QString nome(qint64 codigo)
{
    switch (codigo) {
    case Producao: return QStringLiteral("Produção");
    case Homologacao: return QStringLiteral("Homologação");
    default: return QStringLiteral("Desconhecido");
    }
}
} // namespace Ambiente
