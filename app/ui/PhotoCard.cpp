/*
 * Builds the photo card as a heading over a single row of `count` cells, each a fixed-size
 * placeholder label with change and delete buttons beneath it. The three public lists are filled
 * in the same order, so index i of each list belongs to slot i + 1. Clicks on the labels are
 * caught by the card's own event filter and reported as 1-based slot numbers. The buttons are only
 * created and exposed through the lists here; no connections are made for them.
 */
#include "ui/PhotoCard.h"

#include "ui/MainToolbar.h"
#include "ui/UiFonts.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvora {

PhotoCard::PhotoCard(int count, bool image_library, QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(4);
    auto* heading = new QLabel(QStringLiteral("写真（クリックで拡大）"), this);
    heading->setFont(ui_font(8, true));
    column->addWidget(heading);

    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    for (int i = 0; i < count; ++i) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(2);
        auto* slot = new QLabel(QStringLiteral("写真なし"), this);
        slot->setFixedSize(kSlotWidth, kSlotHeight);
        slot->setAlignment(Qt::AlignCenter);
        slot->setFrameShape(QFrame::Box);
        slot->setCursor(Qt::PointingHandCursor);
        slot->installEventFilter(this);
        slot->setAccessibleName(QStringLiteral("写真%1").arg(i + 1));
        cell->addWidget(slot);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(2);
        auto* change = new QPushButton(QStringLiteral("変更"), this);
        auto* remove = new QPushButton(QStringLiteral("削除"), this);
        // Every slot has the same two buttons: a screen reader names the slot too.
        change->setAccessibleName(QStringLiteral("写真%1を変更").arg(i + 1));
        remove->setAccessibleName(QStringLiteral("写真%1を削除").arg(i + 1));
        for (QPushButton* button : {change, remove}) {
            // Example: with the 82-pixel slot each button gets (82 − 2) / 2 = 40 pixels, and two
            // of them plus the 2-pixel spacing fill the slot width.
            button->setFixedWidth((kSlotWidth - 2) / 2);
            buttons->addWidget(button);
        }
        cell->addLayout(buttons);
        row->addLayout(cell);
        photo_slots << slot;
        change_buttons << change;
        delete_buttons << remove;
    }
    // The stretch keeps the slots packed at the left when the card is wider than they need.
    row->addStretch(1);
    column->addLayout(row);
    if (!image_library) {
        auto* note = new QLabel(
            QStringLiteral(
                "写真の表示には画像ライブラリが必要です。画像の読み込みに対応した環境で起動してください。"),
            this);
        note->setWordWrap(true);
        note->setMaximumWidth(370);
        column->addWidget(note);
    }
}

bool PhotoCard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // indexOf gives −1 for any watched object that is not a slot label, so only slots can
        // emit; a left-button release on the second slot emits 2.
        const int index = int(photo_slots.indexOf(static_cast<QLabel*>(watched)));
        if (index >= 0 && mouse->button() == Qt::LeftButton) emit slot_clicked(index + 1);
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace kelvora
