#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>

namespace kelvora::test {

// Acts on the next modal dialog of type D once it is open (inside its exec()), for a command that
// waits on one. It gives up after three seconds, so that a dialog that never opens fails the test
// instead of hanging it. Destroying the watch stops it: after a command that must not open the
// dialog, `opened()` tells whether it did.
template <class D>
class ModalWatch {
  public:
    explicit ModalWatch(std::function<void(D&)> act) : timer_(new QTimer), state_(std::make_shared<State>()) {
        QObject::connect(timer_, &QTimer::timeout, [timer = timer_, state = state_, act = std::move(act)] {
            auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
            if (!dialog && ++state->tries < 300) return;
            timer->stop();
            if (!dialog) return;
            state->opened = true;
            act(*dialog);
        });
        timer_->start(10);
    }
    ~ModalWatch() { delete timer_; }
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

    bool opened() const { return state_->opened; }

  private:
    struct State {
        int tries = 0;
        bool opened = false;
    };
    QTimer* timer_;
    std::shared_ptr<State> state_;
};

}  // namespace kelvora::test
