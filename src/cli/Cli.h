#pragma once

#include <QStringList>

// fiscora-cli: a second front end over the same services, for scripts, for
// accountants' batch jobs and for checking the program from outside. JSON on
// stdout (a document for the commands that build one); exit 0 on success,
// 2 with the message on stderr when the program refuses, 3 when a workflow
// ran without success, 1 for anything else.
namespace Cli {
int run(const QStringList& arguments);
}
