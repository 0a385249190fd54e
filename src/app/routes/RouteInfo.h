#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

// One route on the navigation stack, as its binding and page see it.
struct RouteInfo
{
    QString nome;                       // the table's pattern, e.g. "/notas/:id"
    QString caminho;                    // what was opened, e.g. "/notas/42"
    QMap<QString, QString> parametros;  // path parameters by name, e.g. "id" -> "42"
    QVariant argumentos;                // invalid, a QVariantMap or a qlonglong
    QString escopo;                     // the registry scope released with the route
};
