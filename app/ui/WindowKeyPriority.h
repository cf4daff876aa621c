#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>

class QWidget;

namespace kelvora {

// Lets the window's shortcuts win over a text field's own use of the same keys: on X11 a line
// edit takes Ctrl+E as "end of line", which would swallow the editor's shortcut whenever the
// search field has the focus. Installed on the field; owned by it.
class WindowKeyPriority : public QObject {
  public:
    WindowKeyPriority(QWidget* field, QList<QKeySequence> keys);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QList<QKeySequence> keys_;
};

}  // namespace kelvora
