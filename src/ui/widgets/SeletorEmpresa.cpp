/*
 * Shows the active company as one wide button and opens the company list when it is clicked. The
 * constructor builds the row once; `renderizar` then refills it from the holder, first directly
 * and later on each change signal. Choices made in the list are passed on as this widget's own
 * signals, and nothing here changes the active company. With no holder at construction, no child
 * widgets are created.
 */
#include "ui/widgets/SeletorEmpresa.h"

#include "app/EmpresaAtivaController.h"
#include "core/formatters/DocumentoFormatter.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/AmbienteBadge.h"
#include "ui/widgets/ListaEmpresasSheet.h"
#include "ui/widgets/RotuloElidido.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Hands the widget back with its own type, so a part can be created, made passive and stored in
// one expression.
template <class W> W* passivo(W* widget)
{
    // The whole row is the one button: its parts never take a click.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

} // namespace

SeletorEmpresa::SeletorEmpresa(EmpresaAtivaController* empresas, QWidget* parent)
    : QWidget(parent), m_empresas(empresas)
{
    setObjectName(QStringLiteral("seletorEmpresa"));
    // Leaves the button, label and badge null. No signal is connected on this path, so
    // `renderizar`, which uses them unchecked, is never reached, and `texto` tests for the null
    // label.
    if (!m_empresas) {
        setMaximumHeight(0);
        hide();
        return;
    }

    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    m_botao = new QPushButton(this);
    m_botao->setObjectName(QStringLiteral("seletorEmpresaButton"));
    m_botao->setCursor(Qt::PointingHandCursor);
    m_botao->setMinimumHeight(48);
    m_botao->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The selectors repeat the object name set above; renaming the button without changing them
    // drops the flat look and the hover colour.
    m_botao->setStyleSheet(
        QStringLiteral("QPushButton#seletorEmpresaButton { border: none; border-radius: 0px;"
                       " background-color: %1; }"
                       " QPushButton#seletorEmpresaButton:hover { background-color: %2; }")
            .arg(AppTheme::surfaceContainer.name(), AppTheme::campo.darker(104).name()));
    coluna->addWidget(m_botao);

    auto* linha = new QHBoxLayout(m_botao);
    linha->setContentsMargins(16, 6, 12, 6);
    linha->setSpacing(10);
    auto* icone = passivo(new QLabel(m_botao));
    icone->setPixmap(Icones::pixmap(QStringLiteral("business"), AppTheme::primary, 20));
    icone->setFixedSize(20, 20);
    linha->addWidget(icone);

    // This label asks for zero width and takes what the stretch factor leaves it, so a long
    // company name is cut instead of widening the window.
    m_texto = passivo(new RotuloElidido(m_botao));
    m_texto->setObjectName(QStringLiteral("seletorEmpresaLabel"));
    m_texto->setFont(AppTheme::fonte(14));
    m_texto->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(AppTheme::onSurface.name()));
    linha->addWidget(m_texto, 1);

    // The 0 is only a starting value: `renderizar` either sets the company's environment or hides
    // the badge.
    m_badge = passivo(new AmbienteBadge(0, m_botao));
    linha->addWidget(m_badge);

    auto* expandir = passivo(new QLabel(m_botao));
    expandir->setPixmap(Icones::pixmap(QStringLiteral("expand_more"), AppTheme::textoSecundario, 24));
    expandir->setFixedSize(24, 24);
    linha->addWidget(expandir);

    connect(m_botao, &QPushButton::clicked, this, &SeletorEmpresa::abrirLista);
    connect(m_empresas, &EmpresaAtivaController::empresaAtivaChanged, this, &SeletorEmpresa::renderizar);
    // The signal reports later changes only, so the first content is filled in by hand.
    renderizar();
}

QString SeletorEmpresa::texto() const
{
    return m_texto ? m_texto->text() : QString();
}

void SeletorEmpresa::renderizar()
{
    // The holder is watched by a QPointer: if it has been destroyed, the row reads as having no
    // company.
    const std::optional<Empresa> ativa = m_empresas ? m_empresas->empresaAtiva() : std::nullopt;
    if (!ativa) {
        m_texto->setText(QStringLiteral("Nenhuma empresa cadastrada"));
        m_badge->hide();
        m_botao->setAccessibleName(QStringLiteral("Nenhuma empresa cadastrada. Toque para cadastrar."));
        return;
    }
    const QString cnpj = DocumentoFormatter::format(ativa->cnpj);
    m_texto->setText(ativa->razaoSocial + QStringLiteral(" · CNPJ ") + cnpj);
    m_badge->setAmbiente(static_cast<int>(ativa->ambienteAtivo));
    m_badge->show();
    // Read aloud in place of the row's separate parts. It takes the environment's name from the
    // badge, so it has to come after setAmbiente or it would announce the previous company's
    // environment.
    m_botao->setAccessibleName(QStringLiteral("Empresa ativa: ") + ativa->razaoSocial +
                               QStringLiteral(", CNPJ ") + cnpj + QStringLiteral(", ambiente ") +
                               m_badge->rotulo() + QStringLiteral(". Toque para trocar de empresa."));
}

void SeletorEmpresa::abrirLista()
{
    if (!m_empresas)
        return;
    // Each request is relayed signal to signal. The connections are made once `abrir` has
    // returned, so a request emitted during that call would not be passed on.
    auto* sheet = ListaEmpresasSheet::abrir(this, *m_empresas);
    connect(sheet, &ListaEmpresasSheet::trocarPedido, this, &SeletorEmpresa::trocarPedido);
    connect(sheet, &ListaEmpresasSheet::editarPedido, this, &SeletorEmpresa::editarPedido);
    connect(sheet, &ListaEmpresasSheet::excluirPedido, this, &SeletorEmpresa::excluirPedido);
    connect(sheet, &ListaEmpresasSheet::cadastrarNovaPedido, this, &SeletorEmpresa::cadastrarNovaPedido);
}
