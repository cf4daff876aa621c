#pragma once

#include "shell/AppError.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <exception>
#include <utility>

namespace kelvora::bench {

// KELVORA_BENCH_SMOKE=1 asks for a smoke run: every benchmark of the program once, at its smallest
// size, with as few iterations as possible, so that it shows within seconds that the program still
// works (CTest runs every benchmark program that way). Its figures mean nothing.
bool smoke();

// The measuring run's value, or the smoke run's.
template <class T>
T sized(T full, T smoke_value) {
    return smoke() ? smoke_value : full;
}

// Fixed counts of iterations and repetitions; 1 in a smoke run.
benchmark::IterationCount iterations(benchmark::IterationCount full);
int repetitions(int full);

// A set-up that cannot go on: prints why on standard error and ends the program with exit
// status 1.
[[noreturn]] void abort_setup(const QString& why);

// A benchmark that cannot go on: prints why, stops that benchmark (the caller returns at once or
// leaves its loop) and makes run() end with exit status 1.
void fail(benchmark::State& state, const QString& why);

// `make()`, or the end of the program with the message of what it threw.
template <class Make>
auto setup(Make&& make) -> decltype(make()) {
    try {
        return std::forward<Make>(make)();
    } catch (const std::exception& e) {
        abort_setup(error_message(e));
    }
}

// Runs the registered benchmarks with the command line's options and returns the exit status:
// 1 after fail() or unknown options. A smoke run lets benchmarks without fixed iterations stop
// after their first short round.
int run(int argc, char** argv);

}  // namespace kelvora::bench
