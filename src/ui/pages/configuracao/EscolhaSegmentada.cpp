/*
 * Presents a choice as a row of checkable buttons, with the selection held only in an exclusive
 * QButtonGroup, so no second copy can go out of step. User clicks leave through the group's
 * idClicked as escolhido. setSelecionado changes the checked state without that signal, so an
 * owner can mirror a stored value without hearing its own change back.
 */
#include "ui/pages/configuracao/EscolhaSegmentada.h"

#include "ui/theme/AppTheme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

EscolhaSegmentada::EscolhaSegmentada(const QList<Segmento>& segmentos, QWidget* parent)
    : QWidget(parent), m_grupo(new QButtonGroup(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_grupo->setExclusive(true);
    // With three segments the positions are primeiro, meio and ultimo; a lone segment is primeiro,
    // since i == 0 is tested first. The stylesheet below picks rounded corners and borders by this
    // property.
    for (qsizetype i = 0; i < segmentos.size(); ++i) {
        auto* botao = new QPushButton(segmentos[i].rotulo, this);
        botao->setObjectName(segmentos[i].objectName);
        botao->setCheckable(true);
        botao->setAutoDefault(false);
        botao->setProperty("posicao", i == 0 ? QStringLiteral("primeiro")
                                             : (i == segmentos.size() - 1 ? QStringLiteral("ultimo")
                                                                          : QStringLiteral("meio")));
        m_grupo->addButton(botao, segmentos[i].id);
        layout->addWidget(botao, 1);
    }
    setStyleSheet(QStringLiteral(R"(
QPushButton { border: 1px solid %1; border-radius: 0px; padding: 8px 16px; color: %2; background: white; }
QPushButton[posicao="primeiro"] { border-top-left-radius: 10px; border-bottom-left-radius: 10px; }
QPushButton[posicao="ultimo"] { border-top-right-radius: 10px; border-bottom-right-radius: 10px; border-left: none; }
QPushButton[posicao="meio"] { border-left: none; }
QPushButton:checked { background: %3; color: white; }
QPushButton:focus { border: 2px solid %2; }
QPushButton:disabled { color: %4; }
QPushButton:checked:disabled { background: %5; color: white; }
)")
                      .arg(AppTheme::outline.name(), AppTheme::onSurface.name(), AppTheme::primary.name(),
                           AppTheme::hint.name(), AppTheme::primaryContainer.name()));
    // idClicked follows clicks, not setChecked, which is what keeps setSelecionado silent.
    connect(m_grupo, &QButtonGroup::idClicked, this, &EscolhaSegmentada::escolhido);
}

void EscolhaSegmentada::setSelecionado(int id)
{
    if (QAbstractButton* b = m_grupo->button(id)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group keeps one checked; release it to show none.
    m_grupo->setExclusive(false);
    for (QAbstractButton* b : m_grupo->buttons())
        b->setChecked(false);
    // Must be restored, or later clicks could leave two segments checked.
    m_grupo->setExclusive(true);
}

int EscolhaSegmentada::selecionado() const
{
    // Gives -1 when no segment is checked.
    return m_grupo->checkedId();
}

QAbstractButton* EscolhaSegmentada::botao(int id) const
{
    return m_grupo->button(id);
}
