/*
 * Shows an environment code as a rounded badge with an icon and a label. The constructor creates
 * the two labels once, and aplicar() gives them everything that depends on the code. setAmbiente()
 * runs aplicar() again when the code changes. Icon and colours come from aparenciaDe(), the
 * wording from Ambiente::nome().
 */
#include "ui/widgets/AmbienteBadge.h"

#include "data/db/CodeSets.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

struct Aparencia
{
    const char* icone;
    QColor fundo;
    QColor texto;
};

Aparencia aparenciaDe(int ambiente)
{
    switch (ambiente) {
    case Ambiente::Producao:
        // Notes issued here have legal effect: the strong colour, never the neutral one.
        return {"verified", AppTheme::warning, Qt::white};
    case Ambiente::Homologacao:
        return {"science", AppTheme::tertiaryContainer, AppTheme::onTertiaryContainer};
    // Codes other than the two above land here, so an unexpected value shows up in error colours.
    default:
        return {"error", AppTheme::errorContainer, AppTheme::onErrorContainer};
    }
}

constexpr int tamanhoIcone = 14;

} // namespace

AmbienteBadge::AmbienteBadge(int ambiente, QWidget* parent)
    : QFrame(parent), m_ambiente(ambiente), m_icone(new QLabel(this)), m_texto(new QLabel(this))
{
    // The style sheet in aplicar() selects the frame by this name; change both together or the
    // background is lost.
    setObjectName(QStringLiteral("ambienteBadge"));
    m_icone->setObjectName(QStringLiteral("ambienteBadgeIcone"));
    m_texto->setObjectName(QStringLiteral("ambienteBadgeLabel"));
    m_texto->setFont(AppTheme::fonte(12, true));
    m_icone->setFixedSize(tamanhoIcone, tamanhoIcone);

    auto* linha = new QHBoxLayout(this);
    linha->setContentsMargins(8, 3, 10, 3);
    linha->setSpacing(4);
    linha->addWidget(m_icone);
    linha->addWidget(m_texto);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The 12 px corner radius in aplicar() is half of this height, which makes the ends fully
    // round.
    setMinimumHeight(24);
    aplicar();
}

QString AmbienteBadge::rotuloDe(int ambiente)
{
    return Ambiente::nome(ambiente);
}

QString AmbienteBadge::rotulo() const
{
    return rotuloDe(m_ambiente);
}

void AmbienteBadge::setAmbiente(int ambiente)
{
    // Avoids setting the style sheet and rendering the icon again for an unchanged code.
    if (ambiente == m_ambiente)
        return;
    m_ambiente = ambiente;
    aplicar();
}

void AmbienteBadge::aplicar()
{
    const Aparencia aparencia = aparenciaDe(m_ambiente);
    // Scoped to this frame by its name, so the labels inside keep a clear
    // background whatever the application's style sheet says.
    setStyleSheet(
        QStringLiteral("QFrame#ambienteBadge { background-color: %1; border: none; border-radius: 12px; }"
                       " QLabel { background: transparent; color: %2; }")
            .arg(aparencia.fundo.name(), aparencia.texto.name()));
    // The icon is rendered in the label's colour, since the style sheet's `color` does not tint a
    // pixmap.
    m_icone->setPixmap(Icones::pixmap(QString::fromLatin1(aparencia.icone), aparencia.texto, tamanhoIcone));
    m_texto->setText(rotulo());
    setAccessibleName(QStringLiteral("Ambiente: ") + rotulo());
}
