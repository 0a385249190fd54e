/*
 * Holds the route patterns shared by the table and by whoever opens a screen, so both sides spell
 * a path the same way.
 */
#pragma once

#include <QString>

// The paths of the program's screens.
namespace AppRoutes {

inline const QString configuracao = QStringLiteral("/configuracao");
inline const QString emissao = QStringLiteral("/emissao");
inline const QString notas = QStringLiteral("/notas");
// A segment starting with ':' matches any non-empty text and is handed on as a string, so
// "/notas/42" yields "id" = "42".
inline const QString notaDetalhe = QStringLiteral("/notas/:id");
inline const QString tomadores = QStringLiteral("/tomadores");
inline const QString tomadorForm = QStringLiteral("/tomadores/form");
inline const QString servicos = QStringLiteral("/servicos");
inline const QString servicoForm = QStringLiteral("/servicos/form");
inline const QString exportacao = QStringLiteral("/exportacao");

// "/notas/<id>", the id in decimal.
inline QString notaDetalheFor(qint64 id) { return QStringLiteral("/notas/") + QString::number(id); }

} // namespace AppRoutes
