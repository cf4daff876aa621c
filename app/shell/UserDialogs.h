#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

class QWidget;

namespace kelvora {

struct MergePlan;
enum class MergeSide;

// What a password prompt gives back: the typed text (possibly ""), cancel (Escape, the close
// button), or the forgot-password button.
struct PasswordAnswer {
    enum class Kind { Entered, Cancelled, Forgot };
    Kind kind = Kind::Cancelled;
    QString text;

    bool entered() const { return kind == Kind::Entered; }
};

// The two-button choice between starting with a password and starting without one.
enum class PasswordModeChoice { Cancelled, WithPassword, WithoutPassword };

// Everything the user is told or asked goes through here, so tests can script the answers and
// check the exact titles and texts. The Qt implementation lives in the UI library; the core
// library only sees this interface.
//
// `parent` is the window the dialog belongs to; nullptr means the application's main window.
// File choosers return "" when cancelled. `filters` uses Qt's "説明 (*.xlsx *.csv)" form joined
// by ";;".
class UserDialogs {
  public:
    virtual ~UserDialogs() = default;

    // The window dialogs belong to when the caller names none.
    virtual void set_main_window(QWidget* window) { (void)window; }

    virtual void show_info(const QString& title, const QString& text, QWidget* parent = nullptr) = 0;
    virtual void show_warning(const QString& title, const QString& text, QWidget* parent = nullptr) = 0;
    virtual void show_error(const QString& title, const QString& text, QWidget* parent = nullptr) = 0;

    virtual bool ask_yes_no(const QString& title, const QString& text, QWidget* parent = nullptr) = 0;
    // A yes/no question where a stray key must not decide: Return presses "はい" when
    // `default_yes`, else "いいえ"; Escape and the close button answer `on_escape`, nullopt
    // meaning neither (the question was dismissed).
    virtual std::optional<bool> ask_yes_no_guarded(const QString& title, const QString& text,
                                                   bool default_yes, std::optional<bool> on_escape,
                                                   QWidget* parent = nullptr) = 0;
    // nullopt when cancelled.
    virtual std::optional<bool> ask_yes_no_cancel(const QString& title, const QString& text,
                                                  QWidget* parent = nullptr) = 0;

    virtual QString open_file(const QString& title, const QString& filters, const QString& start_dir,
                              QWidget* parent = nullptr) = 0;
    virtual QStringList open_files(const QString& title, const QString& filters, const QString& start_dir,
                                   QWidget* parent = nullptr) = 0;
    virtual QString save_file(const QString& title, const QString& filters, const QString& start_dir,
                              const QString& default_name, QWidget* parent = nullptr) = 0;
    virtual QString choose_folder(const QString& title, const QString& start_dir,
                                  QWidget* parent = nullptr) = 0;

    // The business template chooser with `current_id` preselected: the chosen id, or nothing when
    // cancelled. In first-run mode closing it answers "general".
    virtual std::optional<QString> choose_business_template(const QString& current_id, bool first_run,
                                                            QWidget* parent = nullptr) = 0;

    // The masked password prompt that stays in front of everything; `allow_forgot` adds the
    // "パスワードを忘れた場合" button.
    virtual PasswordAnswer ask_password(const QString& title, const QString& prompt, bool allow_forgot,
                                        QWidget* parent = nullptr) = 0;
    // The first-run style choice of start-up mode (the password itself is asked separately).
    virtual PasswordModeChoice choose_password_mode(const QString& title, QWidget* parent = nullptr) = 0;
    // "別PCの変更と統合": one choice per overlapping record of `plan` for "統合して保存", nothing for
    // "統合しない". `config` names the fields. Where no such dialog exists, the answer is not to merge.
    virtual std::optional<std::vector<MergeSide>> decide_store_merge(const MergePlan& plan,
                                                                     const nlohmann::ordered_json& config,
                                                                     QWidget* parent = nullptr) {
        (void)plan, (void)config, (void)parent;
        return std::nullopt;
    }
};

}  // namespace kelvora
