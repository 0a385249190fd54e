#pragma once

// Keeps the running program's memory out of core dumps and out of other
// processes' reach: the key store hands the certificate and its password to
// this process, and a core file left in the working folder would hold them.
namespace ProcessHardening {
// Marks the process non-dumpable and sets its core-size limit (soft and hard,
// so children inherit it) to zero. Call first thing in main, before any
// thread exists. Returns false when the system refused either step; the
// program still runs.
bool apply();
// What apply() leaves behind, for tests and diagnostics.
bool isDumpable();
long long coreLimit();
} // namespace ProcessHardening
