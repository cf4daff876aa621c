/*
 * Supports deleting a customer: it builds the confirmation question from the features that are on,
 * lists the customer's stored files, and deletes the row before those files.
 * delete_customer_with_files calls customer_stored_files first, while the attachment rows it reads
 * still exist.
 */
#include "storage/CustomerDeletion.h"

#include "config/ConfigQueries.h"
#include "storage/Database.h"
#include "storage/StoredFiles.h"
#include "storage/Transaction.h"

#include <QFile>
#include <QFileInfo>

namespace kelvora {

QString delete_question_text(const ConfigDoc& config, const QString& name) {
    QStringList linked;
    if (feature_enabled(config, QStringLiteral("lessons")))
        linked << history_section_label(config, QStringLiteral("lessons"));
    if (feature_enabled(config, QStringLiteral("payments")))
        linked << history_section_label(config, QStringLiteral("payments"));
    if (feature_enabled(config, QStringLiteral("images"))) linked << QStringLiteral("登録画像");
    // With any linked feature on, the labels follow on a second line joined by "・"; with none,
    // only the question remains.
    QString text = QStringLiteral("『%1』を削除しますか？").arg(name);
    if (!linked.isEmpty()) text += QStringLiteral("\n%1も対象になります。").arg(linked.join(u'・'));
    return text;
}

QStringList customer_stored_files(Database& db, const QString& remote_dir, const CustomerRow& row) {
    QStringList files;
    Statement st = db.prepare("SELECT relative_path FROM customer_images WHERE student_id=?");
    st.bind(1, row.id());
    while (st.step()) {
        // An attachment whose stored path does not resolve is left out silently rather than
        // failing the listing.
        if (auto path = resolve_stored_path(remote_dir, st.text("relative_path"))) files << *path;
    }
    for (int slot = 1; slot <= 4; ++slot) {
        if (auto path = profile_photo_path(remote_dir, row, slot)) files << *path;
    }
    return files;
}

int delete_customer_with_files(Database& db, const QString& remote_dir, const CustomerRow& row) {
    // Read before the delete, because afterwards the attachment rows and their paths are gone.
    const QStringList files = customer_stored_files(db, remote_dir, row);
    Transaction transaction(db);
    db.execute("DELETE FROM students WHERE id=?", row.id());
    transaction.commit();
    int removed = 0;
    for (const QString& file : files) {
        // Only plain files: a stored path never removes a folder, and a link is left alone.
        const QFileInfo info(file);
        // A file that fails to be removed is not counted and does not stop the loop.
        if (info.isFile() && !info.isSymLink() && QFile::remove(file)) ++removed;
    }
    return removed;
}

}  // namespace kelvora
