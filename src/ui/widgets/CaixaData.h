#pragma once

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <optional>

// An outlined box that holds one day: it shows the day as dd/MM/yyyy, or its
// label while it has none. Pressing it (click, Enter or Space) opens a date
// picker on the box's day, or today, limited to 1 January 2000 up to
// 1 January of next year; a day chosen there (Enter, a double click or "OK")
// becomes the box's day, closing the picker otherwise changes nothing.
// The picker is the child "caixaDataDialog" with the calendar
// "caixaDataCalendario" and the buttons "caixaDataOkButton",
// "caixaDataCancelarButton"; it opens without blocking.
class CaixaData final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CaixaData)

public:
    explicit CaixaData(const QString& rotulo, QWidget* parent = nullptr);

    QString rotulo() const { return m_rotulo; }
    std::optional<QDate> data() const { return m_data; }
    // Shows the day without telling anyone.
    void setData(const std::optional<QDate>& data);

    // The picker while it is open.
    QDialog* seletor() const { return m_seletor; }

    static QDate primeiroDia() { return {2000, 1, 1}; }
    // 1 January of the year after `hoje`.
    static QDate ultimoDia(const QDate& hoje) { return {hoje.year() + 1, 1, 1}; }

Q_SIGNALS:
    // The user chose a day in the picker.
    void dataEscolhida(const QDate& data);

private:
    void _abrirSeletor();
    void _mostrar();

    QString m_rotulo;
    std::optional<QDate> m_data;
    QPointer<QDialog> m_seletor;
};
