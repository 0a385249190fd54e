/*
 * Turns a DpsDados into the XML text of a DPS. build() checks the data as entered, looks up the
 * IBS/CBS classification, and only then cleans a copy, from which the elements are written through
 * CompactXmlWriter. The layout configured for the ambiente decides where a few elements go. A
 * failed check surfaces as a ValidationException naming the field, before any XML is written. The
 * builder holds just a clock and the layout table, and build() changes neither.
 */
#include "services/fiscal/DpsBuilder.h"

#include "core/errors/AppException.h"
#include "core/formatters/DataFormatter.h"
#include "core/formatters/MoedaFormatter.h"
#include "core/validators/CTribNacValidator.h"
#include "core/validators/CnpjValidator.h"
#include "core/validators/CompetenciaValidator.h"
#include "core/validators/CpfValidator.h"
#include "core/validators/NbsValidator.h"
#include "core/validators/ObrigatorioValidator.h"
#include "core/validators/TextoValidacao.h"
#include "services/fiscal/CompactXmlWriter.h"
#include "services/fiscal/LeiautesAmbiente.h"
#include "services/fiscal/NfseLayout.h"
#include "services/fiscal/TabelaIbsCbs.h"

#include <algorithm>
#include <iterator>

namespace {

// The first competência whose DPS carries the IBS/CBS group.
const QString kInicioIbsCbs = QStringLiteral("2026-10");

// The opcaoSimplesNacional value that brings regApTribSN into the document and without which
// _validar refuses ISS retention.
constexpr qint64 kOpcaoMeEppOptante = 3;

bool temTexto(const std::optional<QString>& texto)
{
    return texto.has_value() && !texto->isEmpty();
}

// The validators passed in here return a message on failure and nothing on success; a message
// becomes the exception, tagged with its field.
void exigir(const std::optional<QString>& mensagem, const QString& campo)
{
    if (mensagem)
        throw ValidationException(*mensagem, campo);
}

// The text without the characters XML cannot carry (the writer would drop
// them) and without surrounding white space: what the element will hold.
QString limpo(const QString& texto)
{
    QString resultado;
    resultado.reserve(texto.size());
    for (const QChar c : texto) {
        // This category also covers U+007F to U+009F, which the writer itself would keep, so those
        // are removed only here.
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\t') && c != QLatin1Char('\n') &&
            c != QLatin1Char('\r'))
            continue;
        resultado.append(c);
    }
    // Trimmed last, so white space that stood behind a removed character goes too.
    return resultado.trimmed();
}

// Keeps absent apart from empty. A text of blanks comes back empty, and temTexto then leaves its
// element out.
std::optional<QString> limpoOpcional(const std::optional<QString>& texto)
{
    if (!texto)
        return std::nullopt;
    return limpo(*texto);
}

} // namespace

// clock must not be null, since _validar and build dereference it. leiautes may be, and _leiaute
// then asks for the default table on each call.
DpsBuilder::DpsBuilder(std::shared_ptr<const Clock> clock, std::shared_ptr<const LeiautesAmbiente> leiautes)
    : m_clock(std::move(clock)), m_leiautes(std::move(leiautes))
{
}

// Works on a copy, so the caller's data stays as entered. Fields not assigned here, such as idDps,
// serieDps and competencia, pass through unchanged. It cleans but rejects nothing, which is why
// _validar has to run as well.
DpsDados DpsBuilder::_normalizar(const DpsDados& d)
{
    DpsDados n = d;
    n.cnpjPrestador = CnpjValidator::sanitize(d.cnpjPrestador);
    // Type 1 is a CPF and every other value counts as a CNPJ. _validar and build choose by the
    // same test, so the three must change together.
    n.tomadorDocumento = d.tomadorTipoDocumento == 1 ? TextoValidacao::somenteDigitos(d.tomadorDocumento)
                                                     : CnpjValidator::sanitize(d.tomadorDocumento);
    n.tomadorCep = TextoValidacao::somenteDigitos(d.tomadorCep);
    n.codigoMunicipioIbgePrestador = TextoValidacao::somenteDigitos(d.codigoMunicipioIbgePrestador);
    n.codigoMunicipioIbgePrestacao = TextoValidacao::somenteDigitos(d.codigoMunicipioIbgePrestacao);
    n.tomadorMunicipioIbge = TextoValidacao::somenteDigitos(d.tomadorMunicipioIbge);
    n.codigoNbs = d.codigoNbs.trimmed();
    n.codigoTributacaoIss = d.codigoTributacaoIss.trimmed();
    n.inscricaoMunicipal = limpoOpcional(d.inscricaoMunicipal);
    n.descricaoServico = limpo(d.descricaoServico);
    n.tomadorNome = limpo(d.tomadorNome);
    n.tomadorLogradouro = limpo(d.tomadorLogradouro);
    n.tomadorNumero = limpo(d.tomadorNumero);
    n.tomadorBairro = limpo(d.tomadorBairro);
    n.tomadorComplemento = limpoOpcional(d.tomadorComplemento);
    n.tomadorEmail = limpoOpcional(d.tomadorEmail);
    // simplified() also folds line breaks and runs of blanks into single spaces, whereas
    // descricaoServico keeps its inner line breaks.
    if (d.observacoes)
        n.observacoes = limpo(*d.observacoes).simplified();
    return n;
}

LeiauteDps DpsBuilder::_leiaute(qint64 ambiente) const
{
    const std::shared_ptr<const LeiautesAmbiente> leiautes =
        m_leiautes ? m_leiautes : LeiautesAmbiente::padrao();
    return leiautes->de(ambiente).leiaute;
}

// The calls follow the layout's element order, so a new element has to go in at its exact place.
// Each startElement needs its endElement, or the tags end up wrongly nested and toString() asserts
// in debug builds.
QString DpsBuilder::build(const DpsDados& dados) const
{
    // Must come first: the classification compares competencia as text, and the retention branch
    // below reads the rate without testing it.
    _validar(dados);
    const std::optional<ClassificacaoIbsCbs> ibsCbs = _classificacaoIbsCbs(dados);
    // What the checks let through is written in its unambiguous form (the
    // digits of a masked document, trimmed codes); what is still wrong is
    // left to the schema check before sending.
    const DpsDados d = _normalizar(dados);
    const LeiauteDps leiaute = _leiaute(d.ambiente);
    // Under nt009, finNFSe stands in infDPS rather than IBSCBS, and so is written even without
    // that group; cNBS comes before xDescServ; and CST and cClassTrib sit directly under trib,
    // without gIBSCBS around them.
    const bool nt009 = leiaute == LeiauteDps::nt009_20261020;

    CompactXmlWriter xml;
    xml.startElement(u"DPS", {{u"versao", u"1.01"}, {u"xmlns", NfseLayout::kNamespace}});
    xml.startElement(u"infDPS", {{u"Id", d.idDps}});
    xml.textElement(u"tpAmb", QString::number(d.ambiente));
    // The time is read during the build, so the same data built twice gives different documents
    // unless the clock is fixed.
    xml.textElement(u"dhEmi", DataFormatter::formatIso8601WithOffset(m_clock->now()));
    xml.textElement(u"verAplic", NfseLayout::kVersaoAplicativo);
    xml.textElement(u"serie", d.serieDps);
    xml.textElement(u"nDPS", QString::number(d.numeroDps));
    xml.textElement(u"dCompet", _competenciaToDate(d.competencia));
    xml.textElement(u"tpEmit", u"1");
    if (nt009)
        xml.textElement(u"finNFSe", u"0");
    xml.textElement(u"cLocEmi", d.codigoMunicipioIbgePrestador);

    xml.startElement(u"prest");
    xml.textElement(u"CNPJ", d.cnpjPrestador);
    if (temTexto(d.inscricaoMunicipal))
        xml.textElement(u"IM", *d.inscricaoMunicipal);
    xml.startElement(u"regTrib");
    xml.textElement(u"opSimpNac", QString::number(d.opcaoSimplesNacional));
    // Only an ME/EPP optante states how it pays under the Simples Nacional:
    // the national rules refuse the element for anyone else (E0162) and
    // require it from the optante (E0166).
    if (d.opcaoSimplesNacional == kOpcaoMeEppOptante)
        xml.textElement(u"regApTribSN", u"1");
    // An absent regime is written as 0, so the element is present in every document.
    xml.textElement(u"regEspTrib", QString::number(d.regimeEspecialTributacao.value_or(0)));
    xml.endElement(); // regTrib
    xml.endElement(); // prest

    xml.startElement(u"toma");
    xml.textElement(d.tomadorTipoDocumento == 1 ? u"CPF" : u"CNPJ", d.tomadorDocumento);
    xml.textElement(u"xNome", d.tomadorNome);
    xml.startElement(u"end");
    xml.startElement(u"endNac");
    xml.textElement(u"cMun", d.tomadorMunicipioIbge);
    xml.textElement(u"CEP", d.tomadorCep);
    xml.endElement(); // endNac
    xml.textElement(u"xLgr", d.tomadorLogradouro);
    xml.textElement(u"nro", d.tomadorNumero);
    if (temTexto(d.tomadorComplemento))
        xml.textElement(u"xCpl", *d.tomadorComplemento);
    xml.textElement(u"xBairro", d.tomadorBairro);
    xml.endElement(); // end
    if (temTexto(d.tomadorEmail))
        xml.textElement(u"email", *d.tomadorEmail);
    xml.endElement(); // toma

    xml.startElement(u"serv");
    xml.startElement(u"locPrest");
    xml.textElement(u"cLocPrestacao", d.codigoMunicipioIbgePrestacao);
    xml.endElement(); // locPrest
    xml.startElement(u"cServ");
    xml.textElement(u"cTribNac", d.codigoTributacaoIss);
    if (nt009) {
        xml.textElement(u"cNBS", d.codigoNbs);
        xml.textElement(u"xDescServ", d.descricaoServico);
    } else {
        xml.textElement(u"xDescServ", d.descricaoServico);
        xml.textElement(u"cNBS", d.codigoNbs);
    }
    xml.endElement(); // cServ
    const QString observacoes = d.observacoes.value_or(QString());
    // Cleaning may have left the text empty, and then the whole infoCompl group is omitted.
    if (!observacoes.isEmpty()) {
        xml.startElement(u"infoCompl");
        xml.textElement(u"xInfComp", observacoes);
        xml.endElement();
    }
    xml.endElement(); // serv

    xml.startElement(u"valores");
    xml.startElement(u"vServPrest");
    xml.textElement(u"vServ", _formatValor(d.valorCentavos));
    xml.endElement(); // vServPrest
    xml.startElement(u"trib");
    xml.startElement(u"tribMun");
    xml.textElement(u"tribISSQN", u"1");
    xml.textElement(u"tpRetISSQN", d.issRetido ? u"2" : u"1");
    // _validar lets issRetido through only together with a rate, so the optional holds a value
    // here.
    if (d.issRetido)
        xml.textElement(u"pAliq", _formatAliquota(*d.aliquotaIssEscalada));
    xml.endElement(); // tribMun
    xml.emptyElement(u"tribFed");
    xml.startElement(u"totTrib");
    // One form of the tax total is written, not both: the percentage when the caller gave one,
    // even 0, and otherwise three zero amounts.
    if (d.pTotTribSnEscalada) {
        xml.textElement(u"pTotTribSN", _formatAliquota(*d.pTotTribSnEscalada));
    } else {
        xml.startElement(u"vTotTrib");
        xml.textElement(u"vTotTribFed", u"0.00");
        xml.textElement(u"vTotTribEst", u"0.00");
        xml.textElement(u"vTotTribMun", u"0.00");
        xml.endElement();
    }
    xml.endElement(); // totTrib
    xml.endElement(); // trib
    xml.endElement(); // valores

    // Empty for a competência before 2026-10, and the document then ends without this group.
    if (ibsCbs) {
        xml.startElement(u"IBSCBS");
        if (!nt009)
            xml.textElement(u"finNFSe", u"0");
        xml.textElement(u"cIndOp", ibsCbs->cIndOp);
        xml.textElement(u"indDest", u"0");
        xml.startElement(u"valores");
        xml.startElement(u"trib");
        if (!nt009)
            xml.startElement(u"gIBSCBS");
        xml.textElement(u"CST", ibsCbs->cst);
        xml.textElement(u"cClassTrib", ibsCbs->cClassTrib);
        if (!nt009)
            xml.endElement(); // gIBSCBS
        xml.endElement();     // trib
        xml.endElement();     // valores
        xml.endElement();     // IBSCBS
    }

    xml.endElement(); // infDPS
    xml.endElement(); // DPS
    return xml.toString();
}

// Stops at the first problem, so the caller learns of one field at a time. It sees the data before
// _normalizar, so the validators receive masks and blanks as typed.
void DpsBuilder::_validar(const DpsDados& d) const
{
    if (d.ambiente != 1 && d.ambiente != 2)
        throw ValidationException(QStringLiteral("Ambiente inválido: ") + QString::number(d.ambiente) +
                                      QStringLiteral(". Use 1 (produção) ou 2 (homologação)."),
                                  QStringLiteral("ambiente"));
    if (!CnpjValidator::isValid(d.cnpjPrestador))
        throw ValidationException(QStringLiteral("CNPJ do prestador inválido."),
                                  QStringLiteral("cnpjPrestador"));
    const bool cpf = d.tomadorTipoDocumento == 1;
    if (!(cpf ? CpfValidator::isValid(d.tomadorDocumento) : CnpjValidator::isValid(d.tomadorDocumento)))
        throw ValidationException(QStringLiteral("Documento do tomador inválido para o tipo informado (") +
                                      (cpf ? QStringLiteral("CPF") : QStringLiteral("CNPJ")) +
                                      QStringLiteral(")."),
                                  QStringLiteral("tomadorDocumento"));
    exigir(ObrigatorioValidator::validateCep(d.tomadorCep), QStringLiteral("tomadorCep"));
    exigir(ObrigatorioValidator::validateCodigoIbge(d.codigoMunicipioIbgePrestador),
           QStringLiteral("codigoMunicipioIbgePrestador"));
    exigir(ObrigatorioValidator::validateCodigoIbge(d.codigoMunicipioIbgePrestacao),
           QStringLiteral("codigoMunicipioIbgePrestacao"));
    exigir(ObrigatorioValidator::validateCodigoIbge(d.tomadorMunicipioIbge),
           QStringLiteral("tomadorMunicipioIbge"));
    exigir(NbsValidator::validate(d.codigoNbs), QStringLiteral("codigoNbs"));
    exigir(CTribNacValidator::validate(d.codigoTributacaoIss), QStringLiteral("codigoTributacaoIss"));
    // Whether a month lies in the future is judged by the injected clock, the same one that dates
    // the document.
    if (!CompetenciaValidator::isValid(d.competencia, *m_clock))
        throw ValidationException(QStringLiteral("Competência inválida: \"") + d.competencia +
                                      QStringLiteral("\". Use AAAA-MM com mês 01-12 e não no futuro."),
                                  QStringLiteral("competencia"));
    // Counts UTF-16 units of the raw text, before blanks are folded: 2000 pass and 2001 fail, and
    // a character stored as a surrogate pair counts as two.
    if (d.observacoes && d.observacoes->size() > 2000)
        throw ValidationException(QStringLiteral("Observações excedem 2000 caracteres."),
                                  QStringLiteral("observacoes"));
    if (d.valorCentavos < 1)
        throw ValidationException(QStringLiteral("Valor do serviço deve ser maior que zero."),
                                  QStringLiteral("valorCentavos"));
    // The remaining checks concern retention alone. A rate given without issRetido is neither
    // checked nor written.
    if (!d.issRetido)
        return;
    if (d.opcaoSimplesNacional != kOpcaoMeEppOptante)
        throw ValidationException(
            QStringLiteral("Retenção de ISS só é permitida para ME/EPP optante do Simples Nacional."),
            QStringLiteral("issRetido"));
    static constexpr qint64 kRegimesSemRetencao[] = {1, 2, 3, 4, 5, 6, 9};
    // An absent regime passes, and so does 0, which is how build writes an absent one.
    if (d.regimeEspecialTributacao &&
        std::find(std::begin(kRegimesSemRetencao), std::end(kRegimesSemRetencao),
                  *d.regimeEspecialTributacao) != std::end(kRegimesSemRetencao))
        throw ValidationException(
            QStringLiteral("Retenção de ISS não é permitida com regime especial de tributação (E0588)."),
            QStringLiteral("issRetido"));
    // The rate is in hundredths of a percent: 180 and 500 are accepted, 179 and 501 refused.
    if (!d.aliquotaIssEscalada || *d.aliquotaIssEscalada < 180 || *d.aliquotaIssEscalada > 500)
        throw ValidationException(
            QStringLiteral("Informe uma alíquota de ISS entre 1,80% e 5,00% para retenção."),
            QStringLiteral("aliquotaIssEscalada"));
}

// Returns nothing for a competência before the group's start. From then on a service without a
// table entry raises an exception, so the document is never written with the group silently left
// out.
std::optional<DpsBuilder::ClassificacaoIbsCbs> DpsBuilder::_classificacaoIbsCbs(const DpsDados& d)
{
    // Comparing text works because AAAA-MM sorts by date: 2026-09 is below 2026-10 and 2027-01
    // above it.
    if (d.competencia < kInicioIbsCbs)
        return std::nullopt;
    const QString nbs = TextoValidacao::somenteDigitos(d.codigoNbs);
    const QString tributacao = TextoValidacao::somenteDigitos(d.codigoTributacaoIss);
    // Only the first four digits of the tax code enter the key: 010701 with NBS 115022000 gives
    // 01.07|115022000. Both codes are reduced to digits first, so punctuation in the input does
    // not affect the lookup.
    const QString chave =
        tributacao.left(2) + QLatin1Char('.') + tributacao.mid(2, 2) + QLatin1Char('|') + nbs;
    const std::optional<QString> valor = TabelaIbsCbs::valor(chave);
    if (!valor)
        throw ValidationException(
            QStringLiteral("Não há classificação IBS/CBS configurada para este serviço. "
                           "Verifique o código NBS e a tributação nacional."),
            QStringLiteral("codigoNbs"));
    // The table's value holds cIndOp and cClassTrib separated by a bar. CST is not stored but
    // taken from the first three characters of cClassTrib, so 200029 would give 200.
    const QString cIndOp = valor->section(QLatin1Char('|'), 0, 0);
    const QString cClassTrib = valor->section(QLatin1Char('|'), 1, 1);
    return ClassificacaoIbsCbs{cIndOp, cClassTrib, cClassTrib.left(3)};
}

// dCompet needs a full date, so the month is represented by its first day: 2026-10 becomes
// 2026-10-01.
QString DpsBuilder::_competenciaToDate(const QString& competencia)
{
    return competencia.left(7) + QStringLiteral("-01");
}

// Takes whole centavos, so no floating-point rounding enters here: 150000 becomes 1500.00.
QString DpsBuilder::_formatValor(qint64 centavos)
{
    return MoedaFormatter::formatDecimal(centavos);
}

// A rate in hundredths of a percent has the same decimal form as centavos:
// 250 -> 2.50.
QString DpsBuilder::_formatAliquota(qint64 escalada)
{
    return MoedaFormatter::formatDecimal(escalada);
}
