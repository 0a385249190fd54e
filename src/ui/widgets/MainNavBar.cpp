/*
 * Draws the main navigation as a row or a column of painted buttons and reports clicks by position
 * in destinos(). A click only emits destinoEscolhido; the mark moves when setSelectedIndex is
 * called. One box layout serves both forms: setOrientacao turns it and resets margins, stretches
 * and size limits. The buttons occupy the first layout positions in the order of destinos(), with
 * a stretch as the closing item, and the index arithmetic depends on that.
 */
#include "ui/widgets/MainNavBar.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int tamanhoIcone = 24;
constexpr QSize indicador{64, 32};

// One destination: the icon over its label; the selected one on a pill in a
// tint of the primary colour, icon and label in the primary colour. Clicking
// never unchecks it: the mark belongs to the screen, not to the click.
class BotaoDestino final : public QAbstractButton
{
public:
    BotaoDestino(const MainNavBar::Destino& destino, QWidget* parent)
        : QAbstractButton(parent), m_icone(destino.icone)
    {
        setObjectName(destino.objeto);
        setText(destino.rotulo);
        setAccessibleName(destino.rotulo);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        marcar(false);
    }

    // The one place where the mark changes, so check state and font stay in step.
    void marcar(bool selecionado)
    {
        setChecked(selecionado);
        setFont(AppTheme::fonte(12, selecionado));
        update();
    }

    // 64 + 16 gives a preferred width of 80. The minimum is narrower than the pill, and the label
    // is shortened to whatever width the button gets.
    QSize sizeHint() const override { return {indicador.width() + 16, 64}; }
    QSize minimumSizeHint() const override { return {48, 64}; }

protected:
    // QAbstractButton calls this on a click to toggle a checkable button. Left empty, it keeps the
    // check state under the control of marcar.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override
    {
        QPainter pintor(this);
        pintor.setRenderHint(QPainter::Antialiasing);
        const QColor cor = isChecked() ? AppTheme::primary : AppTheme::textoSecundario;
        // Centred across the button, 4 from the top: at a width of 80 it covers x from 8 to 71 and
        // y from 4 to 35.
        const QRect pill(QPoint((width() - indicador.width()) / 2, 4), indicador);
        if (isChecked()) {
            QPainterPath forma;
            forma.addRoundedRect(pill, indicador.height() / 2.0, indicador.height() / 2.0);
            pintor.fillPath(forma, fundoIndicador());
        } else if (underMouse() || hasFocus()) {
            QPainterPath forma;
            forma.addRoundedRect(pill, indicador.height() / 2.0, indicador.height() / 2.0);
            pintor.fillPath(forma, AppTheme::surfaceContainer);
        }
        if (hasFocus()) {
            // The keyboard's place, visible whatever the state.
            QPainterPath anel;
            // Grown by 2 on each side with the radius raised from 16 to 18, so the ring's curve
            // runs parallel to the pill's.
            anel.addRoundedRect(QRectF(pill).adjusted(-2, -2, 2, 2), indicador.height() / 2.0 + 2,
                                indicador.height() / 2.0 + 2);
            pintor.setPen(QPen(AppTheme::primary, 2));
            pintor.drawPath(anel);
        }
        // QRect::center() rounds down for an even size, hence the + 1. With the pill at 8 to 71
        // the centre is 39 and the icon covers 28 to 51, which leaves 20 on both sides.
        const QRect areaIcone(pill.center().x() - tamanhoIcone / 2 + 1,
                              pill.center().y() - tamanhoIcone / 2 + 1, tamanhoIcone, tamanhoIcone);
        pintor.drawPixmap(areaIcone, Icones::pixmap(m_icone, cor, tamanhoIcone));
        pintor.setPen(cor);
        pintor.setFont(font());
        // At the height of 64 the pill's bottom is 35, so the label gets 23 from y 39 and leaves 2
        // free below.
        const QRect areaTexto(0, pill.bottom() + 4, width(), height() - pill.bottom() - 6);
        pintor.drawText(areaTexto, Qt::AlignHCenter | Qt::AlignTop,
                        fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }

    void enterEvent(QEnterEvent* evento) override
    {
        // The paint depends on underMouse(), so entering and leaving each ask for a new one.
        update();
        QAbstractButton::enterEvent(evento);
    }
    void leaveEvent(QEvent* evento) override
    {
        update();
        QAbstractButton::leaveEvent(evento);
    }

private:
    static QColor fundoIndicador()
    {
        // A light tint of the primary colour, blended (the theme's colours are opaque).
        const QColor p = AppTheme::primary;
        const QColor s = AppTheme::surface;
        // The share of the primary colour; the remaining 0.84 comes from the surface.
        const double t = 0.16;
        return QColor::fromRgbF(static_cast<float>(p.redF() * t + s.redF() * (1 - t)),
                                static_cast<float>(p.greenF() * t + s.greenF() * (1 - t)),
                                static_cast<float>(p.blueF() * t + s.blueF() * (1 - t)));
    }

    QString m_icone;
};

} // namespace

const QList<MainNavBar::Destino>& MainNavBar::destinos()
{
    // The position in this list is the number that destinoEscolhido reports and that
    // setSelectedIndex and setDisponiveis expect: 0 is Notas, 4 is Config. Reordering it changes
    // the meaning of those numbers for callers.
    static const QList<Destino> lista{
        {QStringLiteral("Notas"), QStringLiteral("receipt"), QStringLiteral("navNotasButton")},
        {QStringLiteral("Emitir"), QStringLiteral("note_add"), QStringLiteral("navEmitirButton")},
        {QStringLiteral("Tomadores"), QStringLiteral("people"), QStringLiteral("navTomadoresButton")},
        {QStringLiteral("Serviços"), QStringLiteral("category"), QStringLiteral("navServicosButton")},
        {QStringLiteral("Config"), QStringLiteral("settings"), QStringLiteral("navConfigButton")},
    };
    return lista;
}

MainNavBar::MainNavBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mainNavBar"));
    setAttribute(Qt::WA_StyledBackground);

    m_linha = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_linha->setSpacing(0);

    const auto& lista = destinos();
    for (qsizetype i = 0; i < lista.size(); ++i) {
        auto* botao = new BotaoDestino(lista[i], this);
        const int indice = static_cast<int>(i);
        // The shell may replace the screen from this handler: the bar lives
        // in the frame and outlasts every screen.
        connect(botao, &QAbstractButton::clicked, this, [this, indice] { Q_EMIT destinoEscolhido(indice); });
        m_linha->addWidget(botao);
        m_botoes.append(botao);
    }
    // Must stay the last item: setOrientacao finds it as count() - 1 and the buttons by their own
    // index.
    m_linha->addStretch(0);
    m_orientacao = Qt::Vertical; // so the call below applies the bar's form
    setOrientacao(Qt::Horizontal);
}

void MainNavBar::setOrientacao(Qt::Orientation orientacao)
{
    if (orientacao == m_orientacao)
        return;
    m_orientacao = orientacao;
    const bool barra = orientacao == Qt::Horizontal;
    setProperty("forma", barra ? QStringLiteral("barra") : QStringLiteral("trilho"));
    setStyleSheet(
        (barra ? QStringLiteral("QWidget#mainNavBar { background-color: %1; border-top: 1px solid %2; }")
               : QStringLiteral("QWidget#mainNavBar { background-color: %1; border-right: 1px solid %2; }"))
            .arg(AppTheme::surface.name(), AppTheme::outline.name()));
    m_linha->setDirection(barra ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_linha->setContentsMargins(barra ? QMargins(8, 4, 8, 8) : QMargins(8, 12, 8, 12));
    m_linha->setSpacing(barra ? 0 : 8);
    // The rail keeps its destinations at the top; the bar spreads them.
    m_linha->setStretch(m_linha->count() - 1, barra ? 0 : 1);
    // Each destination takes an equal share of the bar, the closing stretch
    // none (an expanding spacer would otherwise take a share of its own).
    for (qsizetype i = 0; i < m_botoes.size(); ++i) {
        m_botoes[i]->setSizePolicy(barra ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_linha->setStretch(static_cast<int>(i), barra ? 1 : 0);
    }
    setSizePolicy(barra ? QSizePolicy::Preferred : QSizePolicy::Fixed,
                  barra ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    // setFixedWidth in the other branch sets both minimum and maximum to 96, so going back to the
    // bar has to lift both, or it would stay 96 wide.
    if (barra) {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        setFixedWidth(96);
    }
    updateGeometry();
}

// No index, or one outside the list, leaves every button unmarked. The cast holds because the
// constructor puts only BotaoDestino objects into m_botoes.
void MainNavBar::setSelectedIndex(std::optional<int> indice)
{
    m_selecionado = indice;
    for (qsizetype i = 0; i < m_botoes.size(); ++i)
        static_cast<BotaoDestino*>(m_botoes[i])->marcar(indice && *indice == i);
}

// Buttons are hidden, not removed, so the remaining ones keep their index: with {0, 4} the last
// button still reports 4. An empty list hides them all, and the selection mark is not touched.
void MainNavBar::setDisponiveis(const QList<int>& indices)
{
    for (qsizetype i = 0; i < m_botoes.size(); ++i)
        m_botoes[i]->setVisible(indices.contains(static_cast<int>(i)));
}
