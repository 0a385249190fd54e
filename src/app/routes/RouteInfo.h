#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <functional>

// One route on the navigation stack, as its binding and page see it.
struct RouteInfo
{
    QString nome;                      // the table's pattern, e.g. "/notas/:id"
    QString caminho;                   // what was opened, e.g. "/notas/42"
    QMap<QString, QString> parametros; // path parameters by name, e.g. "id" -> "42"
    QVariant argumentos;               // invalid, a QVariantMap or a qlonglong
    QString escopo;                    // the registry scope released with the route

    // What the screen may ask of the navigation, set by the navigator that
    // opened it, so a page moves on without looking the navigator up: open a
    // route on top of this one (`aoFechar` runs with its result when it
    // closes), give this route's place to another (the detail replaced by the
    // emission screen), and close this route. Replacing and closing act only
    // while this route is the one on top; a path the table lacks is ignored.
    // All do nothing once the navigator is gone and are empty outside one.
    std::function<void(const QString& caminho, const QVariant& argumentos,
                       std::function<void(const QVariant& resultado)> aoFechar)>
        abrir;
    std::function<void(const QString& caminho, const QVariant& argumentos)> substituir;
    std::function<void(const QVariant& resultado)> fechar;
};
