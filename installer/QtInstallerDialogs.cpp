/*
 * Presents the installer's questions and messages as modal Qt dialogs parented to one root window,
 * and keeps at most one uninstall progress window. Plain questions and messages go through a
 * standard message box; the uninstaller's questions use TopmostMessageDialog or
 * UninstallOptionsDialog, which stay above other windows. Each call blocks in exec() until the
 * user answers. open_progress, set_progress_text and close_progress share the progress_ pointer,
 * and the destructor closes any progress window still open.
 */
#include "QtInstallerDialogs.h"

#include "FrontPlacement.h"
#include "InstallerConstants.h"
#include "TopmostMessageDialog.h"
#include "UninstallOptionsDialog.h"
#include "UninstallProgress.h"

#include <QMessageBox>
#include <QPushButton>

namespace kelvora::installer {

namespace {

// A standard message box; true when the first button (はい, OK) was pressed.
bool run_box(QWidget* root, QMessageBox::Icon icon, const QString& title, const QString& text, bool yes_no) {
    // NoButton: the buttons are added below with Japanese captions in place of the standard ones.
    QMessageBox box(icon, title, text, QMessageBox::NoButton, root);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QPushButton* first = box.addButton(yes_no ? QStringLiteral("はい") : QStringLiteral("OK"),
                                       yes_no ? QMessageBox::YesRole : QMessageBox::AcceptRole);
    box.setDefaultButton(first);
    // Escape presses いいえ for a question and OK for a message.
    box.setEscapeButton(yes_no ? box.addButton(QStringLiteral("いいえ"), QMessageBox::NoRole) : first);
    // The root window is hidden: the box places itself instead of centring on it.
    center_on_screen(&box);
    bring_to_front(&box);
    box.exec();
    // Only the first button counts as yes, so いいえ or a dismissal that clicks no button gives
    // false.
    return box.clickedButton() == first;
}

}  // namespace

QtInstallerDialogs::QtInstallerDialogs(QWidget* root) : root_(root) {}

QtInstallerDialogs::~QtInstallerDialogs() {
    close_progress();
}

bool QtInstallerDialogs::ask_yes_no(const QString& title, const QString& text) {
    return run_box(root_, QMessageBox::Question, title, text, true);
}

void QtInstallerDialogs::show_warning(const QString& title, const QString& text) {
    run_box(root_, QMessageBox::Warning, title, text, false);
}

void QtInstallerDialogs::show_error(const QString& title, const QString& text) {
    run_box(root_, QMessageBox::Critical, title, text, false);
}

std::optional<UninstallOptions> QtInstallerDialogs::ask_uninstall_options(const QString& data_dir) {
    UninstallOptionsDialog dialog(root_, data_dir);
    dialog.exec();
    // Stays nullopt when the user cancels or closes the dialog.
    return dialog.options();
}

bool QtInstallerDialogs::ask_visible(const QString& title, const QString& text, bool warning) {
    TopmostMessageDialog dialog(root_, title, text, true, warning);
    dialog.exec();
    return dialog.result_value();
}

bool QtInstallerDialogs::ask_visible_guarded(const QString& title, const QString& text, bool warning) {
    // Return answers いいえ here, for questions whose yes cannot be undone.
    TopmostMessageDialog dialog(root_, title, text, true, warning, /*default_no=*/true);
    dialog.exec();
    return dialog.result_value();
}

void QtInstallerDialogs::show_visible(const QString& title, const QString& text, bool warning) {
    TopmostMessageDialog dialog(root_, title, text, false, warning);
    dialog.exec();
}

void QtInstallerDialogs::open_progress() {
    // Replaces an open progress window instead of stacking a second one.
    close_progress();
    progress_ = new UninstallProgress(root_);
}

void QtInstallerDialogs::set_progress_text(const QString& text) {
    if (progress_) progress_->set_text(text);
}

void QtInstallerDialogs::close_progress() {
    if (progress_) {
        progress_->close();
        // Deleting the dialog clears the QPointer, so later calls see no progress window and do
        // nothing.
        delete progress_.data();
    }
}

void prepare_uninstall_root(QWidget& root) {
    root.setWindowTitle(UNINSTALL_WINDOW_TITLE);
    root.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    root.setGeometry(-30000, -30000, 1, 1);
    root.show();
}

}  // namespace kelvora::installer
