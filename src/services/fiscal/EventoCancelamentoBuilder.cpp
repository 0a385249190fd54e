/*
 * Writes the cancellation request from top to bottom in one pass, each startElement closed by its
 * own endElement, and returns the text. Each build reads the clock once, for dhEvento; everything
 * else comes from the given data or from constants.
 */
#include "services/fiscal/EventoCancelamentoBuilder.h"

#include "core/formatters/DataFormatter.h"
#include "services/fiscal/CompactXmlWriter.h"
#include "services/fiscal/NfseLayout.h"

EventoCancelamentoBuilder::EventoCancelamentoBuilder(std::shared_ptr<const Clock> clock)
    : m_clock(std::move(clock))
{
}

QString EventoCancelamentoBuilder::build(const EventoCancelamentoDados& dados) const
{
    CompactXmlWriter xml;
    xml.startElement(u"pedRegEvento", {{u"versao", u"1.01"}, {u"xmlns", NfseLayout::kNamespace}});
    // The Id is derived from the same chaveAcesso that chNFSe carries below, so the two cannot
    // disagree within one request.
    xml.startElement(u"infPedReg", {{u"Id", _gerarIdInfPedReg(dados.chaveAcesso)}});
    xml.textElement(u"tpAmb", QString::number(dados.ambiente));
    xml.textElement(u"verAplic", NfseLayout::kVersaoAplicativo);
    // Written with its UTC offset, so the instant stays unambiguous whatever the machine's time
    // zone.
    xml.textElement(u"dhEvento", DataFormatter::formatIso8601WithOffset(m_clock->now()));
    xml.textElement(u"CNPJAutor", dados.cnpjAutor);
    xml.textElement(u"chNFSe", dados.chaveAcesso);
    xml.startElement(u"e101101");
    xml.textElement(u"xDesc", u"Cancelamento de NFS-e");
    xml.textElement(u"cMotivo", QString::number(dados.codigoMotivo));
    xml.textElement(u"xMotivo", dados.motivo);
    xml.endElement();
    xml.endElement();
    xml.endElement();
    return xml.toString();
}

QString EventoCancelamentoBuilder::_gerarIdInfPedReg(const QString& chaveAcesso)
{
    return QStringLiteral("PRE") + chaveAcesso + QStringLiteral("101101");
}
