#pragma once

#include <QLabel>
#include <QPixmap>

namespace kelvora {

// A label that shows its image scaled down to the space it has, keeping proportions and never
// enlarging it, so that a narrow pane or a shrunken window shows the whole picture instead of its
// middle. Text works as in any label; setting text drops the image.
class FittedImageLabel : public QLabel {
    Q_OBJECT

  public:
    using QLabel::QLabel;

    void set_image(const QPixmap& image);
    // The image as given; null while the label shows text.
    QPixmap image() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fit();

    QPixmap image_;
};

}  // namespace kelvora
