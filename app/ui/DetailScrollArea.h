#pragma once

#include <QScrollArea>

namespace kelvora {

// The scrollable host of the detail pane. The content is laid out at least 560 px wide and never
// smaller than the view, so that a narrow window scrolls instead of squeezing the pane; scroll bars
// appear as needed. The wheel is routed by the main window (App), not by this widget itself.
class DetailScrollArea : public QScrollArea {
    Q_OBJECT

  public:
    static constexpr int kMinimumContentWidth = 560;

    explicit DetailScrollArea(QWidget* parent = nullptr);

    // Installs the content (owned from then on).
    void set_content(QWidget* content);
    // Scrolls by whole units (a tenth of the visible height or width); negative is up or left.
    void scroll_units(Qt::Orientation orientation, int units);
    // Sizes the content from the view and the content's own wish.
    void fit_content();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace kelvora
