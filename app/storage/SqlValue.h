#pragma once

#include <QByteArray>
#include <QString>

#include <variant>
#include <vector>

namespace kelvora {

// A value bound to a statement parameter. std::monostate binds NULL.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;
using SqlValues = std::vector<SqlValue>;

}  // namespace kelvora
