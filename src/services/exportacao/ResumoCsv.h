#pragma once

#include "data/repositories/NotaRepo.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The export's summary sheet: UTF-8, comma-separated, CR LF line ends, a
// field quoted only when it holds a comma, a double quote or a line break
// (with its quotes doubled). Header "Data,Tomador,Valor,Status", then one
// line per note in the order given; values in MoedaFormatter's decimal form
// ("1500.00").
namespace ResumoCsv {
QByteArray gerar(const QList<NotaComTomador>& notas);

// The field as written in the sheet.
QString campo(const QString& texto);
} // namespace ResumoCsv
