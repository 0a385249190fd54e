#pragma once

#include <QString>

// One field of a company as stored beside the same field as an imported XML
// gives it. `campo` is the field's label and its key in the accepted set.
struct ComparativoCampo
{
    QString campo;
    QString valorAtual;
    QString valorXml;
    bool divergente = false;

    bool operator==(const ComparativoCampo&) const = default;
};
