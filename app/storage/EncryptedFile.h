#pragma once

#include <QString>

namespace kelvora {

class Fernet;

// Encrypts the whole of `source` into `target` as one Fernet token, through `target` + ".tmp".
void encrypt_file(const Fernet& fernet, const QString& source, const QString& target);

// Decrypts the encrypted database file into `temporary`, checks it with PRAGMA integrity_check and
// renames it over `target`. `target` is untouched on any failure. A token that does not verify
// fails with "暗号化データを開けませんでした。…" and writes nothing; a damaged database fails with
// "復号したデータベースの整合性チェックに失敗しました。" (or SQLite's own error when it is no
// database at all) and leaves `temporary` behind for inspection.
// `fingerprint`, when given, receives file_fingerprint of the encrypted bytes as they were read,
// which spares a second pass over the file.
void decrypt_database_file(const Fernet& fernet, const QString& encrypted, const QString& target,
                           const QString& temporary, QString* fingerprint = nullptr);

}  // namespace kelvora
