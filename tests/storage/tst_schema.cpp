/*
 * Checks that Storage::open builds the current schema on a fresh database and migrates older
 * layouts. The migration adds the later students columns, splits the single phone into home and
 * mobile numbers with normalised copies, and derives the payments direction from the sign of the
 * amount. It records the one-time cleanup in app_meta under legacy_customer_cleanup_v1. Old
 * databases are hand-built at LOCAL_DB before a Fixture's Storage opens them. Other cases cover
 * running the cleanup only once, recovery after an interrupted cleanup, cascading deletes, SQLite
 * error text, meta values and customer folder paths.
 */
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/DbError.h"
#include "storage/Schema.h"
#include "storage/Storage.h"

#include "ScriptedDialogs.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

using namespace kelvora;

namespace {

// The students table before the sixteen added columns, and payments before `direction`.
constexpr const char* kOldestSchema = R"SQL(
CREATE TABLE students (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, kana TEXT, phone TEXT,
    email TEXT, address TEXT, birthdate TEXT, join_date TEXT, course TEXT, status TEXT DEFAULT '継続',
    memo TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE payments (id INTEGER PRIMARY KEY AUTOINCREMENT, student_id INTEGER NOT NULL,
    payment_date TEXT NOT NULL, amount INTEGER NOT NULL DEFAULT 0, category TEXT, method TEXT, memo TEXT,
    created_at TEXT NOT NULL, FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE CASCADE);
)SQL";

// A later version that already split the phone numbers but had no normalised columns.
constexpr const char* kIntermediateSchema = R"SQL(
CREATE TABLE students (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, kana TEXT, phone TEXT,
    email TEXT, address TEXT, birthdate TEXT, join_date TEXT, course TEXT, status TEXT DEFAULT '継続',
    memo TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, customer_type TEXT DEFAULT '受講生',
    company TEXT, postal_code TEXT, phone_home TEXT, phone_mobile TEXT);
)SQL";

// Members are built in declaration order: the scratch environment first, then the settings, then a
// Storage that holds the settings and scripted dialogs. Nothing is opened until a test calls
// storage.open().
struct Fixture {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    Settings settings = load_settings();
    Storage storage{settings, dialogs};

    // Valid only after a successful storage.open(). After a failed open, conn() is null, as the
    // garbage-file case shows.
    Database& db() { return *storage.conn(); }

    // Creates the application directory and writes an old-layout database straight to LOCAL_DB, so
    // Storage later opens an existing file instead of creating one. The local connection goes out
    // of scope before the test opens Storage.
    void make_local_db(const char* schema_sql, const char* rows_sql) {
        QDir().mkpath(APP_DIR());
        Database d(LOCAL_DB());
        d.exec(schema_sql);
        d.exec(rows_sql);
    }
};

// Lists tables or indexes by name from sqlite_master. SQLite's internal sqlite_ objects are
// excluded, and the names are sorted so they compare against a sorted expected list.
QStringList names_of(Database& db, const char* type) {
    QStringList out;
    auto st = db.prepare(
        "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name");
    st.bind(1, type);
    while (st.step())
        out << st.text("name");
    return out;
}

QStringList columns_of(Database& db, const char* table) {
    QStringList out;
    auto st = db.prepare("SELECT name FROM pragma_table_info(?)");
    st.bind(1, table);
    while (st.step())
        out << st.text("name");
    return out;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

}  // namespace

class TestSchema : public QObject {
    Q_OBJECT

  private slots:
    void new_database_has_the_full_schema();
    void oldest_database_migrates_data();
    void oldest_database_migrates();
    void intermediate_database_keeps_split_numbers();
    void second_open_changes_nothing();
    void interrupted_cleanup_runs_again();
    void deleting_a_customer_cascades();
    void not_a_database_fails_with_sqlite_message();
    void meta_round_trip();
    void customer_folders();
};

void TestSchema::new_database_has_the_full_schema() {
    Fixture f;
    f.storage.open();
    QVERIFY(QFileInfo::exists(LOCAL_DB()));
    QCOMPARE(names_of(f.db(), "table"), sorted(schema::table_names()));
    // filter keeps only names containing idx_, which is the set schema::index_names is compared
    // against.
    QCOMPARE(names_of(f.db(), "index").filter("idx_"), sorted(schema::index_names()));
    QCOMPARE(schema::index_names().size(), 18);
    // The list is compared in order, so a column added in the wrong position also fails.
    QCOMPARE(columns_of(f.db(), "students"), QStringList({"id",
                                                          "name",
                                                          "kana",
                                                          "phone",
                                                          "phone_home",
                                                          "phone_mobile",
                                                          "email",
                                                          "postal_code",
                                                          "address",
                                                          "birthdate",
                                                          "join_date",
                                                          "course",
                                                          "status",
                                                          "memo",
                                                          "customer_type",
                                                          "company",
                                                          "work_folder",
                                                          "profile_photo",
                                                          "profile_photo2",
                                                          "profile_photo3",
                                                          "profile_photo4",
                                                          "next_contact_date",
                                                          "next_contact_note",
                                                          "name_norm",
                                                          "phone_home_norm",
                                                          "phone_mobile_norm",
                                                          "email_norm",
                                                          "created_at",
                                                          "updated_at"}));
    QCOMPARE(columns_of(f.db(), "payments"),
             QStringList({"id", "student_id", "payment_date", "direction", "amount", "category", "method",
                          "memo", "created_at"}));
    // A brand-new database is already marked as cleaned, so the legacy cleanup never runs on it
    // later.
    QCOMPARE(f.storage.get_meta("legacy_customer_cleanup_v1"), QStringLiteral("done"));
    QCOMPARE(f.db().query_text("PRAGMA journal_mode"), std::optional<QString>("wal"));
    QCOMPARE(f.db().query_integer("PRAGMA foreign_keys"), 1);
    QCOMPARE(f.db().query_integer("PRAGMA synchronous"), 1);  // NORMAL
    // open leaves no transaction pending.
    QVERIFY(!f.db().in_transaction());
}

void TestSchema::oldest_database_migrates_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("home_norm");
    QTest::addColumn<QString>("mobile_norm");
    // Full-width digits and dashes still count as a mobile number. phone_mobile keeps the text as
    // typed, and only the normalised copy becomes ASCII digits.
    QTest::newRow("full-width mobile") << "０８０－１２３４－５６７８"
                                       << ""
                                       << "０８０－１２３４－５６７８"
                                       << ""
                                       << "08012345678";
    QTest::newRow("ascii mobile 090") << "090-1111-2222"
                                      << ""
                                      << "090-1111-2222"
                                      << ""
                                      << "09011112222";
    QTest::newRow("070 without hyphens") << "07011112222"
                                         << ""
                                         << "07011112222"
                                         << ""
                                         << "07011112222";
    // A landline goes to phone_home with the surrounding spaces trimmed. Its normalised form drops
    // the hyphens, so " 03-1234-5678 " gives 0312345678.
    QTest::newRow("landline, trimmed") << " 03-1234-5678 "
                                       << "03-1234-5678"
                                       << ""
                                       << "0312345678"
                                       << "";
    QTest::newRow("no phone") << ""
                              << ""
                              << ""
                              << ""
                              << "";
}

void TestSchema::oldest_database_migrates() {
    QFETCH(QString, phone);
    QFETCH(QString, home);
    QFETCH(QString, mobile);
    QFETCH(QString, home_norm);
    QFETCH(QString, mobile_norm);
    Fixture f;
    // The rows are left empty here so that the students and payments rows can be inserted below
    // with bound parameters.
    f.make_local_db(kOldestSchema, "");
    {
        Database d(LOCAL_DB());
        d.execute(
            "INSERT INTO students(name, phone, email, created_at, updated_at) VALUES(?, ?, ?, 't', 't')",
            QStringLiteral(" 山田　太郎 "), phone, QStringLiteral(" Taro@Example.JP "));
        // Negative, zero and positive amounts cover each case of how direction is derived.
        for (qint64 amount : {-3000, 0, 500}) {
            d.execute(
                "INSERT INTO payments(student_id, payment_date, amount, created_at) VALUES(1, 'd', ?, 't')",
                amount);
        }
        d.commit();
    }
    f.storage.open();
    auto st = f.db().prepare("SELECT * FROM students");
    QVERIFY(st.step());
    QCOMPARE(st.text("phone"), phone);  // the old column keeps its text
    QCOMPARE(st.text("phone_home"), home);
    QCOMPARE(st.text("phone_mobile"), mobile);
    QCOMPARE(st.text("phone_home_norm"), home_norm);
    QCOMPARE(st.text("phone_mobile_norm"), mobile_norm);
    // name_norm drops both the outer spaces and the full-width space between the two names.
    QCOMPARE(st.text("name_norm"), QStringLiteral("山田太郎"));
    QCOMPARE(st.text("email_norm"), QStringLiteral("taro@example.jp"));
    // customer_type did not exist in the oldest schema, so the added column is filled with 受講生.
    QCOMPARE(st.text("customer_type"), QStringLiteral("受講生"));

    QStringList payments;
    auto pay = f.db().prepare("SELECT direction, amount FROM payments ORDER BY id");
    while (pay.step())
        payments << QStringLiteral("%1 %2").arg(pay.text("direction")).arg(pay.integer("amount"));
    // A negative amount becomes 出金 with its absolute value, while zero and positive amounts become
    // 入金 unchanged. So -3000 gives 出金 3000, 0 gives 入金 0 and 500 gives 入金 500.
    QCOMPARE(payments, QStringList({"出金 3000", "入金 0", "入金 500"}));
    QCOMPARE(names_of(f.db(), "table"), sorted(schema::table_names()));
    QCOMPARE(f.storage.get_meta("legacy_customer_cleanup_v1"), QStringLiteral("done"));
}

void TestSchema::intermediate_database_keeps_split_numbers() {
    Fixture f;
    // This schema already has phone_home and phone_mobile. The migration trims them and fills the
    // normalised copies, but it does not split phone again, so row a's 080 number stays out of
    // phone_mobile.
    f.make_local_db(
        kIntermediateSchema,
        "INSERT INTO students(name, phone, phone_home, phone_mobile, customer_type, created_at, updated_at)"
        " VALUES('a', '080-0000-0000', ' 045-111-2222 ', NULL, '', 't', 't'),"
        "       ('b', '03-0000-0000', NULL, ' 090-3333-4444 ', NULL, 't', 't');");
    f.storage.open();
    auto st = f.db().prepare("SELECT * FROM students ORDER BY id");
    QVERIFY(st.step());
    QCOMPARE(st.text("phone_home"), QStringLiteral("045-111-2222"));
    QCOMPARE(st.text("phone_mobile"), QString());
    QCOMPARE(st.text("phone_home_norm"), QStringLiteral("0451112222"));
    // customer_type existed already: its empty value is not this run's business.
    QCOMPARE(st.text("customer_type"), QString());
    QVERIFY(st.step());
    QCOMPARE(st.text("phone_home"), QString());
    QCOMPARE(st.text("phone_mobile"), QStringLiteral("090-3333-4444"));
    QCOMPARE(st.text("phone_mobile_norm"), QStringLiteral("09033334444"));
    // A NULL customer_type is left NULL as well.
    QVERIFY(st.is_null("customer_type"));
}

void TestSchema::second_open_changes_nothing() {
    Fixture f;
    f.make_local_db(
        kOldestSchema,
        "INSERT INTO students(name, phone, created_at, updated_at) VALUES('a', '03-1', 't', 't');");
    f.storage.open();
    // Undo what the first open did; a second open must not redo it.
    f.db().execute("UPDATE students SET phone_home = '', phone_home_norm = NULL, name_norm = NULL");
    f.db().commit();
    f.storage.close();
    f.storage.open();
    auto st = f.db().prepare("SELECT * FROM students");
    QVERIFY(st.step());
    QCOMPARE(st.text("phone_home"), QString());
    QVERIFY(st.is_null("name_norm"));
    // app_meta still holds a single row, so the second open added no further marker.
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM app_meta"), 1);
}

// A failure in the middle of the cleanup (here a trigger refusing the second customer's update;
// a kill at that point acts the same) must leave the database as before the migration, so that
// the next open adds the columns again and finishes the cleanup.
void TestSchema::interrupted_cleanup_runs_again() {
    Fixture f;
    f.make_local_db(
        kOldestSchema,
        "INSERT INTO students(name, phone, created_at, updated_at) VALUES"
        "  ('a', '03-1111-2222', 't', 't'), ('b', '090-3333-4444', 't', 't');"
        "INSERT INTO payments(student_id, payment_date, amount, created_at) VALUES(2, 'd', -500, 't');"
        "CREATE TRIGGER injected_fault BEFORE UPDATE ON students WHEN OLD.name = 'b'"
        "  BEGIN SELECT RAISE(ABORT, 'injected fault'); END;");
    // The trigger aborts when the cleanup updates customer b, so open throws a DbError carrying
    // SQLite's failure.
    QVERIFY_THROWS_EXCEPTION(DbError, f.storage.open());
    f.storage.close();
    {
        Database d(LOCAL_DB());
        // No added column in either table and no meta row show that the column additions and the
        // cleanup were undone together.
        QVERIFY(!columns_of(d, "students").contains("phone_home"));
        QVERIFY(!columns_of(d, "payments").contains("direction"));
        QCOMPARE(d.query_integer("SELECT COUNT(*) FROM app_meta"), 0);
        // Dropping the trigger lets the next open run the whole migration.
        d.exec("DROP TRIGGER injected_fault");
    }

    test::ScriptedDialogs dialogs;
    // A new Storage on the same settings acts like a restart after the failure.
    Storage second(f.settings, dialogs);
    second.open();
    Database& d = *second.conn();
    QStringList phones;
    auto st = d.prepare("SELECT * FROM students ORDER BY id");
    while (st.step()) {
        phones << QStringLiteral("%1/%2/%3/%4")
                      .arg(st.text("phone_home"), st.text("phone_mobile"), st.text("phone_home_norm"),
                           st.text("phone_mobile_norm"));
    }
    // Row a's 03 number went to home and row b's 090 number went to mobile, each with its
    // hyphen-free copy.
    QCOMPARE(phones, (QStringList{"03-1111-2222//0311112222/", "/090-3333-4444//09033334444"}));
    // The -500 payment was migrated to 出金 500.
    QCOMPARE(d.query_text("SELECT direction || ' ' || amount FROM payments"),
             std::optional<QString>("出金 500"));
    QCOMPARE(second.get_meta("legacy_customer_cleanup_v1"), QStringLiteral("done"));
}

void TestSchema::deleting_a_customer_cascades() {
    Fixture f;
    f.storage.open();
    Database& d = f.db();
    d.exec(
        "INSERT INTO students(name, created_at, updated_at) VALUES('keep', 't', 't'), ('gone', 't', 't');"
        "INSERT INTO lessons(student_id, lesson_date, created_at) VALUES(1, 'd', 't'), (2, 'd', 't');"
        "INSERT INTO payments(student_id, payment_date, created_at) VALUES(1, 'd', 't'), (2, 'd', 't');"
        "INSERT INTO contacts(student_id, contact_date, created_at) VALUES(1, 'd', 't'), (2, 'd', 't');"
        "INSERT INTO customer_images(student_id, file_name, relative_path, created_at)"
        "  VALUES(1, 'f', 'p', 't'), (2, 'f', 'p', 't');"
        "INSERT INTO customer_custom_values(student_id, field_key, created_at, updated_at)"
        "  VALUES(1, 'k', 't', 't'), (2, 'k', 't', 't');");
    // Deleting customer 2 must remove its rows from every dependent table through the cascading
    // foreign keys, which rely on foreign_keys being on.
    d.execute("DELETE FROM students WHERE id = ?", 2);
    d.commit();
    for (const char* table :
         {"lessons", "payments", "contacts", "customer_images", "customer_custom_values"}) {
        // Each table keeps exactly one row, and that row belongs to customer 1.
        QCOMPARE(d.query_integer(std::string("SELECT COUNT(*) FROM ") + table), 1);
        QCOMPARE(d.query_integer(std::string("SELECT MIN(student_id) FROM ") + table), 1);
    }
    // Ids are never reused after a deletion.
    d.execute("INSERT INTO students(name, created_at, updated_at) VALUES('new', 't', 't')");
    // Rowid 3 rather than 2 shows that the deleted id is not handed out again.
    QCOMPARE(d.last_insert_rowid(), 3);
}

void TestSchema::not_a_database_fails_with_sqlite_message() {
    Fixture f;
    // 8192 bytes of 'z' fill LOCAL_DB, so open finds a file that is not an SQLite database.
    QVERIFY(test::write_file(LOCAL_DB(), QByteArray(8192, 'z')));
    try {
        f.storage.open();
        QFAIL("opening garbage must fail");
    } catch (const DbError& e) {
        QCOMPARE(e.message(), QStringLiteral("file is not a database"));
    }
    // A failed open leaves no connection behind.
    QVERIFY(f.storage.conn() == nullptr);
}

void TestSchema::meta_round_trip() {
    Fixture f;
    f.storage.open();
    // A missing key returns the supplied fallback.
    QCOMPARE(f.storage.get_meta("missing", "fallback"), QStringLiteral("fallback"));
    f.storage.set_meta("k", "1");
    // Setting the same key twice replaces the value rather than adding a second row.
    f.storage.set_meta("k", "2");
    QVERIFY(f.db().in_transaction());  // the caller commits
    f.db().commit();
    QCOMPARE(f.storage.get_meta("k"), QStringLiteral("2"));
}

void TestSchema::customer_folders() {
    Fixture f;
    // Ids are zero-padded to six digits, and longer ids are kept whole, as 1234567 shows.
    QCOMPARE(customer_folder_name(42), QStringLiteral("customer_000042"));
    QCOMPARE(customer_folder_name(1234567), QStringLiteral("customer_1234567"));
    // The call returns a path under the synced folder and also creates the directory, as the isDir
    // check confirms.
    const QString images = f.storage.customer_image_dir(42);
    QCOMPARE(images, QDir(f.env.synced_dir()).filePath("顧客画像/customer_000042"));
    QVERIFY(QFileInfo(images).isDir());
    // Profile photos use the same padded folder name under a separate parent directory.
    const QString photos = f.storage.customer_profile_dir(7);
    QCOMPARE(photos, QDir(f.env.synced_dir()).filePath("顔写真/customer_000007"));
    QVERIFY(QFileInfo(photos).isDir());
}

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
