/*
 * The uninstaller's modal dialog asking what to remove besides the program, with each choice
 * explained in an indented note beneath it. Removing this PC's state starts checked; deleting
 * customer data starts unchecked, sits below a separator and is described in red together with the
 * current data folder. The dialog stores both choices only when アンインストール is pressed; cancelling
 * leaves options() empty. It stays on top and comes to the front whenever it is shown.
 */
#include "UninstallOptionsDialog.h"

#include "FrontPlacement.h"
#include "InstallerConstants.h"
#include "ui/UiFonts.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvora::installer {

namespace {

constexpr int kMargin = 18;
constexpr int kIndent = 24;
constexpr int kNoteWidth = 540;
constexpr int kDetailWidth = 520;

// Builds an explanatory line under a checkbox, indented so that it lines up with the checkbox
// text.
QLabel* detail(const QString& text, const char* colour, QWidget* parent) {
    QLabel* label = wrapped_label(text, kDetailWidth, parent);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    label->setContentsMargins(kIndent, 0, 0, 0);
    // The indent is added to the fixed width so the left margin does not narrow the wrapped text:
    // at a minimum width of 520 the label is 544 wide.
    label->setFixedWidth(label->minimumWidth() + kIndent);
    return label;
}

}  // namespace

UninstallOptionsDialog::UninstallOptionsDialog(QWidget* root, const QString& data_dir) : QDialog(root) {
    setWindowTitle(UNINSTALL_WINDOW_TITLE);
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(4);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading = new QLabel(APP_NAME + QStringLiteral("をアンインストールします"), this);
    heading->setFont(ui_font(12, true));
    layout->addWidget(heading);
    layout->addSpacing(5);
    layout->addWidget(wrapped_label(QStringLiteral("通常は、区切り線より上の項目だけを選んだままアンインストールしてください。"
                                                   "顧客データは標準では削除しません。"),
                                    kNoteWidth, this));
    layout->addSpacing(14);

    remove_state_ = new QCheckBox(QStringLiteral("このPCの設定・起動パスワード関連・認証情報を削除する"), this);
    // Checked at first, so the default uninstallation also clears this PC's state.
    remove_state_->setChecked(true);
    layout->addWidget(remove_state_);
    layout->addWidget(detail(QStringLiteral("このPCに保存された設定と、起動パスワードを守るためのこのPCの認証情報を削除します。"),
                             "#555555", this));

    layout->addSpacing(8);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    layout->addWidget(separator);
    layout->addSpacing(8);

    delete_data_ = new QCheckBox(QStringLiteral("顧客データ・バックアップ・写真・資料も完全に削除する"), this);
    // Left unchecked: customer data is only deleted when the user picks it.
    layout->addWidget(delete_data_);
    layout->addWidget(detail(QStringLiteral("注意：この項目を選ぶと元に戻せません。OneDrive等の保存先にあるMURELOデータも削除します。"),
                             "#b00020", this));
    // Shows the folder that would be deleted, so the user can check it before choosing.
    layout->addWidget(detail(QStringLiteral("現在のデータ保存先：") + QDir::toNativeSeparators(data_dir), "#555555", this));

    layout->addSpacing(14);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* uninstall = new QPushButton(QStringLiteral("アンインストール"), this);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    // Return presses アンインストール, which with the default choices keeps customer data.
    uninstall->setDefault(true);
    buttons->addWidget(uninstall);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(uninstall, &QPushButton::clicked, this, [this] {
        // options_ is set only here, so キャンセル, Escape and the close box all leave it nullopt.
        options_ = UninstallOptions{remove_state_->isChecked(), delete_data_->isChecked()};
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    center_on_screen(this);
}

void UninstallOptionsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    bring_to_front(this);
}

}  // namespace kelvora::installer
