#include "platform/ProcessHardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace ProcessHardening {
bool apply()
{
    // Non-dumpable also closes /proc/<pid>/mem and ptrace to other processes
    // of the same user.
    const bool semDump = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    const rlimit zero{0, 0};
    const bool semCore = setrlimit(RLIMIT_CORE, &zero) == 0;
    return semDump && semCore;
}

bool isDumpable()
{
    return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0;
}

long long coreLimit()
{
    rlimit limite{};
    if (getrlimit(RLIMIT_CORE, &limite) != 0)
        return -1;
    return limite.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long long>(limite.rlim_cur);
}
} // namespace ProcessHardening
