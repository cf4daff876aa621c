// A customer's history entries and stored files without a window: the checks of the history
// dialogs and their messages, the entry statements, and the photo and attachment files in the
// synced folder.
#include "shell/AppError.h"
#include "shell/Settings.h"
#include "storage/CustomerFiles.h"
#include "storage/HistoryEntries.h"
#include "storage/Storage.h"

#include "ConfigText.h"
#include "OpenStorage.h"
#include "FakeClock.h"
#include "ScriptedDialogs.h"
#include "SeedCustomers.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace kelvora;

namespace {

using test::J;

struct Fixture : test::OpenStorage {
    // Joins a stored relative path onto the synced folder.
    QString synced(const QString& relative) const { return QDir(storage.remote_dir()).filePath(relative); }
    QString column(qint64 id, const char* name) {
        return db().query_text("SELECT " + std::string(name) + " FROM students WHERE id=?", id).value_or("<none>");
    }
    qint64 customer(qint64 id) {
        // The id is given explicitly so folder names such as customer_000012 are known in advance,
        // and the insert is committed at once.
        const qint64 made = test::insert_customer(db(), {{"id", QString::number(id)}, {"name", "顧客"}});
        db().commit();
        return made;
    }
};

// A complete set of payment texts; only the amount and the direction change between tests.
QMap<QString, QString> payment_texts(const QString& amount, const QString& direction = QStringLiteral("入金")) {
    return {{"payment_date", "2026-08-26"}, {"direction", direction}, {"amount", amount},
            {"category", "受講料"},       {"method", "現金"},       {"memo", ""}};
}

// Labels built from an empty config, so they are the defaults.
const ConfigDoc kPaymentLabels = history_dialog_labels(HistorySection::Payments, ConfigDoc::object());

bool write_bytes(const QString& path, const QByteArray& bytes) {
    return test::write_file(path, bytes);
}

}  // namespace

class TestCustomerEntries : public QObject {
    Q_OBJECT

  private slots:
    void amounts_data();
    void amounts();
    void checks_trim_and_fill_in();
    void dialog_labels_and_titles();
    void statements_name_the_customer();

    void photo_file_names_data();
    void photo_file_names();
    void unique_file_paths_data();
    void unique_file_paths();
    void photo_is_copied_with_its_times();
    void replacing_a_photo_cleans_only_its_slot();
    void failed_photo_copies_change_nothing();
    void photo_delete_clears_then_removes();
    void attachments_are_added_under_unique_names();
    void attachment_copy_failure_keeps_the_ones_before();
    void attachment_delete();
    void stored_paths_never_leave_the_synced_folder();
};

void TestCustomerEntries::amounts_data() {
    QTest::addColumn<QString>("typed");
    // The type of `stored` chooses the branch in amounts(): a number means the entry is accepted
    // with that amount, and a string is the expected message.
    QTest::addColumn<QVariant>("stored");  // qint64, or the message
    const QString whole = QStringLiteral("金額は整数で入力してください。");
    const QString negative = QStringLiteral("金額は0以上で入力してください。出金は「種別」で選択します。");
    QTest::newRow("thousands comma") << "1,000" << QVariant(qint64(1000));
    QTest::newRow("full-width digits") << "１０００" << QVariant(qint64(1000));
    QTest::newRow("plus sign") << "+500" << QVariant(qint64(500));
    QTest::newRow("minus zero") << "-0" << QVariant(qint64(0));
    QTest::newRow("spaces and commas anywhere") << " 1,2,3 " << QVariant(qint64(123));
    // Commas and spaces are dropped wherever they stand and full-width digits count. The
    // full-width comma and minus, Arabic-Indic digits, decimals and anything beyond 64 bits are
    // rejected as not whole. The smallest 64-bit value parses but fails as negative.
    QTest::newRow("largest") << "9223372036854775807" << QVariant(qint64(9223372036854775807));
    QTest::newRow("decimal") << "1.5" << QVariant(whole);
    QTest::newRow("full-width comma") << "１，０００" << QVariant(whole);
    QTest::newRow("empty") << "" << QVariant(whole);
    QTest::newRow("sign alone") << "+" << QVariant(whole);
    QTest::newRow("digit then sign") << "5-" << QVariant(whole);
    QTest::newRow("beyond 64 bits") << "9223372036854775808" << QVariant(whole);
    QTest::newRow("beyond 64 bits negative") << "-9223372036854775809" << QVariant(whole);
    QTest::newRow("negative") << "-500" << QVariant(negative);
    QTest::newRow("smallest 64-bit") << "-9223372036854775808" << QVariant(negative);
    QTest::newRow("full-width minus") << "－500" << QVariant(whole);
    QTest::newRow("arabic-indic digits") << "١٢" << QVariant(whole);
}

void TestCustomerEntries::amounts() {
    QFETCH(QString, typed);
    QFETCH(QVariant, stored);
    const auto checked = check_history_entry(HistorySection::Payments, payment_texts(typed), kPaymentLabels);
    if (stored.typeId() == QMetaType::QString) {
        QCOMPARE(std::get<QString>(checked), stored.toString());
        // A rejected amount either does not parse at all or parses to a negative number, which is
        // why its message is the negative one.
        QVERIFY(!parse_amount(typed) || *parse_amount(typed) < 0);
    } else {
        QVERIFY(std::holds_alternative<HistoryEntry>(checked));
        const QVariant amount = std::get<HistoryEntry>(checked).value(QStringLiteral("amount"));
        // An accepted amount is stored as a 64-bit integer, not as text.
        QCOMPARE(amount.typeId(), int(QMetaType::LongLong));
        QCOMPARE(amount.toLongLong(), stored.toLongLong());
    }
}

void TestCustomerEntries::checks_trim_and_fill_in() {
    // Every text is trimmed (the ideographic space too); an empty direction becomes 入金.
    QMap<QString, QString> texts = payment_texts(QStringLiteral("10"), QString());
    texts[QStringLiteral("memo")] = QStringLiteral("　月謝 ");
    const HistoryEntry payment =
        std::get<HistoryEntry>(check_history_entry(HistorySection::Payments, texts, kPaymentLabels));
    QCOMPARE(payment.value(QStringLiteral("direction")).toString(), QStringLiteral("入金"));
    QCOMPARE(payment.value(QStringLiteral("memo")).toString(), QStringLiteral("月謝"));
    // Exactly the six payment keys come back, nothing added or dropped.
    QCOMPARE(payment.keys(), QStringList({"amount", "category", "direction", "memo", "method", "payment_date"}));

    // The date check comes first and names the configured label; 来週 is a date like any other.
    const ConfigDoc lesson_labels = history_dialog_labels(HistorySection::Lessons, J(R"({"date": "施術日"})"));
    // A date of only spaces, ideographic one included, is empty after trimming; the message uses
    // the configured label 施術日.
    QCOMPARE(std::get<QString>(check_history_entry(HistorySection::Lessons, {{"lesson_date", " 　"}}, lesson_labels)),
             QStringLiteral("施術日を入力してください。"));
    const HistoryEntry lesson = std::get<HistoryEntry>(
        check_history_entry(HistorySection::Lessons, {{"lesson_date", " 来週 "}, {"subject", "x"}}, lesson_labels));
    QCOMPARE(lesson.value(QStringLiteral("lesson_date")).toString(), QStringLiteral("来週"));
    // The date is checked before the unreadable amount "x", so its message wins.
    QCOMPARE(std::get<QString>(check_history_entry(HistorySection::Payments,
                                                   {{"payment_date", ""}, {"amount", "x"}}, kPaymentLabels)),
             QStringLiteral("入出金日を入力してください。"));
    // Messages follow the configured amount and direction labels.
    const ConfigDoc renamed =
        history_dialog_labels(HistorySection::Payments, J(R"({"amount": "請求額", "direction": "入出金"})"));
    // Both labels in the negative-amount message come from the renamed config.
    QCOMPARE(std::get<QString>(check_history_entry(HistorySection::Payments, payment_texts("-1"), renamed)),
             QStringLiteral("請求額は0以上で入力してください。出金は「入出金」で選択します。"));
}

void TestCustomerEntries::dialog_labels_and_titles() {
    // A blank label falls back to its default and a non-string label becomes text ("5"); the dump
    // shows keys in the fixed order date, subject, progress, next, memo.
    const ConfigDoc labels =
        history_dialog_labels(HistorySection::Lessons, J(R"({"subject": "作業内容", "progress": "  ", "memo": 5})"));
    QCOMPARE(QString::fromStdString(labels.dump()),
             QStringLiteral(R"({"date":"受講日","subject":"作業内容","progress":"進捗","next":"次回予定","memo":"5"})"));
    QCOMPARE(history_dialog_title(HistorySection::Contacts, QString(), false), QStringLiteral("連絡履歴を追加"));
    QCOMPARE(history_dialog_title(HistorySection::Lessons, QStringLiteral("施術履歴"), true),
             QStringLiteral("施術履歴を編集"));
    // A blank section name counts as no name, so the default title is used.
    QCOMPARE(history_dialog_title(HistorySection::Payments, QStringLiteral(" "), true),
             QStringLiteral("入出金履歴を編集"));
}

void TestCustomerEntries::statements_name_the_customer() {
    test::FakeClock clock(QDateTime(QDate(2026, 8, 26), QTime(10, 30, 0)));
    Fixture f;
    const qint64 mine = f.customer(1);
    const qint64 other = f.customer(2);
    const HistoryEntry payment =
        std::get<HistoryEntry>(check_history_entry(HistorySection::Payments, payment_texts("1,000"), kPaymentLabels));
    // created_at comes from the fake clock, 10:30:00, and no transaction is left open afterwards.
    const qint64 id = insert_history_entry(f.db(), HistorySection::Payments, mine, payment, now_iso_seconds());
    QVERIFY(!f.db().in_transaction());
    QCOMPARE(f.db().query_text("SELECT amount || '|' || created_at FROM payments WHERE id=?", id),
             QStringLiteral("1000|2026-08-26T10:30:00"));

    // Through another customer, the entry is neither read, changed nor deleted.
    QVERIFY(!read_history_entry(f.db(), HistorySection::Payments, id, other));
    HistoryEntry changed = payment;
    changed[QStringLiteral("amount")] = qint64(5);
    QVERIFY(!update_history_entry(f.db(), HistorySection::Payments, id, other, changed));
    QVERIFY(!delete_history_entry(f.db(), HistorySection::Payments, id, other));
    QCOMPARE(f.db().query_integer("SELECT amount FROM payments WHERE id=?", id), 1000);

    // The hour passes so a changed created_at would show; the update must keep 10:30:00.
    clock.advance(std::chrono::hours(1));
    QVERIFY(update_history_entry(f.db(), HistorySection::Payments, id, mine, changed));
    const std::optional<SqlRow> stored = read_history_entry(f.db(), HistorySection::Payments, id, mine);
    QVERIFY(stored);
    QCOMPARE(stored->value(QStringLiteral("amount")).toLongLong(), 5);
    QCOMPARE(stored->text(QStringLiteral("created_at")), QStringLiteral("2026-08-26T10:30:00"));
    QVERIFY(delete_history_entry(f.db(), HistorySection::Payments, id, mine));
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM payments"), 0);

    // Contacts are only added; lessons go the same way as payments.
    const qint64 contact = insert_history_entry(
        f.db(), HistorySection::Contacts, mine,
        {{"contact_date", "2026-08-26"}, {"contact_type", "株式会社〇〇"}, {"summary", "s"}, {"memo", ""}}, "t");
    QCOMPARE(f.db().query_text("SELECT contact_type FROM contacts WHERE id=?", contact), QStringLiteral("株式会社〇〇"));
    // Contact entries cannot be read or deleted through these calls.
    QVERIFY(!read_history_entry(f.db(), HistorySection::Contacts, contact, mine));
    QVERIFY(!delete_history_entry(f.db(), HistorySection::Contacts, contact, mine));
    const qint64 lesson = insert_history_entry(f.db(), HistorySection::Lessons, mine,
                                               {{"lesson_date", "来週"}, {"subject", "A"}}, "t");
    QVERIFY(!update_history_entry(f.db(), HistorySection::Lessons, lesson, other, {{"lesson_date", "x"}}));
    // The update writes only the entry it is given, so the subject not passed in ends up empty.
    QVERIFY(update_history_entry(f.db(), HistorySection::Lessons, lesson, mine, {{"lesson_date", "明日"}}));
    QCOMPARE(f.db().query_text("SELECT lesson_date || '|' || subject FROM lessons WHERE id=?", lesson),
             QStringLiteral("明日|"));
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM contacts"), 1);
}

void TestCustomerEntries::photo_file_names_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    // Slot 1 is plain "profile", slots 2 to 4 add their number, and the extension is lower-cased.
    // No extension, a dot-file or a dotted folder gives .jpg, and slot 7 falls back to slot 1's
    // name.
    QTest::newRow("upper-case extension") << 1 << "/in/Photo.JPG" << "profile.jpg";
    QTest::newRow("slot 2") << 2 << "/in/x.PNG" << "profile2.png";
    QTest::newRow("no extension") << 1 << "/in/scan" << "profile.jpg";
    QTest::newRow("no extension, slot 3") << 3 << "/in/scan" << "profile3.jpg";
    QTest::newRow("dot-file") << 4 << "/in/.face" << "profile4.jpg";
    QTest::newRow("dotted folder") << 2 << "/in/v1.2/scan" << "profile2.jpg";
    QTest::newRow("last extension") << 1 << "/in/a.tar.WebP" << "profile.webp";
    QTest::newRow("slot out of range") << 7 << "/in/a.gif" << "profile.gif";
}

void TestCustomerEntries::photo_file_names() {
    QFETCH(int, slot);
    QFETCH(QString, source);
    QFETCH(QString, name);
    QCOMPARE(profile_photo_file_name(slot, source), name);
}

void TestCustomerEntries::unique_file_paths_data() {
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("chosen");
    // A taken name gets _2, then _3, before the last extension only, keeping its case; a folder of
    // that name counts as taken.
    QTest::newRow("free") << QStringList() << "a.jpg" << "a.jpg";
    QTest::newRow("second") << QStringList{"a.jpg"} << "a.jpg" << "a_2.jpg";
    QTest::newRow("third") << QStringList{"a.jpg", "a_2.jpg"} << "a.jpg" << "a_3.jpg";
    QTest::newRow("no extension") << QStringList{"memo"} << "memo" << "memo_2";
    QTest::newRow("extension keeps its case") << QStringList{"A.JPG"} << "A.JPG" << "A_2.JPG";
    QTest::newRow("last extension only") << QStringList{"a.tar.gz"} << "a.tar.gz" << "a.tar_2.gz";
    QTest::newRow("dot-file") << QStringList{".env"} << ".env" << ".env_2";
    QTest::newRow("a folder of that name") << QStringList{"dir/"} << "dir" << "dir_2";
}

void TestCustomerEntries::unique_file_paths() {
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    QFETCH(QString, chosen);
    test::TestEnvironment env;
    const QString folder = env.path(QStringLiteral("files"));
    QDir().mkpath(folder);
    for (const QString& file : existing) {
        // A trailing slash marks an entry to create as a folder.
        if (file.endsWith(u'/')) {
            QDir().mkpath(QDir(folder).filePath(file));
        } else {
            QVERIFY(write_bytes(QDir(folder).filePath(file), "x"));
        }
    }
    QCOMPARE(unique_file_path(folder, name), QDir(folder).filePath(chosen));
}

void TestCustomerEntries::photo_is_copied_with_its_times() {
    test::FakeClock clock(QDateTime(QDate(2026, 8, 26), QTime(10, 30, 0)));
    Fixture f;
    const qint64 id = f.customer(12);
    const QString source = f.env.path(QStringLiteral("in/Photo.JPG"));
    QVERIFY(write_bytes(source, "jpeg bytes"));
    const QDateTime taken(QDate(2020, 5, 1), QTime(9, 0, 0));
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The source gets an old modification time so the copy can be checked for keeping it.
        QVERIFY(file.setFileTime(taken, QFileDevice::FileModificationTime));
    }
    const QString stored = CustomerFiles(f.db(), f.storage).set_profile_photo(f.row(id), 1, source);
    // The stored path is relative to the synced folder, with the customer id padded to six digits.
    QCOMPARE(stored, QStringLiteral("顔写真/customer_000012/profile.jpg"));
    QCOMPARE(f.column(id, "profile_photo"), stored);
    QCOMPARE(f.column(id, "updated_at"), QStringLiteral("2026-08-26T10:30:00"));
    QVERIFY(!f.db().in_transaction());
    const QString copy = f.synced(stored);
    QCOMPARE(test::read_file(copy), QByteArray("jpeg bytes"));
    // The copy keeps the source's modification time, and the source itself stays in place.
    QCOMPARE(QFileInfo(copy).lastModified(), taken);
    QVERIFY(QFile::exists(source));
    // Nothing is left under a temporary name.
    QCOMPARE(QDir(QFileInfo(copy).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"profile.jpg"});
}

void TestCustomerEntries::replacing_a_photo_cleans_only_its_slot() {
    Fixture f;
    const qint64 id = f.customer(12);
    const QString folder = f.storage.customer_profile_dir(id);
    // The slot-1 folder holds two slot-1 files with other extensions, the other slots' files and
    // an unrelated text file.
    for (const char* name : {"profile.png", "profile.gif", "profile2.png", "profile3.jpg", "profile4.bmp", "notes.txt"})
        QVERIFY(write_bytes(QDir(folder).filePath(QString::fromLatin1(name)), name));
    f.db().execute("UPDATE students SET profile_photo=?, profile_photo2=? WHERE id=?",
                   "顔写真/customer_000012/profile.png", "顔写真/customer_000012/profile2.png", id);
    f.db().commit();
    const QString jpeg = f.env.path(QStringLiteral("new.jpeg"));
    QVERIFY(write_bytes(jpeg, "new"));

    CustomerFiles(f.db(), f.storage).set_profile_photo(f.row(id), 1, jpeg);
    // profile.png and profile.gif, the old slot-1 files, are gone; the other slots' files and
    // notes.txt remain.
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
             QStringList({"notes.txt", "profile.jpeg", "profile2.png", "profile3.jpg", "profile4.bmp"}));
    QCOMPARE(f.column(id, "profile_photo"), QStringLiteral("顔写真/customer_000012/profile.jpeg"));
    QCOMPARE(f.column(id, "profile_photo2"), QStringLiteral("顔写真/customer_000012/profile2.png"));

    // The same name again replaces the file in place.
    QVERIFY(write_bytes(jpeg, "newer"));
    // The same extension again overwrites profile.jpeg in place.
    CustomerFiles(f.db(), f.storage).set_profile_photo(f.row(id), 1, jpeg);
    QCOMPARE(test::read_file(QDir(folder).filePath(QStringLiteral("profile.jpeg"))), QByteArray("newer"));
}

void TestCustomerEntries::failed_photo_copies_change_nothing() {
    Fixture f;
    const qint64 id = f.customer(12);
    const QString folder = f.storage.customer_profile_dir(id);
    const QString current = QDir(folder).filePath(QStringLiteral("profile.png"));
    QVERIFY(write_bytes(current, "old"));
    f.db().execute("UPDATE students SET profile_photo=?, updated_at='before' WHERE id=?",
                   "顔写真/customer_000012/profile.png", id);
    f.db().commit();
    CustomerFiles files(f.db(), f.storage);

    // The slot's own file chosen again; a source that cannot be read; a target that cannot be
    // replaced (a folder of the photo's name).
    const QString unreadable = f.env.path(QStringLiteral("folder.jpg"));
    // A folder named like a picture serves as a source that cannot be read.
    QDir().mkpath(unreadable);
    // A folder in the photo's place means the gif copy cannot replace its target.
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("profile.gif")));
    const QString gif = f.env.path(QStringLiteral("a.gif"));
    QVERIFY(write_bytes(gif, "gif"));
    const QList<std::pair<QString, QString>> attempts = {
        {current, QStringLiteral("コピー元とコピー先が同じファイルです。")},
        {unreadable, QStringLiteral("ファイルを読み込めませんでした。")},
        {gif, QStringLiteral("ファイルを置き換えられませんでした。")}};
    // After each failure the file on disk, the stored path and updated_at must all be unchanged.
    for (const auto& [source, reason] : attempts) {
        try {
            files.set_profile_photo(f.row(id), 1, source);
            QFAIL(qPrintable(QStringLiteral("no failure for ") + source));
        } catch (const AppError& e) {
            QVERIFY2(e.message().startsWith(reason), qPrintable(e.message()));
        }
        QCOMPARE(test::read_file(current), QByteArray("old"));
        QCOMPARE(f.column(id, "profile_photo"), QStringLiteral("顔写真/customer_000012/profile.png"));
        QCOMPARE(f.column(id, "updated_at"), QStringLiteral("before"));
    }
    // Failed attempts leave no temporary file and remove neither the blocking folder nor the
    // current photo.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             QStringList({"profile.gif", "profile.png"}));
}

void TestCustomerEntries::photo_delete_clears_then_removes() {
    Fixture f;
    const qint64 id = f.customer(3);
    const QString folder = f.storage.customer_profile_dir(id);
    QVERIFY(write_bytes(QDir(folder).filePath(QStringLiteral("profile3.jpg")), "x"));
    f.db().execute("UPDATE students SET profile_photo3=?, profile_photo4=? WHERE id=?",
                   "顔写真/customer_000003/profile3.jpg", "顔写真/customer_000003/gone.jpg", id);
    f.db().commit();
    CustomerFiles files(f.db(), f.storage);
    // An empty slot has nothing to delete and returns false.
    QVERIFY(!files.delete_profile_photo(f.row(id), 1));
    QVERIFY(files.delete_profile_photo(f.row(id), 3));
    QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("profile3.jpg"))));
    QCOMPARE(f.db().query_integer("SELECT profile_photo3 IS NULL FROM students WHERE id=?", id), 1);
    // A file already gone only clears the column.
    QVERIFY(files.delete_profile_photo(f.row(id), 4));
    QCOMPARE(f.db().query_integer("SELECT profile_photo4 IS NULL FROM students WHERE id=?", id), 1);
    QVERIFY(!f.db().in_transaction());
}

void TestCustomerEntries::attachments_are_added_under_unique_names() {
    test::FakeClock clock(QDateTime(QDate(2026, 8, 26), QTime(10, 30, 0)));
    Fixture f;
    const qint64 id = f.customer(7);
    const QString a = f.env.path(QStringLiteral("in/a.jpg"));
    const QString memo = f.env.path(QStringLiteral("in/memo"));
    QVERIFY(write_bytes(a, "a") && write_bytes(memo, "m"));
    CustomerFiles files(f.db(), f.storage);
    // Six sources, one of them missing and three of them repeats: the missing one is skipped
    // without counting as a failure, and the other five are all added.
    const auto added = files.add_attachments(id, {a, f.env.path(QStringLiteral("in/vanished.png")), memo, a, memo, a});
    QCOMPARE(added.added, 5);
    QVERIFY(added.failed_file.isEmpty());
    QVERIFY(!f.db().in_transaction());
    Statement st = f.db().prepare(
        "SELECT file_name, relative_path, caption, created_at FROM customer_images WHERE student_id=? ORDER BY id");
    st.bind(1, id);
    QStringList rows;
    while (st.step())
        rows << QStringList{st.text("file_name"), st.text("relative_path"), st.text("caption"), st.text("created_at")}
                    .join(u'|');
    // Rows follow the input order. Each repeat takes the next free name, _2 then _3, captions stay
    // empty, and every row gets the fake clock's time.
    QCOMPARE(rows, QStringList({"a.jpg|顧客画像/customer_000007/a.jpg||2026-08-26T10:30:00",
                                "memo|顧客画像/customer_000007/memo||2026-08-26T10:30:00",
                                "a_2.jpg|顧客画像/customer_000007/a_2.jpg||2026-08-26T10:30:00",
                                "memo_2|顧客画像/customer_000007/memo_2||2026-08-26T10:30:00",
                                "a_3.jpg|顧客画像/customer_000007/a_3.jpg||2026-08-26T10:30:00"}));
    QCOMPARE(test::read_file(f.synced(QStringLiteral("顧客画像/customer_000007/memo_2"))), QByteArray("m"));
}

void TestCustomerEntries::attachment_copy_failure_keeps_the_ones_before() {
    Fixture f;
    const qint64 id = f.customer(7);
    const QString a = f.env.path(QStringLiteral("in/a.jpg"));
    const QString b = f.env.path(QStringLiteral("in/b.jpg"));
    const QString folder = f.env.path(QStringLiteral("in/folder.png"));
    QVERIFY(write_bytes(a, "a") && write_bytes(b, "b"));
    QDir().mkpath(folder);
    // The folder source fails to read, so b is never tried and is returned as not added.
    const auto added = CustomerFiles(f.db(), f.storage).add_attachments(id, {a, folder, b});
    QCOMPARE(added.added, 1);
    QCOMPARE(added.failed_file, folder);
    QVERIFY2(added.reason.startsWith(QStringLiteral("ファイルを読み込めませんでした。")), qPrintable(added.reason));
    QCOMPARE(added.not_added, QStringList{b});
    // Only the attachment copied before the failure is in the database and in the folder.
    QCOMPARE(f.db().query_text("SELECT group_concat(file_name) FROM customer_images"), QStringLiteral("a.jpg"));
    QVERIFY(!f.db().in_transaction());
    QCOMPARE(QDir(f.storage.customer_image_dir(id)).entryList(QDir::Files | QDir::Hidden), QStringList{"a.jpg"});
}

void TestCustomerEntries::attachment_delete() {
    Fixture f;
    const qint64 id = f.customer(7);
    const qint64 other = f.customer(8);
    const QString a = f.env.path(QStringLiteral("in/a.jpg"));
    QVERIFY(write_bytes(a, "a"));
    CustomerFiles files(f.db(), f.storage);
    // The same file twice makes a.jpg and a_2.jpg, so the minimum and maximum ids below are the
    // two rows.
    files.add_attachments(id, {a, a});
    const qint64 first = f.db().query_integer("SELECT MIN(id) FROM customer_images");
    const qint64 second = f.db().query_integer("SELECT MAX(id) FROM customer_images");
    // Looking the row up under the other customer finds nothing.
    QVERIFY(!files.attachment_row(first, other));
    const std::optional<SqlRow> row = files.attachment_row(first, id);
    QVERIFY(row);
    QCOMPARE(files.attachment_path(*row), f.synced(QStringLiteral("顧客画像/customer_000007/a.jpg")));

    // A row that claims another customer removes neither the row nor the file.
    SqlRow forged = *row;
    // The row is changed to name another customer, so deleting it must do nothing.
    forged.set(QStringLiteral("student_id"), other);
    QVERIFY(!files.delete_attachment(forged));
    QVERIFY(QFile::exists(*files.attachment_path(*row)));

    QVERIFY(files.delete_attachment(*row));
    QVERIFY(!QFile::exists(*files.attachment_path(*row)));
    // The file already gone: the row still goes.
    const std::optional<SqlRow> row2 = files.attachment_row(second, id);
    // Removing the second file by hand first shows that the delete still succeeds and removes the
    // row.
    QVERIFY(QFile::remove(*files.attachment_path(*row2)));
    QVERIFY(files.delete_attachment(*row2));
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM customer_images"), 0);
}

void TestCustomerEntries::stored_paths_never_leave_the_synced_folder() {
    Fixture f;
    const qint64 id = f.customer(5);
    const QString outside = f.env.path(QStringLiteral("outside.jpg"));
    QVERIFY(write_bytes(outside, "keep"));
    // The stored path climbs out of the synced folder with ../; slot 2 holds an absolute path
    // outside it.
    const QString escaping = QStringLiteral("顔写真/customer_000005/../../../outside.jpg");
    f.db().execute("UPDATE students SET profile_photo=?, profile_photo2=? WHERE id=?", escaping, outside, id);
    f.db().execute(
        "INSERT INTO customer_images(student_id,file_name,relative_path,caption,created_at) VALUES(?,?,?,'','t')", id,
        "outside.jpg", escaping);
    f.db().commit();
    CustomerFiles files(f.db(), f.storage);
    const std::optional<SqlRow> image = files.attachment_row(f.db().last_insert_rowid(), id);
    QVERIFY(image);
    // A path that leaves the synced folder gives no file path at all, yet deleting the row still
    // succeeds.
    QVERIFY(!files.attachment_path(*image));
    QVERIFY(files.delete_attachment(*image));
    QVERIFY(files.delete_profile_photo(f.row(id), 2));
    const QString source = f.env.path(QStringLiteral("new.png"));
    QVERIFY(write_bytes(source, "new"));
    // Replacing slot 1 writes the new photo, but its old escaping path does not lead to the
    // outside file being removed.
    files.set_profile_photo(f.row(id), 1, source);
    QCOMPARE(test::read_file(outside), QByteArray("keep"));
    QCOMPARE(f.column(id, "profile_photo"), QStringLiteral("顔写真/customer_000005/profile.png"));
}

QTEST_GUILESS_MAIN(TestCustomerEntries)
#include "tst_customer_entries.moc"
