/*
 * Renders an NFS-e XML as a one-page A4 PDF held in memory. gerar parses the XML, loads the font,
 * the logo and the table of municipalities, and lerConteudo copies all that the page shows into a
 * Conteudo of plain text and sections. Those become a list of Bloco objects in page order, which
 * paginar measures, limits and draws from top to bottom. Fonts, table and logo are kept in static
 * variables between calls, each behind its own mutex. A missing or unreadable asset ends the call
 * with an AppException.
 */
#include "services/danfse/DanfsePdfBuilder.h"

#include "core/errors/AppException.h"
#include "core/formatters/MoedaFormatter.h"
#include "platform/Paths.h"
#include "services/danfse/DanfseCanvas.h"
#include "services/danfse/DanfseFormatos.h"
#include "services/danfse/DanfseGrade.h"
#include "services/nfse/SafeXmlDocument.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <memory>
#include <mutex>
#include <qrencode.h>

using F = DanfseFormatos;
using X = SafeXmlDocument;

namespace {

// Page geometry in points: A4 less 5.5 points on every side.
constexpr qreal kLarguraPagina = 595.2756;
// An A4 sheet is 297 mm high: 297 / 25.4 * 72 = 841.8898 points. Less the margins, the box is
// 584.2756 by 830.8898 points.
constexpr qreal kAlturaPagina = 841.8898;
constexpr qreal kMargemPagina = 5.5;
// An upper limit: a narrow header makes the logo smaller.
constexpr qreal kLarguraLogo = 113;
constexpr qreal kLadoQr = 80;
// Padding in points around the contents of the header, the QR code and the text strips.
constexpr qreal kRespiro = 4;
const QColor kCinzaClaro(238, 238, 238);
const QColor kCinzaTraco(97, 97, 97);
const QColor kVermelho(244, 67, 54);

// No value of a DANFSe that fits the page has more lines than this.
constexpr int kMaxLinhasPorValor = 120;

// Turns a UTF-8 literal into a QString, so that labels passed as const char* keep their accents.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Throws in every case, and [[noreturn]] tells the compiler so; callers need no return after it.
[[noreturn]] void ativoAusente(const QString& caminho, const QString& detalhe)
{
    throw AppException(QStringLiteral("Recurso do aplicativo ausente ou ilegível: ") + caminho,
                       QStringLiteral("RECURSO_AUSENTE"), detalhe);
}

// The fonts join the application's font database once per process; the files
// must still be there on every call.
QString familiaArimo()
{
    static std::mutex mutex;
    static QString familia;
    // Held from the file checks to the end, so that two threads cannot register the fonts twice.
    const std::lock_guard lock(mutex);
    const QString arquivos[] = {Paths::asset(QStringLiteral("fonts/Arimo-Regular.ttf")),
                                Paths::asset(QStringLiteral("fonts/Arimo-Bold.ttf"))};
    // Both files are checked before either one is registered.
    for (const QString& arquivo : arquivos) {
        if (!QFileInfo::exists(arquivo))
            ativoAusente(arquivo, QStringLiteral("arquivo não encontrado"));
    }
    if (familia.isEmpty()) {
        QString encontrada;
        for (const QString& arquivo : arquivos) {
            const int id = QFontDatabase::addApplicationFont(arquivo);
            if (id < 0)
                ativoAusente(arquivo, QStringLiteral("fonte TrueType inválida"));
            // The first family name found stands for both files. DanfseCanvas::fonte asks for bold
            // through setBold, so regular and bold must be reachable under this one name.
            if (encontrada.isEmpty())
                encontrada = QFontDatabase::applicationFontFamilies(id).value(0);
        }
        // Stored only after both files have loaded. If the second one fails, the name stays empty
        // and the next call tries again.
        familia = encontrada;
    }
    return familia;
}

// The table is parsed again only when the file changes.
QHash<QString, QString> lerMunicipios()
{
    static std::mutex mutex;
    static QString guardadoDe;
    static QDateTime guardadoEm;
    static QHash<QString, QString> guardado;

    const QString caminho = Paths::asset(QStringLiteral("tabelas/municipios.json"));
    const QFileInfo info(caminho);
    // Guards the static variables against concurrent calls. Callers get their own QHash, which Qt
    // shares until one side changes it, so returning it copies no entries.
    const std::lock_guard lock(mutex);
    if (!info.exists())
        ativoAusente(caminho, QStringLiteral("arquivo não encontrado"));
    // Path and modification time together identify the cached table; a change in either one forces
    // a new read.
    if (caminho == guardadoDe && info.lastModified() == guardadoEm)
        return guardado;

    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        ativoAusente(caminho, arquivo.errorString());
    QJsonParseError erro{};
    const QJsonDocument json = QJsonDocument::fromJson(arquivo.readAll(), &erro);
    // Covers both text that is not JSON and valid JSON whose top level is not an object, such as
    // an array.
    if (!json.isObject())
        ativoAusente(caminho, erro.errorString());
    QHash<QString, QString> tabela;
    const QJsonObject objeto = json.object();
    tabela.reserve(objeto.size());
    for (auto it = objeto.begin(); it != objeto.end(); ++it) {
        // Entries whose value is not a string are skipped, and a code left out this way falls back
        // to the name or code the caller supplies.
        if (it.value().isString())
            tabela.insert(it.key(), it.value().toString());
    }
    // The cache changes only once the whole table has been read, so a failure above leaves the
    // earlier contents and their time stamp in place.
    guardadoDe = caminho;
    guardadoEm = info.lastModified();
    guardado = tabela;
    return tabela;
}

// Decoded again only when the file changes.
QImage lerLogo()
{
    static std::mutex mutex;
    static QString guardadoDe;
    static QDateTime guardadoEm;
    static QImage guardado;

    const QString caminho = Paths::asset(QStringLiteral("logo/nfse_horizontal.png"));
    const QFileInfo info(caminho);
    const std::lock_guard lock(mutex);
    if (!info.exists())
        ativoAusente(caminho, QStringLiteral("arquivo não encontrado"));
    // Same scheme as lerMunicipios: the old image is replaced only after the new one has decoded.
    if (caminho != guardadoDe || info.lastModified() != guardadoEm) {
        QImage logo(caminho);
        if (logo.isNull())
            ativoAusente(caminho, QStringLiteral("imagem PNG inválida"));
        guardadoDe = caminho;
        guardadoEm = info.lastModified();
        guardado = logo;
    }
    return guardado;
}

// The trimmed text at a "a/b/c" path below an anchor, each step the first child
// with that local name; empty when anything is missing.
QString em(const xmlNode* ancora, const char* caminho)
{
    const xmlNode* atual = ancora;
    // For "valores/vISSQN" the first pass finds valores below the anchor and the second finds
    // vISSQN below that. The loop does not stop at a missing step, so X::child and X::text have to
    // accept what a missing child gives.
    for (const QByteArray& passo : QByteArray(caminho).split('/'))
        atual = X::child(atual, passo.constData());
    return X::text(atual).trimmed();
}

// The CNPJ wins when it is there, otherwise the CPF is read. With neither one the result is empty
// and the cell shows a dash.
QString documentoDe(const xmlNode* elemento)
{
    const QString cnpj = em(elemento, "CNPJ");
    return F::documento(cnpj.isEmpty() ? em(elemento, "CPF") : cnpj);
}

// Expects the element that directly holds the street fields: enderNac for the issuer, end for the
// client.
QString enderecoDe(const xmlNode* endereco)
{
    return F::endereco(em(endereco, "xLgr"), em(endereco, "nro"), em(endereco, "xBairro"));
}

QPainterPath caminhoQr(const QString& conteudo, const QRectF& area)
{
    // Version 0 lets the library pick the smallest symbol that holds the content, and the last
    // argument keeps upper and lower case apart. The unique_ptr frees the symbol with QRcode_free
    // on every way out, exceptions included.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
        QRcode_encodeString(conteudo.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!qr)
        throw AppException(QStringLiteral("Não foi possível gerar o código QR da DANFSe."));
    // The modules share the width of the area evenly: a symbol of 37 modules in 80 points has
    // modules of 2.16 points. The height is taken to be the same, so the area must be square.
    const qreal modulo = area.width() / qr->width;
    QPainterPath caminho;
    // All dark modules go into a single path that is filled once, so touching modules form one
    // shape instead of many separately painted squares.
    caminho.setFillRule(Qt::WindingFill);
    for (int linha = 0; linha < qr->width; ++linha) {
        for (int coluna = 0; coluna < qr->width; ++coluna) {
            // The data holds one byte per module, row by row, and only the lowest bit says whether
            // the module is dark; the other bits are masked out.
            if (qr->data[linha * qr->width + coluna] & 1)
                caminho.addRect(area.left() + coluna * modulo, area.top() + linha * modulo, modulo, modulo);
        }
    }
    return caminho;
}

// A part of the page stacked in the box, full width.
class Bloco
{
public:
    // The blocks are destroyed through pointers to this base, which requires a virtual destructor.
    virtual ~Bloco() = default;
    // Must return the height that desenhar fills for the same width and limit, because paginar
    // stacks the blocks by this number alone.
    virtual qreal altura(qreal largura, int maxLinhas) const = 0;
    virtual void desenhar(const QRectF& area, int maxLinhas) = 0;
    // A flexible block reports no height of its own and is given the space left over on the page.
    virtual bool flexivel() const { return false; }
};

// The grey band at the top of the page, split into 30% for the logo, 40% for the centred titles
// and 30% for the lines on the right. Each column is centred vertically by itself. The line limit
// is ignored, because each text takes one line and is cut with an ellipsis if it is too wide.
class Cabecalho final : public Bloco
{
public:
    Cabecalho(DanfseCanvas& c, QImage logo, QStringList centro, bool semValidade, QStringList direita)
        : m_c(c), m_logo(std::move(logo)), m_centro(std::move(centro)), m_semValidade(semValidade),
          m_direita(std::move(direita))
    {
    }
    qreal altura(qreal largura, int) const override
    {
        // The tallest of the three columns sets the height, with the padding added above and
        // below.
        const qreal conteudo = qMax(alturaLogo(largura), qMax(alturaCentro(largura), alturaDireita(largura)));
        return conteudo + 2 * kRespiro;
    }
    void desenhar(const QRectF& a, int) override
    {
        m_c.preencher(a, kCinzaClaro);
        const QRectF interno = a.adjusted(0, kRespiro, 0, -kRespiro);
        const qreal w = a.width();
        const qreal wLogo = larguraLogo(w);
        const qreal hLogo = alturaLogo(w);
        // Centres the logo in its column: at a width of 584.28 the column has 175.28 points, so a
        // 113-point logo starts 31.14 points from the left edge.
        m_c.imagem(QRectF(a.left() + (w * 0.3 - wLogo) / 2, interno.center().y() - hLogo / 2, wLogo, hLogo),
                   m_logo);

        const QRectF centro(a.left() + w * 0.3, interno.top(), w * 0.4, interno.height());
        qreal y = centro.center().y() - alturaCentro(w) / 2;
        const QFont negrito9 = m_c.fonte(9, true);
        for (qsizetype i = 0; i < m_centro.size(); ++i) {
            const auto t = m_c.umaLinha(m_centro.at(i), negrito9, centro.width());
            // lerConteudo appends the warning as the last title line, and that position is how it
            // is recognised here. A line added after it would turn red in its place.
            const bool vermelho = m_semValidade && i == m_centro.size() - 1;
            m_c.escrever(t, negrito9, QRectF(centro.left(), y, centro.width(), t.altura()), Qt::AlignHCenter,
                         vermelho ? kVermelho : QColor(Qt::black));
            y += t.altura();
        }

        const QRectF direita(a.left() + w * 0.7 + kRespiro, interno.top(), w * 0.3 - 2 * kRespiro,
                             interno.height());
        y = direita.center().y() - alturaDireita(w) / 2;
        for (qsizetype i = 0; i < m_direita.size(); ++i) {
            // The first line is larger than the others; alturaDireita counts on the same split of
            // sizes.
            const QFont f = m_c.fonte(i == 0 ? 8 : 6, false);
            const auto t = m_c.umaLinha(m_direita.at(i), f, direita.width());
            m_c.escrever(t, f, QRectF(direita.left(), y, direita.width(), t.altura()), Qt::AlignLeft);
            y += t.altura();
        }
        m_c.tracar(a.bottomLeft(), a.bottomRight(), 0.5, kCinzaTraco);
    }

private:
    // At a width of 584.28 the column would allow 167.28 points, so the 113-point limit applies.
    qreal larguraLogo(qreal w) const { return qMin(kLarguraLogo, w * 0.3 - 2 * kRespiro); }
    // Keeps the proportions of the image; qMax avoids dividing by zero for an image without width.
    qreal alturaLogo(qreal w) const { return larguraLogo(w) * m_logo.height() / qMax(1, m_logo.width()); }
    qreal alturaCentro(qreal w) const
    {
        // The line height depends on the font and not on the text, so an empty string is enough to
        // measure it.
        return m_centro.size() * m_c.umaLinha(QString(), m_c.fonte(9, true), w).alturaLinha;
    }
    qreal alturaDireita(qreal w) const
    {
        // One line at 8 points plus the remaining ones at 6: three lines count as one large and
        // two small. The list must hold at least one line.
        return m_c.umaLinha(QString(), m_c.fonte(8, false), w).alturaLinha +
               (m_direita.size() - 1) * m_c.umaLinha(QString(), m_c.fonte(6, false), w).alturaLinha;
    }

    DanfseCanvas& m_c;
    QImage m_logo;
    QStringList m_centro;
    bool m_semValidade;
    QStringList m_direita;
};

// Puts the identification grid on the left 70% of the width and the QR code with its caption on
// the right 30%. The taller side sets the height. When that is the QR side, the grid spreads the
// difference over its rows, so its bottom border still meets the edge of the block.
class Identificacao final : public Bloco
{
public:
    Identificacao(DanfseCanvas& c, DanfseGrade& g, DanfseSecao secao, QString urlQr)
        : m_c(c), m_g(g), m_secao(std::move(secao)), m_urlQr(std::move(urlQr))
    {
    }
    qreal altura(qreal largura, int maxLinhas) const override
    {
        return qMax(m_g.altura(m_secao, largura * 0.7, maxLinhas), alturaQr(largura));
    }
    void desenhar(const QRectF& a, int maxLinhas) override
    {
        m_g.desenhar(m_secao, QRectF(a.left(), a.top(), a.width() * 0.7, a.height()), maxLinhas);
        const QRectF qr(a.left() + a.width() * 0.7, a.top(), a.width() * 0.3, a.height());
        // The code keeps its fixed size and is centred across the column, just below the top
        // padding.
        const QRectF codigo(qr.center().x() - kLadoQr / 2, qr.top() + kRespiro, kLadoQr, kLadoQr);
        m_c.preencherCaminho(caminhoQr(m_urlQr, codigo), Qt::black);
        const QFont f = m_c.fonte(DanfseGrade::kRotulo, false);
        // The caption has no line limit. Font and width must equal those in alturaQr, or the
        // reserved height would not match the text.
        const auto legenda = m_c.quebrar(kLegenda(), f, qr.width() - 2 * kRespiro, 0);
        m_c.escrever(legenda, f,
                     QRectF(qr.left() + kRespiro, codigo.bottom() + kRespiro, qr.width() - 2 * kRespiro, 0),
                     Qt::AlignHCenter);
        // The grid draws no cells on this side, so the lines to the left of and below the QR code
        // are added by hand.
        m_c.tracar(qr.topLeft(), qr.bottomLeft(), 0.5, kCinzaTraco);
        m_c.tracar(qr.bottomLeft(), qr.bottomRight(), 0.5, kCinzaTraco);
    }

private:
    static QString kLegenda()
    {
        return S(
            "A autenticidade desta NFS-e pode ser verificada pela leitura deste código QR ou pela consulta "
            "da chave de acesso no portal nacional da NFS-e");
    }
    qreal alturaQr(qreal largura) const
    {
        const auto legenda =
            m_c.quebrar(kLegenda(), m_c.fonte(DanfseGrade::kRotulo, false), largura * 0.3 - 2 * kRespiro, 0);
        // Padding, code, padding, caption, padding: 4 + 80 + 4 + 4 = 92 points plus the height of
        // the caption.
        return kRespiro + kLadoQr + kRespiro + legenda.altura() + kRespiro;
    }

    DanfseCanvas& m_c;
    DanfseGrade& m_g;
    DanfseSecao m_secao;
    QString m_urlQr;
};

// Lets a section of the grid be stacked like any other block, at full width and with the line
// limit passed through.
class Secao final : public Bloco
{
public:
    Secao(DanfseGrade& g, DanfseSecao secao) : m_g(g), m_secao(std::move(secao)) {}
    qreal altura(qreal largura, int maxLinhas) const override
    {
        return m_g.altura(m_secao, largura, maxLinhas);
    }
    void desenhar(const QRectF& a, int maxLinhas) override { m_g.desenhar(m_secao, a, maxLinhas); }

private:
    DanfseGrade& m_g;
    DanfseSecao m_secao;
};

// One line of 7-point text over a thin grey rule.
class Faixa final : public Bloco
{
public:
    Faixa(DanfseCanvas& c, QString texto, bool centrada, bool negrito)
        : m_c(c), m_texto(std::move(texto)), m_centrada(centrada), m_negrito(negrito)
    {
    }
    qreal altura(qreal largura, int) const override
    {
        // Measured at the full width although the text is drawn in a narrower area; since it stays
        // on one line, the height is the same.
        return m_c.umaLinha(m_texto, m_c.fonte(7, m_negrito), largura).altura() + 2 * kMargem;
    }
    void desenhar(const QRectF& a, int) override
    {
        const QFont f = m_c.fonte(7, m_negrito);
        const QRectF util = a.adjusted(kRespiro, kMargem, -kRespiro, -kMargem);
        m_c.escrever(m_c.umaLinha(m_texto, f, util.width()), f, util,
                     m_centrada ? Qt::AlignHCenter : Qt::AlignLeft);
        m_c.tracar(a.bottomLeft(), a.bottomRight(), 0.5, kCinzaTraco);
    }

private:
    static constexpr qreal kMargem = 2;
    DanfseCanvas& m_c;
    QString m_texto;
    bool m_centrada;
    bool m_negrito;
};

// Counts as zero while the page is measured and receives the remaining height when it is drawn,
// which pushes whatever follows it down to the bottom of the box.
class Espaco final : public Bloco
{
public:
    qreal altura(qreal, int) const override { return 0; }
    void desenhar(const QRectF&, int) override {}
    bool flexivel() const override { return true; }
};

// Everything the page shows, read from the NFS-e.
struct Conteudo
{
    QStringList centroCabecalho;
    bool semValidade = false;
    QStringList direitaCabecalho;
    DanfseSecao identificacao;
    QList<DanfseSecao> antesDasFaixas;  // provider, client
    QList<DanfseSecao> depoisDasFaixas; // service, taxes, totals
    QString tributosAproximados;
    DanfseSecao recibo;
};

// The withholding code from the DPS is used only when the amounts agree with it: the ISSQN must be
// above zero and fit within the total withheld. An ISSQN of 50.00 with 50.00 withheld shows the
// text for the code, while with 0.00 withheld it shows "Não Retido". A missing amount reads as
// zero and also ends there.
QString retencao(const xmlNode* n, const xmlNode* d)
{
    const double iss = F::numero(em(n, "valores/vISSQN"));
    const double totalRetido = F::numero(em(n, "valores/vTotalRet"));
    if (iss > 0 && iss <= totalRetido)
        return F::tabela(F::retencoesIssqn(), em(d, "valores/trib/tribMun/tpRetISSQN"));
    return S("Não Retido");
}

QString totalIbsCbs(const xmlNode* n)
{
    const QString ibs = em(n, "IBSCBS/totCIBS/gIBS/vIBSTot");
    const QString cbs = em(n, "IBSCBS/totCIBS/gCBS/vCBS");
    // A dash stands for both totals missing. With only one of them missing, the empty text goes to
    // the parser as well, and a ValidationException for either value also gives a dash.
    if (ibs.isEmpty() && cbs.isEmpty())
        return QStringLiteral("-");
    try {
        return MoedaFormatter::format(MoedaFormatter::parse(ibs) + MoedaFormatter::parse(cbs));
    } catch (const ValidationException&) {
        return QStringLiteral("-");
    }
}

// Builds the sentence with the approximate federal, state and municipal taxes. Amounts are
// preferred; percentages are used only when no amount is above zero and at least one percentage
// is. With no amounts and percentages of 13.45, 0 and 2.00, it reads 13,45%, 0,00% and 2,00%. When
// neither group has a positive value, all three show "R$ 0,00".
QString tributosAproximados(const xmlNode* d)
{
    const auto ler = [d](const char* grupo) {
        QStringList valores;
        for (const char* esfera : {"Fed", "Est", "Mun"}) {
            // The group name is repeated in the leaf, as in
            // "valores/trib/totTrib/vTotTrib/vTotTribFed".
            const QByteArray caminho = QByteArray("valores/trib/totTrib/") + grupo + '/' + grupo + esfera;
            valores.append(em(d, caminho.constData()));
        }
        return valores;
    };
    const auto positivo = [](const QString& v) { return F::numero(v) > 0; };
    const QStringList valores = ler("vTotTrib");
    const QStringList percentuais = ler("pTotTrib");
    const bool usarPercentuais = std::none_of(valores.begin(), valores.end(), positivo) &&
                                 std::any_of(percentuais.begin(), percentuais.end(), positivo);
    QStringList mostrados;
    // Both lists hold exactly three entries, federal, state and municipal in that order, so the
    // at(0) to at(2) below are in range.
    for (const QString& v : usarPercentuais ? percentuais : valores) {
        if (usarPercentuais)
            mostrados.append(positivo(v) ? F::percentual(v) : QStringLiteral("0,00%"));
        else
            mostrados.append(positivo(v) ? F::dinheiro(v) : QStringLiteral("R$ 0,00"));
    }
    return S("Totais aproximados dos Tributos cfe. Lei nº 12.741/2012: Federais: ") + mostrados.at(0) +
           QStringLiteral("; Estaduais: ") + mostrados.at(1) + QStringLiteral("; Municipais: ") +
           mostrados.at(2) + QLatin1Char(';');
}

// Collects everything the page prints, without measuring or drawing. Values come from two levels:
// n is the infNFSe element and d the infDPS nested inside it. A missing element turns into empty
// text, which the grid later shows as a dash. The result holds no pointers into the XML.
Conteudo lerConteudo(const QString& chave, const xmlNode* raiz, const QHash<QString, QString>& municipios)
{
    const xmlNode* n = X::child(raiz, "infNFSe");
    const xmlNode* d = X::childPath(n, {"DPS", "infDPS"});
    const xmlNode* e = X::child(n, "emit");
    const xmlNode* t = X::child(d, "toma");
    const xmlNode* p = X::child(d, "prest");
    // Looks a code up in the table and falls back to the given text when the code is unknown or
    // empty.
    const auto municipio = [&municipios](const QString& codigo, const QString& reserva) {
        return municipios.value(codigo, reserva);
    };
    // Makes a plain cell; the few highlighted ones are changed afterwards through destaque.
    const auto cel = [](const char* rotulo, qreal peso, const QString& valor) {
        return DanfseCelula{S(rotulo), peso, valor, false, false};
    };
    const QString barra = QStringLiteral(" / ");
    // Fills the country part of combined cells with a fixed dash; it also ends the cell with the
    // national and municipal taxation codes.
    const QString semPais = QStringLiteral(" / -");

    Conteudo c;
    c.centroCabecalho = {QStringLiteral("DANFSe v2.0"), QStringLiteral("Documento Auxiliar da NFS-e")};
    // Environment code "2" marks the document as having no legal validity. The flag and the
    // appended title line belong together: the header uses the flag to paint its last line red.
    c.semValidade = em(d, "tpAmb") == QLatin1String("2");
    if (c.semValidade)
        c.centroCabecalho.append(S("NFS-e SEM VALIDADE JURÍDICA"));
    // Shown twice, in the header and in the provider's section.
    const QString localEmissao = em(n, "xLocEmi") + barra + em(e, "enderNac/UF");
    c.direitaCabecalho = {S("Município: ") + localEmissao,
                          QStringLiteral("Ambiente Gerador: ") + em(n, "ambGer"),
                          QStringLiteral("Tipo de Ambiente: ") + em(d, "tpAmb")};

    QString finalidade = em(d, "finNFSe");
    // The purpose code is looked for directly below infDPS first and then inside the IBSCBS group.
    if (finalidade.isEmpty())
        finalidade = em(d, "IBSCBS/finNFSe");
    DanfseCelula emitente = cel("EMITENTE DA NFS-E", 1, QStringLiteral("Prestador"));
    emitente.destaque = true;
    // The section has no title, so linhasDe adds no title cell and each row divides the whole
    // width among its own cells.
    c.identificacao.linhas = {
        {cel("CHAVE DE ACESSO DA NFS-E", 1, chave)},
        {cel("NÚMERO DA NFS-E", 1, em(n, "nNFSe")), cel("COMPETÊNCIA DA NFS-E", 1, F::data(em(d, "dCompet"))),
         cel("DATA E HORA DA EMISSÃO DA NFS-E", 1, F::dataHora(em(n, "dhProc")))},
        {cel("NÚMERO DA DPS", 1, em(d, "nDPS")), cel("SÉRIE DA DPS", 1, em(d, "serie")),
         cel("DATA E HORA DA EMISSÃO DA DPS", 1, F::dataHora(em(d, "dhEmi")))},
        {emitente, cel("SITUAÇÃO DA NFS-E", 1, QStringLiteral("NFS-e Gerada")),
         cel("FINALIDADE", 1, F::tabela(F::finalidades(), finalidade))},
    };

    const xmlNode* enderEmit = X::child(e, "enderNac");
    // The title cell adds a weight of 2 to the first row only: 2 + 2 + 2 + 2 makes 8, the same sum
    // as 4 + 2 + 2 in the second row, so their columns line up. The third row adds up to 6, so its
    // cells take two thirds and one third of the width.
    c.antesDasFaixas.append(DanfseSecao{
        QStringLiteral("PRESTADOR / FORNECEDOR"),
        {{cel("CNPJ / CPF / NIF", 2, documentoDe(e)), cel("Indicador Municipal (Inscrição)", 2, em(e, "IM")),
          cel("Telefone", 2, F::telefone(em(e, "fone")))},
         {cel("Nome / Nome Empresarial", 4, em(e, "xNome")), cel("Município / Sigla UF", 2, localEmissao),
          cel("Código IBGE / CEP", 2,
              F::mascara(em(e, "enderNac/cMun"), QStringLiteral("#######")) + barra +
                  F::mascara(em(e, "enderNac/CEP"), QStringLiteral("##.###-###")))},
         {cel("Endereço", 4, enderecoDe(enderEmit)), cel("E-mail", 2, em(e, "email"))},
         {cel("Simples Nacional na Data de Competência", 4,
              F::tabela(F::opcoesSimplesNacional(), em(p, "regTrib/opSimpNac"))),
          cel("Regime de Apuração Tributária pelo SN", 4,
              F::tabela(F::regimesApuracaoSimples(), em(p, "regTrib/regApTribSN")))}}});

    // Serves both as the key to the municipality's name and as the printed code. If the table
    // lacks it, the code itself stands in for the name.
    const QString cMunTomador = em(t, "end/endNac/cMun");
    c.antesDasFaixas.append(DanfseSecao{
        QStringLiteral("TOMADOR / ADQUIRENTE"),
        {{cel("CNPJ / CPF / NIF", 2, documentoDe(t)), cel("Indicador Municipal (Inscrição)", 2, QString()),
          cel("Telefone", 2, QString())},
         {cel("Nome / Nome Empresarial", 4, em(t, "xNome")),
          cel("Município / Sigla UF", 2, municipio(cMunTomador, cMunTomador)),
          cel("Código IBGE / CEP", 2,
              F::mascara(cMunTomador, QStringLiteral("#######")) + barra +
                  F::mascara(em(t, "end/endNac/CEP"), QStringLiteral("##.###-###")))},
         {cel("Endereço", 4, enderecoDe(X::child(t, "end"))), cel("E-mail", 2, em(t, "email"))}}});

    // The cell with an empty label skips the label altogether, so its value starts right at the
    // top margin. The description and the additional information usually decide whether the page
    // needs a line limit, since they are free text.
    c.depoisDasFaixas.append(DanfseSecao{
        S("SERVIÇO PRESTADO"),
        {{cel("Código de Tributação Nacional/Municipal", 2,
              F::mascara(em(d, "serv/cServ/cTribNac"), QStringLiteral("##.##.##")) + semPais),
          cel("Código da NBS", 2, F::mascara(em(d, "serv/cServ/cNBS"), QStringLiteral("#.####.##.##"))),
          cel("Local da Prestação / Sigla UF / País", 3,
              municipio(em(d, "serv/locPrest/cLocPrestacao"), em(n, "xLocPrestacao")) + semPais)},
         {cel("", 1, em(n, "xTribNac"))},
         {cel("Descrição do Serviço", 1, em(d, "serv/cServ/xDescServ"))},
         {cel("Informações Complementares", 1, em(d, "serv/infoCompl/xInfComp"))}}});

    // The names written in the note itself are the fallback when the table does not know the
    // municipality's code.
    c.depoisDasFaixas.append(
        DanfseSecao{S("TRIBUTAÇÃO MUNICIPAL (ISSQN)"),
                    {{cel("Tipo de Tributação do ISSQN", 2,
                          F::tabela(F::tributacoesIssqn(), em(d, "valores/trib/tribMun/tribISSQN"))),
                      cel("Município / Sigla UF / País de Incidência do ISSQN", 3,
                          municipio(em(n, "cLocIncid"), em(n, "xLocIncid")) + semPais)},
                     {cel("BC ISSQN", 1, F::dinheiro(em(n, "valores/vBC"))),
                      cel("Alíquota Aplicada", 1, F::percentual(em(n, "valores/pAliqAplic"))),
                      cel("Retenção do ISSQN", 1, retencao(n, d)),
                      cel("ISSQN Apurado", 1, F::dinheiro(em(n, "valores/vISSQN")))}}});

    c.depoisDasFaixas.append(
        DanfseSecao{S("TRIBUTAÇÃO FEDERAL (EXCETO CBS)"),
                    {{cel("IRRF", 1, QString()), cel("Contribuição Previdenciária - Retida", 1, QString()),
                      cel("Contribuições Sociais - Retidas", 1, QString())},
                     {cel("PIS - Débito Apuração Própria", 1, QString()),
                      cel("COFINS - Débito Apuração Própria", 1, QString()),
                      cel("Descrição Contrib. Sociais - Retidas", 1, QString())}}});

    // Printed as the code and also used to look up the name in the same cell.
    const QString localIncid = em(n, "IBSCBS/cLocalidadeIncid");
    c.depoisDasFaixas.append(DanfseSecao{
        S("TRIBUTAÇÃO IBS/CBS"),
        {{cel("CST / cClassTrib", 2,
              em(d, "IBSCBS/valores/trib/CST") + barra + em(d, "IBSCBS/valores/trib/cClassTrib")),
          cel("Indicador de Operação / Código IBGE Incidência / Município Incidência / Sigla UF", 4,
              em(d, "IBSCBS/cIndOp") + barra + localIncid + barra +
                  municipio(localIncid, em(n, "IBSCBS/xLocalidadeIncid")))},
         {cel("Exclusões e Reduções da Base de Cálculo", 1, QString()),
          cel("Base de Cálculo Após Exclusões e Reduções", 1, F::dinheiro(em(n, "IBSCBS/valores/vBC"))),
          cel("Red. Alíquota IBS / Red. Alíquota CBS", 1, QString()),
          cel("Alíquota - IBS UF / IBS Mun", 1,
              F::percentual(em(n, "IBSCBS/valores/uf/pIBSUF")) + barra +
                  F::percentual(em(n, "IBSCBS/valores/mun/pIBSMun")))},
         {cel("Alíq. Efetiva Municipal - IBS", 1, F::percentual(em(n, "IBSCBS/valores/mun/pAliqEfetMun"))),
          cel("Valor Apurado Municipal - IBS", 1,
              F::dinheiro(em(n, "IBSCBS/totCIBS/gIBS/gIBSMunTot/vIBSMun"))),
          cel("Alíq. Efetiva Estadual - IBS", 1, F::percentual(em(n, "IBSCBS/valores/uf/pAliqEfetUF"))),
          cel("Valor Apurado Estadual - IBS", 1, F::dinheiro(em(n, "IBSCBS/totCIBS/gIBS/gIBSUFTot/vIBSUF")))},
         {cel("Valor Total Apurado - IBS", 1, F::dinheiro(em(n, "IBSCBS/totCIBS/gIBS/vIBSTot"))),
          cel("Alíquota - CBS", 1, F::percentual(em(n, "IBSCBS/valores/fed/pCBS"))),
          cel("Alíquota Efetiva - CBS", 1, F::percentual(em(n, "IBSCBS/valores/fed/pAliqEfetCBS"))),
          cel("Valor Total Apurado - CBS", 1, F::dinheiro(em(n, "IBSCBS/totCIBS/gCBS/vCBS")))}}});

    // Built apart from the list because cel leaves the grey background off.
    DanfseCelula liquidoComIbsCbs =
        cel("VALOR LÍQUIDO DA NFS-e + IBS/CBS", 2, F::dinheiro(em(n, "IBSCBS/totCIBS/vTotNF")));
    liquidoComIbsCbs.destaque = true;
    c.depoisDasFaixas.append(DanfseSecao{
        QStringLiteral("VALOR TOTAL DA NFS-e"),
        {{cel("VALOR DA OPERAÇÃO / SERVIÇO", 2, F::dinheiro(em(d, "valores/vServPrest/vServ"))),
          cel("Desconto Incondicionado", 2, F::dinheiro(em(d, "valores/vDescCondIncond/vDescIncond"))),
          cel("Desconto Condicionado", 2, F::dinheiro(em(d, "valores/vDescCondIncond/vDescCond")))},
         {cel("Total das Retenções (ISSQN / Federais)", 2, F::dinheiro(em(n, "valores/vTotalRet"))),
          cel("VALOR LÍQUIDO DA NFS-e", 2, F::dinheiro(em(n, "valores/vLiq"))),
          cel("Total do IBS/CBS", 2, totalIbsCbs(n)), liquidoComIbsCbs}}});

    c.tributosAproximados = tributosAproximados(d);
    // A single space instead of an empty value keeps the grid from printing a dash, which leaves
    // these two cells free to be filled in by hand.
    c.recibo.linhas = {{cel("DATA CIENTIFICAÇÃO:", 2, QStringLiteral(" ")),
                        cel("IDENTIFICAÇÃO E ASSINATURA", 2, QStringLiteral(" ")),
                        cel("Nº NFS-E / CHAVE NFS-E", 4, em(n, "nNFSe") + barra + chave)}};
    return c;
}

// Fits the blocks into the page box and draws them. It first measures without a limit, then
// searches for a line limit if the page overflows, and finally hands each block its area.
// Measuring and drawing use the same width and limit, so the heights added up are the heights
// drawn.
void paginar(std::vector<std::unique_ptr<Bloco>>& blocos, DanfseCanvas& canvas)
{
    const QRectF caixa(kMargemPagina, kMargemPagina, kLarguraPagina - 2 * kMargemPagina,
                       kAlturaPagina - 2 * kMargemPagina);
    const auto ocupadaCom = [&](int limite) {
        qreal total = 0;
        for (const auto& b : blocos)
            total += b->altura(caixa.width(), limite);
        return total;
    };
    // When the page overflows, every cell value is held to the largest number
    // of lines that lets everything fit; what is cut ends in an ellipsis.
    int limite = 0;
    qreal ocupada = ocupadaCom(0);
    if (ocupada > caixa.height()) {
        // Binary search between a limit taken as fitting and one taken as too large. It relies on
        // the height not shrinking as the limit grows. If 30 is the largest limit that fits, it
        // tries 61, 31, 16, 23, 27, 29 and 30 and stops with 30 and 31 side by side. The starting
        // value 1 is not measured: it is the fallback when nothing fits.
        int cabe = 1, naoCabe = kMaxLinhasPorValor + 1;
        while (naoCabe - cabe > 1) {
            const int meio = (cabe + naoCabe) / 2;
            (ocupadaCom(meio) <= caixa.height() ? cabe : naoCabe) = meio;
        }
        limite = cabe;
        // Measured again, because the last limit tried may be one that did not fit.
        ocupada = ocupadaCom(limite);
    }
    // Stays at zero when even one line per value is too tall; the clip below then cuts whatever
    // passes the box.
    const qreal sobra = qMax<qreal>(0, caixa.height() - ocupada);
    canvas.recortar(caixa);
    qreal y = caixa.top();
    for (const auto& b : blocos) {
        // The one flexible block takes all the remaining space. A second one would be given the
        // same amount again and push the page past the box.
        const qreal h = b->flexivel() ? sobra : b->altura(caixa.width(), limite);
        b->desenhar(QRectF(caixa.left(), y, caixa.width(), h), limite);
        y += h;
    }
    // Widens the clip to the whole page before the frame is drawn. The frame's line is centred on
    // the edge of the box, so half of its 1-point width lies outside and would be cut off.
    canvas.recortar(QRectF(0, 0, kLarguraPagina, kAlturaPagina));
    canvas.contornar(caixa, 1, Qt::black);
}

} // namespace

// The key is appended as given, without encoding, so it must already be fit for a query string.
// The same address goes into the QR code.
QString DanfsePdfBuilder::urlConsultaPublica(const QString& chaveAcesso)
{
    return QStringLiteral("https://www.nfse.gov.br/ConsultaPublica/?tpc=1&chave=") + chaveAcesso;
}

// Runs the whole rendering and returns the bytes of the PDF. All input is read before the output
// is opened, so bad XML or a missing asset fails before any drawing starts.
QByteArray DanfsePdfBuilder::gerar(const QString& chaveAcesso, const QString& xmlNfse) const
{
    // Fonts and text painting in Qt need a QGuiApplication. The cast also gives null when there is
    // no application at all.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw InvalidStateException(
            QStringLiteral("A DANFSe precisa de uma QGuiApplication para desenhar o PDF."));

    const SafeXmlDocument doc = SafeXmlDocument::parse(xmlNfse);
    const QString familia = familiaArimo();
    const QImage logo = lerLogo();
    const Conteudo c = lerConteudo(chaveAcesso, doc.root(), lerMunicipios());

    QBuffer saida;
    saida.open(QIODevice::WriteOnly);
    {
        // The inner scope makes sure the painter and the writer are gone before the buffer is
        // read.
        QPdfWriter pdf(&saida);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Portrait);
        // Without margins the painter's origin is the corner of the sheet, which is what the page
        // coordinates in paginar assume.
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        pdf.setTitle(QStringLiteral("DANFSe ") + chaveAcesso);
        pdf.setCreator(QStringLiteral("Vantora"));
        QPainter painter(&pdf);
        painter.setRenderHint(QPainter::Antialiasing);
        // Comes after the painter has started on the PDF, because the canvas reads the resolution
        // of the device. The blocks keep references to canvas and grade and are declared later, so
        // they are destroyed first.
        DanfseCanvas canvas(painter, familia);
        DanfseGrade grade(canvas);

        // The order of insertion is the order on the page, from top to bottom.
        std::vector<std::unique_ptr<Bloco>> blocos;
        blocos.push_back(
            std::make_unique<Cabecalho>(canvas, logo, c.centroCabecalho, c.semValidade, c.direitaCabecalho));
        blocos.push_back(
            std::make_unique<Identificacao>(canvas, grade, c.identificacao, urlConsultaPublica(chaveAcesso)));
        for (const DanfseSecao& s : c.antesDasFaixas)
            blocos.push_back(std::make_unique<Secao>(grade, s));
        // Two fixed notices stand between the client and the service sections, whatever the XML
        // holds.
        blocos.push_back(std::make_unique<Faixa>(
            canvas, S("DESTINATÁRIO DA OPERAÇÃO NÃO IDENTIFICADO NA NFS-e"), true, false));
        blocos.push_back(std::make_unique<Faixa>(
            canvas, S("INTERMEDIÁRIO DA OPERAÇÃO NÃO IDENTIFICADO NA NFS-e"), true, false));
        for (const DanfseSecao& s : c.depoisDasFaixas)
            blocos.push_back(std::make_unique<Secao>(grade, s));
        blocos.push_back(std::make_unique<Faixa>(canvas, S("INFORMAÇÕES COMPLEMENTARES"), false, true));
        blocos.push_back(std::make_unique<Faixa>(canvas, c.tributosAproximados, false, false));
        // Placed just before the receipt, so that the receipt sits at the foot of the page however
        // short the rest is.
        blocos.push_back(std::make_unique<Espaco>());
        blocos.push_back(std::make_unique<Secao>(grade, c.recibo));
        paginar(blocos, canvas);
        // Ending the painter completes the PDF in the buffer, so a failure here would leave an
        // incomplete document; it becomes an exception instead of a result.
        if (!painter.end())
            throw AppException(QStringLiteral("Não foi possível concluir o PDF da DANFSe."));
    }
    return saida.data();
}
