#pragma once

#include <QString>

#include <functional>

namespace kelvora {

class Fernet;

// Encrypts the whole of `source` into `target` as one Fernet token, through `target` + ".tmp".
// `fingerprint`, when given, receives file_fingerprint of the bytes written, which spares reading
// the new file again. `before_replace` runs once the token is complete and on the disk, right
// before it replaces `target`; throwing from it leaves `target` as it was.
void encrypt_file(const Fernet& fernet, const QString& source, const QString& target,
                  QString* fingerprint = nullptr, const std::function<void()>& before_replace = {});

// Decrypts the encrypted database file into `temporary`, checks it with PRAGMA integrity_check and
// renames it over `target`. `target` is untouched on any failure. A token that does not verify
// fails with "暗号化データを開けませんでした。…" and writes nothing; a damaged database fails with
// "復号したデータベースの整合性チェックに失敗しました。" (or SQLite's own error when it is no
// database at all) and leaves `temporary` behind for inspection.
// `fingerprint`, when given, receives file_fingerprint of the encrypted bytes as they were read,
// which spares a second pass over the file.
void decrypt_database_file(const Fernet& fernet, const QString& encrypted, const QString& target,
                           const QString& temporary, QString* fingerprint = nullptr);

// Decrypts an encrypted database into `target` (replacing it) as a scratch copy for this run alone:
// nothing is forced onto the disk and the database is not checked, since the token's MAC already
// proves the bytes are the ones written, and whoever keeps something made from the copy checks
// that. Leftover journals of an earlier copy are removed. `fingerprint` as above.
void decrypt_scratch_database(const Fernet& fernet, const QString& encrypted, const QString& target,
                              QString* fingerprint = nullptr);

}  // namespace kelvora
