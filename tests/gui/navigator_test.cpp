/*
 * Exercises the navigation stack, the filter that drops keyboard focus on a tap, and the light
 * theme, using small stand-alone widgets instead of the program's pages. The fixture gives
 * Navigator a table whose pages are labels and whose binding registers a counted object, so a test
 * can follow both the stack and the lifetime of what a route registered. A separate test keeps the
 * RouteInfo handed to each page and sends requests through it, to show which route may act. The
 * navigation tests start with replaceAll, which puts down the bottom route that later pushes and
 * pops build on.
 */
#include "app/ServiceRegistry.h"
#include "app/routes/Navigator.h"
#include "app/routes/RouteObserver.h"
#include "support/Wait.h"
#include "ui/mixins/LimparFocoAoTocar.h"
#include "ui/theme/AppTheme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Something a route's binding registers; counts how many are alive.
struct ObjetoDaRota
{
    // Shared by the whole process and not reset between tests. The counts expected below hold
    // because a fixture's registry is destroyed with it, which must bring the number back to 0
    // before the next test.
    static inline int vivos = 0;
    ObjetoDaRota() { ++vivos; }
    ~ObjetoDaRota() { --vivos; }
    // An implicit copy would skip the counting constructor yet still run the destructor, so vivos
    // would drift below the true number.
    ObjetoDaRota(const ObjetoDaRota&) = delete;
    ObjetoDaRota& operator=(const ObjetoDaRota&) = delete;
};

class NavigatorTest : public ::testing::Test
{
protected:
    NavigatorTest()
    {
        // Registers a factory under the route's scope and builds nothing yet. The object comes to
        // life at the first find, which is why vivos can be 0 right after a route opens.
        auto binding = [](ServiceRegistry& registry, const RouteInfo& rota) {
            registry.lazyPutRoute<ObjetoDaRota>(rota.escopo, [] { return std::make_shared<ObjetoDaRota>(); });
        };
        // The label shows the concrete path while its object name is the table's pattern: for
        // "/notas/42" the text is "/notas/42" and the name "/notas/:id". Tests identify the page
        // on show by that name.
        auto pagina = [this](ServiceRegistry&, const RouteInfo& rota) {
            auto* label = new QLabel(rota.caminho);
            label->setObjectName(rota.nome);
            abertas.append(rota);
            return label;
        };
        QList<AppPage> rotas{{QStringLiteral("/a"), binding, pagina, 0},
                             {QStringLiteral("/b"), binding, pagina, 1},
                             {QStringLiteral("/notas/:id"), binding, pagina, std::nullopt}};
        navigator = std::make_unique<Navigator>(registry, rotas, &host, &observador);
    }

    QWidget* paginaAtual() const { return host.currentWidget(); }

    // Declaration order matters: members are destroyed in reverse, so navigator goes first, while
    // the registry, host and observer it was handed still exist.
    ServiceRegistry registry;
    QStackedWidget host;
    RouteObserver observador;
    QList<RouteInfo> abertas;
    std::unique_ptr<Navigator> navigator;
};

TEST_F(NavigatorTest, PushPopAndPathParameters)
{
    navigator->replaceAll(QStringLiteral("/a"));
    QList<QString> empilhadas;
    // Connected after replaceAll, so the list holds just the push made below and not the opening
    // of "/a".
    QObject::connect(&observador, &RouteObserver::didPush, &observador,
                     [&](const RouteInfo& r, const RouteInfo&) { empilhadas << r.caminho; });
    QVariant resultado;
    bool fechou = false;
    // The 7 travels to the new route as its argument. The callback belongs to this opening and
    // runs when the route is popped, receiving the value given to pop.
    navigator->push(QStringLiteral("/notas/42"), QVariant::fromValue<qlonglong>(7), [&](const QVariant& r) {
        fechou = true;
        resultado = r;
    });

    ASSERT_EQ(navigator->rotaAtual(), QStringLiteral("/notas/:id"));
    EXPECT_EQ(navigator->atual()->parametros.value(QStringLiteral("id")), QStringLiteral("42"));
    EXPECT_EQ(navigator->atual()->argumentos.toLongLong(), 7);
    // "/a" plus the detail makes 2.
    EXPECT_EQ(navigator->profundidade(), 2);
    EXPECT_EQ(paginaAtual()->objectName(), QStringLiteral("/notas/:id"));
    EXPECT_EQ(empilhadas, QList<QString>{QStringLiteral("/notas/42")});

    navigator->pop(QStringLiteral("feito"));
    EXPECT_TRUE(fechou);
    EXPECT_EQ(resultado.toString(), QStringLiteral("feito"));
    EXPECT_EQ(navigator->rotaAtual(), QStringLiteral("/a"));
    EXPECT_EQ(paginaAtual()->objectName(), QStringLiteral("/a"));

    // The only route stays.
    navigator->pop();
    EXPECT_EQ(navigator->profundidade(), 1);

    // temRota takes a concrete path and matches it against the patterns: "1" fills :id, but an
    // empty segment does not.
    EXPECT_TRUE(navigator->temRota(QStringLiteral("/notas/1")));
    EXPECT_FALSE(navigator->temRota(QStringLiteral("/notas/")));
    EXPECT_FALSE(navigator->temRota(QStringLiteral("/c")));
}

TEST_F(NavigatorTest, WhatARouteRegisteredLeavesWithItAndStackedRoutesShareIt)
{
    navigator->replaceAll(QStringLiteral("/a"));
    // This find builds the object. Its address is kept so that the check under "/b" can tell the
    // same instance from a second one of the same type.
    ObjetoDaRota* primeiro = &registry.find<ObjetoDaRota>();
    EXPECT_EQ(ObjetoDaRota::vivos, 1);

    // A route on top finds the type registered and keeps using it.
    navigator->push(QStringLiteral("/b"));
    EXPECT_EQ(&registry.find<ObjetoDaRota>(), primeiro);
    navigator->pop();
    EXPECT_TRUE(registry.isRegistered<ObjetoDaRota>());
    EXPECT_EQ(ObjetoDaRota::vivos, 1);

    // Replacing every route (the navigation bar) builds the screen anew.
    QPointer<QWidget> antiga = paginaAtual();
    // The new "/a" registers its factory again, but no one has asked for the object yet, so the
    // count stays at 0 until the find below.
    navigator->replaceAll(QStringLiteral("/a"));
    EXPECT_EQ(ObjetoDaRota::vivos, 0) << "the old route's object must be released with it";
    registry.find<ObjetoDaRota>();
    EXPECT_EQ(ObjetoDaRota::vivos, 1);
    EXPECT_NE(paginaAtual(), antiga.data());
    // A deleteLater waits for the event loop, which does not run here by itself. Sending the
    // DeferredDelete events by hand carries out the deletion now, and the QPointer then turns
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(antiga.isNull()) << "the closed page is deleted";

    // Swaps the top route in place: the object of "/a" is released, that of "/b" is not built yet,
    // and the depth stays 1.
    navigator->replace(QStringLiteral("/b"));
    EXPECT_EQ(ObjetoDaRota::vivos, 0);
    EXPECT_EQ(navigator->profundidade(), 1);
    EXPECT_EQ(navigator->rotaAtual(), QStringLiteral("/b"));
}

// A screen asks the navigation through the route it was opened with, as the
// real pages do.
TEST(NavigatorPedidosTest, APageOpensReplacesOrClosesOnlyItsOwnRoute)
{
    ServiceRegistry registry;
    QStackedWidget host;
    QList<RouteInfo> rotas;
    // Keeps a RouteInfo per page built, in order of opening: 0 is the list, 1 the detail and 2 the
    // emission page. Refused requests must build no page, or these positions would shift.
    auto pagina = [&](ServiceRegistry&, const RouteInfo& rota) {
        rotas.append(rota);
        return new QWidget;
    };
    Navigator navigator(registry,
                        {{QStringLiteral("/notas"), {}, pagina, 0},
                         {QStringLiteral("/notas/:id"), {}, pagina, std::nullopt},
                         {QStringLiteral("/emissao"), {}, pagina, 1}},
                        &host);
    navigator.replaceAll(QStringLiteral("/notas"));
    QVariant resultado;
    rotas.at(0).abrir(QStringLiteral("/notas/7"), {}, [&](const QVariant& r) { resultado = r; });
    ASSERT_EQ(navigator.atual()->caminho, QStringLiteral("/notas/7"));

    // The list under the detail cannot replace or close what is on top.
    rotas.at(0).fechar({});
    rotas.at(0).substituir(QStringLiteral("/emissao"), {});
    EXPECT_EQ(navigator.profundidade(), 2);
    EXPECT_EQ(navigator.atual()->caminho, QStringLiteral("/notas/7"));
    // A route the table does not have is ignored.
    rotas.at(1).abrir(QStringLiteral("/exportacao"), {}, {});
    EXPECT_EQ(navigator.profundidade(), 2);

    // The detail is on top, so its request is honoured: emission takes its place, the depth stays
    // 2 and the argument 9 goes along.
    rotas.at(1).substituir(QStringLiteral("/emissao"), QVariant::fromValue<qlonglong>(9));
    EXPECT_EQ(navigator.profundidade(), 2);
    EXPECT_EQ(navigator.atual()->nome, QStringLiteral("/emissao"));
    EXPECT_EQ(navigator.atual()->argumentos, QVariant::fromValue<qlonglong>(9));
    EXPECT_FALSE(resultado.isValid()) << "a replaced route hands back no result";
    rotas.at(1).fechar({}); // already gone
    EXPECT_EQ(navigator.profundidade(), 2);
    // The emission page closes its own route, which uncovers the list opened at the start.
    rotas.at(2).fechar(QStringLiteral("emitida"));
    EXPECT_EQ(navigator.rotaAtual(), QStringLiteral("/notas"));
}

TEST(LimparFocoTest, ATapOnAnEmptyAreaClearsTheFocusAndAButtonStillWorks)
{
    QWidget janela;
    auto* layout = new QVBoxLayout(&janela);
    auto* campo = new QLineEdit(&janela);
    auto* rotulo = new QLabel(QStringLiteral("Área vazia"), &janela);
    rotulo->setMinimumHeight(40);
    auto* botao = new QPushButton(QStringLiteral("Salvar"), &janela);
    layout->addWidget(campo);
    layout->addWidget(rotulo);
    layout->addWidget(botao);
    // Installed on the application, the filter sees a press before the widget it was meant for,
    // whichever widget that is.
    qApp->installEventFilter(new LimparFocoAoTocar(&janela));
    janela.show();
    // hasFocus is true only inside the active window, so the focus checks mean nothing until
    // activation is confirmed.
    QApplication::setActiveWindow(&janela);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));

    campo->setFocus();
    ASSERT_TRUE(waitUntil([&] { return campo->hasFocus(); }));
    // A plain label does not take focus on a click, so the field would keep it unless the filter
    // cleared it.
    QTest::mouseClick(rotulo, Qt::LeftButton);
    EXPECT_FALSE(campo->hasFocus());

    int cliques = 0;
    // Counts real clicks, to show that the filter lets the press through to the button instead of
    // swallowing it.
    QObject::connect(botao, &QPushButton::clicked, botao, [&] { ++cliques; });
    campo->setFocus();
    ASSERT_TRUE(waitUntil([&] { return campo->hasFocus(); }));
    QTest::mouseClick(botao, Qt::LeftButton);
    EXPECT_EQ(cliques, 1);
}

TEST(AppThemeTest, TheLightThemeHoldsEvenWhenTheDesktopIsDark)
{
    QPalette escura;
    escura.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    escura.setColor(QPalette::WindowText, Qt::white);
    escura.setColor(QPalette::Base, QColor(0x10, 0x10, 0x10));
    // The dark palette has to be in place before aplicar, otherwise the checks could pass on
    // colours that were light from the start.
    QApplication::setPalette(escura);

    AppTheme::aplicar(*qApp);
    const QPalette paleta = QApplication::palette();
    EXPECT_EQ(paleta.color(QPalette::Window), QColor(0xF7, 0xF8, 0xFA));
    EXPECT_EQ(paleta.color(QPalette::Highlight), QColor(0x1B, 0x5E, 0x9C));
    // Lightness runs from 0 to 255. The white text set above would give 255 and the dark base 16,
    // so both bounds fail if the desktop's colours survive.
    EXPECT_LT(paleta.color(QPalette::WindowText).lightness(), 64);
    EXPECT_GT(paleta.color(QPalette::Base).lightness(), 200);
}

} // namespace

