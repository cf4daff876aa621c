#pragma once

#include "shell/Clock.h"

#include <QList>

namespace kelvora::test {

// A clock that stands still until told otherwise; sleeping advances it instead of waiting.
// Installs itself for its lifetime.
class FakeClock : public Clock {
  public:
    explicit FakeClock(const QDateTime& start = QDateTime(QDate(2026, 8, 26), QTime(10, 30, 0)));
    ~FakeClock() override;

    QDateTime now() const override { return now_; }
    void sleep(std::chrono::milliseconds duration) override;

    void set(const QDateTime& now) { now_ = now; }
    void advance(std::chrono::milliseconds duration) { now_ = now_.addMSecs(duration.count()); }
    // Every sleep asked for, in order.
    const QList<std::chrono::milliseconds>& sleeps() const { return sleeps_; }

  private:
    QDateTime now_;
    QList<std::chrono::milliseconds> sleeps_;
};

}  // namespace kelvora::test
