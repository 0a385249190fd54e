#pragma once

#include <QList>
#include <QWidget>
#include <optional>

class EmpresaAtivaController;
class QAbstractButton;
class SeletorEmpresa;

// The navigation of the five main screens: the company selector on top, the
// destinations below. It only tells what the user chose (`destinoEscolhido`,
// the current destination included); the shell around the screens decides
// what that opens, which destinations exist and which one is marked.
class MainNavBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainNavBar)

public:
    struct Destino
    {
        QString rotulo;
        QString icone;
        QString objeto;
    };

    // `empresas` feeds the selector; without it the selector takes no space.
    explicit MainNavBar(EmpresaAtivaController* empresas, QWidget* parent = nullptr);

    // The marked destination; none marks nothing.
    std::optional<int> selectedIndex() const { return m_selecionado; }
    void setSelectedIndex(std::optional<int> indice);
    // Only these destinations are offered (a screen not built yet is not).
    void setDisponiveis(const QList<int>& indices);

    SeletorEmpresa* seletor() const { return m_seletor; }

    // The five destinations, in the bar's order.
    static const QList<Destino>& destinos();

Q_SIGNALS:
    void destinoEscolhido(int indice);

private:
    std::optional<int> m_selecionado;
    SeletorEmpresa* m_seletor = nullptr;
    QList<QAbstractButton*> m_botoes;
};
