#pragma once

#include <QFrame>

class QLabel;

// The environment a company works in, as a small rounded label: neutral for
// production, accented for the test environment, error colours for a code
// nobody knows (so a damaged row never passes for a real environment).
class AmbienteBadge final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AmbienteBadge)

public:
    explicit AmbienteBadge(int ambiente, QWidget* parent = nullptr);

    void setAmbiente(int ambiente);
    int ambiente() const { return m_ambiente; }
    // "Produção", "Homologação" or "Desconhecido".
    QString rotulo() const;

    // The label of an environment code, shared with the company selector.
    static QString rotuloDe(int ambiente);

private:
    void aplicar();

    int m_ambiente = 0;
    QLabel* m_icone = nullptr;
    QLabel* m_texto = nullptr;
};
