/*
 * Stands in for the application's dialogs. Each show_ method only records an event, and each ask_
 * or choose_ method records one and then takes the next queued answer through take. All kinds
 * share one FIFO queue, so a test must queue answers in the exact order the code asks. Sentinel
 * strings in that queue are turned by the typed wrappers into Return, Escape, cancel or forgot
 * results. Store merges use their own public queue and counter.
 */
#include "ScriptedDialogs.h"

namespace kelvora::test {

// An absent answer is queued as an invalid QVariant, which ask_yes_no_cancel reads back as
// nullopt.
void ScriptedDialogs::answer_yes_no_cancel(std::optional<bool> answer) {
    push("yes_no_cancel", answer ? QVariant(*answer) : QVariant());
}

void ScriptedDialogs::answer_business_template(const std::optional<QString>& id) {
    push("business_template", id ? QVariant(*id) : QVariant());
}

void ScriptedDialogs::push(const QString& kind, const QVariant& value) {
    answers_.push_back({kind, value});
}

void ScriptedDialogs::record(const QString& kind, const QString& title, const QString& text) {
    events_.append({kind, title, text});
}

QVariant ScriptedDialogs::take(const QString& kind, const QString& title, const QString& text,
                               const QVariant& fallback) {
    // The event is recorded before the answer is checked, so events() also lists questions that
    // went unanswered.
    record(kind, title, text);
    if (answers_.empty()) {
        problems_ << QStringLiteral("unanswered %1: %2 / %3").arg(kind, title, text);
        return fallback;
    }
    Answer answer = answers_.front();
    // A kind mismatch does not pop the answer. It stays at the front for the question it was meant
    // for, and every question of another kind falls back until it is taken.
    if (answer.kind != kind) {
        problems_ << QStringLiteral("%1 asked (%2 / %3) but the next answer is for %4")
                         .arg(kind, title, text, answer.kind);
        return fallback;
    }
    answers_.pop_front();
    return answer.value;
}

QList<DialogEvent> ScriptedDialogs::events_of(const QString& kind) const {
    QList<DialogEvent> out;
    for (const DialogEvent& e : events_) {
        if (e.kind == kind) out.append(e);
    }
    return out;
}

// Queued answers that were never taken are reported too, so the result is empty only when script
// and dialogs matched one to one.
QString ScriptedDialogs::problems() const {
    QStringList all = problems_;
    for (const Answer& a : answers_)
        all << QStringLiteral("unused answer for %1").arg(a.kind);
    return all.join(u'\n');
}

// merge_answers and merges_offered are left as they are.
void ScriptedDialogs::clear() {
    answers_.clear();
    events_.clear();
    problems_.clear();
    forgot_offered_.clear();
}

void ScriptedDialogs::show_info(const QString& title, const QString& text, QWidget*) {
    record("info", title, text);
}

void ScriptedDialogs::show_warning(const QString& title, const QString& text, QWidget*) {
    record("warning", title, text);
}

void ScriptedDialogs::show_error(const QString& title, const QString& text, QWidget*) {
    record("error", title, text);
}

std::optional<bool> ScriptedDialogs::take_yes_no(const QString& title, const QString& text, bool default_yes,
                                                 std::optional<bool> on_escape) {
    // With fallback false, an unanswered or mismatched question reads as no. The sentinels queued
    // by answer_yes_no_return and answer_yes_no_escape resolve to the caller's default and Escape
    // result, so Escape can yield nullopt.
    const QVariant v = take("yes_no", title, text, false);
    if (v.toString() == QStringLiteral("\x01return")) return default_yes;
    if (v.toString() == QStringLiteral("\x01escape")) return on_escape;
    return v.toBool();
}

bool ScriptedDialogs::ask_yes_no(const QString& title, const QString& text, QWidget*) {
    // The plain question's box: "はい" is the default button, Escape answers "いいえ".
    return take_yes_no(title, text, true, false).value_or(false);
}

std::optional<bool> ScriptedDialogs::ask_yes_no_guarded(const QString& title, const QString& text,
                                                        bool default_yes, std::optional<bool> on_escape,
                                                        QWidget*) {
    return take_yes_no(title, text, default_yes, on_escape);
}

std::optional<bool> ScriptedDialogs::ask_yes_no_cancel(const QString& title, const QString& text, QWidget*) {
    const QVariant v = take("yes_no_cancel", title, text, QVariant());
    if (!v.isValid()) return std::nullopt;
    return v.toBool();
}

// The filter and start-folder arguments are ignored and only the title is recorded; an unanswered
// dialog returns an empty path.
QString ScriptedDialogs::open_file(const QString& title, const QString&, const QString&, QWidget*) {
    return take("open_file", title, {}, QString()).toString();
}

QStringList ScriptedDialogs::open_files(const QString& title, const QString&, const QString&, QWidget*) {
    return take("open_files", title, {}, QStringList()).toStringList();
}

QString ScriptedDialogs::save_file(const QString& title, const QString&, const QString&,
                                   const QString& default_name, QWidget*) {
    return take("save_file", title, default_name, QString()).toString();
}

QString ScriptedDialogs::choose_folder(const QString& title, const QString& start_dir, QWidget*) {
    // Recorded with the folder the chooser starts in as its text.
    return take("folder", title, start_dir, QString()).toString();
}

std::optional<QString> ScriptedDialogs::choose_business_template(const QString& current_id, bool first_run,
                                                                 QWidget*) {
    // The title slot carries current_id rather than a window title, as answer_business_template
    // describes.
    const QVariant v = take("business_template", current_id,
                            first_run ? QStringLiteral("first_run") : QStringLiteral("change"), QVariant());
    if (!v.isValid()) return std::nullopt;
    return v.toString();
}

PasswordAnswer ScriptedDialogs::ask_password(const QString& title, const QString& prompt, bool allow_forgot,
                                             QWidget*) {
    // Recorded before take, so forgot_offered has one entry for every prompt, answered or not.
    forgot_offered_.append(allow_forgot);
    // An unanswered prompt falls back to the cancel sentinel and so reads as Cancelled; any other
    // string is the entered password.
    const QString v = take("password", title, prompt, QStringLiteral("\x01cancel")).toString();
    if (v == QStringLiteral("\x01cancel")) return {PasswordAnswer::Kind::Cancelled, {}};
    if (v == QStringLiteral("\x01forgot")) return {PasswordAnswer::Kind::Forgot, {}};
    return {PasswordAnswer::Kind::Entered, v};
}

PasswordModeChoice ScriptedDialogs::choose_password_mode(const QString& title, QWidget*) {
    // The choice is queued as an int and cast back; an unanswered prompt gives Cancelled.
    return PasswordModeChoice(take("password_mode", title, {}, int(PasswordModeChoice::Cancelled)).toInt());
}

std::optional<std::vector<MergeSide>> ScriptedDialogs::decide_store_merge(const MergePlan&, const nlohmann::ordered_json&,
                                                                          QWidget*) {
    // Counted before the queue is checked, so a test sees every offer. An empty queue and a queued
    // nullopt both decline.
    ++merges_offered;
    if (merge_answers.empty()) return std::nullopt;
    std::optional<std::vector<MergeSide>> answer = std::move(merge_answers.front());
    merge_answers.pop_front();
    return answer;
}

}  // namespace kelvora::test
