/*
 * Dresses a main window around the shell: icon, title, remembered geometry, menus and keys, and a
 * check before closing. The constructor sets all this up once; afterwards the object reacts to
 * signals, to triggered actions and to the window's close event, which it sees through an event
 * filter. Actions on the current screen reach it loosely, through dynamic properties and a method
 * looked up by name, so the screens need not know this class. Navigation goes through the shell,
 * which asks about unsaved work where screens are to be closed.
 */
#include "app/shell/JanelaDoPrograma.h"

#include "app/EmpresaAtivaController.h"
#include "app/routes/AppRoutes.h"
#include "app/routes/Navigator.h"
#include "app/shell/AppShell.h"
#include "app/shell/GuardaDeAlteracoes.h"
#include "data/db/CodeSets.h"
#include "ui/platform/Preferencias.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/IconeDoPrograma.h"
#include "ui/widgets/AppButton.h"
#include "ui/widgets/MainNavBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QTimer>
#include <QVBoxLayout>

#ifndef FISCORA_PROJETO_URL
#define FISCORA_PROJETO_URL ""
#endif
#ifndef FISCORA_LICENCA
#define FISCORA_LICENCA ""
#endif

namespace {

const QString nomeDoPrograma = QStringLiteral("Vantora");

// The keys of the window, as the shortcuts dialog lists them.
struct Atalho
{
    QString teclas;
    QString acao;
};

// Keys written out by hand because mostrarAtalhos cannot read them from a menu: the actions for
// Ctrl+S, Ctrl+F and F5 have no text and sit on the window itself, and the quit action is filtered
// out there, so Ctrl+Q has to be listed here.
QList<Atalho> atalhosGerais()
{
    return {
        {QStringLiteral("Ctrl+S"), QStringLiteral("Salvar o formulário em exibição")},
        {QStringLiteral("Ctrl+F"), QStringLiteral("Ir para a busca da tela")},
        {QStringLiteral("F5"), QStringLiteral("Recarregar a tela")},
        {QStringLiteral("Ctrl+Q"), QStringLiteral("Sair")},
        {QStringLiteral("Tab / Shift+Tab"), QStringLiteral("Ir para o próximo / anterior controle")},
        {QStringLiteral("Enter"), QStringLiteral("Ativar o botão em foco")},
        {QStringLiteral("Esc"), QStringLiteral("Fechar a janela de diálogo ou a lista aberta")},
    };
}

// A dialog of the window: no minimise or maximise buttons, a default button.
QDialog* novoDialogo(QWidget* pai, const QString& titulo, const QString& nome)
{
    // Deletes itself when closed, so callers must not keep the pointer. Window modality blocks
    // only the window it belongs to.
    auto* dialogo = new QDialog(pai, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialogo->setObjectName(nome);
    dialogo->setWindowTitle(titulo);
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    dialogo->setWindowModality(Qt::WindowModal);
    return dialogo;
}

// Ends the building of a dialog: adds the button row below what the layout already holds, then
// shows it. Call it last. open() returns at once, without waiting for the user, which is why the
// dialog lives on the heap.
void fecharCom(QDialog* dialogo, QVBoxLayout* layout)
{
    auto* fechar = new AppButton(QStringLiteral("Fechar"), AppButtonStyle::filled, dialogo);
    fechar->setObjectName(QStringLiteral("fecharButton"));
    fechar->setDefault(true);
    fechar->setExpand(false);
    QObject::connect(fechar, &QPushButton::clicked, dialogo, &QDialog::accept);
    auto* linha = new QHBoxLayout;
    linha->addStretch();
    linha->addWidget(fechar);
    layout->addSpacing(8);
    layout->addLayout(linha);
    dialogo->open();
    fechar->setFocus();
}

// The first visible descendant of type W whose dynamic property is true, or null. A widget without
// the property yields an invalid QVariant, which reads as false. isVisible() is also false when an
// ancestor is hidden, so a marked control on a hidden inner page is passed over.
template <class W> W* visivelMarcado(QWidget* pagina, const char* propriedade)
{
    if (!pagina)
        return nullptr;
    for (W* w : pagina->findChildren<W*>())
        if (w->property(propriedade).toBool() && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

// The window becomes the parent, so it destroys this object. empresas may be null: the title is
// then just the program's name and no signal is connected.
JanelaDoPrograma::JanelaDoPrograma(QMainWindow* janela, AppShell* shell, EmpresaAtivaController* empresas)
    : QObject(janela), m_janela(janela), m_shell(shell), m_empresas(empresas)
{
    janela->setWindowIcon(IconeDoPrograma::icone());
    QApplication::setWindowIcon(IconeDoPrograma::icone());
    _restaurarGeometria();
    _montarMenus();
    janela->installEventFilter(this);
    if (m_empresas)
        connect(m_empresas, &EmpresaAtivaController::empresaAtivaChanged, this,
                &JanelaDoPrograma::_atualizarTitulo);
    _atualizarTitulo();
}

// An empty company name drops the environment as well, leaving the program's name alone.
QString JanelaDoPrograma::tituloPara(const QString& razaoSocial, qint64 ambiente)
{
    if (razaoSocial.isEmpty())
        return nomeDoPrograma;
    return nomeDoPrograma + QStringLiteral(" — ") + razaoSocial + QStringLiteral(" · ") +
           Ambiente::nome(ambiente);
}

// Runs once at construction and again on each change of the active company. m_empresas is a
// QPointer, so a destroyed controller is treated like one that was never given.
void JanelaDoPrograma::_atualizarTitulo()
{
    if (!m_janela)
        return;
    const std::optional<Empresa> ativa = m_empresas ? m_empresas->empresaAtiva() : std::nullopt;
    m_janela->setWindowTitle(ativa ? tituloPara(ativa->razaoSocial, ativa->ambienteAtivo) : nomeDoPrograma);
}

void JanelaDoPrograma::_restaurarGeometria()
{
    const auto preferencias = Preferencias::abrir();
    const QByteArray geometria = preferencias->value(QStringLiteral("janela/geometria")).toByteArray();
    // Without a remembered place the window keeps the one its interface file gave.
    if (!geometria.isEmpty())
        m_janela->restoreGeometry(geometria);
}

// Uses the same key that _restaurarGeometria reads. sync() writes the value out now, as this runs
// while the window is closing.
void JanelaDoPrograma::guardarGeometria() const
{
    if (!m_janela)
        return;
    auto preferencias = Preferencias::abrir();
    preferencias->setValue(QStringLiteral("janela/geometria"), m_janela->saveGeometry());
    preferencias->sync();
}

// Builds on what the window already has: the Arquivo menu and the quit action are looked up by
// object name and created only if missing, so renaming either in the interface file would produce
// a second one. The route table is read here once; routes are not looked for again to add or
// remove entries.
void JanelaDoPrograma::_montarMenus()
{
    QMenuBar* barra = m_janela->menuBar();
    auto* arquivo = barra->findChild<QMenu*>(QStringLiteral("menuArquivo"));
    if (!arquivo) {
        arquivo = barra->addMenu(QStringLiteral("&Arquivo"));
        arquivo->setObjectName(QStringLiteral("menuArquivo"));
    }
    QAction* sair = m_janela->findChild<QAction*>(QStringLiteral("actionSair"));
    if (!sair) {
        sair = new QAction(QStringLiteral("&Sair"), m_janela);
        sair->setObjectName(QStringLiteral("actionSair"));
        sair->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
        connect(sair, &QAction::triggered, m_janela, &QWidget::close);
        arquivo->addAction(sair);
    }
    // On macOS the role moves the action to the application menu; it is set on a found action as
    // well as on one made here.
    sair->setMenuRole(QAction::QuitRole);

    // Only what the route table has: a screen not built yet offers nothing.
    bool temEmissao = false;
    bool temExportacao = false;
    for (const AppPage& rota : m_shell->rotas()) {
        temEmissao = temEmissao || rota.nome == AppRoutes::emissao;
        temExportacao = temExportacao || rota.nome == AppRoutes::exportacao;
    }
    QList<QAction*> antesDeSair;
    if (temEmissao) {
        auto* nova = new QAction(QStringLiteral("&Nova nota"), m_janela);
        nova->setObjectName(QStringLiteral("actionNovaNota"));
        nova->setShortcut(QKeySequence::New);
        // When the route marks a destination, irPara makes it the only open route, after asking
        // about unsaved work. Without a destination, the screen is pushed over the current ones,
        // which stay open, so nothing needs asking.
        connect(nova, &QAction::triggered, this, [this] {
            for (const AppPage& rota : m_shell->rotas())
                if (rota.nome == AppRoutes::emissao && rota.destino)
                    return m_shell->irPara(*rota.destino);
            m_shell->navigator().push(AppRoutes::emissao);
        });
        antesDeSair.append(nova);
    }
    if (temExportacao) {
        auto* exportar = new QAction(QStringLiteral("&Exportar…"), m_janela);
        exportar->setObjectName(QStringLiteral("actionExportar"));
        connect(exportar, &QAction::triggered, this, [this] {
            // Keeps a second trigger from stacking another export screen on the one already on
            // top.
            if (m_shell->navigator().rotaAtual() != AppRoutes::exportacao)
                m_shell->navigator().push(AppRoutes::exportacao);
        });
        antesDeSair.append(exportar);
    }
    if (!antesDeSair.isEmpty()) {
        // Both go in front of the quit action, giving Nova nota, Exportar, separator, Sair when
        // the table has both routes.
        arquivo->insertActions(sair, antesDeSair);
        arquivo->insertSeparator(sair);
    }

    auto* ir = barra->addMenu(QStringLiteral("&Ir"));
    ir->setObjectName(QStringLiteral("menuIr"));
    const auto& destinos = MainNavBar::destinos();
    for (qsizetype i = 0; i < destinos.size(); ++i) {
        // The index is the destination's number, and the key is that number plus one. Keys do not
        // close up over gaps: if the table has destinations 0 and 2 but not 1, the menu offers
        // Ctrl+1 and Ctrl+3.
        const int indice = static_cast<int>(i);
        bool existe = false;
        // A route without a destination compares unequal to any index, so it never counts here.
        for (const AppPage& rota : m_shell->rotas())
            existe = existe || rota.destino == indice;
        if (!existe)
            continue;
        auto* acao = ir->addAction(destinos[i].rotulo);
        acao->setObjectName(QStringLiteral("actionIr") + QString::number(indice + 1));
        acao->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + QString::number(indice + 1)));
        connect(acao, &QAction::triggered, this, [this, indice] { m_shell->irPara(indice); });
    }

    auto* ajuda = barra->addMenu(QStringLiteral("Aj&uda"));
    ajuda->setObjectName(QStringLiteral("menuAjuda"));
    auto* atalhos = ajuda->addAction(QStringLiteral("&Atalhos do teclado"));
    atalhos->setObjectName(QStringLiteral("actionAtalhos"));
    atalhos->setShortcut(QKeySequence(QStringLiteral("Ctrl+/")));
    connect(atalhos, &QAction::triggered, this, &JanelaDoPrograma::mostrarAtalhos);
    auto* sobre = ajuda->addAction(QStringLiteral("&Sobre o Vantora"));
    sobre->setObjectName(QStringLiteral("actionSobre"));
    sobre->setMenuRole(QAction::AboutRole);
    connect(sobre, &QAction::triggered, this, &JanelaDoPrograma::mostrarSobre);

    // Keys that act on the screen in view, whichever it is.
    const struct
    {
        const char* nome;
        QKeySequence teclas;
        void (JanelaDoPrograma::*acao)();
    } teclas[] = {
        {"actionSalvar", QKeySequence::Save, &JanelaDoPrograma::salvarTelaAtual},
        {"actionBuscar", QKeySequence::Find, &JanelaDoPrograma::buscarNaTelaAtual},
        {"actionRecarregar", QKeySequence(Qt::Key_F5), &JanelaDoPrograma::recarregarTelaAtual},
    };
    // These actions appear in no menu; adding them to the window is what makes their shortcuts
    // work. With the window context they do not fire while a separate dialog window is active.
    for (const auto& t : teclas) {
        auto* acao = new QAction(m_janela);
        acao->setObjectName(QString::fromLatin1(t.nome));
        acao->setShortcut(t.teclas);
        acao->setShortcutContext(Qt::WindowShortcut);
        connect(acao, &QAction::triggered, this, t.acao);
        m_janela->addAction(acao);
    }
}

// Clicks the screen's own button instead of calling a save function, so the key does just what the
// button does, and nothing when that button is hidden or disabled.
void JanelaDoPrograma::salvarTelaAtual()
{
    if (auto* botao = visivelMarcado<QAbstractButton>(m_shell->paginaAtual(), "fiscoraSalvar");
        botao && botao->isEnabled())
        botao->click();
}

// A composite search box may pass its focus to an inner line edit; the proxy is followed to find
// it. Selecting the old text lets the next typing replace it.
void JanelaDoPrograma::buscarNaTelaAtual()
{
    if (auto* busca = visivelMarcado<QWidget>(m_shell->paginaAtual(), "fiscoraBusca")) {
        busca->setFocus(Qt::ShortcutFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(busca->focusProxy() ? busca->focusProxy() : busca))
            edit->selectAll();
    }
}

// The method must be visible to Qt's meta-object system, as a slot or Q_INVOKABLE, and take no
// arguments. A screen without it ignores F5; checking first avoids the warning that invokeMethod
// prints for an unknown method.
void JanelaDoPrograma::recarregarTelaAtual()
{
    QWidget* pagina = m_shell->paginaAtual();
    if (pagina && pagina->metaObject()->indexOfMethod("recarregar()") >= 0)
        QMetaObject::invokeMethod(pagina, "recarregar");
}

void JanelaDoPrograma::mostrarAtalhos()
{
    QDialog* dialogo =
        novoDialogo(m_janela, QStringLiteral("Atalhos do teclado"), QStringLiteral("atalhosDialog"));
    auto* layout = new QVBoxLayout(dialogo);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* grade = new QGridLayout;
    grade->setHorizontalSpacing(24);
    grade->setVerticalSpacing(8);
    QList<Atalho> lista;
    // Read from the live actions under the menu bar, so a destination without a menu entry is not
    // listed. Menu titles have no shortcut and drop out. The ampersand marking the mnemonic is
    // removed: "&Atalhos do teclado" is shown as "Atalhos do teclado".
    for (QAction* acao : m_janela->menuBar()->findChildren<QAction*>())
        if (!acao->shortcut().isEmpty() && !acao->text().isEmpty() &&
            acao->objectName() != QLatin1String("actionSair"))
            lista.append(
                {acao->shortcut().toString(QKeySequence::NativeText), acao->text().remove(QLatin1Char('&'))});
    lista += atalhosGerais();
    int linha = 0;
    for (const Atalho& a : lista) {
        auto* teclas = new QLabel(a.teclas, dialogo);
        teclas->setFont(AppTheme::fonte(AppTheme::tamanhoCorpoMedio, true));
        grade->addWidget(teclas, linha, 0);
        grade->addWidget(new QLabel(a.acao, dialogo), linha, 1);
        ++linha;
    }
    layout->addLayout(grade);
    fecharCom(dialogo, layout);
}

void JanelaDoPrograma::mostrarSobre()
{
    QDialog* dialogo =
        novoDialogo(m_janela, QStringLiteral("Sobre o Vantora"), QStringLiteral("sobreDialog"));
    auto* layout = new QVBoxLayout(dialogo);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);
    auto* icone = new QLabel(dialogo);
    icone->setPixmap(IconeDoPrograma::icone().pixmap(64, 64));
    layout->addWidget(icone, 0, Qt::AlignHCenter);
    // FISCORA_VERSION has no fallback here, unlike the two macros at the top. It must be a string
    // literal, since QStringLiteral takes it at compile time.
    auto* nome = new QLabel(QStringLiteral("Vantora ") + QStringLiteral(FISCORA_VERSION), dialogo);
    nome->setObjectName(QStringLiteral("sobreVersaoLabel"));
    nome->setFont(AppTheme::fonte(AppTheme::tamanhoTitulo, true));
    layout->addWidget(nome, 0, Qt::AlignHCenter);
    auto* descricao = new QLabel(
        QStringLiteral("Emissão de NFS-e pelo padrão nacional, para pequenas empresas de serviços."),
        dialogo);
    descricao->setWordWrap(true);
    layout->addWidget(descricao);
    // Trimmed first, so text made only of spaces also leaves the line out; the address below
    // follows the same rule.
    const QString licenca = QString::fromUtf8(FISCORA_LICENCA).trimmed();
    if (!licenca.isEmpty()) {
        auto* l = new QLabel(QStringLiteral("Licença: ") + licenca, dialogo);
        l->setObjectName(QStringLiteral("sobreLicencaLabel"));
        l->setWordWrap(true);
        layout->addWidget(l);
    }
    const QString endereco = QString::fromUtf8(FISCORA_PROJETO_URL).trimmed();
    if (!endereco.isEmpty()) {
        auto* l = new QLabel(dialogo);
        l->setObjectName(QStringLiteral("sobreEnderecoLabel"));
        l->setTextFormat(Qt::RichText);
        // Escaped because the address goes into HTML twice, as the link target and as its text: an
        // ampersand or a quote would otherwise be read as markup.
        l->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(endereco.toHtmlEscaped()));
        l->setOpenExternalLinks(true);
        l->setTextInteractionFlags(Qt::TextBrowserInteraction);
        layout->addWidget(l);
    }
    fecharCom(dialogo, layout);
}

// A close with unsaved work takes two passes. The first is refused and the question opens; after
// saving or discarding, the flag is set and close() is called again, and the second pass goes
// through. The flag is needed because discarding leaves the screens still reporting changes. On
// cancel the callback does not run, so the next close asks again.
bool JanelaDoPrograma::eventFilter(QObject* alvo, QEvent* evento)
{
    if (alvo == m_janela && evento->type() == QEvent::Close) {
        if (m_fecharLiberado || !m_shell ||
            !GuardaDeAlteracoes::haAlteracoes(m_shell->navigator().paginas())) {
            // Saved only on a pass that lets the close go on, so a refused close does not touch
            // the stored geometry.
            guardarGeometria();
            return false;
        }
        // Asked first; the window closes again once the user has answered.
        evento->ignore();
        QPointer<JanelaDoPrograma> self(this);
        m_shell->antesDeFechar([self] {
            if (!self)
                return;
            self->m_fecharLiberado = true;
            // Out of the dialog's own handlers, which are still running.
            QTimer::singleShot(0, self->m_janela, &QWidget::close);
        });
        // True stops the event here; the window's own closeEvent does not see the refused close.
        return true;
    }
    return QObject::eventFilter(alvo, evento);
}
