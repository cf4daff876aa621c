/*
 * Shows an application-modal, always-on-top dialog that asks whether to start with or without a
 * password and records which of the two choice buttons was pressed. Each choice button goes
 * through choose(), which stores the choice and accepts. The cancel button, Escape and the close
 * request all end in the overridden reject(), which resets the choice to Cancelled. The dialog is
 * sized once from its fixed-size layout and then placed over its visible owner, or centred on the
 * screen when there is none.
 */
#include "ui/PasswordModeDialog.h"

#include "ui/ForegroundPasswordDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace kelvora {

namespace {

constexpr std::chrono::milliseconds kFrontDelay{20};
constexpr int kButtonCharacters = 34;
const QColor kNoteColor(0x55, 0x55, 0x55);

QLabel* note_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kNoteColor);
    label->setPalette(palette);
    return label;
}

}  // namespace

// Example: a parent frame at (100, 100) sized 400×300 has its centre at (299, 249); a 500×200
// dialog gives (299 − 250, 249 − 100) = (49, 149), and x is clamped to 100, so the result is (100,
// 149).
QPoint centred_over(const QWidget& parent, const QSize& size) {
    const QRect frame = parent.frameGeometry();
    const QPoint centred = frame.center() - QPoint(size.width() / 2, size.height() / 2);
    return QPoint(std::max(frame.left(), centred.x()), std::max(frame.top(), centred.y()));
}

PasswordModeDialog::PasswordModeDialog(QWidget* parent, const QString& title)
    : QDialog(parent && parent->isVisible() ? parent : nullptr), owner_(parentWidget()) {
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(0);
    // SetFixedSize fixes the dialog at its layout's size hint, so the widest choice button sets
    // the dialog's width and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading = new QLabel(QStringLiteral("起動方法を選択してください"), this);
    QFont heading_font = heading->font();
    // The Windows UI font, with the usual Japanese fonts of other systems behind it.
    heading_font.setFamilies({QStringLiteral("Yu Gothic UI"), QStringLiteral("Meiryo UI"),
                              QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAexGothic"),
                              QStringLiteral("sans-serif")});
    heading_font.setPointSize(12);
    heading_font.setBold(true);
    heading->setFont(heading_font);
    layout->addWidget(heading);
    layout->addSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("顧客データ自体は、どちらを選んでも暗号化して保存されます。\n"
                                                "起動時に本人確認を行うかどうかだけを選択します。"),
                                 this));
    layout->addSpacing(14);

    with_password_ = add_choice(QStringLiteral("パスワードを設定して使用する"),
                                QStringLiteral("共有PC・複数人が操作するPCではこちらを推奨します。"));
    layout->addWidget(with_password_);
    layout->addSpacing(3);
    layout->addWidget(note_label(QStringLiteral("共有PC・複数人が操作するPCではこちらを推奨します。"), this));
    layout->addSpacing(12);
    without_password_ =
        add_choice(QStringLiteral("パスワードなしで使用する"),
                   QStringLiteral("次回からパスワード入力なしで起動します。自動ロックも無効になります。"));
    layout->addWidget(without_password_);
    layout->addSpacing(3);
    layout->addWidget(note_label(
        QStringLiteral("次回からパスワード入力なしで起動します。自動ロックも無効になります。"), this));
    layout->addSpacing(12);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    layout->addWidget(separator);
    layout->addSpacing(10);
    layout->addWidget(
        note_label(QStringLiteral("※ 後から設定画面でパスワードの設定・変更・無効化ができます。"), this));
    layout->addSpacing(14);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);

    connect(with_password_, &QPushButton::clicked, this,
            [this] { choose(PasswordModeChoice::WithPassword); });
    connect(without_password_, &QPushButton::clicked, this,
            [this] { choose(PasswordModeChoice::WithoutPassword); });
    connect(cancel_, &QPushButton::clicked, this, &PasswordModeDialog::reject);

    // adjustSize must come before move, because the centring uses the final size.
    adjustSize();
    move(owner_ ? centred_over(*owner_, size()) : centred_on_screen(size()));
}

QPushButton* PasswordModeDialog::add_choice(const QString& text, const QString& note) {
    auto* button = new QPushButton(text, this);
    button->setAccessibleDescription(note);
    button->setAutoDefault(false);
    // As wide as 34 characters (the dialog's width follows), a little taller than usual.
    const QSize hint = button->sizeHint();
    // The minimum width is measured from a string of 34 zeros in the button's own font, not from
    // the button's text.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(QString(kButtonCharacters, u'0')));
    button->setMinimumHeight(hint.height() + 5);
    return button;
}

void PasswordModeDialog::choose(PasswordModeChoice choice) {
    choice_ = choice;
    accept();
}

void PasswordModeDialog::reject() {
    choice_ = PasswordModeChoice::Cancelled;
    QDialog::reject();
}

void PasswordModeDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
    // The raise and activation are repeated after the short delay, once the show has been
    // processed; the focus moves to the first choice only if no widget holds it yet.
    QTimer::singleShot(kFrontDelay, this, [this] {
        raise();
        activateWindow();
        if (!focusWidget()) with_password_->setFocus(Qt::ActiveWindowFocusReason);
    });
}

}  // namespace kelvora
