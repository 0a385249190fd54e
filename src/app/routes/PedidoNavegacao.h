#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

// What a screen asks of the navigation. A page that declares the signal
//
//     void navegacaoPedida(const PedidoNavegacao& pedido);
//
// is connected to the navigator when its route opens, so the page never
// looks the navigator up. Replacing and closing act only on the route of the
// page that asked, and only while it is on top.
struct PedidoNavegacao
{
    enum class Tipo
    {
        abrir,      // on top of the current route
        substituir, // the asking route gives way to this one
        fechar      // the asking route closes; `caminho` is ignored
    };

    Tipo tipo = Tipo::abrir;
    QString caminho{};
    QVariant argumentos{};

    static PedidoNavegacao abrir(const QString& caminho, const QVariant& argumentos = {})
    {
        return {Tipo::abrir, caminho, argumentos};
    }
    static PedidoNavegacao substituir(const QString& caminho, const QVariant& argumentos = {})
    {
        return {Tipo::substituir, caminho, argumentos};
    }
    static PedidoNavegacao fechar() { return {Tipo::fechar, {}, {}}; }

    bool operator==(const PedidoNavegacao&) const = default;
};

Q_DECLARE_METATYPE(PedidoNavegacao)
