#pragma once

#include "shell/UserDialogs.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <deque>

namespace kelvora::test {

// One message shown or question asked.
struct DialogEvent {
    QString kind;  // "info", "warning", "error", "yes_no", "yes_no_cancel", "open_file", ...
    QString title;
    QString text;
};

// UserDialogs for tests: records everything shown or asked, in order, and answers questions from
// a queue filled by the test. A question without a queued answer (or with an answer of another
// kind) is recorded in problems() and gets the cautious answer (no, cancel, nothing chosen).
class ScriptedDialogs : public UserDialogs {
  public:
    void answer_yes_no(bool yes) { push("yes_no", yes); }
    // Return or Escape pressed at a yes/no question: the question's default answer, or what it
    // takes Escape and the close button for.
    void answer_yes_no_return() { push("yes_no", QStringLiteral("\x01return")); }
    void answer_yes_no_escape() { push("yes_no", QStringLiteral("\x01escape")); }
    // nullopt answers "cancel".
    void answer_yes_no_cancel(std::optional<bool> answer);
    void answer_open_file(const QString& path) { push("open_file", path); }
    void answer_open_files(const QStringList& paths) { push("open_files", paths); }
    void answer_save_file(const QString& path) { push("save_file", path); }
    void answer_folder(const QString& path) { push("folder", path); }
    // The template chooser's answer; nullopt stands for cancel or the close button. Recorded as
    // kind "business_template" with the current id as title and "first_run"/"change" as text.
    void answer_business_template(const std::optional<QString>& id);
    // Password prompts: kind "password" with the title and the prompt as text.
    void answer_password(const QString& text) { push("password", text); }
    void answer_password_cancelled() { push("password", QStringLiteral("\x01cancel")); }
    void answer_password_forgot() { push("password", QStringLiteral("\x01forgot")); }
    // For each password prompt so far, in order: whether it offered the forgot button.
    const QList<bool>& forgot_offered() const { return forgot_offered_; }
    // Start-up mode choice: kind "password_mode" with the title.
    void answer_password_mode(PasswordModeChoice choice) { push("password_mode", int(choice)); }

    // Everything shown or asked so far.
    const QList<DialogEvent>& events() const { return events_; }
    QList<DialogEvent> events_of(const QString& kind) const;
    // "" when every question had its answer and every queued answer was used.
    QString problems() const;
    void clear();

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
    QString choose_folder(const QString& title, const QString& start_dir, QWidget* parent = nullptr) override;
    std::optional<QString> choose_business_template(const QString& current_id, bool first_run,
                                                    QWidget* parent = nullptr) override;
    // Takes the next of `merge_answers`; with none queued the merge is declined ("統合しない"), so
    // the close goes on to the conflict question as without a merge.
    std::optional<std::vector<MergeSide>> decide_store_merge(const MergePlan& plan, const nlohmann::ordered_json& config,
                                                             QWidget* parent = nullptr) override;
    std::deque<std::optional<std::vector<MergeSide>>> merge_answers;
    int merges_offered = 0;

  protected:
    // For dialogs added by later features: queue an answer of a kind and take it back.
    void push(const QString& kind, const QVariant& value);
    // Records the event and returns the queued answer, or `fallback` (noting a problem) when the
    // next answer is missing or of another kind.
    QVariant take(const QString& kind, const QString& title, const QString& text, const QVariant& fallback);
    void record(const QString& kind, const QString& title, const QString& text);

  private:
    // A yes/no answer from the queue; Return and Escape answer as the question says they do.
    std::optional<bool> take_yes_no(const QString& title, const QString& text, bool default_yes,
                                    std::optional<bool> on_escape);

    struct Answer {
        QString kind;
        QVariant value;
    };
    std::deque<Answer> answers_;
    QList<DialogEvent> events_;
    QStringList problems_;
    QList<bool> forgot_offered_;
};

}  // namespace kelvora::test
