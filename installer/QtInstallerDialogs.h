#pragma once

#include "InstallerDialogs.h"

#include <QPointer>

class QWidget;

namespace kelvora::installer {

class UninstallProgress;

// The installer's dialogs as Qt windows owned by the root window.
class QtInstallerDialogs : public InstallerDialogs {
  public:
    explicit QtInstallerDialogs(QWidget* root);
    ~QtInstallerDialogs() override;

    bool ask_yes_no(const QString& title, const QString& text) override;
    void show_warning(const QString& title, const QString& text) override;
    void show_error(const QString& title, const QString& text) override;

    std::optional<UninstallOptions> ask_uninstall_options(const QString& data_dir) override;
    bool ask_visible(const QString& title, const QString& text, bool warning) override;
    bool ask_visible_guarded(const QString& title, const QString& text, bool warning) override;
    void show_visible(const QString& title, const QString& text, bool warning) override;
    void open_progress() override;
    void set_progress_text(const QString& text) override;
    void close_progress() override;

  private:
    QWidget* root_;
    QPointer<UninstallProgress> progress_;
};

// The uninstaller's root window: titled, one pixel far off the screen, without frame or task-bar
// button, yet present, so that the dialogs it owns belong to a window of their own program.
void prepare_uninstall_root(QWidget& root);

}  // namespace kelvora::installer
