/*
 * Asks how the application should start and, for a password start, collects a password that passes
 * the length and confirmation checks, asking again until it does or the user cancels.
 */
#include "security/PasswordMode.h"

#include "shell/UserDialogs.h"

namespace kelvora {

qsizetype password_length(const QString& password) {
    // toUcs4 joins surrogate pairs, so an emoji typed once counts as 1 although it is 2 UTF-16
    // units.
    return password.toUcs4().size();
}

std::optional<PasswordMode> prompt_password_mode(UserDialogs& dialogs, const QString& title,
                                                 QWidget* parent) {
    switch (dialogs.choose_password_mode(title, parent)) {
        case PasswordModeChoice::Cancelled:
            return std::nullopt;
        case PasswordModeChoice::WithoutPassword:
            return PasswordMode{false, QString()};
        case PasswordModeChoice::WithPassword:
            break;
    }
    const QString error_title = QStringLiteral("設定エラー");
    // Only WithPassword reaches this loop. A short or mismatched entry shows an error and restarts
    // from the first entry. Cancelling the first entry returns nullopt, while cancelling the
    // second counts as a mismatch.
    while (true) {
        const PasswordAnswer first =
            dialogs.ask_password(title, QStringLiteral("新しいパスワード（8文字以上）"), false, parent);
        if (!first.entered()) return std::nullopt;
        if (password_length(first.text) < 8) {
            dialogs.show_error(error_title, QStringLiteral("パスワードは8文字以上にしてください。"), parent);
            continue;
        }
        const PasswordAnswer second =
            dialogs.ask_password(title, QStringLiteral("確認のためもう一度入力してください"), false, parent);
        if (!second.entered() || second.text != first.text) {
            dialogs.show_error(error_title, QStringLiteral("パスワードが一致しません。"), parent);
            continue;
        }
        return PasswordMode{true, first.text};
    }
}

}  // namespace kelvora
