/*
 * Tests normalize_stored_date_fields, which rewrites stored date text in the students table and in
 * custom-field values into yyyy-MM-dd form. Each test builds a Fixture with a freshly opened
 * Storage and inserts rows with raw SQL, stamping updated_at as 't0'. It then runs the
 * normalization with a sanitized config and reads back the values, updated_at and the meta
 * markers. The standard pass is recorded once under a versioned meta key and never repeats. The
 * custom pass records a signature of the configured date keys and runs again only when that
 * signature changes.
 */
#include "config/ConfigSanitizer.h"
#include "shell/Settings.h"
#include "shell/StoredDateNormalization.h"
#include "storage/Storage.h"

#include "ConfigText.h"
#include "FakeClock.h"
#include "ScriptedDialogs.h"
#include "TestEnvironment.h"

#include <QtTest>

using namespace kelvora;

namespace {

using test::J;

// A custom "date" field (hidden ones count too) and a text field that must be left alone.
const QByteArray kCustomConfig = R"({"custom_fields":[
    {"key":"custom_visit","label":"来店日","type":"date","visible":false},
    {"key":"custom_note","label":"メモ","type":"text"}]})";

// An opened database in a fresh environment.
struct Fixture {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    // Members initialize in declaration order, so env exists before load_settings reads it, and
    // storage below is built only after settings and dialogs.
    Settings settings = load_settings();
    Storage storage{settings, dialogs};
    // Opens the database up front so every helper can use conn() at once.
    Fixture() { storage.open(); }

    Database& db() { return *storage.conn(); }

    // The column name is spliced into the SQL while the value is bound, so an empty optional
    // stores SQL NULL. Every row gets name 'x' and 't0' timestamps, which tests use to see whether
    // the pass touched updated_at.
    qint64 add_customer(const QString& column, const std::optional<QString>& value) {
        db().execute(("INSERT INTO students(name, " + column.toStdString() +
                      ", created_at, updated_at) VALUES('x', ?, 't0', 't0')"),
                     value);
        const qint64 id = db().last_insert_rowid();
        // Commits straight away so no transaction is left open when the normalization runs.
        db().commit();
        return id;
    }
    void add_custom(qint64 student, const QString& key, const QString& value) {
        db().execute(
            "INSERT INTO customer_custom_values(student_id, field_key, value_text, created_at, updated_at) "
            "VALUES(?, ?, ?, 't0', 't0')",
            student, key, value);
        db().commit();
    }
    std::optional<QString> column(qint64 id, const QString& column) {
        Statement st =
            db().prepare("SELECT " + column.toStdString() + " AS v, updated_at FROM students WHERE id = ?");
        st.bind_values(id);
        // The text "<no row>" differs from both null and empty, so a missing row fails the
        // comparison instead of passing as a null value.
        if (!st.step()) return QStringLiteral("<no row>");
        return st.optional_text("v");
    }
    // The optional pointer also returns updated_at, letting a test check that only rewritten
    // values received a new timestamp.
    QString custom(qint64 student, const QString& key, QString* updated_at = nullptr) {
        Statement st = db().prepare(
            "SELECT value_text, updated_at FROM customer_custom_values WHERE student_id = ? AND field_key = "
            "?");
        st.bind_values(student, key);
        if (!st.step()) return QStringLiteral("<no row>");
        if (updated_at) *updated_at = st.text("updated_at");
        return st.text("value_text");
    }
};

}  // namespace

class TestStoredDates : public QObject {
    Q_OBJECT

  private slots:
    void standard_columns_data();
    void standard_columns();
    void standard_pass_runs_once();
    void custom_pass_follows_the_set_of_date_fields();
    void custom_pass_without_date_fields_only_marks();
};

// clang-format off
void TestStoredDates::standard_columns_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<std::optional<QString>>("expected");
    using S = std::optional<QString>;
    // Each row names the students column to seed, the stored value (an empty optional for SQL
    // NULL) and the value expected afterwards. Values that are not a full date, or are already in
    // standard form, must stay exactly as stored, blanks included.
    QTest::newRow("day number") << "birthdate" << S("366") << S("1900-12-31");
    QTest::newRow("kanji date") << "join_date" << S("2026年8月26日") << S("2026-08-26");
    QTest::newRow("slashes with blanks") << "next_contact_date" << S(" 2026/8/26 ") << S("2026-08-26");
    QTest::newRow("date and time") << "next_contact_date" << S("2026-08-26 10:30") << S("2026-08-26");
    QTest::newRow("year and month left alone") << "birthdate" << S("2026/8") << S("2026/8");
    QTest::newRow("unreadable left alone") << "birthdate" << S("不明") << S("不明");
    // Unlike the slash row above, a standard date wrapped in blanks is expected to stay as stored,
    // so trimming alone does not cause a rewrite.
    QTest::newRow("standard with blanks left alone") << "join_date" << S(" 2026-08-26 ") << S(" 2026-08-26 ");
    QTest::newRow("empty") << "birthdate" << S("") << S("");
    QTest::newRow("null") << "birthdate" << S() << S();
}
// clang-format on

void TestStoredDates::standard_columns() {
    QFETCH(QString, column);
    QFETCH(std::optional<QString>, stored);
    QFETCH(std::optional<QString>, expected);
    Fixture f;
    const qint64 id = f.add_customer(column, stored);
    // A null document gives a config with no custom date fields, so only the standard columns are
    // exercised here.
    normalize_stored_date_fields(f.storage, sanitize_config(nullptr));
    QCOMPARE(f.column(id, column), expected);
    // Rewriting a standard column is expected to leave updated_at at 't0'.
    QCOMPARE(f.column(id, "updated_at"), std::optional<QString>("t0"));
    QCOMPARE(f.storage.get_meta("stored_standard_date_normalization_v1"), QStringLiteral("done"));
    // The pass must finish without leaving a transaction open.
    QVERIFY(!f.db().in_transaction());
}

void TestStoredDates::standard_pass_runs_once() {
    Fixture f;
    const qint64 first = f.add_customer("birthdate", QStringLiteral("366"));
    normalize_stored_date_fields(f.storage, sanitize_config(nullptr));
    QCOMPARE(f.column(first, "birthdate"), std::optional<QString>("1900-12-31"));
    // This row is added after the meta marker is set, so the second call skips the standard
    // columns and the raw '366' survives.
    const qint64 later = f.add_customer("birthdate", QStringLiteral("366"));
    normalize_stored_date_fields(f.storage, sanitize_config(nullptr));
    QCOMPARE(f.column(later, "birthdate"), std::optional<QString>("366"));
}

void TestStoredDates::custom_pass_follows_the_set_of_date_fields() {
    Fixture f;
    test::FakeClock clock(QDateTime(QDate(2026, 8, 26), QTime(9, 15, 0)));
    const ConfigDoc config = sanitize_config(J(kCustomConfig));
    const qint64 id = f.add_customer("name", QStringLiteral("x"));
    f.add_custom(id, "custom_visit", "366");
    f.add_custom(id, "custom_note", "366");
    f.add_custom(id, "custom_gone", "366");  // a key no longer configured

    normalize_stored_date_fields(f.storage, config);
    QString updated;
    QCOMPARE(f.custom(id, "custom_visit", &updated), QStringLiteral("1900-12-31"));
    // A rewritten custom value takes updated_at from the fake clock, 09:15 on 2026-08-26, in ISO
    // form without an offset.
    QCOMPARE(updated, QStringLiteral("2026-08-26T09:15:00"));
    QCOMPARE(f.custom(id, "custom_note", &updated), QStringLiteral("366"));
    // The text field's value is untouched and so is its timestamp.
    QCOMPARE(updated, QStringLiteral("t0"));
    QCOMPARE(f.custom(id, "custom_gone"), QStringLiteral("366"));
    // The signature is 'v1|' followed by the date keys. The hidden custom_visit counts; the text
    // field and the unconfigured key do not.
    QCOMPARE(f.storage.get_meta("stored_custom_date_normalization"), QStringLiteral("v1|custom_visit"));

    // Same set of date fields: nothing is read again.
    const qint64 second = f.add_customer("name", QStringLiteral("y"));
    f.add_custom(second, "custom_visit", "2026/8/1");
    // The signature is unchanged, so the pass does nothing even though '2026/8/1' would convert.
    normalize_stored_date_fields(f.storage, config);
    QCOMPARE(f.custom(second, "custom_visit"), QStringLiteral("2026/8/1"));

    // A new date field changes the signature: every date field is examined once more.
    ConfigDoc extended = J(kCustomConfig);
    // Adding a date field to the raw document before sanitizing changes the set of date keys.
    extended["custom_fields"].push_back(J(R"({"key":"custom_apply","label":"申込日","type":"date"})"));
    f.add_custom(second, "custom_apply", "2026.8.2");
    normalize_stored_date_fields(f.storage, sanitize_config(extended));
    // The new signature makes the pass revisit every date key, so the value skipped above is now
    // converted along with the new field's '2026.8.2'.
    QCOMPARE(f.custom(second, "custom_visit"), QStringLiteral("2026-08-01"));
    QCOMPARE(f.custom(second, "custom_apply"), QStringLiteral("2026-08-02"));
    // Keys appear sorted: custom_apply comes before custom_visit although it was added last.
    QCOMPARE(f.storage.get_meta("stored_custom_date_normalization"),
             QStringLiteral("v1|custom_apply,custom_visit"));
    QVERIFY(!f.db().in_transaction());
}

// With no custom date fields, nothing is rewritten, yet the empty signature 'v1|' is still stored.
// custom_date_signature returns the string a config would record without running a pass.
void TestStoredDates::custom_pass_without_date_fields_only_marks() {
    Fixture f;
    const qint64 id = f.add_customer("name", QStringLiteral("x"));
    f.add_custom(id, "custom_visit", "366");
    normalize_stored_date_fields(f.storage, sanitize_config(nullptr));
    QCOMPARE(f.custom(id, "custom_visit"), QStringLiteral("366"));
    QCOMPARE(f.storage.get_meta("stored_custom_date_normalization"), QStringLiteral("v1|"));
    QCOMPARE(custom_date_signature(sanitize_config(J(kCustomConfig))), QStringLiteral("v1|custom_visit"));
}

QTEST_MAIN(TestStoredDates)
#include "tst_stored_dates.moc"
