#pragma once

#include <QFrame>
#include <QList>

class QLabel;
class QPushButton;

namespace kelvora {

// The profile photo card of the detail pane: a heading and `count` fixed-size slots side by side,
// each with "変更" and "削除" under it.
class PhotoCard : public QFrame {
    Q_OBJECT

  public:
    static constexpr int kSlotWidth = 82;
    static constexpr int kSlotHeight = 68;

    // `image_library` false adds the note that photos need image support.
    PhotoCard(int count, bool image_library, QWidget* parent = nullptr);

    // In slot order.
    QList<QLabel*> photo_slots;
    QList<QPushButton*> change_buttons;
    QList<QPushButton*> delete_buttons;

  signals:
    // Slot number 1 to 4.
    void slot_clicked(int slot);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace kelvora
