/*
 * Reads national NFS-e and DPS documents into plain result structures. Each public extraction
 * parses the text with SafeXmlDocument, checks the root's namespace and name, and then collects
 * fields through the small text helpers. extrairPrestador starts from raw file bytes, so it also
 * checks size, decodes and sorts failures into import categories; the others take text and throw
 * NfseFormatException for the wrong kind of document. Amounts are kept as scaled integers, and
 * optional fields that are missing or unreadable stay unset instead of becoming zero.
 */
#include "services/nfse/NfseXmlParser.h"

#include "core/errors/XmlImportException.h"
#include "core/validators/CnpjValidator.h"
#include "core/validators/TextoValidacao.h"
#include "services/nfse/SafeXmlDocument.h"

#include <QRegularExpression>
#include <QStringDecoder>

using X = SafeXmlDocument;

namespace {
// [0-9] rather than \d: QRegularExpression's \d also takes other scripts' digits.
std::optional<qint64> lerDecimal(const QRegularExpression& forma, const QString& texto)
{
    // Works on digits only, so no floating-point rounding comes in: the decimals are padded to two
    // places and joined to the whole part. "12.5" becomes "12" and "50", giving 1250; "7" gives
    // 700. A number too large for qint64 yields no value. The pattern must capture the whole part
    // as group 1 and the decimals as group 2.
    const QRegularExpressionMatch m = forma.match(texto.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QString decimais = m.captured(2).leftJustified(2, QLatin1Char('0'));
    bool ok = false;
    const QString digitos = m.captured(1) + decimais;
    const qint64 valor = digitos.toLongLong(&ok);
    return ok ? std::optional<qint64>(valor) : std::nullopt;
}

// Both namespace and local name must match, so a same-named root from another vocabulary is
// refused, while the prefix used does not matter.
bool isNacional(const xmlNode* root, std::initializer_list<const char*> nomes)
{
    if (X::namespaceUri(root) != QLatin1String(NfseXmlParser::kNamespaceNacional))
        return false;
    for (const char* nome : nomes) {
        if (X::hasLocalName(root, nome))
            return true;
    }
    return false;
}

// Follows first descendants name by name.
QString textoDescendente(const xmlNode* from, std::initializer_list<const char*> nomes)
{
    const xmlNode* current = from;
    for (const char* nome : nomes)
        current = X::firstDescendant(current, nome);
    return X::text(current).trimmed();
}

QString primeiroPreenchido(std::initializer_list<QString> candidatos)
{
    // The order of the arguments is the order of preference. Candidates must already be trimmed,
    // because a text of blanks would count as filled.
    for (const QString& c : candidatos) {
        if (!c.isEmpty())
            return c;
    }
    return {};
}

std::optional<QString> seNaoVazio(const QString& texto)
{
    return texto.isEmpty() ? std::nullopt : std::optional<QString>(texto);
}
} // namespace

// "1234.5" gives 123450. Signs, commas, thousands separators and more than two decimals give no
// value.
std::optional<qint64> NfseXmlParser::lerCentavos(const QString& texto)
{
    static const QRegularExpression forma(QStringLiteral("^([0-9]+)(?:\\.([0-9]{1,2}))?$"));
    return lerDecimal(forma, texto);
}

// Percentage times 100, with a single digit before the point: "2.5" gives 250 and "5" gives 500,
// while "10.00" gives no value. The largest result is 999, so the cast to int cannot lose
// anything.
std::optional<int> NfseXmlParser::lerAliquota(const QString& texto)
{
    static const QRegularExpression forma(QStringLiteral("^([0-9])(?:\\.([0-9]{1,2}))?$"));
    const std::optional<qint64> valor = lerDecimal(forma, texto);
    return valor ? std::optional<int>(static_cast<int>(*valor)) : std::nullopt;
}

NfseValoresIss NfseXmlParser::extrairValoresIss(const QString& xml) const
{
    const SafeXmlDocument doc = SafeXmlDocument::parse(xml);
    if (!isNacional(doc.root(), {"NFSe"}))
        throw NfseFormatException(QStringLiteral("XML não é uma NFS-e Nacional válida."));

    const xmlNodePtr infNfse = X::child(doc.root(), "infNFSe");
    const QString tipoRetencao =
        X::text(X::childPath(infNfse, {"DPS", "infDPS", "valores", "trib", "tribMun", "tpRetISSQN"}))
            .trimmed();
    const xmlNodePtr valores = X::child(infNfse, "valores");
    const std::optional<qint64> iss = lerCentavos(X::text(X::child(valores, "vISSQN")));
    const std::optional<qint64> totalRetido = lerCentavos(X::text(X::child(valores, "vTotalRet")));

    // issRetido has three outcomes. Code "1" means not withheld. Code "2" is checked against the
    // totals: with vISSQN 50.00 and vTotalRet 50.00 it is true, and with vTotalRet 20.00 it is
    // false, as the total is too small to include the ISS. It stays unset for other codes, for a
    // missing amount, or when the ISS is zero.
    NfseValoresIss r;
    if (tipoRetencao == QLatin1String("1")) {
        r.issRetido = false;
    } else if (tipoRetencao == QLatin1String("2") && iss && totalRetido) {
        if (*iss >= 1 && *totalRetido >= *iss)
            r.issRetido = true;
        else if (*totalRetido < *iss)
            r.issRetido = false;
    }
    // iss can be dereferenced here because issRetido becomes true only in the branch that found it
    // present. An unset issRetido leaves the amount unset too.
    if (r.issRetido)
        r.issRetidoCentavos = *r.issRetido ? *iss : 0;
    r.baseIssCentavos = lerCentavos(X::text(X::child(valores, "vBC")));
    r.aliquotaIssEscalada = lerAliquota(X::text(X::child(valores, "pAliqAplic")));
    r.valorLiquidoCentavos = lerCentavos(X::text(X::child(valores, "vLiq")));
    return r;
}

namespace {
QString atributoId(const xmlNode* no)
{
    if (no == nullptr)
        return {};
    // xmlGetProp returns a newly allocated copy, which is converted before it is freed. A missing
    // attribute gives an empty text, the same as a null node.
    xmlChar* valor = xmlGetProp(no, reinterpret_cast<const xmlChar*>("Id"));
    const QString texto = valor ? QString::fromUtf8(reinterpret_cast<const char*>(valor)) : QString();
    xmlFree(valor);
    return texto;
}

// Shared by extrairIdentificacao and extrairResumoDps, so a DPS yields the same summary whether it
// stands alone or inside an NFS-e. Missing texts come out empty; a missing or malformed amount
// comes out unset.
ResumoDps resumoDe(const xmlNode* infDps)
{
    ResumoDps r;
    r.id = atributoId(infDps);
    r.ambiente = X::text(X::child(infDps, "tpAmb")).trimmed();
    const xmlNodePtr prest = X::child(infDps, "prest");
    r.cnpjPrestador = primeiroPreenchido(
        {X::text(X::child(prest, "CNPJ")).trimmed(), X::text(X::child(prest, "CPF")).trimmed()});
    r.serie = X::text(X::child(infDps, "serie")).trimmed();
    r.numero = X::text(X::child(infDps, "nDPS")).trimmed();
    r.competencia = X::text(X::child(infDps, "dCompet")).trimmed();
    const xmlNodePtr toma = X::child(infDps, "toma");
    // Whichever document is filled in is taken, in the order CNPJ, CPF, NIF; the result does not
    // say which one it was.
    r.documentoTomador = primeiroPreenchido({X::text(X::child(toma, "CNPJ")).trimmed(),
                                             X::text(X::child(toma, "CPF")).trimmed(),
                                             X::text(X::child(toma, "NIF")).trimmed()});
    r.valorServicoCentavos =
        NfseXmlParser::lerCentavos(X::text(X::childPath(infDps, {"valores", "vServPrest", "vServ"})));
    return r;
}
} // namespace

NfseIdentificacao NfseXmlParser::extrairIdentificacao(const QString& xml) const
{
    const SafeXmlDocument doc = SafeXmlDocument::parse(xml);
    if (!isNacional(doc.root(), {"NFSe"}))
        throw NfseFormatException(QStringLiteral("XML não é uma NFS-e Nacional válida."));
    const xmlNodePtr infNfse = X::child(doc.root(), "infNFSe");
    if (infNfse == nullptr)
        throw NfseFormatException(QStringLiteral("XML não é uma NFS-e Nacional válida."));
    // A missing infDPS is tolerated: the identification is still returned, with dps left unset.
    const xmlNodePtr infDps = X::firstDescendant(infNfse, "infDPS");
    NfseIdentificacao n;
    const QString id = atributoId(infNfse);
    // The Id is the access key with "NFS" in front, so "NFS123" gives "123". An Id without that
    // prefix is taken whole.
    n.chaveAcesso = id.startsWith(QLatin1String("NFS")) ? id.mid(3) : id;
    n.numeroNfse = seNaoVazio(X::text(X::child(infNfse, "nNFSe")).trimmed());
    const QDateTime dhProc =
        QDateTime::fromString(X::text(X::child(infNfse, "dhProc")).trimmed(), Qt::ISODate);
    // Qt keeps the offset the text states, so the time reads as the
    // document gives it, whatever the machine's zone.
    if (dhProc.isValid())
        n.dhProc = dhProc;
    if (infDps != nullptr)
        n.dps = resumoDe(infDps);
    return n;
}

ResumoDps NfseXmlParser::extrairResumoDps(const QString& xml) const
{
    const SafeXmlDocument doc = SafeXmlDocument::parse(xml);
    // infDPS is looked up before the root is checked, but it is used only after both conditions
    // hold.
    const xmlNodePtr infDps = X::child(doc.root(), "infDPS");
    if (!isNacional(doc.root(), {"DPS"}) || infDps == nullptr)
        throw NfseFormatException(QStringLiteral("XML não é uma DPS Nacional válida."));
    return resumoDe(infDps);
}

QString NfseXmlParser::_decodificar(const QByteArray& bytes)
{
    static const QRegularExpression declaracao(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']+)[\"']"),
                                               QRegularExpression::CaseInsensitiveOption);
    // The declaration is looked for in the first 100 bytes, read as Latin-1 because that maps
    // every byte to a character and cannot fail before the real encoding is known. Without a
    // declaration, or with a name other than the two below, the bytes are read as UTF-8.
    const QString inicio = QString::fromLatin1(bytes.left(100));
    const QRegularExpressionMatch m = declaracao.match(inicio);
    const QString encoding = m.hasMatch() ? m.captured(1).toUpper() : QStringLiteral("UTF-8");
    if (encoding == QLatin1String("ISO-8859-1") || encoding == QLatin1String("LATIN1"))
        return QString::fromLatin1(bytes);
    // A byte-order mark stays in the text (as U+FEFF), so such a file does not
    // start with "<" and is refused like any other text before the markup.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

QString NfseXmlParser::mensagemGrandeDemais()
{
    return QStringLiteral(
        "O arquivo selecionado é grande demais para ser o XML de uma NFS-e (mais de 10 MB).");
}

PrestadorXml NfseXmlParser::extrairPrestador(const QByteArray& bytes, const QString& nomeArquivo) const
{
    // Checked before decoding, so an oversized file costs no further memory. A file of exactly
    // tamanhoMaximo bytes is still accepted.
    if (bytes.size() > tamanhoMaximo)
        throw AppException(mensagemGrandeDemais());
    const QString texto = _decodificar(bytes);
    // Looking at the first non-blank character separates a file that is not XML at all from XML
    // that is damaged, which the parser reports below. An empty or blank file falls into the first
    // group.
    qsizetype inicio = 0;
    while (inicio < texto.size() && texto.at(inicio).isSpace())
        ++inicio;
    if (inicio >= texto.size() || texto.at(inicio) != QLatin1Char('<'))
        throw XmlImportException(XmlImportErroCategoria::arquivoNaoXml);

    // An optional lets the document be built inside the try and outlive it. It must stay alive to
    // the end, because the node pointers below point into it.
    std::optional<SafeXmlDocument> doc;
    try {
        doc.emplace(SafeXmlDocument::parse(texto));
    } catch (const XmlSyntaxException& e) {
        throw XmlImportException(XmlImportErroCategoria::xmlCorrompido, {}, e.mensagem());
    }

    const xmlNodePtr root = doc->root();
    if (!isNacional(root, {"NFSe", "DPS"}))
        throw XmlImportException(XmlImportErroCategoria::formatoNaoReconhecido);
    const xmlNodePtr infDps = X::firstDescendant(root, "infDPS");
    const xmlNodePtr prest = X::firstDescendant(infDps, "prest");
    if (!infDps || !prest)
        throw XmlImportException(XmlImportErroCategoria::formatoNaoReconhecido);
    // Only an NFS-e has an emit block; with a DPS as root this stays null and prest is the source.
    const xmlNodePtr emit = X::hasLocalName(root, "NFSe") ? X::firstDescendant(root, "emit") : nullptr;

    // Takes a value from emit first and falls back to prest. Each side has its own path, since the
    // same field can be named differently, such as email and xEmail.
    const auto valor = [&](std::initializer_list<const char*> doEmit,
                           std::initializer_list<const char*> doPrest) {
        return primeiroPreenchido({textoDescendente(emit, doEmit), textoDescendente(prest, doPrest)});
    };
    const QString cnpj = valor({"CNPJ"}, {"CNPJ"});
    // No CNPJ at all means the layout is not recognized, while one that does not come to 14 digits
    // is reported further down as the field "cnpj".
    if (cnpj.isEmpty())
        throw XmlImportException(XmlImportErroCategoria::formatoNaoReconhecido);
    const QString nome = valor({"xNome"}, {"xNome"});
    // The municipality stated in the DPS itself wins over the one in the provider's address.
    const QString municipio = primeiroPreenchido(
        {textoDescendente(infDps, {"cLocEmi"}), valor({"enderNac", "cMun"}, {"end", "endNac", "cMun"})});
    const QString inscricao = valor({"IM"}, {"IM"});
    const QString email = valor({"email"}, {"xEmail"});
    const QString telefone = valor({"fone"}, {"fone"});
    const QString opcaoTexto = textoDescendente(prest, {"regTrib", "opSimpNac"});
    const QString regimeTexto = textoDescendente(prest, {"regTrib", "regEspTrib"});

    const QString digitosCnpj = CnpjValidator::sanitize(cnpj);
    bool opcaoOk = false;
    const int opcao = opcaoTexto.toInt(&opcaoOk);

    // Problems are gathered before throwing, so that one message can name all the required fields
    // to be filled in.
    QStringList ausentes;
    if (digitosCnpj.size() != 14)
        ausentes << QStringLiteral("cnpj");
    if (nome.isEmpty())
        ausentes << QStringLiteral("razaoSocial");
    if (municipio.isEmpty())
        ausentes << QStringLiteral("codigoMunicipioIbge");
    // True both for a missing opSimpNac and for one that is not a whole number.
    if (!opcaoOk)
        ausentes << QStringLiteral("opcaoSimplesNacional");
    if (!ausentes.isEmpty())
        throw XmlImportException(XmlImportErroCategoria::campoObrigatorioAusente, ausentes);

    PrestadorXml p;
    p.cnpj = digitosCnpj;
    p.razaoSocial = nome;
    p.codigoMunicipioIbge = municipio;
    p.opcaoSimplesNacional = opcao;
    p.inscricaoMunicipal = seNaoVazio(inscricao);
    p.email = seNaoVazio(email);
    p.telefone = seNaoVazio(telefone);
    bool regimeOk = false;
    const int regime = regimeTexto.toInt(&regimeOk);
    // The special regime is optional, so a missing or non-numeric value leaves it unset instead of
    // refusing the import.
    if (!regimeTexto.isEmpty() && regimeOk)
        p.regimeEspecialTributacao = regime;
    p.nomeArquivo = nomeArquivo;
    return p;
}
