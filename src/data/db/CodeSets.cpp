/*
 * Gives names to stored numeric codes and holds the rules on how a note's status may change. The
 * status functions are independent tests on a code, with no state between them. The two tax code
 * lists share descricaoEm() for their text, and an unknown code yields a fallback text, not an
 * error.
 */
#include "data/db/CodeSets.h"

namespace NotaStatus {
QString nome(qint64 codigo)
{
    switch (codigo) {
    case Rascunho:
        return QStringLiteral("Rascunho");
    case Enviando:
        return QStringLiteral("Enviando");
    case Autorizada:
        return QStringLiteral("Autorizada");
    case Rejeitada:
        return QStringLiteral("Rejeitada");
    case Cancelada:
        return QStringLiteral("Cancelada");
    case Substituida:
        return QStringLiteral("Substituída");
    default:
        return QStringLiteral("Desconhecido");
    }
}

// Staying in the same status is allowed only for Rascunho and Rejeitada. Cancelada, Substituida
// and unknown codes reach the default and can go nowhere.
bool transicaoPermitida(qint64 de, qint64 para)
{
    switch (de) {
    case Rascunho:
        return para == Rascunho || para == Enviando || para == Autorizada || para == Rejeitada;
    // A note being sent cannot go straight back to Rascunho; it has to pass through Rejeitada.
    case Enviando:
        return para == Autorizada || para == Rejeitada;
    case Autorizada:
        return para == Cancelada || para == Substituida;
    // An NFS-e the API turns out to hold for a note given up on is adopted.
    case Rejeitada:
        return para == Rascunho || para == Autorizada || para == Rejeitada;
    default:
        return false;
    }
}

// Not the same as having no way out: Autorizada counts here, yet transicaoPermitida() still lets
// it become Cancelada or Substituida. Enviando is neither terminal nor excluivel.
bool terminal(qint64 codigo)
{
    return codigo == Autorizada || codigo == Cancelada || codigo == Substituida;
}

bool excluivel(qint64 codigo)
{
    return codigo == Rascunho || codigo == Rejeitada;
}
} // namespace NotaStatus

namespace Ambiente {
QString nome(qint64 codigo)
{
    switch (codigo) {
    case Producao:
        return QStringLiteral("Produção");
    case Homologacao:
        return QStringLiteral("Homologação");
    default:
        return QStringLiteral("Desconhecido");
    }
}
} // namespace Ambiente

namespace {
// Code 1 of the first list gives "1 — Não optante"; a code not in the list gives its bare number.
QString descricaoEm(const QList<CodigoRotulado>& lista, qint64 codigo)
{
    for (const CodigoRotulado& c : lista)
        if (c.codigo == codigo)
            return QString::number(codigo) + QStringLiteral(" — ") + c.descricao;
    return QString::number(codigo);
}
} // namespace

namespace OpcaoSimplesNacional {
const QList<CodigoRotulado>& codigos()
{
    static const QList<CodigoRotulado> lista{
        {1, QStringLiteral("Não optante")},
        {2, QStringLiteral("Optante — Microempreendedor Individual (MEI)")},
        {3, QStringLiteral("Optante — Microempresa ou Empresa de Pequeno Porte (ME/EPP)")},
    };
    return lista;
}

QString descricao(qint64 codigo)
{
    return descricaoEm(codigos(), codigo);
}
} // namespace OpcaoSimplesNacional

namespace RegimeEspecialTributacao {
const QList<CodigoRotulado>& codigos()
{
    // Codes jump from 6 to 9, so look entries up by codigo, not by position. The list is built at
    // the first call and lives until the program ends, so the returned reference can be kept.
    static const QList<CodigoRotulado> lista{
        {0, QStringLiteral("Nenhum")},
        {1, QStringLiteral("Ato cooperado (cooperativa)")},
        {2, QStringLiteral("Estimativa")},
        {3, QStringLiteral("Microempresa municipal")},
        {4, QStringLiteral("Notário ou registrador")},
        {5, QStringLiteral("Profissional autônomo")},
        {6, QStringLiteral("Sociedade de profissionais")},
        {9, QStringLiteral("Outros")},
    };
    return lista;
}

QString descricao(qint64 codigo)
{
    return descricaoEm(codigos(), codigo);
}
} // namespace RegimeEspecialTributacao
