// Draws assets/logo/nfse_horizontal.png, the program's own simple NFS-e mark
// for the DANFSe header: a folded-corner sheet with ruled lines beside the word
// "NFS-e" in Arimo Bold. Run once by hand when the mark changes:
//
//   g++ -std=c++20 -fPIC tools/logo/gerar_logo.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/gerar_logo
//   QT_QPA_PLATFORM=offscreen /tmp/gerar_logo /usr/share/fonts/truetype/croscore/Arimo-Bold.ttf
//   assets/logo/nfse_horizontal.png
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[1]));
    if (id < 0)
        return 1;
    const QString familia = QFontDatabase::applicationFontFamilies(id).value(0);

    const QColor azul(0x1f, 0x5d, 0x8c), azulClaro(0x9c, 0xc3, 0xe0), verde(0x2e, 0x8b, 0x57);
    QImage imagem(470, 160, QImage::Format_ARGB32);
    imagem.fill(Qt::transparent);
    QPainter p(&imagem);
    p.setRenderHint(QPainter::Antialiasing);

    p.setPen(Qt::NoPen);
    p.setBrush(azul);
    p.drawRoundedRect(QRectF(8, 8, 124, 144), 14, 14);
    QPainterPath folha;
    folha.moveTo(34, 28);
    folha.lineTo(88, 28);
    folha.lineTo(108, 48);
    folha.lineTo(108, 132);
    folha.lineTo(34, 132);
    folha.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(folha);
    QPainterPath dobra;
    dobra.moveTo(88, 28);
    dobra.lineTo(88, 48);
    dobra.lineTo(108, 48);
    dobra.closeSubpath();
    p.setBrush(azulClaro);
    p.drawPath(dobra);
    p.setPen(QPen(azul, 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(48, 66), QPointF(94, 66));
    p.drawLine(QPointF(48, 84), QPointF(94, 84));
    p.drawLine(QPointF(48, 102), QPointF(78, 102));

    QFont fonte(familia);
    fonte.setBold(true);
    fonte.setPixelSize(104);
    p.setFont(fonte);
    p.setPen(azul);
    const QString nfs = QStringLiteral("NFS");
    p.drawText(QPointF(152, 118), nfs);
    p.setPen(verde);
    p.drawText(QPointF(152 + p.fontMetrics().horizontalAdvance(nfs), 118), QStringLiteral("-e"));
    p.setPen(Qt::NoPen);
    p.setBrush(azul);
    p.drawRect(QRectF(152, 134, 306, 7));
    p.end();
    return imagem.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
