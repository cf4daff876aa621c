#pragma once

#include "security/PasswordRecovery.h"
#include "security/RsaKey.h"

#include "StoreFixture.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace kelvora::test {

using Json = nlohmann::ordered_json;

inline const QString kRecoveryTitle = QStringLiteral("パスワード復旧");
inline const QString kRejected = QStringLiteral(
    "リセットファイルを確認できません。このPCから作成した最新の申請に対するファイルか確認してください。");
inline const QString kNoPending =
    QStringLiteral("このPCに復旧申請の待機情報がありません。先に復旧申請ファイルを作成してください。");
inline const QString kMachineId = QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4");

// A store fixture with a recovery context on it: the machine id comes from a file in the test's
// folder, new records use the quick iteration count, and the record in force has kPassword.
struct RecoveryFixture : StoreFixture {
    RecoveryFixture();

    QString machine_id_file() const { return env.path(QStringLiteral("machine-id")); }

    AuthRecord record = shared_records().protected_record;
    RecoveryContext context;

    // create_password_reset_request with the save dialog answered `path`; the request file's
    // content, or null when no request was written.
    Json write_request(const QString& path);
};

// The development recovery key pair, whose private half stands in for the vendor's.
bool built_with_development_key();
RsaKey development_private_key();

Json read_json(const QString& path);
bool write_json(const QString& path, const Json& json);

}  // namespace kelvora::test
