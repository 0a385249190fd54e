#pragma once

#include "core/errors/BaseException.h"

#include <QString>

// A file could not be read, written, copied or removed. Outside the
// AppException family: callers show its text form. The detail is the
// operating system's own reason.
class FileSystemException : public BaseException
{
public:
    // Text form: "FileSystemException: mensagem, path = 'caminho' (detalhe)".
    FileSystemException(QString mensagem, QString caminho, QString detalhe = {});

    const QString& caminho() const { return m_caminho; }
    const QString& detalhe() const { return m_detalhe; }

private:
    QString m_caminho;
    QString m_detalhe;
};
