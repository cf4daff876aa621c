/*
 * Copies user-chosen files into a customer's photo and attachment folders, stores their relative
 * paths in the database, and removes files when slots or rows are cleared. Each copy goes through
 * copy_file_with_times, which writes a temporary sibling with ReplacingFile and then commits it
 * over the target. The CustomerFiles methods change the database inside a Transaction, in a fixed
 * order. set_profile_photo copies before touching old files and writes the column last.
 * add_attachments removes its copies when the transaction fails. The delete methods commit before
 * removing a file.
 */
#include "storage/CustomerFiles.h"

#include "shell/Clock.h"
#include "shell/FileError.h"
#include "shell/FileNames.h"
#include "shell/FsPath.h"
#include "shell/ReplacingFile.h"
#include "storage/Database.h"
#include "storage/Storage.h"
#include "storage/StoredFiles.h"
#include "storage/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace kelvora {

namespace {

constexpr qint64 kCopyChunk = 1 << 20;

// Compares file identity, so two spellings of one path, or a hard link, count as the same file; a
// missing file or any error gives false.
bool same_file(const QString& a, const QString& b) {
    std::error_code error;
    return std::filesystem::equivalent(to_fs_path(a), to_fs_path(b), error) && !error;
}

bool taken(const QString& path) {
    const QFileInfo info(path);
    // A dangling symbolic link counts as taken: exists() follows the link and would report the
    // name as free.
    return info.exists() || info.isSymLink();
}

// A stored path is only ever allowed to remove a plain file: never a folder, never a link.
bool removable(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

// Where a copy is written before it replaces its target; a name no other file has.
QString temporary_sibling(const QString& target) {
    const QFileInfo info(target);
    // Example: "a.png" gives "~a.png.kelvora-copy", then "~a.png.kelvora-copy2", "…3" and so on
    // while those names are taken.
    const QString base = info.dir().filePath(u'~' + info.fileName() + QStringLiteral(".kelvora-copy"));
    QString candidate = base;
    for (int n = 2; taken(candidate); ++n)
        candidate = base + QString::number(n);
    return candidate;
}

QString relative_path(const QString& area, qint64 customer_id, const QString& file_name) {
    return area + u'/' + customer_folder_name(customer_id) + u'/' + file_name;
}

QString photo_stem(int slot) {
    // Slot 1, and any slot outside 2 to 4, gives plain "profile".
    return slot >= 2 && slot <= 4 ? QStringLiteral("profile%1").arg(slot) : QStringLiteral("profile");
}

}  // namespace

QString profile_photo_file_name(int slot, const QString& source) {
    const QString name = QFileInfo(source).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name that only begins with a dot, or ends with one, has no extension.
    const QString extension =
        dot > 0 && dot < name.size() - 1 ? name.mid(dot).toLower() : QStringLiteral(".jpg");
    // Example: slot 3 with "IMG.JPEG" gives "profile3.jpeg"; "photo." or ".hidden" gives
    // "profile.jpg" for slot 1.
    return photo_stem(slot) + extension;
}

QString unique_file_path(const QString& folder, const QString& file_name) {
    const QDir dir(folder);
    QString candidate = dir.filePath(file_name);
    if (!taken(candidate)) return candidate;
    const qsizetype dot = file_name.lastIndexOf(u'.');
    // Only the last extension is split off: "archive.tar.gz" is tried next as "archive.tar_2.gz".
    const bool has_extension = dot > 0 && dot < file_name.size() - 1;
    const QString stem = has_extension ? file_name.left(dot) : file_name;
    const QString extension = has_extension ? file_name.mid(dot) : QString();
    // No upper bound; the loop ends only at the first free name.
    for (int n = 2;; ++n) {
        candidate = dir.filePath(stem + u'_' + QString::number(n) + extension);
        if (!taken(candidate)) return candidate;
    }
}

void copy_file_with_times(const QString& source, const QString& target) {
    // Copying a file onto itself is refused before anything is opened; a missing target cannot be
    // the source, so only an existing one is compared.
    if (QFileInfo::exists(target) && same_file(source, target)) {
        throw AppError(QStringLiteral("コピー元とコピー先が同じファイルです。\n%1")
                           .arg(QDir::toNativeSeparators(target)));
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw file_read_error(source, in.errorString());
    const QFileInfo times(source);
    ReplacingFile out(target, temporary_sibling(target));
    for (;;) {
        const QByteArray chunk = in.read(kCopyChunk);
        // An empty chunk ends the loop both at end of file and after a read error; the error check
        // below tells the two apart.
        if (chunk.isEmpty()) break;
        out.write(chunk);
    }
    if (in.error() != QFileDevice::NoError) throw file_read_error(source, in.errorString());
    // Best effort, as a copy that keeps its date: a file system without them still gets the file.
    out.file().setFileTime(times.lastModified(), QFileDevice::FileModificationTime);
    out.file().setFileTime(times.lastRead(), QFileDevice::FileAccessTime);
#ifdef Q_OS_WIN
    out.file().setFileTime(times.birthTime(), QFileDevice::FileBirthTime);
#endif
    out.commit();
}

CustomerFiles::CustomerFiles(Database& db, const Storage& storage) : db_(db), storage_(storage) {}

QString CustomerFiles::set_profile_photo(const CustomerRow& row, int slot, const QString& source) {
    const qint64 customer = row.id();
    const QString folder = storage_.customer_profile_dir(customer);
    const QString file_name = profile_photo_file_name(slot, source);
    const QString target = QDir(folder).filePath(file_name);
    // Copying first means a failed copy throws before the previous photo or the database row is
    // touched.
    copy_file_with_times(source, target);

    // Resolved from the row passed in, which still holds the old column value. same_file keeps a
    // previous photo with the same name as the new copy from being removed, since that file is the
    // copy itself.
    const std::optional<QString> previous = profile_photo_path(storage_.remote_dir(), row, slot);
    if (previous && removable(*previous) && !same_file(*previous, target)) {
        QFile old(*previous);
        // This throws after the new copy is in place, while the column still names the previous
        // file.
        if (!old.remove()) {
            throw AppError(QStringLiteral("以前の写真を削除できませんでした。\n%1\n%2")
                               .arg(QDir::toNativeSeparators(*previous), old.errorString()));
        }
    }
    // Leftovers of the slot under other extensions; slot 1's "profile." never matches "profile2.".
    const QString prefix = photo_stem(slot) + u'.';
    // Hidden and system files are listed too, so leftovers with those attributes are also removed;
    // failures here are ignored.
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.fileName().startsWith(prefix, Qt::CaseInsensitive) && removable(entry.filePath()) &&
            !same_file(entry.filePath(), target))
            QFile::remove(entry.filePath());
    }

    // Built with "/" on every platform: area, the customer's folder name, then the file name.
    const QString stored = relative_path(PHOTO_DIR_NAME, customer, file_name);
    Transaction transaction(db_);
    // A column name cannot be bound as a parameter, so the one from profile_photo_column is
    // spliced into the statement text.
    db_.execute("UPDATE students SET " + profile_photo_column(slot).toStdString() + "=?, updated_at=? WHERE id=?",
                stored, now_iso_seconds(), customer);
    transaction.commit();
    return stored;
}

bool CustomerFiles::delete_profile_photo(const CustomerRow& row, int slot) {
    const QString column = profile_photo_column(slot);
    // An empty column means there is nothing to clear: no transaction runs and the result is
    // false.
    if (row.text(column).isEmpty()) return false;
    Transaction transaction(db_);
    db_.execute("UPDATE students SET " + column.toStdString() + "=NULL, updated_at=? WHERE id=?",
                now_iso_seconds(), row.id());
    transaction.commit();
    // The file path comes from the old row value and is removed only after the commit, so a failed
    // update leaves the file.
    const std::optional<QString> path = profile_photo_path(storage_.remote_dir(), row, slot);
    if (path && removable(*path)) QFile::remove(*path);
    return true;
}

CustomerFiles::AddedAttachments CustomerFiles::add_attachments(qint64 customer_id, const QStringList& sources) {
    AddedAttachments result;
    const QString folder = storage_.customer_image_dir(customer_id);
    QStringList copies;
    Transaction transaction(db_);
    try {
        Statement insert = db_.prepare(
            "INSERT INTO customer_images(student_id,file_name,relative_path,caption,created_at) "
            "VALUES(?,?,?,?,?)");
        for (qsizetype i = 0; i < sources.size(); ++i) {
            const QString& source = sources[i];
            // A source that vanished since it was chosen is skipped without being counted or
            // reported.
            if (!QFileInfo::exists(source)) continue;
            const QString target = unique_file_path(folder, QFileInfo(source).fileName());
            try {
                copy_file_with_times(source, target);
            } catch (const AppError& e) {
                result.failed_file = source;
                result.reason = e.message();
                // Example: with sources a, b and c where b fails, added is 1, failed_file is b and
                // not_added is [c].
                result.not_added = sources.mid(i + 1);
                break;
            }
            copies << target;
            const QString file_name = QFileInfo(target).fileName();
            // The prepared insert is reused for each file; reset clears the previous step before
            // the new values are bound.
            insert.reset();
            insert.bind_values(customer_id, file_name, relative_path(ATTACHMENT_DIR_NAME, customer_id, file_name),
                               QString(), now_iso_seconds());
            insert.run();
            ++result.added;
        }
        // Commits also after a break, so the files copied before the failing one stay registered.
        transaction.commit();
    } catch (...) {
        // The rows are rolled back: their copies would belong to nobody.
        for (const QString& copy : copies)
            QFile::remove(copy);
        throw;
    }
    return result;
}

std::optional<SqlRow> CustomerFiles::attachment_row(qint64 image_id, qint64 customer_id) {
    Statement st = db_.prepare("SELECT * FROM customer_images WHERE id=? AND student_id=?");
    st.bind_values(image_id, customer_id);
    // Because student_id is matched too, an image id that belongs to another customer gives
    // nullopt.
    if (!st.step()) return std::nullopt;
    return SqlRow::from_statement(st);
}

std::optional<QString> CustomerFiles::attachment_path(const SqlRow& image_row) const {
    return resolve_stored_path(storage_.remote_dir(), image_row.text(QStringLiteral("relative_path")));
}

bool CustomerFiles::delete_attachment(const SqlRow& image_row) {
    Transaction transaction(db_);
    db_.execute("DELETE FROM customer_images WHERE id=? AND student_id=?", image_row.id(),
                image_row.value(QStringLiteral("student_id")).toLongLong());
    // Read before the commit. It is zero when the row was already gone or belongs to another
    // customer, and then the file is left alone.
    const bool removed = db_.changes() > 0;
    transaction.commit();
    if (!removed) return false;
    if (const std::optional<QString> path = attachment_path(image_row); path && removable(*path))
        QFile::remove(*path);
    return true;
}

}  // namespace kelvora
