#pragma once

#include "shell/UserDialogs.h"

namespace kelvora::cli {

// UserDialogs for a command without a window. The storage questions get the answers the command
// line has already settled: the lock and crash-recovery questions are reached only with --force
// and answered yes (go on; keep this PC's unsaved data), every other question no (a store changed
// by another PC is never overwritten). Messages go to standard error; choosers and prompts answer
// nothing, and the template chooser cannot be answered at all.
class CliDialogs : public UserDialogs {
  public:
    explicit CliDialogs(bool force) : force_(force) {}

    void show_info(const QString& title, const QString& text, QWidget* parent = nullptr) override;
    void show_warning(const QString& title, const QString& text, QWidget* parent = nullptr) override;
    void show_error(const QString& title, const QString& text, QWidget* parent = nullptr) override;
    bool ask_yes_no(const QString& title, const QString& text, QWidget* parent = nullptr) override;
    std::optional<bool> ask_yes_no_guarded(const QString& title, const QString& text, bool default_yes,
                                           std::optional<bool> on_escape, QWidget* parent = nullptr) override;
    std::optional<bool> ask_yes_no_cancel(const QString& title, const QString& text,
                                          QWidget* parent = nullptr) override;
    QString open_file(const QString& title, const QString& filters, const QString& start_dir,
                      QWidget* parent = nullptr) override;
    QStringList open_files(const QString& title, const QString& filters, const QString& start_dir,
                           QWidget* parent = nullptr) override;
    QString save_file(const QString& title, const QString& filters, const QString& start_dir,
                      const QString& default_name, QWidget* parent = nullptr) override;
    QString choose_folder(const QString& title, const QString& start_dir, QWidget* parent = nullptr) override;
    // Throws AppError: the business template is chosen in the application.
    std::optional<QString> choose_business_template(const QString& current_id, bool first_run,
                                                    QWidget* parent = nullptr) override;
    PasswordAnswer ask_password(const QString& title, const QString& prompt, bool allow_forgot,
                                QWidget* parent = nullptr) override;
    PasswordModeChoice choose_password_mode(const QString& title, QWidget* parent = nullptr) override;

  private:
    bool force_;
};

}  // namespace kelvora::cli
