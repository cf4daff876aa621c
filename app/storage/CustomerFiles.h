#pragma once

#include "storage/SqlRow.h"

#include <QStringList>

#include <optional>

namespace kelvora {

class Database;
class Storage;

// A customer's profile photos and image attachments: copies of the user's files in the customer's
// folders of the synced folder ("顔写真" and "顧客画像"), their paths stored relative to that folder.
// Stored paths are followed only inside the synced folder (resolve_stored_path), and only plain
// files are ever removed. Copies land under a temporary name first, so a failed copy never leaves
// a half-written file under the final name nor damages the file it was to replace. File failures
// throw AppError with the file and the system's reason; database failures throw DbError; every
// change to the database commits.
class CustomerFiles {
  public:
    CustomerFiles(Database& db, const Storage& storage);

    // Copies `source` into the slot (1 to 4) of the customer `row`, replacing its previous photo.
    // The previous file goes only after the copy succeeded, other files of the slot's stem
    // ("profile.png" when a JPEG replaces it) after that; the column is written last. A failing
    // copy, or a previous file that cannot be removed, throws with the database unchanged.
    // Returns the stored relative path.
    QString set_profile_photo(const CustomerRow& row, int slot, const QString& source);
    // Empties the slot's column, then removes its file when it exists (errors ignored). False when
    // the slot was empty.
    bool delete_profile_photo(const CustomerRow& row, int slot);

    struct AddedAttachments {
        int added = 0;
        // When a copy failed: that file, the reason, and the chosen files after it, not added.
        QString failed_file;
        QString reason;
        QStringList not_added;
    };
    // Copies the files, in order, into the customer's attachment folder under unique names and
    // registers each; files that no longer exist are skipped. A failing copy stops there: the files
    // before it stay registered. One commit at the end.
    AddedAttachments add_attachments(qint64 customer_id, const QStringList& sources);
    // The customer's attachment row; nullopt when the customer has no attachment of that id.
    std::optional<SqlRow> attachment_row(qint64 image_id, qint64 customer_id);
    // The attachment's file inside the synced folder; nullopt when the stored path leaves it.
    std::optional<QString> attachment_path(const SqlRow& image_row) const;
    // Deletes the row, then its file when it exists (errors ignored). False when there was no row.
    bool delete_attachment(const SqlRow& image_row);

  private:
    Database& db_;
    const Storage& storage_;
};

// "profile" (slot 1) or "profile{slot}", then the source's extension in lower case, ".jpg" when
// it has none.
QString profile_photo_file_name(int slot, const QString& source);
// `file_name` in `folder`, or, while a file of that name exists, "{stem}_{n}{extension}" with n
// counting from 2 (the extension is the last one, in its own case; "memo" becomes "memo_2").
QString unique_file_path(const QString& folder, const QString& file_name);
// Copies the contents and the modification and access times through a temporary sibling that
// then replaces `target`. Throws AppError, also when both name the same file.
void copy_file_with_times(const QString& source, const QString& target);

}  // namespace kelvora
