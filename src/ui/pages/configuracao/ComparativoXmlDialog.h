#pragma once

#include "ui/pages/configuracao/ComparativoCampo.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The stored company beside the imported XML, field by field, in a
// window-modal dialog "comparativoXmlDialog" opened with open(). Every
// differing field starts on "Manter atual"; the user switches the ones to
// take from the XML. "Confirmar" ("confirmarComparativoButton") answers the
// accepted labels (possibly none), "Cancelar" ("cancelarComparativoButton"),
// Esc or closing the window answer nothing.
//
// Per field the choice is two checkable buttons named "aceitarNovo_" and
// "manterAtual_" followed by the field's label (e.g. "aceitarNovo_E-mail");
// the values are the labels "atual_<label>" and "xml_<label>".
//
// `resposta` is called once, after the dialog has closed; a dialog torn down
// with its parent answers nothing.
namespace ComparativoXmlDialog {

void show(QWidget* parent, const QList<ComparativoCampo>& campos,
          std::function<void(std::optional<QSet<QString>>)> resposta);

} // namespace ComparativoXmlDialog
