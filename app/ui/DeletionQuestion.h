#pragma once

#include "shell/UserDialogs.h"

namespace kelvora {

// A question before something is deleted or overwritten for good: only a click on "はい" says
// yes; Return, Escape and the close button answer "いいえ".
inline bool ask_deletion(UserDialogs& dialogs, const QString& title, const QString& text,
                         QWidget* parent = nullptr) {
    return dialogs.ask_yes_no_guarded(title, text, false, false, parent).value_or(false);
}

}  // namespace kelvora
