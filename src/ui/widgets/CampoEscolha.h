#pragma once

#include "ui/widgets/AppTextField.h"

#include <QList>
#include <QPair>

class QComboBox;

// A labelled choice among official codes ("3 — Optante ME/EPP"), for fields
// whose value is a code of a fixed list. It is an AppTextField underneath:
// the field's text is the chosen code in decimal, so the page binds,
// validates and reads it like any text field, and a code outside the list
// (a company stored before the list was enforced) stays visible as the
// field's message instead of being silently replaced. The line edit is kept
// hidden; the combo box ("<objectName>ComboBox" once named) takes the focus.
class CampoEscolha final : public AppTextField
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CampoEscolha)

public:
    struct Opcao
    {
        QString codigo;
        QString rotulo;
    };

    // `vazio`: the line shown while nothing is chosen ("Selecione…"); an
    // optional field offers it as a choice that clears the code.
    CampoEscolha(const QString& label, QLineEdit* controller, const QList<Opcao>& opcoes,
                 const QString& vazio, bool opcional, QWidget* parent = nullptr);

    QComboBox* combo() const { return m_combo; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _mostrarCodigo(const QString& codigo);

    QComboBox* m_combo;
    bool m_opcional;
};
