/*
 * Runs external programs to their end for tests and returns the exit code with the output decoded
 * as UTF-8. run_python finds python3 on the PATH and hands the script to run_program.
 */
#include "ProgramRun.h"

#include <QStandardPaths>

namespace kelvora::test {

ProgramRun run_program(const QString& program, const QStringList& args, std::chrono::milliseconds timeout,
                       const std::function<void(QProcess&)>& prepare) {
    QProcess process;
    if (prepare) prepare(process);
    process.start(program, args);
    ProgramRun run;
    // waitForFinished also returns false when the program never started, so both that case and a
    // timeout end here with exit_code left at -1.
    if (!process.waitForFinished(int(timeout.count()))) {
        run.err = QStringLiteral("%1 did not finish: %2").arg(program, process.errorString());
        return run;
    }
    // A crash is not a NormalExit, so it maps to -1 instead of an exit code that means nothing.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

ProgramRun run_python(const QString& script, const QStringList& args) {
    const QString python3 = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python3.isEmpty()) return {-1, {}, QStringLiteral("python3 not found")};
    return run_program(python3, QStringList{script} + args);
}

}  // namespace kelvora::test
