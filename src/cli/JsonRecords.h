#pragma once

#include "data/db/Records.h"

#include <QJsonObject>

// Records as JSON objects with their field names; instants in ISO 8601 with
// the local offset.
namespace JsonRecords {
QJsonObject of(const Empresa& e);
QJsonObject of(const Tomadore& t);
QJsonObject of(const Servico& s);
QJsonObject of(const LogEntry& l);
} // namespace JsonRecords
