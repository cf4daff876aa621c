/*
 * Clock::current() returns the installed replacement when one is set, else a file-static clock
 * that reads Qt's local time and sleeps the calling thread.
 */
#include "shell/Clock.h"

#include <thread>

namespace kelvora {

namespace {
Clock system_clock;
Clock* installed = nullptr;
}  // namespace

QDateTime Clock::now() const { return QDateTime::currentDateTime(); }

void Clock::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

Clock& Clock::current() { return installed ? *installed : system_clock; }

void Clock::install(Clock* clock) { installed = clock; }

QString now_iso_seconds() { return Clock::current().now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }

}  // namespace kelvora
