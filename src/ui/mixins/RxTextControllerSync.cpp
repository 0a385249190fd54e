#include "ui/mixins/RxTextControllerSync.h"

#include "core/formatters/MoedaFormatter.h"

RxTextControllerSync::~RxTextControllerSync()
{
    dispose();
}

QLineEdit* RxTextControllerSync::bindString(Observable<QString>& observavel)
{
    QLineEdit* lineEdit = _criar(observavel.get());
    QPointer<QLineEdit> fraco(lineEdit);
    m_observadores.push_back(observavel.listen([fraco](const QString& valor) {
        if (fraco)
            _aplicar(fraco, valor);
    }));
    return lineEdit;
}

void RxTextControllerSync::dispose()
{
    // Observers first: none may write into a line edit being deleted.
    m_observadores.clear();
    const auto controladores = std::exchange(m_controladores, {});
    for (const QPointer<QLineEdit>& lineEdit : controladores)
        delete lineEdit.data();
}

QString RxTextControllerSync::textoDeCentavos(const qint64& centavos)
{
    if (centavos == 0)
        return {};
    return MoedaFormatter::formatDecimal(centavos);
}

QLineEdit* RxTextControllerSync::_criar(const QString& texto)
{
    auto* lineEdit = new QLineEdit(texto);
    m_controladores.emplace_back(lineEdit);
    return lineEdit;
}

void RxTextControllerSync::_aplicar(QLineEdit* lineEdit, const QString& texto)
{
    // An equal text is left alone, so the caret and the selection stay
    // where the user put them.
    if (lineEdit->text() != texto)
        lineEdit->setText(texto);
}
