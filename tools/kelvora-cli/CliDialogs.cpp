/*
 * Answers the shared dialog interface without a window. Every message is printed to standard error
 * as title and text. Yes/no questions answer yes only under force, and only for the two
 * store-opening questions. Other prompts and choosers come back empty or cancelled, and the
 * template chooser throws.
 */
#include "CliDialogs.h"

#include "CommandLine.h"

#include "shell/AppError.h"

namespace kelvora::cli {

namespace {

// The questions of opening the store that --force has answered.
bool forced_question(const QString& title) {
    // Matched on the exact title text, so these answers depend on the titles the storage code
    // passes.
    return title == QStringLiteral("二重起動の確認") || title == QStringLiteral("前回の異常終了を検出");
}

void print_message(const QString& title, const QString& text) {
    print_err(QStringLiteral("%1: %2\n").arg(title, text));
}

}  // namespace

void CliDialogs::show_info(const QString& title, const QString& text, QWidget*) {
    print_message(title, text);
}

void CliDialogs::show_warning(const QString& title, const QString& text, QWidget*) {
    print_message(title, text);
}

void CliDialogs::show_error(const QString& title, const QString& text, QWidget*) {
    print_message(title, text);
}

bool CliDialogs::ask_yes_no(const QString& title, const QString&, QWidget*) {
    // Without force every question answers no, including these two.
    return force_ && forced_question(title);
}

std::optional<bool> CliDialogs::ask_yes_no_guarded(const QString& title, const QString&, bool,
                                                   std::optional<bool>, QWidget*) {
    // The default and escape answers are ignored, and the result always holds a value.
    return force_ && forced_question(title);
}

std::optional<bool> CliDialogs::ask_yes_no_cancel(const QString&, const QString&, QWidget*) {
    return std::nullopt;
}

QString CliDialogs::open_file(const QString&, const QString&, const QString&, QWidget*) {
    return {};
}

QStringList CliDialogs::open_files(const QString&, const QString&, const QString&, QWidget*) {
    return {};
}

QString CliDialogs::save_file(const QString&, const QString&, const QString&, const QString&, QWidget*) {
    return {};
}

QString CliDialogs::choose_folder(const QString&, const QString&, QWidget*) {
    return {};
}

std::optional<QString> CliDialogs::choose_business_template(const QString&, bool, QWidget*) {
    throw AppError(QStringLiteral("業種テンプレートがまだ選ばれていません。"
                                  "先に顧客管理を起動して業種テンプレートを選んでください。"));
}

PasswordAnswer CliDialogs::ask_password(const QString&, const QString&, bool, QWidget*) {
    return {};
}

PasswordModeChoice CliDialogs::choose_password_mode(const QString&, QWidget*) {
    return PasswordModeChoice::Cancelled;
}

}  // namespace kelvora::cli
