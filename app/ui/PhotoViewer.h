#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

class QPushButton;

namespace kelvora {

class FittedImageLabel;

// One profile photo enlarged: a resizable window of its own beside the main window (several may
// be open), the image centred above "閉じる"; Escape closes it too. It deletes itself when closed.
class PhotoViewer : public QWidget {
    Q_OBJECT

  public:
    PhotoViewer(QWidget* main_window, int slot, const QImage& image);

    // The box the photo is scaled into on a screen of `screen_size`: at most 1000×760, and 120 and
    // 180 pixels smaller than the screen (taken as at least 640×480).
    static QSize image_box(QSize screen_size);
    // The viewer's place for an image of `image_size`: its size follows the image within the
    // bounds of the box, and it is centred on the screen.
    static QRect placement(QSize screen_size, QSize image_size);

    FittedImageLabel* image_label = nullptr;
    QPushButton* close_button = nullptr;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace kelvora
