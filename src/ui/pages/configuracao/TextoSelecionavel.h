#pragma once

#include <QLabel>

// Plain text the user can select and copy (a CNPJ, a validity, a contact),
// wrapped to the width it gets.
inline QLabel* textoSelecionavel(const QString& texto, const QString& nome, QWidget* pai)
{
    auto* label = new QLabel(texto, pai);
    label->setObjectName(nome);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
