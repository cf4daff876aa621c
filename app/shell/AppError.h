#pragma once

#include <QString>

#include <stdexcept>

namespace kelvora {

// A failure whose message is meant for the user: the command that started the work shows it
// under its own title, so the text must already be the final Japanese sentence.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}

    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// The user-facing text of any error: an AppError's message, else the library's own text.
inline QString error_message(const std::exception& e) {
    if (const auto* app_error = dynamic_cast<const AppError*>(&e)) return app_error->message();
    return QString::fromUtf8(e.what());
}

}  // namespace kelvora
