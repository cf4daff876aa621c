/*
 * A small modal dialog with a symbol, a wrapped, selectable message and either はい/いいえ or OK. It
 * stays on top and comes to the front each time it is shown. Each button stores its answer through
 * finish() and then accepts the dialog. The caller reads result_value() after exec() returns.
 */
#include "TopmostMessageDialog.h"

#include "FrontPlacement.h"
#include "ui/UiFonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvora::installer {

namespace {

constexpr int kMargin = 18;
constexpr int kSymbolGap = 12;
constexpr int kMessageWidth = 560;
constexpr int kButtonGap = 8;

}  // namespace

TopmostMessageDialog::TopmostMessageDialog(QWidget* root, const QString& title, const QString& message,
                                           bool yes_no, bool warning, bool default_no)
    : QDialog(root), result_(!yes_no) {
    setWindowTitle(title);
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kMargin);
    // The dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* body = new QHBoxLayout;
    body->setSpacing(kSymbolGap);
    // The symbol's colour and accessible name follow the same warning flag, so screen readers get
    // 警告 or 情報.
    auto* symbol = new QLabel(warning ? QStringLiteral("⚠") : QStringLiteral("i"), this);
    symbol->setFont(ui_font(18, true));
    symbol->setStyleSheet(QStringLiteral("color: %1;").arg(warning ? QStringLiteral("#b05a00") : QStringLiteral("#1f5a94")));
    symbol->setAccessibleName(warning ? QStringLiteral("警告") : QStringLiteral("情報"));
    body->addWidget(symbol, 0, Qt::AlignTop);
    QLabel* text = wrapped_label(message, kMessageWidth, this);
    // Lets the user select and copy the message, such as a path.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(text, 0, Qt::AlignTop);
    layout->addLayout(body);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonGap);
    buttons->addStretch(1);
    if (yes_no) {
        auto* yes = new QPushButton(QStringLiteral("はい"), this);
        auto* no = new QPushButton(QStringLiteral("いいえ"), this);
        // The focused button takes Return, so the default one starts with the focus.
        QPushButton* const preset = default_no ? no : yes;
        preset->setDefault(true);
        preset->setFocus();
        buttons->addWidget(yes);
        buttons->addWidget(no);
        connect(yes, &QPushButton::clicked, this, [this] { finish(true); });
        connect(no, &QPushButton::clicked, this, [this] { finish(false); });
    } else {
        auto* ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setDefault(true);
        buttons->addWidget(ok);
        connect(ok, &QPushButton::clicked, this, [this] { finish(true); });
    }
    layout->addLayout(buttons);
    // Placed before it is first shown; showEvent brings it to the front each time it appears.
    center_on_screen(this);
}

void TopmostMessageDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    bring_to_front(this);
}

void TopmostMessageDialog::finish(bool result) {
    result_ = result;
    // Both answers accept the dialog; the answer itself is read from result_, not from exec()'s
    // return value.
    accept();
}

}  // namespace kelvora::installer
