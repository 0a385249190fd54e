#include "ui/widgets/BarraDeTitulo.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

QToolButton* botaoDeIcone(const QString& icone, const QString& rotulo, const QString& nome, QWidget* pai)
{
    auto* botao = new QToolButton(pai);
    botao->setObjectName(nome);
    botao->setIcon(Icones::icone(icone, AppTheme::onSurface, 24));
    botao->setIconSize(QSize(24, 24));
    botao->setToolTip(rotulo);
    botao->setAccessibleName(rotulo);
    botao->setAutoRaise(true);
    botao->setCursor(Qt::PointingHandCursor);
    botao->setFocusPolicy(Qt::StrongFocus);
    botao->setMinimumSize(40, 40);
    return botao;
}

} // namespace

BarraDeTitulo::BarraDeTitulo(const QString& titulo, bool comVoltar, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("tituloBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(comVoltar ? 8 : 16, 8, 8, 8);
    layout->setSpacing(4);
    if (comVoltar) {
        auto* voltar = botaoDeIcone(QStringLiteral("arrow_back"), QStringLiteral("Voltar"),
                                    QStringLiteral("voltarButton"), this);
        connect(voltar, &QToolButton::clicked, this, &BarraDeTitulo::voltarPedido);
        layout->addWidget(voltar);
    }
    m_titulo = new QLabel(titulo, this);
    m_titulo->setObjectName(QStringLiteral("tituloLabel"));
    m_titulo->setFont(AppTheme::fonte(AppTheme::tamanhoTitulo + 4, true));
    m_titulo->setMinimumHeight(40);
    layout->addWidget(m_titulo, 1);
}

void BarraDeTitulo::setTitulo(const QString& titulo)
{
    m_titulo->setText(titulo);
}

QString BarraDeTitulo::titulo() const
{
    return m_titulo->text();
}

QToolButton* BarraDeTitulo::adicionarAcao(const QString& icone, const QString& rotulo,
                                          const QString& objectName)
{
    auto* botao = botaoDeIcone(icone, rotulo, objectName, this);
    layout()->addWidget(botao);
    return botao;
}
