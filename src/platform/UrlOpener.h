#pragma once

#include <QUrl>
#include <memory>

// Opens an address in the user's browser or the application that handles
// it (a chat link, a web page). Raises std::runtime_error when the platform
// cannot open it.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl& url) = 0;

    // The process-wide opener the launcher installs. Until one is installed
    // every call raises std::runtime_error.
    static std::shared_ptr<UrlOpener> platform();
    static void setPlatform(std::shared_ptr<UrlOpener> opener);
};
