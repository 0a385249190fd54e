#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QLabel;

// The switch of a switch row: a track with a round thumb, checkable.
class AppSwitch final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit AppSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row with a title and a switch at its end; a click anywhere on the row
// toggles it. `alterado` tells user changes only, not setValue.
// Children: "switchTileTituloLabel", "switchTileSwitch".
class AppSwitchTile final : public QWidget
{
    Q_OBJECT
public:
    AppSwitchTile(const QString& titulo, bool valor, QWidget* parent = nullptr);

    bool value() const;
    void setValue(bool valor);
    QString titulo() const;
    AppSwitch* interruptor() const { return m_switch; }

Q_SIGNALS:
    void alterado(bool valor);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_titulo;
    AppSwitch* m_switch;
};
