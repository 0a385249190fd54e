#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// A file could not be read, written, copied or removed. Outside the
// AppException family: callers show its text form. The detail is the
// operating system's own reason.
class FileSystemException : public std::exception
{
public:
    FileSystemException(QString mensagem, QString caminho, QString detalhe = {});

    const QString& mensagem() const { return m_mensagem; }
    const QString& caminho() const { return m_caminho; }
    const QString& detalhe() const { return m_detalhe; }
    // "FileSystemException: mensagem, path = 'caminho' (detalhe)".
    QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_mensagem;
    QString m_caminho;
    QString m_detalhe;
    QByteArray m_what;
};
