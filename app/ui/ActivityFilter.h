#pragma once

#include <QObject>

#include <functional>

namespace kelvora {

// Reports every key press and mouse-button press anywhere in the application, whichever window
// receives it, and lets the event go on unchanged. Mouse movement and the wheel are not activity.
// Installed on the application object; removed when destroyed.
class ActivityFilter : public QObject {
    Q_OBJECT

  public:
    ActivityFilter(std::function<void()> on_activity, QObject* parent);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> on_activity_;
};

}  // namespace kelvora
