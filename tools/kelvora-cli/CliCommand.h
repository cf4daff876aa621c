#pragma once

#include "CommandLine.h"

#include <QStringList>

namespace kelvora::cli {

struct CliCommand {
    const char* name;
    // One line: the arguments after the command name.
    const char* usage;
    const char* summary;
    // Receives the arguments after the command name; returns the exit status. Throws AppError
    // (exit 1, message printed) or UsageError (exit 2).
    int (*run)(const QStringList& args);
};

}  // namespace kelvora::cli
