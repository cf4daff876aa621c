#pragma once

#include <QtGlobal>

#include <sys/types.h>

namespace kelvora::bench {

// A "kB" field of /proc/<pid>/status (VmRSS, VmHWM …) of this process, or of `pid`; -1 when the
// process is gone or the field is missing. The memory figures of the benchmarks come from here:
// getrusage's ru_maxrss of a spawned child starts from the size of the process it was cloned from.
qint64 status_kib(const char* field, pid_t pid = 0);

}  // namespace kelvora::bench
