#include "ui/ForegroundPasswordDialog.h"

#include "ui/LabelledInput.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QVBoxLayout>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>

namespace kelvora {

namespace {

// Long enough for the window manager to have mapped the window, so that raising it sticks; the
// second pass catches window managers that hand the focus back late.
constexpr std::chrono::milliseconds kFrontDelay{20};
constexpr std::chrono::milliseconds kFocusDelay{80};
constexpr int kEntryCharacters = 34;

int entry_width(const QLineEdit& entry) {
    const QFontMetrics metrics = entry.fontMetrics();
    QStyleOptionFrame option;
    option.initFrom(&entry);
    option.lineWidth = entry.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &entry);
    const QSize content(metrics.horizontalAdvance(QString(kEntryCharacters, u'0')), metrics.height());
    return entry.style()->sizeFromContents(QStyle::CT_LineEdit, &option, content, &entry).width();
}

}  // namespace

QPoint centred_on_screen(const QSize& size) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return QPoint(0, 0);
    const QRect area = screen->geometry();
    return area.topLeft() + QPoint(std::max(0, (area.width() - size.width()) / 2),
                                   std::max(0, (area.height() - size.height()) / 2));
}

ForegroundPasswordDialog::ForegroundPasswordDialog(QWidget* parent, const QString& title,
                                                   const QString& prompt, bool allow_forgot)
    : QDialog(parent && parent->isVisible() ? parent : nullptr) {
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(0);
    // A fixed-size layout makes the window non-resizable.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* label = new QLabel(prompt, this);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label);
    layout->addSpacing(10);

    entry_ = new QLineEdit(this);
    entry_->setEchoMode(QLineEdit::Password);
    // "*" for every character whatever the style would draw.
    entry_->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    entry_->setFixedWidth(entry_width(*entry_));
    label_input(label, entry_);
    layout->addWidget(entry_, 0, Qt::AlignLeft);
    layout->addSpacing(14);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    if (allow_forgot) {
        forgot_ = new QPushButton(QStringLiteral("パスワードを忘れた場合"), this);
        buttons->addWidget(forgot_);
        connect(forgot_, &QPushButton::clicked, this, [this] { finish(PasswordAnswer::Kind::Forgot); });
    }
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    cancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    // Return answers OK from the entry only; on a focused button it must not press another one.
    for (QPushButton* b : {forgot_, ok_, cancel_}) {
        if (b) b->setAutoDefault(false);
    }
    connect(ok_, &QPushButton::clicked, this, [this] { finish(PasswordAnswer::Kind::Entered); });
    connect(cancel_, &QPushButton::clicked, this, [this] { finish(PasswordAnswer::Kind::Cancelled); });
    connect(entry_, &QLineEdit::returnPressed, this, [this] { finish(PasswordAnswer::Kind::Entered); });

    adjustSize();
    move(centred_on_screen(size()));
    entry_->setFocus(Qt::OtherFocusReason);
}

void ForegroundPasswordDialog::finish(PasswordAnswer::Kind kind) {
    answer_ = PasswordAnswer{kind, kind == PasswordAnswer::Kind::Entered ? entry_->text() : QString()};
    if (kind == PasswordAnswer::Kind::Entered) {
        accept();
    } else {
        QDialog::reject();
    }
}

void ForegroundPasswordDialog::reject() {
    // Escape and the close request.
    answer_ = PasswordAnswer{};
    QDialog::reject();
}

void ForegroundPasswordDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
    QTimer::singleShot(kFrontDelay, this, &ForegroundPasswordDialog::bring_to_front);
    QTimer::singleShot(kFocusDelay, this, &ForegroundPasswordDialog::focus_entry);
}

void ForegroundPasswordDialog::bring_to_front() {
    // The window takes the focus; inside it the entry keeps it, so nothing typed early is lost.
    raise();
    activateWindow();
#ifdef Q_OS_WIN
    // Windows keeps a new window of a background process behind the foreground one; both calls
    // may be refused, which changes nothing.
    const HWND hwnd = reinterpret_cast<HWND>(winId());
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
#endif
}

void ForegroundPasswordDialog::focus_entry() {
    raise();
    activateWindow();
    entry_->setFocus(Qt::ActiveWindowFocusReason);
}

PasswordAnswer ask_password_foreground(QWidget* parent, const QString& title, const QString& prompt,
                                       bool allow_forgot) {
    ForegroundPasswordDialog dialog(parent, title, prompt, allow_forgot);
    dialog.exec();
    return dialog.answer();
}

}  // namespace kelvora
