/*
 * Checks value formatting by direct calls, and the generated DANFSe by reading the finished PDF
 * back through external command-line tools. In the PDF tests, sample XML goes through the builder,
 * the resulting bytes are written to a temporary directory, and pdftotext, pdfinfo, pdffonts,
 * pdftoppm and zbarimg report what a reader would see. Those programs must therefore be on the
 * path, and the sample directory must be set at build time. The PDF tests share one
 * QGuiApplication, created before the first of them and deleted after the last.
 */
#include "core/errors/AppException.h"
#include "services/danfse/DanfseFormatos.h"
#include "services/danfse/DanfsePdfBuilder.h"
#include "services/nfse/SafeXmlDocument.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/ZonaLocal.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// Turns a narrow UTF-8 literal into a QString. The tables of expected phrases stay as const char*,
// so the same pointer can be converted here for the search and streamed into the failure message.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The access key is handed to the builder separately from the XML. The PDF tests use this one for
// every sample, so the key expected on the page and in the QR code is this value and not one read
// from the sample.
const QString kChave = QStringLiteral("35503082112223330001810000000000012327010000000019");

// Reads a sample from the reference directory, whose macro must expand to a string literal because
// it is joined to the next literal by the preprocessor. A missing file records a failure but does
// not stop the test: an empty string is returned, and later expectations then fail as well.
QString amostra(const char* nome)
{
    QFile f(QStringLiteral(FISCORA_REFERENCE_DIR "/samples/") + QString::fromUtf8(nome));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "amostra ausente: " << f.fileName().toStdString();
    return QString::fromUtf8(f.readAll());
}

// Runs a program and returns its standard output decoded as UTF-8. A program that cannot start,
// runs past 60 seconds or exits with a nonzero code records a failure with its error output. The
// caller still gets whatever was printed, so one failure here can bring others after it.
QString rodar(const QString& programa, const QStringList& argumentos)
{
    QProcess p;
    p.start(programa, argumentos);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        ADD_FAILURE() << programa.toStdString() << " falhou: " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A generated DANFSe written to disk and read back with poppler and zbar.
class Pdf
{
public:
    // The ASSERT macros need a function that can return early, which a constructor cannot do, so a
    // failed open is only recorded. The QFile is local to the body: its destructor flushes and
    // closes the file before an outside program opens it.
    explicit Pdf(const QByteArray& bytes) : m_caminho(m_dir.file(QStringLiteral("danfse.pdf")))
    {
        QFile f(m_caminho);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString& caminho() const { return m_caminho; }
    // The page's text with no-break spaces as plain spaces and lines joined.
    QString texto() const
    {
        // The "-" argument sends the text to standard output. Amounts are drawn with a no-break
        // space after "R$", so the replacement lets expectations be written with a plain one. Line
        // feeds remain, and tests that look for phrases flatten them first.
        QString t = rodar(QStringLiteral("pdftotext"), {m_caminho, QStringLiteral("-")});
        return t.replace(QChar(0x00A0), QLatin1Char(' '));
    }
    QString info() const { return rodar(QStringLiteral("pdfinfo"), {m_caminho}); }
    QString fontes() const { return rodar(QStringLiteral("pdffonts"), {m_caminho}); }
    QString qr() const
    {
        // The page is rasterized because zbarimg reads images. With -singlefile, pdftoppm adds no
        // page number, so the output is exactly the prefix plus ".png". --raw leaves out the
        // symbology name before the decoded data, and trimming removes the final line feed.
        const QString prefixo = m_dir.file(QStringLiteral("pagina"));
        rodar(QStringLiteral("pdftoppm"),
              {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
               QStringLiteral("-singlefile"), m_caminho, prefixo});
        return rodar(QStringLiteral("zbarimg"),
                     {QStringLiteral("--raw"), QStringLiteral("-q"), prefixo + QStringLiteral(".png")})
            .trimmed();
    }
    // Top (y) of each word as pdftotext -bbox places it, in points from the page top.
    QList<std::pair<QString, QRectF>> palavras() const
    {
        const QString html =
            rodar(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), m_caminho, QStringLiteral("-")});
        // Captures left, top, right and bottom in that order, then the word. The word is kept as
        // written in the XHTML, so an escaped character such as &amp; stays escaped. Being static,
        // the expression is compiled once.
        static const QRegularExpression palavra(
            QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                           "yMax=\"([0-9.]+)\">([^<]*)</word>"));
        QList<std::pair<QString, QRectF>> resultado;
        for (const auto& m : palavra.globalMatch(html)) {
            const QRectF r(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                           QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
            resultado.append({m.captured(5), r});
        }
        return resultado;
    }

    // The first word drawn right under the label (same left edge): the cell's value.
    QString valorDe(const QString& rotulo) const
    {
        // The label is split into words because pdftotext reports one box per word. The first run
        // of consecutive words equal to the label wins, so for a label that appears several times
        // only its first occurrence is examined.
        const auto ps = palavras();
        const QStringList partes = rotulo.split(QLatin1Char(' '));
        for (qsizetype i = 0; i + partes.size() <= ps.size(); ++i) {
            bool igual = true;
            for (qsizetype j = 0; j < partes.size() && igual; ++j)
                igual = ps.at(i + j).first == partes.at(j);
            if (!igual)
                continue;
            const QRectF r = ps.at(i).second;
            const std::pair<QString, QRectF>* abaixo = nullptr;
            // Coordinates grow downward, so a word below has a top greater than the label's
            // bottom. Among those within one point of the label's left edge, the one with the
            // smallest top is nearest. The pointer refers into ps, which is not changed while it
            // is in use.
            for (const auto& p : ps) {
                if (qAbs(p.second.left() - r.left()) < 1 && p.second.top() > r.bottom() &&
                    (!abaixo || p.second.top() < abaixo->second.top()))
                    abaixo = &p;
            }
            // Only the first word of the value is returned. With nothing below the label the
            // result is empty and no failure is recorded here, so the caller's comparison has to
            // catch it.
            return abaixo ? abaixo->first : QString();
        }
        ADD_FAILURE() << "rótulo ausente: " << rotulo.toStdString();
        return {};
    }

private:
    // Must stay declared before m_caminho, whose initializer asks this directory for a path;
    // members are initialized in declaration order.
    TempDir m_dir;
    QString m_caminho;
};

class DanfsePdf : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // An application that already exists is reused. s_app then stays null and the delete in
        // the teardown does nothing, so the suite destroys only an instance it created.
        if (!QGuiApplication::instance())
            s_app = new QGuiApplication(s_argc, s_argv);
    }
    static void TearDownTestSuite()
    {
        delete s_app;
        s_app = nullptr;
    }
    static QByteArray gerar(const QString& xml, const QString& chave = kChave)
    {
        return DanfsePdfBuilder().gerar(chave, xml);
    }

private:
    // QGuiApplication keeps references to argc and argv for its whole life, so these are static
    // members and not locals of the setup function.
    static inline int s_argc = 1;
    static inline char s_nome[] = "danfse_pdf_test";
    static inline char* s_argv[] = {s_nome, nullptr};
    static inline QGuiApplication* s_app = nullptr;
};

} // namespace

// ---------------------------------------------------------------- value formats

TEST(DanfseFormatos, Mascaras)
{
    struct Caso
    {
        QString obtido, esperado;
    };
    // A value is masked only when its length fits. "115021000" has nine digits for the nine #
    // marks of "#.####.##.##" and becomes 1.1502.10.00, while the seven digits of "0100100" cannot
    // fill the eight marks of "##.###-###" and come back unchanged. Nine digits are neither a CPF
    // (11) nor a CNPJ (14), so they are left as they are too. Empty address parts drop out
    // together with their comma.
    const Caso casos[] = {
        {DanfseFormatos::documento(QStringLiteral("12345678909")), QStringLiteral("123.456.789-09")},
        {DanfseFormatos::documento(QStringLiteral("11222333000181")), QStringLiteral("11.222.333/0001-81")},
        {DanfseFormatos::documento(QStringLiteral("123456789")), QStringLiteral("123456789")},
        {DanfseFormatos::documento(QString()), QString()},
        {DanfseFormatos::telefone(QStringLiteral("1133334444")), QStringLiteral("(11) 3333-4444")},
        {DanfseFormatos::telefone(QStringLiteral("19988887777")), QStringLiteral("(19) 98888-7777")},
        {DanfseFormatos::telefone(QStringLiteral("33334444")), QStringLiteral("33334444")},
        {DanfseFormatos::mascara(QStringLiteral("115021000"), QStringLiteral("#.####.##.##")),
         QStringLiteral("1.1502.10.00")},
        {DanfseFormatos::mascara(QStringLiteral("010401"), QStringLiteral("##.##.##")),
         QStringLiteral("01.04.01")},
        {DanfseFormatos::mascara(QStringLiteral("01001000"), QStringLiteral("##.###-###")),
         QStringLiteral("01.001-000")},
        {DanfseFormatos::mascara(QStringLiteral("0100100"), QStringLiteral("##.###-###")),
         QStringLiteral("0100100")},
        {DanfseFormatos::endereco(QStringLiteral("RUA A"), QString(), QStringLiteral("CENTRO")),
         QStringLiteral("RUA A, CENTRO")},
        {DanfseFormatos::endereco(QString(), QString(), QString()), QString()},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(c.obtido, c.esperado);
}

// A note processed at 10:20:30-03:00 prints 10:20:30 on a machine in UTC and
// in Manaus (-04:00) alike, and its day does not move near midnight.
TEST(DanfseFormatos, HoraNoFusoDoDocumentoQualquerQueSejaOFusoDaMaquina)
{
    for (const char* zona : {"UTC", "America/Manaus", "Asia/Tokyo"}) {
        const ZonaLocal local(zona);
        EXPECT_EQ(DanfseFormatos::dataHora(QStringLiteral("2026-03-15T10:20:30-03:00")),
                  QStringLiteral("15/03/2026 10:20:30"))
            << zona;
        // 23:30 at -03:00 is 02:30 on the 16th in UTC and 11:30 on the 16th in Tokyo, so
        // converting to the machine's zone would change the printed day. In Manaus it would be
        // 22:30 on the 15th, where only the hour would give the conversion away.
        EXPECT_EQ(DanfseFormatos::dataHora(QStringLiteral("2026-03-15T23:30:00-03:00")),
                  QStringLiteral("15/03/2026 23:30:00"))
            << zona;
        EXPECT_EQ(DanfseFormatos::data(QStringLiteral("2026-03-15T23:30:00-03:00")),
                  QStringLiteral("15/03/2026"))
            << zona;
    }
}

TEST(DanfseFormatos, NumerosDatasETabelas)
{
    struct Caso
    {
        QString obtido, esperado;
    };
    // Money is padded to two decimals (0.5 gives 0,50), while a percentage keeps the decimals it
    // came with (2.00 gives 2,00% but 5 gives 5%). Empty input and a date not in ISO form give
    // "-". A code absent from its table, such as 9, is printed as the code itself.
    const Caso casos[] = {
        {DanfseFormatos::dinheiro(QStringLiteral("1500.00")), S("R$\u00A01.500,00")},
        {DanfseFormatos::dinheiro(QStringLiteral("0.5")), S("R$\u00A00,50")},
        {DanfseFormatos::dinheiro(QString()), QStringLiteral("-")},
        {DanfseFormatos::percentual(QStringLiteral("2.00")), QStringLiteral("2,00%")},
        {DanfseFormatos::percentual(QStringLiteral("5")), QStringLiteral("5%")},
        {DanfseFormatos::percentual(QString()), QStringLiteral("-")},
        // Instants as the document states them, in its own offset (the zone
        // of the machine is covered below).
        {DanfseFormatos::dataHora(QStringLiteral("2027-01-15T10:20:30-03:00")),
         QStringLiteral("15/01/2027 10:20:30")},
        {DanfseFormatos::dataHora(QStringLiteral("2027-01-15T13:20:30Z")),
         QStringLiteral("15/01/2027 13:20:30")},
        {DanfseFormatos::data(QStringLiteral("2027-01-15")), QStringLiteral("15/01/2027")},
        {DanfseFormatos::data(QStringLiteral("2027-01-15T01:00:00+00:00")), QStringLiteral("15/01/2027")},
        {DanfseFormatos::data(QStringLiteral("15/01/2027")), QStringLiteral("-")},
        {DanfseFormatos::dataHora(QString()), QStringLiteral("-")},
        {DanfseFormatos::tabela(DanfseFormatos::finalidades(), QStringLiteral("0")),
         QStringLiteral("NFS-e regular")},
        {DanfseFormatos::tabela(DanfseFormatos::retencoesIssqn(), QStringLiteral("2")),
         QStringLiteral("Retido pelo Tomador")},
        {DanfseFormatos::tabela(DanfseFormatos::tributacoesIssqn(), QStringLiteral("9")),
         QStringLiteral("9")},
        {DanfseFormatos::tabela(DanfseFormatos::opcoesSimplesNacional(), QStringLiteral("2")),
         QStringLiteral("Optante - Microempresário Individual (MEI)")},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(c.obtido, c.esperado);
}

// ---------------------------------------------------------------- the PDF

TEST_F(DanfsePdf, NotaCompletaDeHomologacao)
{
    const Pdf pdf(gerar(amostra("ebnack_nfse-completa-rtc-ficticia_v1.01.xml")));
    const QString texto = pdf.texto();
    // These are searched for anywhere on the page, so the list proves presence and not position.
    // Some amounts can be checked by hand: 2% of 9,750.00 is 195.00, and 0.10% of 9,255.00 is
    // 9.255, printed as 9,26.
    const char* esperados[] = {
        "DANFSe v2.0",
        "Documento Auxiliar da NFS-e",
        "NFS-e SEM VALIDADE JURÍDICA",
        "Município: São Paulo / SP",
        "Ambiente Gerador: 2",
        "Tipo de Ambiente: 2",
        "35503082112223330001810000000000012327010000000019",
        "15/01/2027 10:20:30",
        "15/01/2027 10:15:00",
        "NFS-e Gerada",
        "NFS-e regular",
        // provider
        "11.222.333/0001-81",
        "(11) 3333-4444",
        "EMPRESA EXEMPLO PRESTADORA DE SERVIÇOS LTDA",
        "3550308 / 01.001-000",
        "RUA DOS EXEMPLOS, 100, CENTRO",
        "Não Optante",
        // client: CPF, municipality looked up in the table
        "123.456.789-09",
        "FULANO DE TAL DA SILVA",
        "3509502 / 13.010-000",
        "AVENIDA FICTÍCIA, 200, JARDIM EXEMPLO",
        "DESTINATÁRIO DA OPERAÇÃO NÃO IDENTIFICADO NA NFS-e",
        "INTERMEDIÁRIO DA OPERAÇÃO NÃO IDENTIFICADO NA NFS-e",
        // service
        "01.04.01 / -",
        "1.1502.10.00",
        "Campinas / -",
        "Pagamento em 30 dias.",
        // ISSQN: 195.00 withheld out of 1057.50
        "Operação Tributável",
        "R$ 9.750,00",
        "2,00%",
        "Retido pelo Tomador",
        "R$ 195,00",
        // IBS/CBS
        "100301 / 3509502 / Campinas",
        "R$ 9.255,00",
        "0,10% / 0,00%",
        "R$ 9,26",
        "R$ 83,30",
        // totals: IBS 9.26 + CBS 83.30
        "R$ 10.000,00",
        "R$ 100,00",
        "R$ 50,00",
        "R$ 1.057,50",
        "R$ 8.742,50",
        "R$ 92,56",
        "R$ 8.835,05",
        "INFORMAÇÕES COMPLEMENTARES",
        // amounts absent, percentages present
        "Totais aproximados dos Tributos cfe. Lei nº 12.741/2012: Federais: 13,45%; Estaduais: 0,00%; "
        "Municipais: 2,00%;",
        "DATA CIENTIFICAÇÃO:",
        "123 / 35503082112223330001810000000000012327010000000019",
    };
    // A phrase may wrap inside its cell, so line feeds become spaces and runs of spaces collapse
    // to one before the search. The replacement works in place, hence the copy of the const text.
    const QString plano = QString(texto).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
    for (const char* e : esperados)
        EXPECT_TRUE(plano.contains(S(e))) << e;

    const QString info = pdf.info();
    // The line feed in the pattern closes the number, so a count such as 10 does not pass as 1.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();

    // Both Arimo faces embedded; no other font.
    const QStringList fontes = pdf.fontes().split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    // pdffonts prints a heading and a rule before its rows, and mid(2) has dropped both. The
    // assertion stops the test here if the number of fonts is wrong.
    ASSERT_EQ(fontes.size(), 2) << pdf.fontes().toStdString();
    for (const QString& linha : fontes) {
        EXPECT_TRUE(linha.contains(QStringLiteral("Arimo"))) << linha.toStdString();
        // The "yes" right after the encoding is the column that tells whether the font is
        // embedded.
        EXPECT_TRUE(linha.contains(QRegularExpression(QStringLiteral("TrueType\\s+Identity-H\\s+yes\\b"))))
            << linha.toStdString();
    }
    EXPECT_TRUE(pdf.fontes().contains(QStringLiteral("Bold")));

    EXPECT_EQ(pdf.qr(), QStringLiteral("https://www.nfse.gov.br/ConsultaPublica/?tpc=1&chave=") + kChave);
}

TEST_F(DanfsePdf, NotaDeProducaoSemIbsCbs)
{
    const Pdf pdf(gerar(amostra("nfsephp_nfse-signed-prod-pf_v1.00.xml")));
    const QString plano = pdf.texto().replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
    EXPECT_FALSE(plano.contains(S("SEM VALIDADE JURÍDICA")));
    const char* esperados[] = {
        "Tipo de Ambiente: 1",
        "066.729.923-83",
        "NAGILA DE SOUSA FREITAS",
        "10.237.604/0001-00",
        "Várzea Alegre", // client municipality from the table
        "04.06.01 / -",
        "1.2301.91.00",
        "Não Retido", // tpRetISSQN 2 but nothing in vTotalRet
        "R$ 92,50",
        "5,00%",
        "Totais aproximados dos Tributos cfe. Lei nº 12.741/2012: Federais: R$ 0,00; Estaduais: R$ 0,00; "
        "Municipais: R$ 0,00;",
    };
    for (const char* e : esperados)
        EXPECT_TRUE(plano.contains(S(e))) << e;
    EXPECT_FALSE(plano.contains(S("Retido pelo Tomador")));
    // No IBS/CBS group: its cells and the IBS/CBS total show "-"; so does a missing purpose.
    EXPECT_EQ(pdf.valorDe(QStringLiteral("Total do IBS/CBS")), QStringLiteral("-"));
    // A lone "-" occurs in many places on the page, so searching the whole text would prove
    // nothing. The value is looked up by its position under the label instead.
    EXPECT_EQ(pdf.valorDe(S("Valor Total Apurado - CBS")), QStringLiteral("-"));
    EXPECT_EQ(pdf.valorDe(QStringLiteral("FINALIDADE")), QStringLiteral("-"));
    EXPECT_EQ(pdf.valorDe(QStringLiteral("Telefone")), QStringLiteral("-"));
}

TEST_F(DanfsePdf, RetencaoTributosAproximadosEMunicipioDesconhecido)
{
    QString xml = amostra("ebnack_nfse-completa-rtc-ficticia_v1.01.xml");
    // Each replacement below sets up one later expectation. QString::replace leaves the text alone
    // when nothing matches, so these literals must follow the sample's exact markup, including the
    // lack of spaces between elements.
    xml.replace(QStringLiteral("<vTotalRet>1057.50</vTotalRet>"),
                QStringLiteral("<vTotalRet>0.00</vTotalRet>"));
    // Matching the postal code as well limits the change to addresses, leaving other uses of the
    // municipality code intact. The unknown code is then expected twice: once in the code and
    // postal code cell, and once where the municipality's name would be.
    xml.replace(QStringLiteral("<cMun>3509502</cMun><CEP>13010000</CEP>"),
                QStringLiteral("<cMun>9999999</cMun><CEP>13010000</CEP>"));
    // Puts amounts and percentages in the note together, to show that the amounts win: 1.35, 0 and
    // 0.47 print as R$ 1,35, R$ 0,00 and R$ 0,47. The dot does not cross line breaks, so the
    // replaced group has to sit on one line in the sample.
    xml.replace(QRegularExpression(QStringLiteral("<pTotTrib>.*</pTotTrib>")),
                QStringLiteral("<vTotTrib><vTotTribFed>1.35</vTotTribFed><vTotTribEst>0</vTotTribEst>"
                               "<vTotTribMun>0.47</vTotTribMun></vTotTrib>"
                               "<pTotTrib><pTotTribFed>13.45</pTotTribFed><pTotTribEst>0</pTotTribEst>"
                               "<pTotTribMun>2</pTotTribMun></pTotTrib>"));
    xml.replace(QStringLiteral("<finNFSe>0</finNFSe>"), QStringLiteral("<finNFSe>2</finNFSe>"));
    const QString plano = Pdf(gerar(xml)).texto().replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
    EXPECT_TRUE(plano.contains(S("Não Retido")))
        << "total retido 0.00: não retido, seja qual for o tpRetISSQN";
    EXPECT_FALSE(plano.contains(S("Retido pelo Tomador")));
    EXPECT_TRUE(plano.contains(S("Federais: R$ 1,35; Estaduais: R$ 0,00; Municipais: R$ 0,47;")))
        << plano.toStdString();
    EXPECT_TRUE(plano.contains(S("NFS-e de débito")));
    // The client's municipality falls back to its code.
    EXPECT_EQ(plano.count(QStringLiteral("9999999")), 2) << plano.toStdString();
}

TEST_F(DanfsePdf, TextoLongoEncolheSemSairDaPagina)
{
    // The 600 numbered words come to 6,490 characters, more than either block can hold even after
    // shrinking. A marker follows them in each block, so its absence from the page shows that the
    // end was cut. The 3,000 x characters joined to FIMDESC also form a single word with no place
    // to break.
    QString xml = amostra("ebnack_nfse-completa-rtc-ficticia_v1.01.xml");
    QString longo;
    for (int i = 0; i < 600; ++i)
        longo += QStringLiteral("palavra%1 ").arg(i);
    xml.replace(QStringLiteral("Pagamento em 30 dias."), longo + QStringLiteral("FIMCOMPL"));
    xml.replace(QStringLiteral("Desenvolvimento de sistema"),
                longo + QStringLiteral("FIMDESC") + QString(3000, QLatin1Char('x')));
    const Pdf pdf(gerar(xml));
    const QString texto = pdf.texto();
    EXPECT_TRUE(pdf.info().contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
    EXPECT_FALSE(texto.contains(QStringLiteral("FIMDESC")));
    EXPECT_FALSE(texto.contains(QStringLiteral("FIMCOMPL")));
    EXPECT_GE(texto.count(QChar(0x2026)), 2) << "o corte termina em reticências";

    // Every word inside the bordered box (A4 less 5.5 points), the last blocks
    // in their order, the receipt at the bottom.
    const QRectF caixa(5.5, 5.5, 595.2756 - 11, 841.8898 - 11);
    // -1 stands for a word not seen yet. The loop does not stop at a match, so when a word occurs
    // more than once its last position is kept.
    qreal topoTributos = -1, topoRecibo = -1, baseRecibo = -1, baseServico = -1;
    for (const auto& [palavra, r] : pdf.palavras()) {
        // Half a point of tolerance on each side absorbs rounding in the reported boxes.
        EXPECT_TRUE(caixa.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r)) << palavra.toStdString();
        if (palavra == QStringLiteral("Totais"))
            topoTributos = r.top();
        if (palavra == S("CIENTIFICAÇÃO:")) {
            topoRecibo = r.top();
            baseRecibo = r.bottom();
        }
        if (palavra == QStringLiteral("BC"))
            baseServico = r.bottom();
    }
    ASSERT_GT(topoTributos, 0);
    ASSERT_GT(topoRecibo, 0);
    EXPECT_LT(baseServico, topoTributos);
    EXPECT_LT(topoTributos, topoRecibo);
    // The box ends at about 836.4 points, so the receipt's text must end below 806.4. This shows
    // that the long blocks above neither pushed it off the page nor pulled it up.
    EXPECT_GT(baseRecibo, caixa.bottom() - 30);
}

TEST_F(DanfsePdf, FalhasChegamAoChamador)
{
    EXPECT_THROW(gerar(amostra("nfsephp_nfse-signed-piscofins_v1.01.xml")), XmlSyntaxException);
    // A DOCTYPE with an external entity is refused with the same exception as broken syntax, and
    // the entity is not expanded into the page.
    EXPECT_THROW(
        gerar(QStringLiteral("<!DOCTYPE NFSe [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><NFSe>&x;</NFSe>")),
        XmlSyntaxException);

    TempDir vazio;
    // The variable belongs to the whole process, so the earlier value is saved and put back before
    // the next generation, which needs the real assets. EXPECT_THROW records a failure without
    // leaving the test, so the restoring line runs either way.
    const QByteArray antes = qgetenv("FISCORA_ASSETS_DIR");
    qputenv("FISCORA_ASSETS_DIR", vazio.path().toUtf8());
    EXPECT_THROW(gerar(amostra("nfsephp_nfse-signed-homolog_v1.00.xml")), AppException);
    qputenv("FISCORA_ASSETS_DIR", antes);

    // A document with almost nothing still gives a page of "-".
    const QString plano = Pdf(gerar(QStringLiteral("<NFSe xmlns=\"http://www.sped.fazenda.gov.br/nfse\"/>")))
                              .texto()
                              .simplified();
    EXPECT_TRUE(plano.contains(QStringLiteral("DANFSe v2.0")));
    // Absent approximate taxes print as zero amounts, unlike the money cells, where an empty value
    // gives "-".
    EXPECT_TRUE(
        plano.contains(QStringLiteral("Federais: R$ 0,00; Estaduais: R$ 0,00; Municipais: R$ 0,00;")));
}
