// The fiscal documents on their own, outside any note: build a DPS or a
// cancellation request from a JSON file, sign either with a PKCS#12 file,
// compute a retention, read an NFS-e file and draw its DANFSe.

#include "cli/CliArgs.h"
#include "cli/CliContexto.h"
#include "cli/CliSaida.h"
#include "cli/Comando.h"
#include "cli/JsonRecords.h"
#include "services/certificates/KeyMaterial.h"
#include "services/certificates/Pkcs12Parser.h"
#include "services/danfse/DanfsePdfBuilder.h"
#include "services/fiscal/ArgumentError.h"
#include "services/fiscal/DpsBuilder.h"
#include "services/fiscal/EventoCancelamentoBuilder.h"
#include "services/fiscal/IssRetentionCalculator.h"
#include "services/fiscal/XmlSigner.h"
#include "services/nfse/NfseXmlParser.h"
#include "services/nfse/SafeXmlDocument.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace {

// Reads the members of a JSON object by the record's field names: a missing
// or null member is absent; a member of the wrong kind, or one the record
// does not have, is refused with its name.
class CamposJson
{
public:
    // fromJson also accepts an array at the root, which has no named members, so isObject() is
    // checked as well as the parse error.
    CamposJson(const QByteArray& bytes, const QString& arquivo)
    {
        QJsonParseError erro{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &erro);
        if (erro.error != QJsonParseError::NoError || !doc.isObject())
            throw RecusaCli(QStringLiteral("O arquivo %1 não é um objeto JSON válido.").arg(arquivo));
        m_objeto = doc.object();
    }

    // An empty string in the file counts as present: "" comes back as an engaged empty text, while
    // null or a missing member gives nullopt. Callers that need to tell the two apart must use
    // this method and not texto().
    std::optional<QString> textoOpcional(const QString& nome)
    {
        const QJsonValue v = valor(nome);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString())
            throw RecusaCli(QStringLiteral("Campo \"%1\" deve ser um texto.").arg(nome));
        return v.toString();
    }

    QString texto(const QString& nome) { return textoOpcional(nome).value_or(QString()); }

    // JSON numbers arrive here as doubles, so a value counts as whole when truncation leaves it
    // unchanged: 150 and 150.0 both give 150, while 150.5 is refused. The text "150" is refused
    // too, because isDouble() is false for it. The 9.0e15 bound lies just under 2^53
    // (9007199254740992), so every whole number accepted is exact as a double and the cast to
    // qint64 cannot overflow.
    std::optional<qint64> inteiroOpcional(const QString& nome)
    {
        const QJsonValue v = valor(nome);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        const double d = v.toDouble();
        if (!v.isDouble() || d != std::trunc(d) || std::fabs(d) > 9.0e15)
            throw RecusaCli(QStringLiteral("Campo \"%1\" deve ser um número inteiro.").arg(nome));
        return static_cast<qint64>(d);
    }

    // The default replaces a missing or null member only; a member of the wrong kind still throws.
    qint64 inteiro(const QString& nome, qint64 padrao = 0) { return inteiroOpcional(nome).value_or(padrao); }

    bool logico(const QString& nome)
    {
        const QJsonValue v = valor(nome);
        if (v.isUndefined() || v.isNull())
            return false;
        if (!v.isBool())
            throw RecusaCli(QStringLiteral("Campo \"%1\" deve ser true ou false.").arg(nome));
        return v.toBool();
    }

    // After every field was read: a name the record lacks is most likely a typo.
    void semOutrosCampos() const
    {
        // Works by comparing the object's keys with the names valor() collected, so calling it
        // before the last read would refuse a legitimate field. The comparison is case sensitive:
        // "CnpjAutor" is unknown where "cnpjAutor" was read.
        for (auto it = m_objeto.constBegin(); it != m_objeto.constEnd(); ++it)
            if (!m_lidos.contains(it.key()))
                throw RecusaCli(QStringLiteral("Campo desconhecido: \"%1\".").arg(it.key()));
    }

private:
    // The single way into the object for the typed readers. The name is recorded even when the
    // member is absent, which is harmless because semOutrosCampos() walks the keys of the file and
    // not this list.
    QJsonValue valor(const QString& nome)
    {
        m_lidos << nome;
        return m_objeto.value(nome);
    }

    QJsonObject m_objeto;
    QStringList m_lidos;
};

// Copies the members one for one under the same names. Nothing is refused here for being absent: a
// missing text becomes empty, a missing number 0 and a missing flag false, and these go to
// DpsBuilder as they are. Only the fields read through an Opcional method can tell "not given"
// from an empty or zero value. A field added to DpsDados must be read here before
// semOutrosCampos(), or a file that uses it is refused as having an unknown field.
DpsDados dpsDados(CamposJson& c)
{
    DpsDados d;
    d.idDps = c.texto(QStringLiteral("idDps"));
    d.ambiente = c.inteiro(QStringLiteral("ambiente"));
    d.cnpjPrestador = c.texto(QStringLiteral("cnpjPrestador"));
    d.inscricaoMunicipal = c.textoOpcional(QStringLiteral("inscricaoMunicipal"));
    d.codigoMunicipioIbgePrestador = c.texto(QStringLiteral("codigoMunicipioIbgePrestador"));
    d.codigoMunicipioIbgePrestacao = c.texto(QStringLiteral("codigoMunicipioIbgePrestacao"));
    d.opcaoSimplesNacional = c.inteiro(QStringLiteral("opcaoSimplesNacional"));
    d.regimeEspecialTributacao = c.inteiroOpcional(QStringLiteral("regimeEspecialTributacao"));
    d.codigoNbs = c.texto(QStringLiteral("codigoNbs"));
    d.codigoTributacaoIss = c.texto(QStringLiteral("codigoTributacaoIss"));
    d.competencia = c.texto(QStringLiteral("competencia"));
    d.valorCentavos = c.inteiro(QStringLiteral("valorCentavos"));
    d.descricaoServico = c.texto(QStringLiteral("descricaoServico"));
    d.tomadorDocumento = c.texto(QStringLiteral("tomadorDocumento"));
    d.tomadorTipoDocumento = c.inteiro(QStringLiteral("tomadorTipoDocumento"));
    d.tomadorNome = c.texto(QStringLiteral("tomadorNome"));
    d.tomadorMunicipioIbge = c.texto(QStringLiteral("tomadorMunicipioIbge"));
    d.tomadorCep = c.texto(QStringLiteral("tomadorCep"));
    d.tomadorLogradouro = c.texto(QStringLiteral("tomadorLogradouro"));
    d.tomadorNumero = c.texto(QStringLiteral("tomadorNumero"));
    d.tomadorBairro = c.texto(QStringLiteral("tomadorBairro"));
    d.tomadorComplemento = c.textoOpcional(QStringLiteral("tomadorComplemento"));
    d.tomadorEmail = c.textoOpcional(QStringLiteral("tomadorEmail"));
    d.observacoes = c.textoOpcional(QStringLiteral("observacoes"));
    d.serieDps = c.texto(QStringLiteral("serieDps"));
    d.numeroDps = c.inteiro(QStringLiteral("numeroDps"));
    d.issRetido = c.logico(QStringLiteral("issRetido"));
    d.aliquotaIssEscalada = c.inteiroOpcional(QStringLiteral("aliquotaIssEscalada"));
    d.pTotTribSnEscalada = c.inteiroOpcional(QStringLiteral("pTotTribSnEscalada"));
    c.semOutrosCampos();
    return d;
}

EventoCancelamentoDados eventoDados(CamposJson& c)
{
    EventoCancelamentoDados d;
    d.chaveAcesso = c.texto(QStringLiteral("chaveAcesso"));
    d.ambiente = c.inteiro(QStringLiteral("ambiente"));
    d.cnpjAutor = c.texto(QStringLiteral("cnpjAutor"));
    d.motivo = c.texto(QStringLiteral("motivo"));
    // The value the struct was initialized with serves as the fallback, so a file without
    // codigoMotivo or numeroPedido keeps the defaults of EventoCancelamentoDados instead of
    // getting 0.
    d.codigoMotivo = c.inteiro(QStringLiteral("codigoMotivo"), d.codigoMotivo);
    d.numeroPedido = c.inteiro(QStringLiteral("numeroPedido"), d.numeroPedido);
    c.semOutrosCampos();
    return d;
}

// The reader's own refusals of a file that is not an NFS-e, as the program's.
template <class F> auto lendoNfse(F&& ler) -> decltype(ler())
{
    try {
        return ler();
    } catch (const XmlSyntaxException& e) {
        throw RecusaCli(e.mensagem());
    } catch (const NfseFormatException& e) {
        throw RecusaCli(e.mensagem());
    }
}

// Word 0 is the command, word 1 the subcommand and word 2 the data file, hence positional(2). The
// file name is passed to CamposJson only to appear in its error message. The whole document is
// built before anything is printed, so a refusal leaves standard output empty.
int dps(CliContexto&, const CliArgs& a)
{
    if (a.subcomando(1) != QStringLiteral("montar"))
        throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + a.subcomando(1));
    a.allow({});
    const QString arquivo = a.positional(2, QStringLiteral("o arquivo de dados (JSON)"));
    CamposJson campos(CliSaida::lerArquivo(arquivo), arquivo);
    CliSaida::imprimirTexto(DpsBuilder().build(dpsDados(campos)));
    return CliSaida::sucesso;
}

// Same path as dps(), with the cancellation fields and their builder. The result is unsigned and
// can be passed on to "xml assinar --tipo evento".
int evento(CliContexto&, const CliArgs& a)
{
    if (a.subcomando(1) != QStringLiteral("montar"))
        throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + a.subcomando(1));
    a.allow({});
    const QString arquivo = a.positional(2, QStringLiteral("o arquivo de dados (JSON)"));
    CamposJson campos(CliSaida::lerArquivo(arquivo), arquivo);
    CliSaida::imprimirTexto(EventoCancelamentoBuilder().build(eventoDados(campos)));
    return CliSaida::sucesso;
}

// Signs a document with the key and certificate extracted from the PKCS#12 file. The order of the
// reads matters: with "-" as the document, an input of "senha" on the first line and the XML below
// gives the password to lerSenha() and the remainder to lerArquivo(). Swapping those two calls
// would put the password line inside the XML.
int xml(CliContexto&, const CliArgs& a)
{
    if (a.subcomando(1) != QStringLiteral("assinar"))
        throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + a.subcomando(1));
    a.allow({QStringLiteral("tipo"), QStringLiteral("pfx")});
    const QString documento = a.positional(2, QStringLiteral("o arquivo XML"));
    const QString tipo = a.required(QStringLiteral("tipo"));
    // Checked before the password is asked for, so a wrong type costs the user no typing. It also
    // leaves the choice further down with two cases, where everything that is not "dps" is signed
    // as an event.
    if (tipo != QStringLiteral("dps") && tipo != QStringLiteral("evento"))
        throw RecusaCli(QStringLiteral("A opção --tipo deve ser dps ou evento."));
    const QByteArray pfx = CliSaida::lerArquivo(a.required(QStringLiteral("pfx")));
    // The password is the first line of standard input; a document read from
    // "-" is what follows it.
    const QString senha = CliSaida::lerSenha();
    const QString xmlTexto = QString::fromUtf8(CliSaida::lerArquivo(documento));
    // The logger is a static member of CliContexto, so signing needs no context object and no
    // database.
    const KeyMaterial chave = Pkcs12Parser(CliContexto::logger()).extrairKeyMaterial(pfx, senha);
    const XmlSigner signer;
    // The certificate goes in as DER and the key as PEM, and both come from the same KeyMaterial.
    // DPS and event have separate signing methods, so --tipo has to match the document given.
    CliSaida::imprimirTexto(tipo == QStringLiteral("dps")
                                ? signer.sign(chave.certificateDer(), chave.privateKeyPem(), xmlTexto)
                                : signer.signEvento(chave.certificateDer(), chave.privateKeyPem(), xmlTexto));
    return CliSaida::sucesso;
}

// Calculates from the three options alone, without any stored note. The rate is read as text
// because it is typed with decimals, while base and value are whole numbers in cents: 150000
// stands for R$ 1.500,00.
int iss(CliContexto&, const CliArgs& a)
{
    if (a.subcomando(1) != QStringLiteral("calcular"))
        throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + a.subcomando(1));
    a.allow({QStringLiteral("aliquota"), QStringLiteral("base"), QStringLiteral("valor")});
    const QString texto = a.required(QStringLiteral("aliquota"));
    const qint64 base = a.requiredInteger(QStringLiteral("base"));
    const qint64 valor = a.requiredInteger(QStringLiteral("valor"));
    int aliquota = 0;
    // The same exception type comes from the parser and from the calculation. Two separate try
    // blocks let a badly typed rate get a message about its format, and a refused combination of
    // amounts a different one.
    try {
        aliquota = IssRetentionCalculator::parseAliquotaEscalada(texto);
    } catch (const ArgumentError&) {
        throw RecusaCli(
            QStringLiteral("Alíquota inválida: use um dígito e até duas casas decimais, de 0,01 a 9,99."));
    }
    try {
        QJsonObject o = JsonRecords::of(IssRetentionCalculator::calcular(aliquota, base, valor));
        // Adds the rate as the whole number the calculation used, so that the output shows how the
        // typed text was understood.
        o.insert(QStringLiteral("aliquotaIssEscalada"), aliquota);
        CliSaida::imprimir(o);
    } catch (const ArgumentError&) {
        throw RecusaCli(QStringLiteral("Confira a base, a alíquota e o valor da nota."));
    }
    return CliSaida::sucesso;
}

// Each subcommand hands the parser something different: "valores" gives it text decoded as UTF-8,
// "prestador" the raw bytes together with the bare file name, without its folder.
int nfse(CliContexto&, const CliArgs& a)
{
    const QString sub = a.subcomando(1);
    a.allow({});
    const NfseXmlParser parser;
    if (sub == QStringLiteral("valores")) {
        const QByteArray bytes = CliSaida::lerArquivo(a.positional(2, QStringLiteral("o arquivo da NFS-e")));
        CliSaida::imprimir(
            JsonRecords::of(lendoNfse([&] { return parser.extrairValoresIss(QString::fromUtf8(bytes)); })));
    } else if (sub == QStringLiteral("prestador")) {
        const QString arquivo = a.positional(2, QStringLiteral("o arquivo da NFS-e ou DPS"));
        CliSaida::imprimir(JsonRecords::of(
            parser.extrairPrestador(CliSaida::lerArquivo(arquivo), QFileInfo(arquivo).fileName())));
    } else {
        throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + sub);
    }
    return CliSaida::sucesso;
}

// There is no subcommand here, so the NFS-e file is word 1. The access key comes from --chave and
// is passed to the PDF builder next to the XML; this function does not compare the two.
int danfse(CliContexto&, const CliArgs& a)
{
    a.allow({QStringLiteral("chave"), QStringLiteral("saida")});
    const QByteArray xmlNfse = CliSaida::lerArquivo(a.positional(1, QStringLiteral("o arquivo da NFS-e")));
    const QString chave = a.required(QStringLiteral("chave"));
    const QString saida = a.required(QStringLiteral("saida"));
    // The PDF is complete in memory before the output path is touched, so an XML that is refused
    // leaves an existing file at --saida as it was.
    const QByteArray pdf =
        lendoNfse([&] { return DanfsePdfBuilder().gerar(chave, QString::fromUtf8(xmlNfse)); });
    CliSaida::gravarArquivo(saida, pdf);
    // Reports the absolute path, so the result still says where the file is when --saida was
    // relative.
    CliSaida::imprimir(QJsonObject{{QStringLiteral("arquivo"), QFileInfo(saida).absoluteFilePath()},
                                   {QStringLiteral("bytes"), static_cast<qint64>(pdf.size())}});
    return CliSaida::sucesso;
}

} // namespace

// The first member of each entry is the word typed on the command line, and the last the function
// that runs it. All the options used here take a value, so no entry fills in flags. None of these
// functions uses the context it receives, which is what lets them run without opening the
// database.
QList<Comando> DocumentoCommands::comandos()
{
    return {
        {QStringLiteral("dps"),
         QStringLiteral("  dps montar DADOS.json          a DPS sem assinatura (campos de DpsDados)\n"), dps},
        {QStringLiteral("evento"),
         QStringLiteral(
             "  evento montar DADOS.json       o pedido de cancelamento sem assinatura (chaveAcesso,\n"
             "                                 ambiente, cnpjAutor, motivo, codigoMotivo, numeroPedido)\n"),
         evento},
        {QStringLiteral("xml"),
         QStringLiteral(
             "  xml assinar ARQUIVO|- --tipo dps|evento --pfx ARQUIVO.pfx\n"
             "                                 (senha na 1ª linha da entrada padrão; \"-\" lê o XML\n"
             "                                 das linhas seguintes)\n"),
         xml},
        {QStringLiteral("iss"),
         QStringLiteral("  iss calcular --aliquota TEXTO --base CENTAVOS --valor CENTAVOS\n"), iss},
        {QStringLiteral("nfse"), QStringLiteral("  nfse valores ARQUIVO | prestador ARQUIVO\n"), nfse},
        {QStringLiteral("danfse"),
         QStringLiteral("  danfse ARQUIVO_NFSE --chave CHAVE --saida ARQUIVO.pdf\n"), danfse},
    };
}
