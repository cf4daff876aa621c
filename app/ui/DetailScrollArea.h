#pragma once

#include <QScrollArea>

namespace kelvora {

// The scrollable host of the detail pane. The content fills the view but is never laid out
// narrower than 560 px (nor below its own minimum), so that a narrow pane scrolls instead of
// squeezing the buttons and tabs; scroll bars appear as needed. The wheel is routed by the main
// window (App), not by this widget itself.
class DetailScrollArea : public QScrollArea {
    Q_OBJECT

  public:
    static constexpr int kMinimumContentWidth = 560;

    explicit DetailScrollArea(QWidget* parent = nullptr);

    // Installs the content (owned from then on).
    void set_content(QWidget* content);
    // Scrolls by whole units (a tenth of the visible height or width); negative is up or left.
    void scroll_units(Qt::Orientation orientation, int units);

  protected:
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace kelvora
