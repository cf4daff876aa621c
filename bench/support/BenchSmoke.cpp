/*
 * Supports the benchmark programs. smoke() reads KELVORA_BENCH_SMOKE once and caches it, and
 * iterations() and repetitions() drop to 1 under it. fail() reports on standard error, skips the
 * benchmark and sets a file-wide flag that run() turns into exit status 1 after Google Benchmark
 * has run everything. abort_setup() reports and exits at once.
 */
#include "BenchSmoke.h"

#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kelvora::bench {

namespace {

// Set by fail() and read by run(), so one failed benchmark still lets the others run before the
// exit status records it.
bool failed = false;

QString program_name() {
    // The last path part of the running executable's resolved path, used as the prefix of every
    // report line.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', -1);
}

void report(const QString& why) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(program_name()), qPrintable(why));
    std::fflush(stderr);
}

}  // namespace

bool smoke() {
    // Read once, on the first call: later changes to the environment are ignored, and only the
    // exact value 1 turns it on.
    static const bool on = qEnvironmentVariable("KELVORA_BENCH_SMOKE") == QLatin1String("1");
    return on;
}

benchmark::IterationCount iterations(benchmark::IterationCount full) {
    return smoke() ? 1 : full;
}

int repetitions(int full) {
    return smoke() ? 1 : full;
}

void abort_setup(const QString& why) {
    report(QStringLiteral("set-up failed: ") + why);
    std::exit(1);
}

void fail(benchmark::State& state, const QString& why) {
    report(why);
    state.SkipWithError(why.toUtf8().constData());
    failed = true;
}

int run(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    // Placed first, so that an option given on the command line still wins.
    std::string min_time = "--benchmark_min_time=0.000001";
    if (smoke()) args.insert(args.begin() + 1, min_time.data());
    int count = int(args.size());
    // Initialize expects argv[count] to be null, as in a real argv; min_time is a local of run(),
    // so it outlives the call.
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    // Initialize removes the options it knows, so anything left besides the program name is
    // unknown and ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failed ? 1 : 0;
}

}  // namespace kelvora::bench
