#pragma once

#include "services/certificates/CertificadoService.h"

#include <QByteArray>
#include <QString>
#include <optional>

// What the key store holds for a company, as plain values a test compares.
// (The program itself only reads them through CertificadoService::lerSegredos.)
inline std::optional<QByteArray> pfxGuardado(CertificadoService& service, qint64 empresaId)
{
    const auto segredos = service.lerSegredos(empresaId);
    if (!segredos)
        return std::nullopt;
    return segredos->pkcs12.view().toByteArray();
}

inline std::optional<QString> senhaGuardada(CertificadoService& service, qint64 empresaId)
{
    const auto segredos = service.lerSegredos(empresaId);
    if (!segredos)
        return std::nullopt;
    return QString::fromUtf8(segredos->senhaUtf8.view());
}
