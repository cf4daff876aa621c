#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace kelvora {

class UserDialogs;

// The start-up mode the user chose: with a password (and which) or without one.
struct PasswordMode {
    bool password_enabled = false;
    QString password;
};

// The choice between starting with and without a password; with a password, asks for it twice
// until it has at least 8 characters and both entries agree. nullopt when cancelled at any point.
std::optional<PasswordMode> prompt_password_mode(UserDialogs& dialogs, const QString& title,
                                                 QWidget* parent = nullptr);

// Characters, not UTF-16 units or bytes: the 8-character rule is about what the user typed.
qsizetype password_length(const QString& password);

}  // namespace kelvora
