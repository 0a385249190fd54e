#include "ui/widgets/SnackBar.h"

#include "ui/theme/AppTheme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int margem = 16;
constexpr int larguraMaxima = 640;

// The floating bar. It follows its window's size, and goes away by itself.
class BarraDeMensagem final : public QFrame
{
public:
    BarraDeMensagem(QWidget* janela, const QString& texto) : QFrame(janela), m_label(new QLabel(texto, this))
    {
        setObjectName(QStringLiteral("snackBar"));
        setAttribute(Qt::WA_StyledBackground);
        m_label->setObjectName(QStringLiteral("snackBarLabel"));
        m_label->setFont(AppTheme::fonte(AppTheme::tamanhoCorpoMedio));
        m_label->setWordWrap(true);
        m_label->setTextFormat(Qt::PlainText);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 14, 16, 14);
        layout->addWidget(m_label);
        setAccessibleName(texto);
        janela->installEventFilter(this);
        // The area changes when a screen with the navigation replaces one
        // without it (a form closing on its save message): follow it.
        for (QWidget* w : janela->findChildren<QWidget*>())
            if (w->property("fiscoraAreaDeMensagens").toBool())
                w->installEventFilter(this);
        QTimer::singleShot(SnackBar::duracaoMs, this, &QObject::deleteLater);
        posicionar();
        show();
        raise();
    }

    // Over the screens only: a frame marks the area of its screens
    // ("fiscoraAreaDeMensagens"), so the navigation bar or rail stays in
    // sight; an open list ("fiscoraEvitarMensagens") is never covered.
    void posicionar()
    {
        QWidget* janela = parentWidget();
        QRect area = janela->rect();
        for (QWidget* w : janela->findChildren<QWidget*>()) {
            if (w->property("fiscoraAreaDeMensagens").toBool() && w->isVisible()) {
                area = QRect(w->mapTo(janela, QPoint(0, 0)), w->size());
                break;
            }
        }
        const int largura = qMax(0, qMin(area.width() - 2 * margem, larguraMaxima));
        const int altura =
            layout()->heightForWidth(largura) > 0 ? layout()->heightForWidth(largura) : sizeHint().height();
        QRect alvo(area.left() + (area.width() - largura) / 2, area.bottom() + 1 - margem - altura, largura,
                   altura);
        for (QWidget* w : janela->findChildren<QWidget*>()) {
            if (!w->property("fiscoraEvitarMensagens").toBool() || !w->isVisible())
                continue;
            const QRect obstaculo(w->mapTo(janela, QPoint(0, 0)), w->size());
            if (obstaculo.intersects(alvo))
                alvo.moveBottom(obstaculo.top() - margem);
        }
        if (alvo.top() < area.top())
            alvo.moveTop(area.top() + margem);
        setGeometry(alvo);
    }

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override
    {
        if (alvo == parentWidget() && evento->type() == QEvent::Resize)
            posicionar();
        else if (alvo != parentWidget() &&
                 (evento->type() == QEvent::Resize || evento->type() == QEvent::Move ||
                  evento->type() == QEvent::Show || evento->type() == QEvent::Hide))
            posicionar();
        // Pages added later must not cover the bar.
        if (alvo == parentWidget() && evento->type() == QEvent::ChildAdded)
            QTimer::singleShot(0, this, [this] { raise(); });
        return QFrame::eventFilter(alvo, evento);
    }

private:
    QLabel* m_label;
};

} // namespace

namespace SnackBar {

void show(QWidget* qualquerWidgetDaJanela, const QString& texto)
{
    if (!qualquerWidgetDaJanela)
        return;
    QWidget* janela = qualquerWidgetDaJanela->window();
    const auto anteriores =
        janela->findChildren<QFrame*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly);
    for (QFrame* anterior : anteriores) {
        anterior->hide();
        anterior->deleteLater();
    }
    new BarraDeMensagem(janela, texto);
}

} // namespace SnackBar
