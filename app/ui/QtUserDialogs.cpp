/*
 * Implements the program's user dialogs with Qt: message boxes, yes/no questions, file and folder
 * pickers, and the business template, password, password mode and store merge dialogs. Most calls
 * first pass their parent through owner(), which falls back to the main window and drops a window
 * that is not visible; exec_box then shows a box with no owner on top and active. Plain boxes go
 * through run_box and are read back as button roles. The guarded question uses DismissableBox, so
 * that Escape and closing can leave it unanswered. The two password dialogs receive the parent or
 * main window without the visibility check.
 */
#include "ui/QtUserDialogs.h"

#include "ui/BusinessTemplateDialog.h"
#include "ui/ForegroundPasswordDialog.h"
#include "ui/PasswordModeDialog.h"
#include "ui/StoreMergeDialog.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace kelvora {

namespace {

enum class Buttons { Ok, YesNo, YesNoCancel };

// Standing alone (no visible owner) the box stays on top and takes the focus, as every dialog
// shown while the main window is hidden does.
void exec_box(QMessageBox& box, QWidget* owner) {
    // With a visible owner the box keeps its normal level, and exec() alone shows it.
    if (!owner) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        box.show();
        box.raise();
        box.activateWindow();
    }
    box.exec();
}

// A question box whose Escape key and close button may answer nothing at all. QMessageBox alone
// always turns them into one of its buttons ("いいえ" of a yes/no question).
class DismissableBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;
    // Set when the question has no answer for Escape; false keeps QMessageBox's usual mapping of
    // Escape and closing to a button.
    bool dismissable = false;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (dismissable && event->matches(QKeySequence::Cancel)) {
            reject();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        if (dismissable) {
            // QDialog's handler skips QMessageBox's own, so the close goes through without any
            // button counting as clicked, and clickedButton() stays null.
            QDialog::closeEvent(event);
            return;
        }
        QMessageBox::closeEvent(event);
    }
};

// Returns the role of the pressed button (RejectRole for cancel or the close button).
QMessageBox::ButtonRole run_box(QWidget* owner, QMessageBox::Icon icon, const QString& title,
                                const QString& text, Buttons buttons) {
    QMessageBox box(icon, title, text, QMessageBox::NoButton, owner);
    QPushButton* default_button = nullptr;
    switch (buttons) {
        case Buttons::Ok:
            default_button = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
            // The lone OK button is also the escape button, so Escape and closing report
            // AcceptRole, not RejectRole.
            box.setEscapeButton(default_button);
            break;
        case Buttons::YesNo: {
            default_button = box.addButton(QStringLiteral("はい"), QMessageBox::YesRole);
            box.setEscapeButton(box.addButton(QStringLiteral("いいえ"), QMessageBox::NoRole));
            break;
        }
        case Buttons::YesNoCancel: {
            default_button = box.addButton(QStringLiteral("はい"), QMessageBox::YesRole);
            box.addButton(QStringLiteral("いいえ"), QMessageBox::NoRole);
            box.setEscapeButton(box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole));
            break;
        }
    }
    // In all three button sets the default button, taken by Enter, is the first one: "OK" or "はい".
    box.setDefaultButton(default_button);
    exec_box(box, owner);
    QAbstractButton* clicked = box.clickedButton();
    return clicked ? box.buttonRole(clicked) : QMessageBox::RejectRole;
}

}  // namespace

QWidget* QtUserDialogs::owner(QWidget* parent) const {
    // Example: a null parent with a hidden main window gives null, so the box stands alone on top.
    QWidget* w = parent ? parent : main_window_.data();
    return (w && w->isVisible()) ? w : nullptr;
}

void QtUserDialogs::show_info(const QString& title, const QString& text, QWidget* parent) {
    run_box(owner(parent), QMessageBox::Information, title, text, Buttons::Ok);
}

void QtUserDialogs::show_warning(const QString& title, const QString& text, QWidget* parent) {
    run_box(owner(parent), QMessageBox::Warning, title, text, Buttons::Ok);
}

void QtUserDialogs::show_error(const QString& title, const QString& text, QWidget* parent) {
    run_box(owner(parent), QMessageBox::Critical, title, text, Buttons::Ok);
}

bool QtUserDialogs::ask_yes_no(const QString& title, const QString& text, QWidget* parent) {
    return run_box(owner(parent), QMessageBox::Question, title, text, Buttons::YesNo) == QMessageBox::YesRole;
}

std::optional<bool> QtUserDialogs::ask_yes_no_guarded(const QString& title, const QString& text,
                                                      bool default_yes, std::optional<bool> on_escape,
                                                      QWidget* parent) {
    QWidget* const owner_window = owner(parent);
    DismissableBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, owner_window);
    QPushButton* const yes = box.addButton(QStringLiteral("はい"), QMessageBox::YesRole);
    QPushButton* const no = box.addButton(QStringLiteral("いいえ"), QMessageBox::NoRole);
    box.setDefaultButton(default_yes ? yes : no);
    // A set on_escape makes Escape and closing press that button. An empty one lets them close the
    // box without a click, and the function then returns that same empty value.
    box.dismissable = !on_escape.has_value();
    if (on_escape) box.setEscapeButton(*on_escape ? yes : no);
    exec_box(box, owner_window);
    if (box.clickedButton() == yes) return true;
    if (box.clickedButton() == no) return false;
    // Reached when neither button counts as clicked, so the result is on_escape itself.
    return on_escape;
}

std::optional<bool> QtUserDialogs::ask_yes_no_cancel(const QString& title, const QString& text,
                                                     QWidget* parent) {
    switch (run_box(owner(parent), QMessageBox::Question, title, text, Buttons::YesNoCancel)) {
        case QMessageBox::YesRole:
            return true;
        case QMessageBox::NoRole:
            return false;
        // RejectRole, from "キャンセル", Escape or the close button, becomes no answer.
        default:
            return std::nullopt;
    }
}

QString QtUserDialogs::open_file(const QString& title, const QString& filters, const QString& start_dir,
                                 QWidget* parent) {
    return QFileDialog::getOpenFileName(owner(parent), title, start_dir, filters);
}

QStringList QtUserDialogs::open_files(const QString& title, const QString& filters, const QString& start_dir,
                                      QWidget* parent) {
    return QFileDialog::getOpenFileNames(owner(parent), title, start_dir, filters);
}

QString QtUserDialogs::save_file(const QString& title, const QString& filters, const QString& start_dir,
                                 const QString& default_name, QWidget* parent) {
    // Joining the default name to the start folder opens the save dialog there with the name
    // already filled in; an empty name opens only the folder.
    const QString start = default_name.isEmpty() ? start_dir : QDir(start_dir).filePath(default_name);
    return QFileDialog::getSaveFileName(owner(parent), title, start, filters);
}

QString QtUserDialogs::choose_folder(const QString& title, const QString& start_dir, QWidget* parent) {
    return QFileDialog::getExistingDirectory(owner(parent), title, start_dir);
}

std::optional<QString> QtUserDialogs::choose_business_template(const QString& current_id, bool first_run,
                                                               QWidget* parent) {
    BusinessTemplateDialog dialog(current_id, first_run, owner(parent));
    dialog.exec();
    // exec()'s return value is ignored; chosen_id() alone carries the outcome.
    return dialog.chosen_id();
}

PasswordAnswer QtUserDialogs::ask_password(const QString& title, const QString& prompt, bool allow_forgot,
                                           QWidget* parent) {
    // The parent is passed without owner(), so a hidden window still reaches the password dialog.
    return ask_password_foreground(parent ? parent : main_window_.data(), title, prompt, allow_forgot);
}

PasswordModeChoice QtUserDialogs::choose_password_mode(const QString& title, QWidget* parent) {
    // PasswordModeDialog itself ignores a hidden parent and centres on the screen instead.
    PasswordModeDialog dialog(parent ? parent : main_window_.data(), title);
    dialog.exec();
    return dialog.choice();
}

std::optional<std::vector<MergeSide>> QtUserDialogs::decide_store_merge(const MergePlan& plan,
                                                                        const nlohmann::ordered_json& config,
                                                                        QWidget* parent) {
    StoreMergeDialog dialog(owner(parent), plan, config);
    dialog.exec();
    // The merge decision is read from the dialog's result field after exec() returns.
    return dialog.result;
}

}  // namespace kelvora
