#pragma once

#include <QDateTime>

#include <chrono>

namespace kelvora {

// The one source of "now" and of blocking waits. Everything that stamps, ages or waits asks
// Clock::current(), so tests can pin dates and skip the waits of the login prompt.
class Clock {
public:
    virtual ~Clock() = default;

    // Local date and time.
    virtual QDateTime now() const;
    // Blocks the calling thread.
    virtual void sleep(std::chrono::milliseconds duration);

    static Clock& current();
    // Installs a replacement; nullptr restores the system clock. The caller keeps ownership.
    static void install(Clock* clock);
};

// Local date-time to the second, ISO 8601 with a T (2026-08-26T10:30:00).
QString now_iso_seconds();

}  // namespace kelvora
