#pragma once

#include "shell/UserDialogs.h"

#include <QPointer>
#include <QWidget>

namespace kelvora {

// UserDialogs on Qt's message boxes and file dialogs, with Japanese button texts. While the main
// window is hidden (start-up, lock) dialogs stand alone, on top, and take the focus.
class QtUserDialogs : public UserDialogs {
  public:
    void set_main_window(QWidget* window) override { main_window_ = window; }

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
    PasswordAnswer ask_password(const QString& title, const QString& prompt, bool allow_forgot,
                                QWidget* parent = nullptr) override;
    PasswordModeChoice choose_password_mode(const QString& title, QWidget* parent = nullptr) override;
    std::optional<std::vector<MergeSide>> decide_store_merge(const MergePlan& plan, const nlohmann::ordered_json& config,
                                                             QWidget* parent = nullptr) override;
    QString choose_folder(const QString& title, const QString& start_dir, QWidget* parent = nullptr) override;
    std::optional<QString> choose_business_template(const QString& current_id, bool first_run,
                                                    QWidget* parent = nullptr) override;

    // The visible window a dialog should belong to, or nullptr when it must stand alone.
    QWidget* owner(QWidget* parent) const;

  private:
    QPointer<QWidget> main_window_;
};

}  // namespace kelvora
