#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// Hands files to the user's other applications. On the desktop this shows
// the files in the file manager, where the user sends them on. Raises
// std::runtime_error when the platform cannot.
class ShareSheet
{
public:
    virtual ~ShareSheet() = default;
    virtual void share(const QStringList& caminhos, const QString& assunto) = 0;

    // The process-wide share sheet the launcher installs. Until one is
    // installed every call raises std::runtime_error.
    static std::shared_ptr<ShareSheet> platform();
    static void setPlatform(std::shared_ptr<ShareSheet> sheet);
};
