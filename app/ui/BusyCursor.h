#pragma once

#include <QGuiApplication>

namespace kelvora {

// The wait cursor over every window of the program while a long piece of work blocks the event
// loop, so that the window does not look hung; restored on every way out.
class BusyCursor {
  public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace kelvora
