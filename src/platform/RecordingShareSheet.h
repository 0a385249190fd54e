#pragma once

#include "platform/ShareSheet.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

// The share sheet's test double: remembers every call, from any thread, and
// can be told to fail the next one as a platform without sharing does.
class RecordingShareSheet final : public ShareSheet
{
public:
    struct Chamada
    {
        QStringList caminhos;
        QString assunto;
        bool operator==(const Chamada&) const = default;
    };

    void share(const QStringList& caminhos, const QString& assunto) override;

    // The next call raises std::runtime_error with this text (it is still recorded).
    void setNextError(const QString& mensagem);
    // Every call so far, oldest first.
    QList<Chamada> chamadas() const;

private:
    mutable std::mutex m_mutex;
    QList<Chamada> m_chamadas;
    std::optional<QString> m_proximoErro;
};
