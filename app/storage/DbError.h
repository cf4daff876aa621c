#pragma once

#include "shell/AppError.h"

namespace kelvora {

// A failure reported by SQLite; the message is SQLite's own.
class DbError : public AppError {
public:
    using AppError::AppError;
};

}  // namespace kelvora
