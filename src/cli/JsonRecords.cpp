/*
 * Turns records, workflow results and lookup data into JSON objects for the commands to print. The
 * of() overloads pair literal keys with fields and pass the values through the small v() helpers,
 * where the C++ type of a field picks its JSON type; a record inside another goes through of()
 * again. Nothing is kept between calls and the inputs are only read. The header only
 * forward-declares many of these types, so their full definitions must be included here.
 * QJsonObject keeps its keys sorted, so the order of the pairs below does not reach the output.
 */
#include "cli/JsonRecords.h"

#include "core/formatters/DataFormatter.h"
#include "data/repositories/ExportacaoRepo.h"
#include "data/repositories/NotaRepo.h"
#include "services/certificates/KeyMaterial.h"
#include "services/cnpj/CnpjWsData.h"
#include "services/exportacao/ExportacaoService.h"
#include "services/fiscal/IssRetentionCalculator.h"
#include "services/nfse/NfseXmlParser.h"
#include "services/tabelas/ItemTabela.h"
#include "services/workflows/CancelamentoService.h"
#include "services/workflows/EmissaoDados.h"

#include <QJsonArray>

namespace {
// Text stays a JSON string even when it is empty; null comes only from an empty optional.
QJsonValue v(const QString& s)
{
    return s;
}
// Goes out as a plain JSON number. A reader that parses numbers as doubles keeps it exact up to
// 2^53.
QJsonValue v(qint64 n)
{
    return n;
}
// Needed beside the qint64 overload: without it an int argument would convert equally well to
// qint64 and to bool, and the call would be ambiguous.
QJsonValue v(int n)
{
    return n;
}
// An empty list becomes an empty array, not null, so a reader can loop over it without a check.
QJsonValue v(const QStringList& l)
{
    return QJsonArray::fromStringList(l);
}
// Without this overload a bool would be promoted to int and print as 1 or 0. It also catches raw
// pointers: v("text") would pick it over QString and give true, so pass text as a QString.
QJsonValue v(bool b)
{
    return b;
}
// JSON has no date type, so an instant travels as text, formatted in this one place for all the
// objects below.
QJsonValue v(const QDateTime& d)
{
    return DataFormatter::formatIso8601WithOffset(d);
}
// Tests for presence, not for truth: an optional holding 0 or false gives 0 or false, and only an
// empty one gives null. The inner call picks the overload for the held type, and for built-in
// types such as int or bool it sees only overloads declared above, so a new one belongs before
// this template.
template <class T> QJsonValue v(const std::optional<T>& o)
{
    return o ? v(*o) : QJsonValue(QJsonValue::Null);
}
} // namespace

namespace JsonRecords {
// The keys are literals, independent of the C++ names: renaming a field leaves the output alone,
// while changing a key changes what scripts read. A field added to the record appears in the JSON
// only once a pair is added here. The same holds for the other overloads.
QJsonObject of(const Empresa& e)
{
    return {{QStringLiteral("id"), v(e.id)},
            {QStringLiteral("cnpj"), v(e.cnpj)},
            {QStringLiteral("razaoSocial"), v(e.razaoSocial)},
            {QStringLiteral("inscricaoMunicipal"), v(e.inscricaoMunicipal)},
            {QStringLiteral("codigoMunicipioIbge"), v(e.codigoMunicipioIbge)},
            {QStringLiteral("opcaoSimplesNacional"), v(e.opcaoSimplesNacional)},
            {QStringLiteral("regimeEspecialTributacao"), v(e.regimeEspecialTributacao)},
            {QStringLiteral("pTotTribSnEscalada"), v(e.pTotTribSnEscalada)},
            {QStringLiteral("email"), v(e.email)},
            {QStringLiteral("telefone"), v(e.telefone)},
            {QStringLiteral("ambienteAtivo"), v(e.ambienteAtivo)},
            {QStringLiteral("serieDps"), v(e.serieDps)},
            {QStringLiteral("ultimaNfseEmitida"), v(e.ultimaNfseEmitida)},
            {QStringLiteral("imExigidaMunicipio"), v(e.imExigidaMunicipio)},
            {QStringLiteral("ativa"), v(e.ativa)},
            {QStringLiteral("createdAt"), v(e.createdAt)},
            {QStringLiteral("updatedAt"), v(e.updatedAt)}};
}

// The company appears only as empresaId; its record is not nested here.
QJsonObject of(const Tomadore& t)
{
    return {{QStringLiteral("id"), v(t.id)},
            {QStringLiteral("empresaId"), v(t.empresaId)},
            {QStringLiteral("documento"), v(t.documento)},
            {QStringLiteral("tipoDocumento"), v(t.tipoDocumento)},
            {QStringLiteral("nomeRazaoSocial"), v(t.nomeRazaoSocial)},
            {QStringLiteral("logradouro"), v(t.logradouro)},
            {QStringLiteral("numero"), v(t.numero)},
            {QStringLiteral("complemento"), v(t.complemento)},
            {QStringLiteral("bairro"), v(t.bairro)},
            {QStringLiteral("codigoMunicipioIbge"), v(t.codigoMunicipioIbge)},
            {QStringLiteral("cep"), v(t.cep)},
            {QStringLiteral("uf"), v(t.uf)},
            {QStringLiteral("email"), v(t.email)},
            {QStringLiteral("ativo"), v(t.ativo)},
            {QStringLiteral("createdAt"), v(t.createdAt)},
            {QStringLiteral("updatedAt"), v(t.updatedAt)}};
}

// The default price stays a whole number of centavos: 12,50 reais goes out as 1250, with no
// decimal point to round.
QJsonObject of(const Servico& s)
{
    return {{QStringLiteral("id"), v(s.id)},
            {QStringLiteral("empresaId"), v(s.empresaId)},
            {QStringLiteral("descricao"), v(s.descricao)},
            {QStringLiteral("codigoNbs"), v(s.codigoNbs)},
            {QStringLiteral("codigoTributacaoNacionalIss"), v(s.codigoTributacaoNacionalIss)},
            {QStringLiteral("valorPadraoCentavos"), v(s.valorPadraoCentavos)},
            {QStringLiteral("ativo"), v(s.ativo)},
            {QStringLiteral("createdAt"), v(s.createdAt)},
            {QStringLiteral("updatedAt"), v(s.updatedAt)}};
}

// The entry names its note by id alone, so a reader who wants the note itself has to ask for it
// separately.
QJsonObject of(const LogEntry& l)
{
    return {{QStringLiteral("id"), v(l.id)},
            {QStringLiteral("acao"), v(l.acao)},
            {QStringLiteral("notaId"), v(l.notaId)},
            {QStringLiteral("detalhe"), v(l.detalhe)},
            {QStringLiteral("ocorridaEm"), v(l.ocorridaEm)}};
}

// A note's retention has three states in the JSON: true, false, or null when the note stored none;
// the emission command reads null as false. The rate is in hundredths of a percent, so 1,80% goes
// out as 180. The XML and PDF entries are the stored paths; the files are not opened.
QJsonObject of(const Nota& n)
{
    return {{QStringLiteral("id"), v(n.id)},
            {QStringLiteral("empresaId"), v(n.empresaId)},
            {QStringLiteral("ambiente"), v(n.ambiente)},
            {QStringLiteral("status"), v(n.status)},
            {QStringLiteral("chaveAcesso"), v(n.chaveAcesso)},
            {QStringLiteral("idDps"), v(n.idDps)},
            {QStringLiteral("serieDps"), v(n.serieDps)},
            {QStringLiteral("numeroDps"), v(n.numeroDps)},
            {QStringLiteral("competencia"), v(n.competencia)},
            {QStringLiteral("tomadorId"), v(n.tomadorId)},
            {QStringLiteral("servicoId"), v(n.servicoId)},
            {QStringLiteral("descricaoServico"), v(n.descricaoServico)},
            {QStringLiteral("codigoNbs"), v(n.codigoNbs)},
            {QStringLiteral("codigoTribIss"), v(n.codigoTribIss)},
            {QStringLiteral("codigoMunicipioIbgePrestacao"), v(n.codigoMunicipioIbgePrestacao)},
            {QStringLiteral("valorCentavos"), v(n.valorCentavos)},
            {QStringLiteral("issRetido"), v(n.issRetido)},
            {QStringLiteral("baseIssCentavos"), v(n.baseIssCentavos)},
            {QStringLiteral("aliquotaIssEscalada"), v(n.aliquotaIssEscalada)},
            {QStringLiteral("issRetidoCentavos"), v(n.issRetidoCentavos)},
            {QStringLiteral("valorLiquidoCentavos"), v(n.valorLiquidoCentavos)},
            {QStringLiteral("observacoes"), v(n.observacoes)},
            {QStringLiteral("notaOriginalId"), v(n.notaOriginalId)},
            {QStringLiteral("xmlDpsPath"), v(n.xmlDpsPath)},
            {QStringLiteral("xmlNfsePath"), v(n.xmlNfsePath)},
            {QStringLiteral("danfsePdfPath"), v(n.danfsePdfPath)},
            {QStringLiteral("motivoRejeicaoCodigo"), v(n.motivoRejeicaoCodigo)},
            {QStringLiteral("motivoRejeicaoMsg"), v(n.motivoRejeicaoMsg)},
            {QStringLiteral("emitidaEm"), v(n.emitidaEm)},
            {QStringLiteral("createdAt"), v(n.createdAt)},
            {QStringLiteral("updatedAt"), v(n.updatedAt)}};
}

// The note keeps its own object under "nota" instead of being merged with the client's name, so
// its keys are the same here, in the detail below and on their own.
QJsonObject of(const NotaComTomador& n)
{
    return {{QStringLiteral("nota"), of(n.nota)}, {QStringLiteral("nomeTomador"), v(n.nomeTomador)}};
}

// Carries the client's whole record where the listing object has only the name.
QJsonObject of(const NotaDetalhe& n)
{
    // v() handles plain values and lists but not records, so the missing client is turned into
    // null by hand. The "tomador" key is present either way.
    return {
        {QStringLiteral("nota"), of(n.nota)},
        {QStringLiteral("tomador"), n.tomador ? QJsonValue(of(*n.tomador)) : QJsonValue(QJsonValue::Null)}};
}

QJsonObject of(const CertificadoMetaData& c)
{
    return {{QStringLiteral("id"), v(c.id)},
            {QStringLiteral("empresaId"), v(c.empresaId)},
            {QStringLiteral("subjectCn"), v(c.subjectCn)},
            {QStringLiteral("validoDe"), v(c.validoDe)},
            {QStringLiteral("validoAte"), v(c.validoAte)},
            {QStringLiteral("importadoEm"), v(c.importadoEm)},
            {QStringLiteral("storageKey"), v(c.storageKey)}};
}

// Shares its three keys with the stored certificate's object above, but has no id, company, import
// date or storage key.
QJsonObject of(const CertificadoInfo& c)
{
    return {{QStringLiteral("subjectCn"), v(c.subjectCn)},
            {QStringLiteral("validoDe"), v(c.validoDe)},
            {QStringLiteral("validoAte"), v(c.validoAte)}};
}

// The period label is computed by the record's own method at the moment of the call; the other
// values are read straight from its fields.
QJsonObject of(const ExportacaoResumo& r)
{
    return {{QStringLiteral("tipoFiltro"), v(r.tipoFiltro)},
            {QStringLiteral("competencia"), v(r.competencia)},
            {QStringLiteral("dataInicio"), v(r.dataInicio)},
            {QStringLiteral("dataFim"), v(r.dataFim)},
            {QStringLiteral("quantidadeNotas"), v(r.quantidadeNotas)},
            {QStringLiteral("exportadaEm"), v(r.exportadaEm)},
            {QStringLiteral("periodoLabel"), v(r.periodoLabel())}};
}

// The count is called "quantidade" here and "quantidadeNotas" in the summary above, so a reader of
// both needs both keys.
QJsonObject of(const ExportacaoResult& r)
{
    return {{QStringLiteral("sucesso"), v(r.sucesso)},
            {QStringLiteral("caminho"), v(r.caminho)},
            {QStringLiteral("erro"), v(r.erro)},
            {QStringLiteral("quantidade"), v(r.quantidade)}};
}

// Serves success and failure alike: the emission command prints it in both cases once a note
// exists, and "notaId" is then the id to pass to --nota when sending it again.
QJsonObject of(const EmissaoOutput& o)
{
    return {{QStringLiteral("sucesso"), v(o.sucesso)},
            {QStringLiteral("notaId"), v(o.notaId)},
            {QStringLiteral("chaveAcesso"), v(o.chaveAcesso)},
            {QStringLiteral("numeroNfse"), v(o.numeroNfse)},
            {QStringLiteral("erros"), v(o.erros)}};
}

// The messages are included whatever the outcome, so "sucesso" is the field to test, not whether
// the list is empty.
QJsonObject of(const CancelamentoResult& r)
{
    return {{QStringLiteral("sucesso"), v(r.sucesso)}, {QStringLiteral("mensagens"), v(r.mensagens)}};
}

// The parameter is x here although the header calls it v: a parameter named v would hide the v()
// helper and the calls below would not compile. The five keys are spelled as in the note's object.
QJsonObject of(const NfseValoresIss& x)
{
    return {{QStringLiteral("issRetido"), v(x.issRetido)},
            {QStringLiteral("baseIssCentavos"), v(x.baseIssCentavos)},
            {QStringLiteral("aliquotaIssEscalada"), v(x.aliquotaIssEscalada)},
            {QStringLiteral("issRetidoCentavos"), v(x.issRetidoCentavos)},
            {QStringLiteral("valorLiquidoCentavos"), v(x.valorLiquidoCentavos)}};
}

// Apart from "nomeArquivo", the keys are those of the company's object, so data read from an XML
// can be compared with a stored company key by key.
QJsonObject of(const PrestadorXml& p)
{
    return {{QStringLiteral("cnpj"), v(p.cnpj)},
            {QStringLiteral("razaoSocial"), v(p.razaoSocial)},
            {QStringLiteral("codigoMunicipioIbge"), v(p.codigoMunicipioIbge)},
            {QStringLiteral("opcaoSimplesNacional"), v(p.opcaoSimplesNacional)},
            {QStringLiteral("inscricaoMunicipal"), v(p.inscricaoMunicipal)},
            {QStringLiteral("regimeEspecialTributacao"), v(p.regimeEspecialTributacao)},
            {QStringLiteral("email"), v(p.email)},
            {QStringLiteral("telefone"), v(p.telefone)},
            {QStringLiteral("nomeArquivo"), v(p.nomeArquivo)}};
}

// The address keys match the client's object, but the identity keys do not: "cnpj" and
// "razaoSocial" here are "documento" and "nomeRazaoSocial" there.
QJsonObject of(const CnpjWsData& d)
{
    return {{QStringLiteral("cnpj"), v(d.cnpj)},
            {QStringLiteral("razaoSocial"), v(d.razaoSocial)},
            {QStringLiteral("logradouro"), v(d.logradouro)},
            {QStringLiteral("numero"), v(d.numero)},
            {QStringLiteral("complemento"), v(d.complemento)},
            {QStringLiteral("bairro"), v(d.bairro)},
            {QStringLiteral("cep"), v(d.cep)},
            {QStringLiteral("uf"), v(d.uf)},
            {QStringLiteral("codigoMunicipioIbge"), v(d.codigoMunicipioIbge)},
            {QStringLiteral("email"), v(d.email)}};
}

// Unlike the records above, a table item gives its values through accessor methods, so both are
// called here.
QJsonObject of(const ItemTabela& i)
{
    return {{QStringLiteral("codigo"), v(i.codigo())}, {QStringLiteral("descricao"), v(i.descricao())}};
}

// Both amounts are in centavos, under the same keys as in a note, so a preview lines up with the
// note issued later.
QJsonObject of(const IssRetentionPreview& p)
{
    return {{QStringLiteral("issRetidoCentavos"), v(p.issRetidoCentavos)},
            {QStringLiteral("valorLiquidoCentavos"), v(p.valorLiquidoCentavos)}};
}
} // namespace JsonRecords
