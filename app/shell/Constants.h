/*
 * Application-wide constants: the display name used in titles, the version and the page size.
 */
#pragma once

#include <QString>

namespace kelvora {

inline const QString APP_NAME = QStringLiteral("MURELO 顧客管理");
inline const QString APP_VERSION = QStringLiteral("2.7.39");
inline constexpr int PAGE_SIZE = 200;

}  // namespace kelvora
