#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QVariant>

class QApplication;
class QWidget;

// The one look of the program: a light palette on the Fusion style (also
// when the desktop is dark), a style sheet with the colours, radii and borders
// below, and the system sans at the sizes of the type scale.
//
// Style sheet hooks that widgets use:
// - QPushButton[estilo="filled|outlined|text|destructive"] (AppButton sets it);
// - QFrame[card="true"] (or an objectName ending in "Card"): a white card;
// - QFrame[campo="true"]: the filled box of a text field, with [foco="true"]
//   while its line edit has the focus and [erro="true"] while it shows an error;
//   a bare QLineEdit takes the same look and the same [erro="true"];
// - QLabel[chip="true"]: a pill-shaped chip;
// - QLabel[papel="titulo|secundario|pequeno|hint|aviso|erro"]: text roles.
namespace AppTheme {

inline const QColor primary{0x1B, 0x5E, 0x9C};
inline const QColor onPrimary{0xFF, 0xFF, 0xFF};
inline const QColor primaryContainer{0x4A, 0x8B, 0xC2};
inline const QColor onPrimaryContainer{0xFF, 0xFF, 0xFF};
inline const QColor secondary{0x2E, 0x7D, 0x52};
inline const QColor onSecondary{0xFF, 0xFF, 0xFF};
inline const QColor secondaryContainer{0x1B, 0x5E, 0x3A};
inline const QColor onSecondaryContainer{0xFF, 0xFF, 0xFF};
inline const QColor tertiaryContainer{0xFF, 0xDD, 0xB3};
inline const QColor onTertiaryContainer{0x29, 0x18, 0x00};
inline const QColor error{0xB3, 0x26, 0x1E};
inline const QColor onError{0xFF, 0xFF, 0xFF};
inline const QColor errorContainer{0xF9, 0xDE, 0xDC};
inline const QColor onErrorContainer{0x41, 0x0E, 0x0B};
inline const QColor surface{0xFF, 0xFF, 0xFF};
inline const QColor onSurface{0x1A, 0x1C, 0x1E};
inline const QColor surfaceContainer{0xEE, 0xF1, 0xF5};
inline const QColor surfaceContainerHighest{0xE2, 0xE5, 0xEA};
inline const QColor outline{0xC4, 0xCA, 0xD4};
inline const QColor background{0xF7, 0xF8, 0xFA};
inline const QColor warning{0xB2, 0x6A, 0x00};
inline const QColor textoSecundario{0x44, 0x47, 0x4E};
inline const QColor hint{0x8B, 0x90, 0x99};
// The fill of text fields and chips.
inline const QColor campo{0xEE, 0xF1, 0xF5};
// Snack bars: dark surface, white text.
inline const QColor snackBar{0x1A, 0x1C, 0x1E};

// The type scale, in logical pixels.
inline constexpr int tamanhoDisplay = 32;
inline constexpr int tamanhoTitulo = 18;
inline constexpr int tamanhoCorpo = 16;
inline constexpr int tamanhoCorpoMedio = 14;
inline constexpr int tamanhoPequeno = 12;

inline constexpr int raioBotao = 10;
// From this window width the frame is a desktop's: the navigation as a rail
// on the left and lists opening as popups anchored to what opened them.
inline constexpr int larguraDesktop = 1000;
inline constexpr int raioCard = 10;

// Applies the palette, the style, the font and the style sheet, and loads the
// icon font. Call once, after the QApplication exists.
void aplicar(QApplication& app);

// The system sans at `pontos` logical pixels of the type scale; headings use
// semiNegrito.
QFont fonte(int pontos, bool semiNegrito = false);

// Sets a property that a style sheet selector reads and re-polishes the
// widget so the look follows at once (Qt reads selectors only at polish time).
void definirPropriedade(QWidget* widget, const char* nome, const QVariant& valor);

// The style sheet aplicar() installs (exposed for tests and for windows that
// live outside the application's style, such as a print preview).
QString folhaDeEstilo();

} // namespace AppTheme
