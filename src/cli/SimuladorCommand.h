#pragma once

#include <QStringList>

// `fiscora-cli simulador [opções do sefin-sim]`: starts the local simulator
// of the outside services (sefin-sim, found next to fiscora-cli or in the
// build tree) and relays what it prints, each address followed by the
// environment variable that points the program at it. Without certificates of
// its own, the simulator keeps its set in <documents>/sefin-sim, so the
// sandbox's authority and A1 stay the same from one start to the next. Runs
// until the simulator ends (Ctrl-C); returns its exit code.
namespace SimuladorCommand {

int run(const QStringList& argumentos);

} // namespace SimuladorCommand
