/*
 * Turns the colour and size constants of the theme into what Qt takes: a palette, a font and one
 * style sheet built from a template with %MARKER% placeholders. aplicar() installs them on the
 * application in a fixed order, together with an event filter that marks frames as cards by their
 * object name. Later changes of look go through definirPropriedade(), which sets a property the
 * style sheet selects on and makes the style read it again. The palette covers what is painted
 * without a style sheet rule, so both draw from the same constants.
 */
#include "ui/theme/AppTheme.h"

#include "ui/theme/Icones.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace AppTheme {
namespace {

// Gives "#rrggbb" and drops the alpha: primary becomes "#1b5e9c". Translucent colours go through
// rgba() instead.
QString hex(const QColor& cor)
{
    return cor.name(QColor::HexRgb);
}

// Here alfa runs from 0 to 1 and is cut down to an integer from 0 to 255, replacing the colour's
// own alpha. With onSurface and 0.08, 20.4 becomes 20 and the text is "rgba(26, 28, 30, 20)".
QString rgba(const QColor& cor, double alfa)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(cor.red())
        .arg(cor.green())
        .arg(cor.blue())
        .arg(int(alfa * 255));
}

// A card's border is half the outline's width; on a one-pixel line that
// reads as the outline blended halfway into the white.
QColor bordaDeCard()
{
    // The outline (196, 202, 212) gives (225, 228, 233), an opaque colour, so the border looks the
    // same over any background.
    return QColor((outline.red() + 255) / 2, (outline.green() + 255) / 2, (outline.blue() + 255) / 2);
}

// Active and Inactive get the same colours, so a window that loses the focus does not change its
// look. Disabled is set apart below, with greyed text.
QPalette paletaClara()
{
    QPalette p;
    for (const auto grupo : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(grupo, QPalette::Window, background);
        p.setColor(grupo, QPalette::WindowText, onSurface);
        p.setColor(grupo, QPalette::Base, surface);
        p.setColor(grupo, QPalette::AlternateBase, background);
        p.setColor(grupo, QPalette::Text, onSurface);
        p.setColor(grupo, QPalette::PlaceholderText, hint);
        p.setColor(grupo, QPalette::Button, campo);
        p.setColor(grupo, QPalette::ButtonText, onSurface);
        p.setColor(grupo, QPalette::BrightText, onPrimary);
        p.setColor(grupo, QPalette::Highlight, primary);
        p.setColor(grupo, QPalette::HighlightedText, onPrimary);
        p.setColor(grupo, QPalette::Link, primary);
        p.setColor(grupo, QPalette::LinkVisited, primary);
        p.setColor(grupo, QPalette::ToolTipBase, snackBar);
        p.setColor(grupo, QPalette::ToolTipText, onPrimary);
        p.setColor(grupo, QPalette::Light, surface);
        p.setColor(grupo, QPalette::Midlight, campo);
        p.setColor(grupo, QPalette::Mid, outline);
        p.setColor(grupo, QPalette::Dark, hint);
        p.setColor(grupo, QPalette::Shadow, onSurface);
    }
    // The disabled selection is the light outline colour, so its text turns dark; the white used
    // on the active selection would hardly show on it.
    p.setColor(QPalette::Disabled, QPalette::Window, background);
    p.setColor(QPalette::Disabled, QPalette::WindowText, hint);
    p.setColor(QPalette::Disabled, QPalette::Base, background);
    p.setColor(QPalette::Disabled, QPalette::Text, hint);
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, hint);
    p.setColor(QPalette::Disabled, QPalette::Button, campo);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, hint);
    p.setColor(QPalette::Disabled, QPalette::Highlight, outline);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, onSurface);
    return p;
}

// QFrames named "...Card" become cards without each page setting the
// property; done at polish time, before the style sheet reads the property.
class CardsPorNome final : public QObject
{
public:
    using QObject::QObject;

protected:
    // Being installed on the application, this sees the events of every object on the UI thread,
    // so the cheap type test comes first. A frame needs its name before it is first polished; one
    // renamed later is not looked at until another Polish event.
    bool eventFilter(QObject* alvo, QEvent* evento) override
    {
        if (evento->type() == QEvent::Polish) {
            auto* frame = qobject_cast<QFrame*>(alvo);
            // A frame that already has the property keeps its value, so setting card to false
            // beforehand opts out. The match is case-sensitive: "resumoCard" becomes a card,
            // "resumocard" does not.
            if (frame && !frame->property("card").isValid() &&
                frame->objectName().endsWith(QLatin1String("Card")))
                frame->setProperty("card", true);
        }
        // The event must go on to the widget, whose own handler does the polishing.
        return false;
    }
};

} // namespace

// The size is set in pixels, despite the parameter's name, so it matches the px lengths in the
// style sheet. It must be greater than zero. Family and other traits come from the system font as
// it is at the time of the call.
QFont fonte(int pontos, bool semiNegrito)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPixelSize(pontos);
    f.setWeight(semiNegrito ? QFont::DemiBold : QFont::Normal);
    return f;
}

void definirPropriedade(QWidget* widget, const char* nome, const QVariant& valor)
{
    // Re-polishing is costly, so an unchanged value stops here. A property never set reads as an
    // invalid QVariant, so a first false still goes through.
    if (widget->property(nome) == valor)
        return;
    widget->setProperty(nome, valor);
    // Unpolish comes first, so that the style drops what it set up for the old value before it
    // matches the selectors again.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// Builds the text anew on each call from constants, so the result is the same every time and needs
// no QApplication.
QString folhaDeEstilo()
{
    const QString p = hex(primary);
    const QString e = hex(error);
    const QString o = hex(outline);
    const QString c = hex(campo);
    const QString texto = hex(onSurface);
    // Border plus padding stays constant when the focus comes, or the text would jump: a field
    // goes from 1+8 to 2+7 pixels, a filled button from 0+8 to 2+6, a tool button from 4 to 2+2.
    // Change both together. Rules of equal weight are settled by order, so [estilo="outlined"] and
    // [estilo="text"] repeat the hover and pressed fills; their transparent background would
    // otherwise beat the general ones above. A line edit inside a campo frame loses its border,
    // focused or not, because the frame draws it.
    const QString s = QStringLiteral(R"(
QToolTip { color: white; background: %TEXTO%; border: none; padding: 4px 8px; }
QDialog { background: white; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; border: none; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; border: none; }
QScrollBar::handle { background: %O%; border-radius: 3px; }
QScrollBar::handle:hover { background: #8B9099; }
QScrollBar::handle:vertical { min-height: 32px; }
QScrollBar::handle:horizontal { min-width: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QFrame[card="true"] { background: white; border: 1px solid %BORDACARD%; border-radius: 10px; }

QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox, QComboBox {
    background: %CAMPO%; color: %TEXTO%; border: 1px solid %O%; border-radius: 8px;
    padding: 8px 12px; selection-background-color: %P%; selection-color: white;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus {
    border: 2px solid %P%; padding: 7px 11px;
}
QLineEdit[erro="true"] { border: 1px solid %E%; }
QLineEdit[erro="true"]:focus { border: 2px solid %E%; padding: 7px 11px; }
QComboBox::drop-down { border: none; width: 24px; }
QComboBox QAbstractItemView { background: white; border: 1px solid %O%; selection-background-color: %CAMPO%; selection-color: %TEXTO%; }

QFrame[campo="true"] { background: %CAMPO%; border: 1px solid %O%; border-radius: 8px; padding: 1px; }
QFrame[campo="true"][foco="true"] { border: 2px solid %P%; padding: 0px; }
QFrame[campo="true"][erro="true"] { border: 1px solid %E%; padding: 1px; }
QFrame[campo="true"][erro="true"][foco="true"] { border: 2px solid %E%; padding: 0px; }
QFrame[campo="true"] QLineEdit, QFrame[campo="true"] QLineEdit:focus {
    background: transparent; border: none; padding: 0px; margin: 0px;
}

QPushButton {
    border-radius: 10px; padding: 8px 20px; color: %P%; background: transparent; border: 1px solid %O%;
}
QPushButton:hover { background: %PHOVER%; }
QPushButton:pressed { background: %PPRESS%; }
QPushButton:disabled { color: %DESLIGADO%; border-color: %DESLIGADOFUNDO%; }

QPushButton[estilo="filled"] { background: %P%; color: white; border: none; }
QPushButton[estilo="filled"]:hover { background: %PCLARO%; }
QPushButton[estilo="filled"]:pressed { background: %PESCURO%; }
QPushButton[estilo="destructive"] { background: %E%; color: white; border: none; }
QPushButton[estilo="destructive"]:hover { background: %ECLARO%; }
QPushButton[estilo="destructive"]:pressed { background: %EESCURO%; }
QPushButton[estilo="filled"]:disabled, QPushButton[estilo="destructive"]:disabled {
    background: %DESLIGADOFUNDO%; color: %DESLIGADO%;
}
QPushButton[estilo="filled"][carregando="true"]:disabled { background: %PCLARO%; color: white; }
QPushButton[estilo="destructive"][carregando="true"]:disabled { background: %ECLARO%; color: white; }
QPushButton[estilo="outlined"] { background: transparent; color: %P%; border: 1px solid %O%; }
QPushButton[estilo="outlined"]:hover { background: %PHOVER%; }
QPushButton[estilo="outlined"]:pressed { background: %PPRESS%; }
QPushButton[estilo="outlined"]:disabled { color: %DESLIGADO%; border-color: %DESLIGADOFUNDO%; }
QPushButton[estilo="text"] { background: transparent; color: %P%; border: none; padding: 8px 12px; }
QPushButton[estilo="text"]:hover { background: %PHOVER%; }
QPushButton[estilo="text"]:pressed { background: %PPRESS%; }
QPushButton[estilo="text"]:disabled { color: %DESLIGADO%; }

QPushButton:focus { border: 2px solid %P%; padding: 7px 19px; }
QPushButton[estilo="filled"]:focus, QPushButton[estilo="destructive"]:focus {
    border: 2px solid %ANEL%; padding: 6px 18px;
}
QPushButton[estilo="outlined"]:focus { border: 2px solid %P%; }
QPushButton[estilo="text"]:focus { border: 2px solid %P%; padding: 6px 10px; }

QToolButton { background: transparent; border: none; border-radius: 6px; padding: 4px; }
QToolButton:focus { border: 2px solid %P%; padding: 2px; }
QToolButton:hover { background: %NHOVER%; }
QToolButton:pressed { background: %NPRESS%; }

QLabel[chip="true"] { background: %CAMPO%; color: %TEXTO%; border: none; border-radius: 10px; padding: 3px 10px; }
QLabel[papel="secundario"], QLabel[papel="pequeno"] { color: %SECUNDARIO%; }
QLabel[papel="hint"] { color: %HINT%; }
QLabel[papel="aviso"] { color: %AVISO%; }
QLabel[papel="erro"] { color: %E%; }

QFrame#snackBar { background: %SNACK%; border: none; border-radius: 10px; }
QFrame#snackBar QLabel { color: white; background: transparent; }
)");
    QString resultado = s;
    // The closing % keeps a short marker from matching inside a longer one: %P% is not found in
    // %PHOVER%. No value contains a %, so the order of the entries does not matter. A marker used
    // in the template needs an entry here, or it stays in the text. lighter(115) and darker(115)
    // multiply and divide the brightness by 1.15: for primary, 156 becomes about 179 or 136.
    const std::pair<const char*, QString> trocas[] = {
        {"%BORDACARD%", hex(bordaDeCard())},
        {"%CAMPO%", c},
        {"%TEXTO%", texto},
        {"%O%", o},
        {"%P%", p},
        {"%E%", e},
        {"%PHOVER%", rgba(primary, 0.08)},
        {"%PPRESS%", rgba(primary, 0.14)},
        {"%NHOVER%", rgba(onSurface, 0.08)},
        {"%NPRESS%", rgba(onSurface, 0.14)},
        {"%PCLARO%", hex(primary.lighter(115))},
        {"%PESCURO%", hex(primary.darker(115))},
        {"%ECLARO%", hex(error.lighter(115))},
        {"%EESCURO%", hex(error.darker(115))},
        {"%DESLIGADO%", rgba(onSurface, 0.38)},
        {"%DESLIGADOFUNDO%", rgba(onSurface, 0.12)},
        {"%SECUNDARIO%", hex(textoSecundario)},
        {"%HINT%", hex(hint)},
        {"%AVISO%", hex(warning)},
        {"%SNACK%", hex(snackBar)},
        // The focus ring of a filled button: dark enough to show on the fill.
        {"%ANEL%", hex(onSurface)},
    };
    for (const auto& [marca, valor] : trocas)
        resultado.replace(QLatin1String(marca), valor);
    return resultado;
}

void aplicar(QApplication& app)
{
    // The desktop's dark mode must not reach the program: a fixed style and
    // a palette of our own.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    // This follows setStyle(), since changing the style can put the palette back to its defaults.
    app.setPalette(paletaClara());
    app.setFont(fonte(tamanhoCorpoMedio));
    // The named child shows that the filter is already in place, so a repeated call does not add a
    // second one. The application owns it.
    if (!app.findChild<QObject*>(QStringLiteral("cardsPorNome"), Qt::FindDirectChildrenOnly)) {
        auto* cards = new CardsPorNome(&app);
        cards->setObjectName(QStringLiteral("cardsPorNome"));
        app.installEventFilter(cards);
    }
    // The filter is installed by now, so widgets polished from here on have their card property
    // when the rules are matched.
    app.setStyleSheet(folhaDeEstilo());
    // The result is kept inside familia(); calling it here loads the font at startup and brings
    // any warning about it out early.
    Icones::familia();
}

} // namespace AppTheme
