/*
 * Reads one line of a process's /proc status file and returns the number after its "Field:"
 * prefix.
 */
#include "ProcessStatus.h"

#include <fstream>
#include <string>

namespace kelvora::bench {

qint64 status_kib(const char* field, pid_t pid) {
    std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = std::string(field) + ":";
    std::string line;
    while (std::getline(status, line)) {
        // The colon in the prefix keeps "Vm" from matching "VmRSS". stoll skips the blanks and
        // stops at " kB", so "VmRSS:   2048 kB" gives 2048.
        if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size()));
    }
    return -1;
}

}  // namespace kelvora::bench
