#pragma once

#include "ui/mixins/Observable.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

// Keeps line edits showing a controller's observable values, one way: from
// the value to the field. A field's text is replaced only when it differs
// from the new text, so copying the field back into its value never moves
// the caret. A page holds one (or inherits it); dispose() — also run on
// destruction — stops the observers, then deletes the line edits it made
// that still exist (a field may have adopted and deleted one already).
class RxTextControllerSync
{
public:
    RxTextControllerSync() = default;
    RxTextControllerSync(const RxTextControllerSync&) = delete;
    RxTextControllerSync& operator=(const RxTextControllerSync&) = delete;
    virtual ~RxTextControllerSync();

    QLineEdit* bindString(Observable<QString>& observavel);

    template <class V>
    QLineEdit* bindTransformed(Observable<V>& observavel, std::function<QString(const V&)> format)
    {
        QLineEdit* lineEdit = _criar(format(observavel.get()));
        QPointer<QLineEdit> fraco(lineEdit);
        m_observadores.push_back(observavel.listen([fraco, format](const V& valor) {
            if (fraco)
                _aplicar(fraco, format(valor));
        }));
        return lineEdit;
    }

    void dispose();

    // Money in centavos as a money field shows it: "" for 0, otherwise the
    // value with two decimals and a full stop (123456 -> "1234.56").
    static QString textoDeCentavos(const qint64& centavos);

private:
    QLineEdit* _criar(const QString& texto);
    static void _aplicar(QLineEdit* lineEdit, const QString& texto);

    std::vector<Subscription> m_observadores;
    std::vector<QPointer<QLineEdit>> m_controladores;
};
