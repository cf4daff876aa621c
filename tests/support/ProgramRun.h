#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace kelvora::test {

// What a program run by a test did.
struct ProgramRun {
    // -1 when it did not start, crashed or did not finish in time (err then says which).
    int exit_code = -1;
    QString out;
    QString err;
};

// Runs a program to its end, at most `timeout`, and collects its exit status and its UTF-8
// output. `prepare` may set the environment or the child's set-up before it starts.
ProgramRun run_program(const QString& program, const QStringList& args,
                       std::chrono::milliseconds timeout = std::chrono::minutes(2),
                       const std::function<void(QProcess&)>& prepare = {});

// `script` under the python3 of the PATH; exit_code -1 when there is none.
ProgramRun run_python(const QString& script, const QStringList& args);

}  // namespace kelvora::test

// Skips the calling test on Windows when no python3 can be started: under wine the host's python
// is no Windows program. Elsewhere python3 is part of the build's packages, and its absence fails.
#ifdef _WIN32
#define KELVORA_REQUIRE_PYTHON()                                                                   \
    do {                                                                                           \
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())                  \
            QSKIP("no python3 to start here (under wine the host's python is no Windows program)"); \
    } while (false)
#else
#define KELVORA_REQUIRE_PYTHON() \
    do {                         \
    } while (false)
#endif
