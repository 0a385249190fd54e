#pragma once

#include <QStringList>

// fiscora-cli: a second front end over the same services, for scripts and for
// checking the program from outside. JSON on stdout; exit 0 on success, 2
// with the message on stderr for the program's own errors, 1 otherwise.
namespace Cli {
int run(const QStringList& arguments);
}
