#pragma once

#include "shell/AppError.h"
#include "shell/UserDialogs.h"

#include <exception>

namespace kelvora {

// A failed write of a record command: what was not saved, then the reason (the database's own
// message). The write has been rolled back.
inline void show_write_error(UserDialogs& dialogs, const QString& what, const std::exception& e) {
    dialogs.show_error(QStringLiteral("保存エラー"), what + QStringLiteral("\n\n") + error_message(e));
}

}  // namespace kelvora
