/*
 * Builds and signs the XML documents the simulator issues. An accepted DPS goes through gerarNfse,
 * which reads its fields, computes the ISS figures with calcularValores, writes infNFSe element by
 * element, embeds the DPS itself and signs the result; gerarEvento wraps an event request in the
 * same way. Money is handled as whole centavos and rates as hundredths of a percent, so no
 * floating point enters the figures. The instance holds the lookup tables, the key and the
 * certificate, and the generating methods only read them; sequence numbers, the access key and the
 * processing time come from the caller.
 */
#include "NfseGerador.h"

#include "AssinaturaXml.h"
#include "XmlSim.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <libxml/tree.h>
#include <stdexcept>

namespace {

using XmlSim::adicionar;
using XmlSim::caminho;
using XmlSim::textoEm;

// libxml2 takes unsigned UTF-8 text. The pointer is only borrowed, so a temporary such as
// toUtf8().constData() must be used within the same expression; xmlNewProp copies the value before
// the temporary goes.
const xmlChar* xc(const char* texto)
{
    return reinterpret_cast<const xmlChar*>(texto);
}

// The state of an IBGE municipality code is its first two digits.
QString ufDoMunicipio(const QString& codigo)
{
    static const std::pair<const char*, const char*> ufs[] = {
        {"11", "RO"}, {"12", "AC"}, {"13", "AM"}, {"14", "RR"}, {"15", "PA"}, {"16", "AP"}, {"17", "TO"},
        {"21", "MA"}, {"22", "PI"}, {"23", "CE"}, {"24", "RN"}, {"25", "PB"}, {"26", "PE"}, {"27", "AL"},
        {"28", "SE"}, {"29", "BA"}, {"31", "MG"}, {"32", "ES"}, {"33", "RJ"}, {"35", "SP"}, {"41", "PR"},
        {"42", "SC"}, {"43", "RS"}, {"50", "MS"}, {"51", "MT"}, {"52", "GO"}, {"53", "DF"}};
    // "3550308" starts with "35" and gives "SP".
    for (const auto& [prefixo, uf] : ufs)
        if (codigo.startsWith(QLatin1String(prefixo)))
            return QString::fromLatin1(uf);
    // An empty code or an unlisted prefix also ends up here.
    return QStringLiteral("EX");
}

// Hundredths of a percent to the layout's two decimals: 200 gives "2.00" and 205 gives "2.05".
// Without the zero padding 205 would come out as "2.5".
QString taxa(int centesimos)
{
    return QString::number(centesimos / 100) + QLatin1Char('.') +
           QStringLiteral("%1").arg(centesimos % 100, 2, 10, QLatin1Char('0'));
}

// A rate has the same written form as money, so lerDinheiro reads it: "2.5" becomes 250.
std::optional<int> lerTaxa(const QString& texto)
{
    const auto centavos = NfseGerador::lerDinheiro(texto);
    // The highest rate taken is 9.99; "10.00" reads as 1000 and counts as no rate. The bound also
    // makes the narrowing to int lossless.
    if (!centavos || *centavos > 999)
        return std::nullopt;
    return static_cast<int>(*centavos);
}

// An absent or unreadable amount counts as zero in the sums.
qint64 ou0(const std::optional<qint64>& valor)
{
    return valor.value_or(0);
}

// A root element of the national layout in a new document.
xmlNode* novaRaiz(xmlDoc* doc, const char* nome, const QString& versao)
{
    xmlNode* raiz = xmlNewDocNode(doc, nullptr, xc(nome), nullptr);
    xmlDocSetRootElement(doc, raiz);
    // A null prefix makes this the default namespace of the document. Declaring it is not enough:
    // xmlSetNs is what puts the root itself into it.
    xmlSetNs(raiz, xmlNewNs(raiz, xc(XmlSim::kNamespaceNfse), nullptr));
    xmlNewProp(raiz, xc("versao"), xc(versao.toUtf8().constData()));
    return raiz;
}

void adicionarSeHouver(xmlNode* pai, const char* nome, const QString& texto)
{
    // Optional elements are left out altogether when blank, instead of being written empty.
    if (!texto.trimmed().isEmpty())
        adicionar(pai, nome, texto.trimmed());
}

} // namespace

// The key must belong to the certificate, since both are handed to every signature; the
// simulator's constructor checks the pair before it builds this object.
NfseGerador::NfseGerador(TabelasSim tabelas, CertificadosSim::Chave chave,
                         CertificadosSim::Certificado certificado)
    : m_tabelas(std::move(tabelas)), m_chave(std::move(chave)), m_certificado(std::move(certificado))
{
}

std::optional<qint64> NfseGerador::lerDinheiro(const QString& texto)
{
    // At most 15 whole digits, so that the value times 100 still fits in a qint64. Signs,
    // thousands separators and a third decimal are refused.
    static const QRegularExpression formato(QStringLiteral("^(\\d{1,15})(?:\\.(\\d{1,2}))?$"));
    const auto m = formato.match(texto.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // The fraction is padded on the right: "1500.5" gives 150000 + 50 = 150050. Unpadded, the 5
    // would count as five centavos. A missing fraction becomes "00".
    return m.captured(1).toLongLong() * 100 + m.captured(2).leftJustified(2, QLatin1Char('0')).toLongLong();
}

QString NfseGerador::dinheiro(qint64 centavos)
{
    // The sign is written apart because division drops it for small amounts: -5 / 100 is 0, yet
    // the text must be "-0.05".
    const bool negativo = centavos < 0;
    const qint64 absoluto = negativo ? -centavos : centavos;
    return (negativo ? QStringLiteral("-") : QString()) + QString::number(absoluto / 100) + QLatin1Char('.') +
           QStringLiteral("%1").arg(absoluto % 100, 2, 10, QLatin1Char('0'));
}

QString NfseGerador::dataHora(const QDateTime& instante)
{
    const QDateTime local = instante.toLocalTime();
    // The offset is that of the given instant, so daylight saving is respected. For -10800 seconds
    // the sign is "-" and the absolute value gives 10800 / 3600 = 3 hours and 0 minutes: "-03:00".
    const int deslocamento = local.offsetFromUtc();
    const int absoluto = deslocamento < 0 ? -deslocamento : deslocamento;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (deslocamento < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(absoluto / 3600, 2, 10, QLatin1Char('0'))
               .arg((absoluto % 3600) / 60, 2, 10, QLatin1Char('0'));
}

int NfseGerador::digitoVerificador(const QString& digitos)
{
    int soma = 0;
    int peso = 2;
    for (qsizetype i = digitos.size() - 1; i >= 0; --i) {
        soma += digitos.at(i).digitValue() * peso;
        // Weights run 2, 3 … 9 and start again at 2. For "12" the sum is 2*2 + 1*3 = 7, the rest
        // is 7 and the digit 11 - 7 = 4.
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

// The parts add up to 49 digits before the check digit. Only the registration and nNFSe are padded
// here, so the caller must pass a 7-digit municipality and a 9-digit codigoNumerico. June 2025
// contributes "2506".
QString NfseGerador::chaveAcesso(const QString& codigoMunicipio, const QString& inscricao, bool cpf,
                                 qint64 nNFSe, const QDateTime& dhProc, const QString& codigoNumerico)
{
    // The generating environment is always 2 here: the national Sefin, not a
    // municipality's own system.
    const QString semDigito = codigoMunicipio + QLatin1Char('2') +
                              (cpf ? QLatin1Char('1') : QLatin1Char('2')) +
                              inscricao.rightJustified(14, QLatin1Char('0')) +
                              QString::number(nNFSe).rightJustified(13, QLatin1Char('0')) +
                              dhProc.toLocalTime().toString(QStringLiteral("yyMM")) + codigoNumerico;
    return semDigito + QString::number(digitoVerificador(semDigito));
}

NfseGerador::Valores NfseGerador::calcularValores(const xmlNode* infDps, int aliquotaPadrao)
{
    const xmlNode* valores = caminho(infDps, {"valores"});
    const qint64 vServ = ou0(lerDinheiro(textoEm(valores, {"vServPrest", "vServ"})));
    const qint64 vDescIncond = ou0(lerDinheiro(textoEm(valores, {"vDescCondIncond", "vDescIncond"})));
    const qint64 vDescCond = ou0(lerDinheiro(textoEm(valores, {"vDescCondIncond", "vDescCond"})));
    const xmlNode* tribMun = caminho(valores, {"trib", "tribMun"});
    const xmlNode* tribFed = caminho(valores, {"trib", "tribFed"});
    // Federal withholdings count whether or not ISS is due.
    const qint64 retencoesFederais = ou0(lerDinheiro(textoEm(tribFed, {"vRetCP"}))) +
                                     ou0(lerDinheiro(textoEm(tribFed, {"vRetIRRF"}))) +
                                     ou0(lerDinheiro(textoEm(tribFed, {"vRetCSLL"})));

    Valores v;
    v.vTotalRet = retencoesFederais;
    if (textoEm(tribMun, {"tribISSQN"}).trimmed() == QLatin1String("1")) {
        const qint64 base = vServ - vDescIncond;
        const int aliquota = lerTaxa(textoEm(tribMun, {"pAliq"})).value_or(aliquotaPadrao);
        // Base 900.00 at 2.00% is (90000 * 200 + 5000) / 10000 = 1800 centavos; 0.25 at the same
        // rate is exactly half a centavo and gives 1.
        const qint64 iss = (base * aliquota + 5000) / 10000; // half a centavo rounds up
        v.vBC = base;
        v.pAliqAplic = aliquota;
        v.vISSQN = iss;
        const QString retencao = textoEm(tribMun, {"tpRetISSQN"}).trimmed();
        if (retencao == QLatin1String("2") || retencao == QLatin1String("3"))
            v.vTotalRet += iss;
    }
    // The conditional discount lowers the net value but not the ISS base above.
    v.vLiq = vServ - vDescIncond - vDescCond - v.vTotalRet;
    return v;
}

QString NfseGerador::_nomeMunicipio(const QString& codigo) const
{
    const QString nome = m_tabelas.municipio(codigo);
    return nome.isEmpty() ? QStringLiteral("Município ") + codigo : nome;
}

// The input document is only read; its root is copied into the new one.
QByteArray NfseGerador::gerarNfse(xmlDoc* dps, const Emissao& e) const
{
    const xmlNode* raizDps = XmlSim::raiz(dps);
    const xmlNode* inf = caminho(raizDps, {"infDPS"});
    const xmlNode* prest = caminho(inf, {"prest"});
    const QString cLocEmi = textoEm(inf, {"cLocEmi"}).trimmed();
    const QString cLocPrestacao = textoEm(inf, {"serv", "locPrest", "cLocPrestacao"}).trimmed();
    const QString cTribNac = textoEm(inf, {"serv", "cServ", "cTribNac"}).trimmed();
    const QString cNbs = textoEm(inf, {"serv", "cServ", "cNBS"}).trimmed();

    XmlSim::Documento doc(xmlNewDoc(xc("1.0")));
    xmlNode* raiz = novaRaiz(doc.get(), "NFSe", XmlSim::atributo(raizDps, "versao"));
    xmlNode* infNfse = adicionar(raiz, "infNFSe");
    xmlNewProp(infNfse, xc("Id"), xc((QStringLiteral("NFS") + e.chave).toUtf8().constData()));
    adicionar(infNfse, "xLocEmi", _nomeMunicipio(cLocEmi));
    adicionar(infNfse, "xLocPrestacao",
              cLocPrestacao.isEmpty() ? QStringLiteral("Exterior") : _nomeMunicipio(cLocPrestacao));
    adicionar(infNfse, "nNFSe", QString::number(e.nNFSe));
    // Without a municipality the service was rendered abroad, and no place of incidence is
    // written.
    if (!cLocPrestacao.isEmpty()) {
        // For the services of this simulator the ISS falls due where they are rendered.
        adicionar(infNfse, "cLocIncid", cLocPrestacao);
        adicionar(infNfse, "xLocIncid", _nomeMunicipio(cLocPrestacao));
    }
    const QString servico = m_tabelas.servicoNacional(cTribNac);
    adicionar(infNfse, "xTribNac", servico.isEmpty() ? QStringLiteral("Serviço ") + cTribNac : servico);
    adicionarSeHouver(infNfse, "xNBS", m_tabelas.nbs(cNbs));
    adicionar(infNfse, "verAplic", QStringLiteral("SefinSim_1.0"));
    // Same value as the eighth digit of the key that chaveAcesso builds; the two must agree.
    adicionar(infNfse, "ambGer", QStringLiteral("2"));
    adicionar(infNfse, "tpEmis", QStringLiteral("1"));
    adicionar(infNfse, "procEmi", QStringLiteral("1"));
    adicionar(infNfse, "cStat", QStringLiteral("100"));
    adicionar(infNfse, "dhProc", dataHora(e.dhProc));
    adicionar(infNfse, "nDFSe", QString::number(e.nDFSe));

    xmlNode* emit = adicionar(infNfse, "emit");
    const QString cnpj = textoEm(prest, {"CNPJ"}).trimmed();
    if (!cnpj.isEmpty())
        adicionar(emit, "CNPJ", cnpj);
    else
        adicionar(emit, "CPF", textoEm(prest, {"CPF"}).trimmed());
    adicionarSeHouver(emit, "IM", textoEm(prest, {"IM"}));
    QString nome = textoEm(prest, {"xNome"}).trimmed();
    // The DPS's own name comes first, then the certificate's, then one made from the CNPJ.
    if (nome.isEmpty())
        nome = e.nomeEmitente;
    adicionar(emit, "xNome", nome.isEmpty() ? QStringLiteral("EMITENTE ") + cnpj : nome);
    // The registry's address; the simulator has none of its own.
    xmlNode* ender = adicionar(emit, "enderNac");
    adicionar(ender, "xLgr", QStringLiteral("RUA DO CADASTRO SIMULADO"));
    adicionar(ender, "nro", QStringLiteral("100"));
    adicionar(ender, "xBairro", QStringLiteral("CENTRO"));
    adicionar(ender, "cMun", cLocEmi);
    adicionar(ender, "UF", ufDoMunicipio(cLocEmi));
    adicionar(ender, "CEP", QStringLiteral("00000000"));
    adicionarSeHouver(emit, "fone", textoEm(prest, {"fone"}));
    adicionarSeHouver(emit, "email", textoEm(prest, {"email"}));

    const Valores v = calcularValores(inf, e.aliquotaPadrao);
    xmlNode* valores = adicionar(infNfse, "valores");
    // calcularValores sets base, rate and ISS together, so these three elements appear or are
    // missing together.
    if (v.vBC)
        adicionar(valores, "vBC", dinheiro(*v.vBC));
    if (v.pAliqAplic)
        adicionar(valores, "pAliqAplic", taxa(*v.pAliqAplic));
    if (v.vISSQN)
        adicionar(valores, "vISSQN", dinheiro(*v.vISSQN));
    adicionar(valores, "vTotalRet", dinheiro(v.vTotalRet));
    adicionar(valores, "vLiq", dinheiro(v.vLiq));

    // The DPS as it came, signature included.
    xmlAddChild(infNfse, xmlDocCopyNode(const_cast<xmlNode*>(raizDps), doc.get(), 1));

    // Signing comes last because the signature covers infNFSe: an element added or changed
    // afterwards would invalidate it. An empty string means success.
    const QString falha =
        AssinaturaXml::assinar(doc.get(), raiz, infNfse, m_chave.get(), m_certificado.get());
    if (!falha.isEmpty())
        throw std::runtime_error("NFS-e não assinada: " + falha.toStdString());
    return XmlSim::serializar(doc.get());
}

// Same order as gerarNfse: fill infEvento, embed the request, then sign.
QByteArray NfseGerador::gerarEvento(xmlDoc* pedido, const Evento& e) const
{
    const xmlNode* raizPedido = XmlSim::raiz(pedido);
    XmlSim::Documento doc(xmlNewDoc(xc("1.0")));
    xmlNode* raiz = novaRaiz(doc.get(), "evento", XmlSim::atributo(raizPedido, "versao"));
    xmlNode* inf = adicionar(raiz, "infEvento");
    xmlNewProp(inf, xc("Id"), xc(e.id.toUtf8().constData()));
    adicionar(inf, "verAplic", QStringLiteral("SefinSim_1.0"));
    adicionar(inf, "ambGer", QStringLiteral("2"));
    adicionar(inf, "nSeqEvento", QString::number(e.nSeqEvento));
    adicionar(inf, "dhProc", dataHora(e.dhProc));
    adicionar(inf, "nDFSe", QString::number(e.nDFSe));
    xmlAddChild(inf, xmlDocCopyNode(const_cast<xmlNode*>(raizPedido), doc.get(), 1));

    const QString falha = AssinaturaXml::assinar(doc.get(), raiz, inf, m_chave.get(), m_certificado.get());
    if (!falha.isEmpty())
        throw std::runtime_error("evento não assinado: " + falha.toStdString());
    return XmlSim::serializar(doc.get());
}
