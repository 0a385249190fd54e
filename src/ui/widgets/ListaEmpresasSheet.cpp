#include "ui/widgets/ListaEmpresasSheet.h"

#include "app/EmpresaAtivaController.h"
#include "core/formatters/DocumentoFormatter.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/RotuloElidido.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A company row: drawn as selected when the company is the active one. A
// click never unchecks it; the mark follows the stored flag only.
class LinhaEmpresa final : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void nextCheckState() override {}
};

QColor misturar(const QColor& cor, const QColor& fundo, double proporcao)
{
    return QColor::fromRgbF(static_cast<float>(cor.redF() * proporcao + fundo.redF() * (1 - proporcao)),
                            static_cast<float>(cor.greenF() * proporcao + fundo.greenF() * (1 - proporcao)),
                            static_cast<float>(cor.blueF() * proporcao + fundo.blueF() * (1 - proporcao)));
}

QLabel* rotuloPassivo(QLabel* rotulo)
{
    // Clicks on the texts belong to the row.
    rotulo->setAttribute(Qt::WA_TransparentForMouseEvents);
    return rotulo;
}

void pintarTexto(QLabel* rotulo, const QColor& cor)
{
    QPalette paleta = rotulo->palette();
    paleta.setColor(QPalette::WindowText, cor);
    rotulo->setPalette(paleta);
    rotulo->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cor.name()));
}

constexpr int larguraMaxima = 720;
constexpr double alturaMaxima = 0.7; // of the window

} // namespace

ListaEmpresasSheet* ListaEmpresasSheet::abrir(QWidget* origem, EmpresaAtivaController& empresas)
{
    auto* sheet = new ListaEmpresasSheet(origem->window(), empresas);
    connect(origem, &QObject::destroyed, sheet, &ListaEmpresasSheet::fechar);
    sheet->show();
    sheet->raise();
    sheet->setFocus(Qt::PopupFocusReason);
    return sheet;
}

ListaEmpresasSheet::ListaEmpresasSheet(QWidget* janela, EmpresaAtivaController& empresas)
    : QWidget(janela), m_empresas(&empresas)
{
    setObjectName(QStringLiteral("listaEmpresasSheet"));
    setAccessibleName(QStringLiteral("Empresas"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);

    m_painel = new QFrame(this);
    m_painel->setObjectName(QStringLiteral("listaEmpresasPainel"));
    m_painel->setStyleSheet(QStringLiteral("QFrame#listaEmpresasPainel { background-color: %1; border: none;"
                                           " border-top-left-radius: 16px; border-top-right-radius: 16px; }")
                                .arg(AppTheme::surface.name()));
    auto* coluna = new QVBoxLayout(m_painel);
    coluna->setContentsMargins(8, 10, 8, 12);
    coluna->setSpacing(4);

    auto* alca = new QFrame(m_painel);
    alca->setFixedSize(32, 4);
    alca->setStyleSheet(QStringLiteral("background-color: %1; border: none; border-radius: 2px;")
                            .arg(AppTheme::outline.name()));
    coluna->addWidget(alca, 0, Qt::AlignHCenter);
    coluna->addSpacing(6);

    m_rolagem = new QScrollArea(m_painel);
    m_rolagem->setObjectName(QStringLiteral("listaEmpresasRolagem"));
    m_rolagem->setWidgetResizable(true);
    m_rolagem->setFrameShape(QFrame::NoFrame);
    m_rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* conteudo = new QWidget;
    conteudo->setObjectName(QStringLiteral("listaEmpresasConteudo"));
    conteudo->setAutoFillBackground(false);
    m_linhas = new QVBoxLayout(conteudo);
    m_linhas->setContentsMargins(0, 0, 0, 0);
    m_linhas->setSpacing(2);
    m_rolagem->setWidget(conteudo);
    m_rolagem->viewport()->setAutoFillBackground(false);
    conteudo->setStyleSheet(QStringLiteral("QWidget#listaEmpresasConteudo { background: transparent; }"));
    coluna->addWidget(m_rolagem);

    auto* divisor = new QFrame(m_painel);
    divisor->setObjectName(QStringLiteral("listaEmpresasDivisor"));
    divisor->setFixedHeight(1);
    divisor->setStyleSheet(
        QStringLiteral("background-color: %1; border: none;").arg(AppTheme::outline.name()));
    coluna->addWidget(divisor);

    auto* nova = new QPushButton(QStringLiteral("Cadastrar nova empresa"), m_painel);
    nova->setObjectName(QStringLiteral("cadastrarNovaEmpresaButton"));
    nova->setIcon(Icones::icone(QStringLiteral("add"), AppTheme::primary));
    nova->setIconSize(QSize(24, 24));
    nova->setFont(AppTheme::fonte(16));
    nova->setCursor(Qt::PointingHandCursor);
    nova->setMinimumHeight(52);
    nova->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding-left: 16px; border: none;"
                       " border-radius: 10px; background: transparent; color: %1; }"
                       " QPushButton:hover { background-color: %2; }")
            .arg(AppTheme::onSurface.name(), misturar(AppTheme::onSurface, AppTheme::surface, 0.06).name()));
    connect(nova, &QPushButton::clicked, this, [this] {
        fechar();
        Q_EMIT cadastrarNovaPedido();
    });
    coluna->addWidget(nova);

    connect(&empresas, &EmpresaAtivaController::todasEmpresasChanged, this, &ListaEmpresasSheet::renderizar);
    janela->installEventFilter(this);
    renderizar();
}

void ListaEmpresasSheet::fechar()
{
    if (m_fechado)
        return;
    m_fechado = true;
    hide();
    deleteLater();
}

QWidget* ListaEmpresasSheet::linha(const Empresa& empresa)
{
    const QString cnpj = DocumentoFormatter::format(empresa.cnpj);
    auto* botao = new LinhaEmpresa;
    botao->setObjectName(QStringLiteral("empresaRow_") + QString::number(empresa.id));
    botao->setCheckable(true);
    botao->setChecked(empresa.ativa);
    botao->setCursor(Qt::PointingHandCursor);
    botao->setMinimumHeight(64);
    botao->setAccessibleName(empresa.razaoSocial + QStringLiteral(", CNPJ ") + cnpj);
    const QString nome = botao->objectName();
    botao->setStyleSheet(
        QStringLiteral("QPushButton#%1 { border: none; border-radius: 10px; background: transparent; }"
                       " QPushButton#%1:hover { background-color: %2; }"
                       " QPushButton#%1:checked { background-color: %3; }")
            .arg(nome, misturar(AppTheme::onSurface, AppTheme::surface, 0.06).name(),
                 misturar(AppTheme::primary, AppTheme::surface, 0.12).name()));

    auto* linhaLayout = new QHBoxLayout(botao);
    linhaLayout->setContentsMargins(12, 8, 4, 8);
    linhaLayout->setSpacing(12);

    auto* radio = rotuloPassivo(new QLabel(botao));
    radio->setObjectName(QStringLiteral("empresaRadio_") + QString::number(empresa.id));
    radio->setPixmap(
        empresa.ativa
            ? Icones::pixmap(QStringLiteral("radio_button_checked"), AppTheme::primary, 24)
            : Icones::pixmap(QStringLiteral("radio_button_unchecked"), AppTheme::textoSecundario, 24));
    radio->setFixedSize(24, 24);
    linhaLayout->addWidget(radio);

    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    auto* titulo = rotuloPassivo(new RotuloElidido(empresa.razaoSocial, botao));
    titulo->setFont(AppTheme::fonte(16, empresa.ativa));
    pintarTexto(titulo, AppTheme::onSurface);
    auto* subtitulo = rotuloPassivo(new RotuloElidido(QStringLiteral("CNPJ ") + cnpj, botao));
    subtitulo->setFont(AppTheme::fonte(14));
    pintarTexto(subtitulo, AppTheme::textoSecundario);
    textos->addWidget(titulo);
    textos->addWidget(subtitulo);
    linhaLayout->addLayout(textos, 1);

    auto acao = [botao](const QString& objeto, const QString& icone, const QColor& cor, const QString& dica) {
        auto* b = new QToolButton(botao);
        b->setObjectName(objeto);
        b->setIcon(Icones::icone(icone, cor, 20));
        b->setIconSize(QSize(20, 20));
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(dica);
        b->setAccessibleName(dica);
        b->setFixedSize(40, 40);
        return b;
    };
    const QString id = QString::number(empresa.id);
    auto* editar = acao(QStringLiteral("editarEmpresa_") + id, QStringLiteral("edit"),
                        AppTheme::textoSecundario, QStringLiteral("Editar ") + empresa.razaoSocial);
    auto* excluir = acao(QStringLiteral("excluirEmpresa_") + id, QStringLiteral("delete"), AppTheme::error,
                         QStringLiteral("Excluir ") + empresa.razaoSocial);
    linhaLayout->addWidget(editar);
    linhaLayout->addWidget(excluir);

    const qint64 empresaId = empresa.id;
    connect(botao, &QPushButton::clicked, this, [this, empresaId] {
        fechar();
        Q_EMIT trocarPedido(empresaId);
    });
    connect(editar, &QToolButton::clicked, this, [this, empresa] {
        fechar();
        Q_EMIT editarPedido(empresa);
    });
    connect(excluir, &QToolButton::clicked, this, [this, empresa] {
        fechar();
        Q_EMIT excluirPedido(empresa);
    });
    return botao;
}

void ListaEmpresasSheet::renderizar()
{
    while (QLayoutItem* item = m_linhas->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (m_empresas) {
        for (const Empresa& empresa : m_empresas->todasEmpresas())
            m_linhas->addWidget(linha(empresa));
    }
    m_linhas->addStretch(1);
    m_rolagem->setVisible(m_empresas && !m_empresas->todasEmpresas().isEmpty());
    posicionar();
}

void ListaEmpresasSheet::posicionar()
{
    QWidget* janela = parentWidget();
    if (!janela)
        return;
    setGeometry(janela->rect());
    const int largura = std::min(janela->width(), larguraMaxima);
    const int limite = static_cast<int>(janela->height() * alturaMaxima);

    // Everything but the rows keeps its height; the rows scroll only when
    // they do not fit in what is left.
    auto* coluna = m_painel->layout();
    const QMargins margens = coluna->contentsMargins();
    int resto = margens.top() + margens.bottom();
    int itens = 0;
    for (int i = 0; i < coluna->count(); ++i) {
        QLayoutItem* item = coluna->itemAt(i);
        if (item->widget() == m_rolagem || (item->widget() && item->widget()->isHidden()))
            continue;
        resto += item->sizeHint().height();
        if (!item->isEmpty())
            ++itens;
    }
    const bool comLinhas = !m_rolagem->isHidden();
    if (comLinhas)
        ++itens;
    resto += std::max(0, itens - 1) * std::max(0, coluna->spacing());
    int rolagem = 0;
    if (comLinhas) {
        rolagem = std::max(64, std::min(m_rolagem->widget()->sizeHint().height(), limite - resto));
        m_rolagem->setFixedHeight(rolagem);
    }
    const int altura = std::min(janela->height(), resto + rolagem);
    m_painel->setGeometry((janela->width() - largura) / 2, janela->height() - altura, largura, altura);
}

bool ListaEmpresasSheet::eventFilter(QObject* observado, QEvent* evento)
{
    if (observado == parentWidget() && evento->type() == QEvent::Resize)
        posicionar();
    return QWidget::eventFilter(observado, evento);
}

void ListaEmpresasSheet::mousePressEvent(QMouseEvent* evento)
{
    // The panel's own background lets clicks through to here: only the cover closes.
    if (!m_painel->geometry().contains(evento->position().toPoint()))
        fechar();
    evento->accept();
}

void ListaEmpresasSheet::keyPressEvent(QKeyEvent* evento)
{
    if (evento->key() == Qt::Key_Escape) {
        fechar();
        evento->accept();
        return;
    }
    QWidget::keyPressEvent(evento);
}

void ListaEmpresasSheet::paintEvent(QPaintEvent*)
{
    QPainter pintor(this);
    pintor.fillRect(rect(), QColor(0, 0, 0, 82));
}
