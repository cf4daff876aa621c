/*
 * Registers itself with Clock::install for its lifetime; sleeping records each request and
 * advances the time instead of waiting.
 */
#include "FakeClock.h"

namespace kelvora::test {

FakeClock::FakeClock(const QDateTime& start) : now_(start) { Clock::install(this); }

FakeClock::~FakeClock() { Clock::install(nullptr); }

void FakeClock::sleep(std::chrono::milliseconds duration) {
    sleeps_.append(duration);
    advance(duration);
}

}  // namespace kelvora::test
