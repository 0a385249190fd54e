#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

// A choice of one among a few segments drawn side by side: checkable
// buttons in an exclusive group, the chosen one filled in the primary colour.
class EscolhaSegmentada final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EscolhaSegmentada)

public:
    struct Segmento
    {
        QString rotulo;
        QString objectName;
        int id = 0;
    };

    explicit EscolhaSegmentada(const QList<Segmento>& segmentos, QWidget* parent = nullptr);

    // Checks the segment without telling anyone; an unknown id checks none.
    void setSelecionado(int id);
    int selecionado() const;
    QAbstractButton* botao(int id) const;

Q_SIGNALS:
    // The user chose a segment (also the one already chosen).
    void escolhido(int id);

private:
    QButtonGroup* m_grupo;
};
