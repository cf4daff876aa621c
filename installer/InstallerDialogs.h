#pragma once

#include <QString>

#include <optional>

namespace kelvora::installer {

// What the user chose in the uninstall options dialog.
struct UninstallOptions {
    bool remove_state = true;   // this PC's settings and password state
    bool delete_data = false;   // the customer data as well
};

// Everything the installer tells or asks the user, so that tests script the answers and check
// the exact titles and texts. The Qt implementation owns the root window.
class InstallerDialogs {
  public:
    virtual ~InstallerDialogs() = default;

    // Installation: standard message boxes owned by the hidden root window.
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
    virtual void show_warning(const QString& title, const QString& text) = 0;
    virtual void show_error(const QString& title, const QString& text) = 0;

    // Uninstallation: the root window is invisible, so every dialog keeps itself in front.
    // nullopt when the options dialog is cancelled or closed.
    virtual std::optional<UninstallOptions> ask_uninstall_options(const QString& data_dir) = 0;
    // Yes/no; closing the dialog answers no.
    virtual bool ask_visible(const QString& title, const QString& text, bool warning = false) = 0;
    // The same for a question whose yes cannot be undone: only a click on "はい" says yes;
    // Return, Escape and the close box answer "いいえ".
    virtual bool ask_visible_guarded(const QString& title, const QString& text, bool warning = false) = 0;
    virtual void show_visible(const QString& title, const QString& text, bool warning = false) = 0;
    // The progress window while the uninstallation works; texts replace its line.
    virtual void open_progress() = 0;
    virtual void set_progress_text(const QString& text) = 0;
    virtual void close_progress() = 0;
};

}  // namespace kelvora::installer
