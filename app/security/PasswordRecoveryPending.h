#pragma once

#include "shell/AppError.h"

namespace kelvora {

// A password recovery request has been written and the user told what to do next: start-up ends
// without a further message.
class PasswordRecoveryPending : public AppError {
public:
    PasswordRecoveryPending() : AppError(QStringLiteral("パスワード復旧申請ファイルを作成しました。")) {}
};

}  // namespace kelvora
