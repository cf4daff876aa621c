// The details text of the detail pane and the history lists' order and texts.
#include "config/ConfigSanitizer.h"
#include "shell/Settings.h"
#include "storage/CustomerDetails.h"
#include "storage/CustomerHistory.h"
#include "storage/Storage.h"

#include "ConfigText.h"
#include "FakeClock.h"
#include "ScriptedDialogs.h"
#include "SeedCustomers.h"
#include "TestEnvironment.h"

#include <QtTest>

using namespace kelvora;

namespace {

using test::J;

// Only name, birthdate and memo visible, plus the given custom fields.
ConfigDoc small_config(const QByteArray& custom_fields = "[]", bool birthdate = true) {
    // Every standard field is hidden first; then the birth date (optionally) and the memo are
    // shown again, and the result goes through sanitize_config like any loaded config.
    ConfigDoc raw = ConfigDoc::object();
    const ConfigDoc meta = STANDARD_FIELD_META();
    for (auto it = meta.begin(); it != meta.end(); ++it)
        raw["fields"][it.key()]["visible"] = false;
    raw["fields"]["birthdate"]["visible"] = birthdate;
    raw["fields"]["memo"]["visible"] = true;
    raw["custom_fields"] = J(custom_fields);
    return sanitize_config(raw);
}

// Keys and values are read as UTF-8, so Japanese literals can be passed straight in.
CustomerRow row_of(std::initializer_list<std::pair<const char*, const char*>> values) {
    CustomerRow row;
    for (const auto& [column, value] : values)
        row.set(QString::fromUtf8(column), QString::fromUtf8(value));
    return row;
}

}  // namespace

class TestCustomerDetails : public QObject {
    Q_OBJECT

  private slots:
    void age_line_data();
    void age_line();
    void hidden_birthdate_gives_no_age_line();
    void multiline_and_custom_values();
    void history_order_and_texts();
    void yen_data();
    void yen();
};

// clang-format off
void TestCustomerDetails::age_line_data() {
    // The clock is fixed at 2026-08-26. A birthday on that day counts the new year, so the age is
    // 26; a birthday tomorrow gives 25. Future, empty and unreadable dates leave the label with no
    // age, and the slash form is still read as a date.
    QTest::addColumn<QString>("birthdate");
    QTest::addColumn<QString>("line");
    QTest::newRow("birthday today") << "2000-08-26" << "現在の年齢: 26歳";
    QTest::newRow("birthday tomorrow") << "2000-08-27" << "現在の年齢: 25歳";
    QTest::newRow("newborn") << "2026-08-26" << "現在の年齢: 0歳";
    QTest::newRow("future date") << "2027-01-01" << "現在の年齢:";
    QTest::newRow("empty") << "" << "現在の年齢:";
    QTest::newRow("unreadable") << "不明" << "現在の年齢:";
    QTest::newRow("stored in another form") << "2000/8/26" << "現在の年齢: 26歳";
}
// clang-format on

void TestCustomerDetails::age_line() {
    QFETCH(QString, birthdate);
    QFETCH(QString, line);
    test::FakeClock clock(QDateTime(QDate(2026, 8, 26), QTime(9, 0)));
    test::TestEnvironment env;
    const Settings settings = load_settings();
    CustomerRow row = row_of({{"name", "山田"}, {"memo", "メモ"}});
    // The birth date is set after row_of, so the empty and non-ASCII rows go in unchanged.
    row.set(QStringLiteral("birthdate"), birthdate);
    const QStringList lines = customer_details_text(row, small_config(), {}, settings).split(u'\n');
    // The age line follows the birth date line at once.
    const qsizetype at = lines.indexOf(QRegularExpression(QStringLiteral("^生年月日: .*")));
    QVERIFY(at >= 0);
    // Trimming matters for the empty case: the line is "現在の年齢: " with a trailing space, as
    // multiline_and_custom_values shows, and becomes "現在の年齢:".
    QCOMPARE(lines.value(at + 1).trimmed(), line);
}

void TestCustomerDetails::hidden_birthdate_gives_no_age_line() {
    test::TestEnvironment env;
    const Settings settings = load_settings();
    const QString text = customer_details_text(row_of({{"name", "山田"}, {"birthdate", "2000-01-01"}}),
                                               small_config("[]", false), {}, settings);
    // With the birth date hidden, neither its line nor the age line appears, although the row has
    // a date; the memo stays visible even when empty.
    QCOMPARE(text, QStringLiteral("氏名・顧客名: 山田\n備考:"));
}

void TestCustomerDetails::multiline_and_custom_values() {
    test::FakeClock clock(QDateTime(QDate(2026, 8, 26), QTime(9, 0)));
    test::TestEnvironment env;
    const Settings settings = load_settings();
    // Orders 25 to 28 place the custom fields after the name and before the birth date in the
    // text.
    const ConfigDoc config = small_config(R"([
        {"key": "custom_note", "label": "注意事項", "type": "multiline", "order": 25},
        {"key": "custom_ok", "label": "DM可", "type": "checkbox", "order": 26},
        {"key": "custom_ng", "label": "退会済", "type": "checkbox", "order": 27},
        {"key": "custom_visit", "label": "最終来店", "type": "date", "order": 28}])");
    // The memo's trailing blank lines are dropped from the text.
    const CustomerRow row = row_of({{"name", "山田"}, {"birthdate", ""}, {"memo", "一行目\n二行目\n\n"}});
    // custom_ng has no value and shows as いいえ. The date is rewritten as 2026-07-01, and the
    // multi-line note is followed by an empty line.
    const CustomValues custom = {
        {"custom_note", "香料NG\n午前希望"}, {"custom_ok", "はい"}, {"custom_visit", "2026/7/1"}};
    QCOMPARE(customer_details_text(row, config, custom, settings),
             QStringLiteral("氏名・顧客名: 山田\n"
                            "注意事項:\n香料NG\n午前希望\n\n"
                            "DM可: はい\n"
                            "退会済: いいえ\n"
                            "最終来店: 2026-07-01\n"
                            "生年月日: \n"
                            "現在の年齢: \n"
                            "備考:\n一行目\n二行目"));
}

void TestCustomerDetails::history_order_and_texts() {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    Settings settings = load_settings();
    Storage storage(settings, dialogs);
    // The database must be open before conn() is dereferenced below.
    storage.open();
    Database& db = *storage.conn();
    const qint64 id = test::insert_customer(db, {{"name", "山田"}});
    const qint64 other = test::insert_customer(db, {{"name", "他人"}});
    const qint64 old_lesson = test::insert_lesson(db, id, "2026-01-10", "古い");
    const qint64 first_same_day = test::insert_lesson(db, id, "2026-03-01", "同日1");
    const qint64 second_same_day = test::insert_lesson(db, id, "2026-03-01", "同日2");
    // Another customer's lesson, with the latest date, must not appear in this customer's list.
    test::insert_lesson(db, other, "2026-12-31", "他人の");
    const qint64 payment_in = test::insert_payment(db, id, "2026-02-01", 1000);
    const qint64 payment_blank = test::insert_payment(db, id, "2026-02-02", 1234567, "");
    const qint64 payment_out = test::insert_payment(db, id, "2026-02-02", 0, "出金");
    test::insert_contact(db, id, "2026-01-01", "初回");
    test::insert_contact(db, id, "2026-05-01", "二回目");
    const qint64 image_a = test::insert_image(db, id, "a.jpg", "施工前");
    const qint64 image_b = test::insert_image(db, id, "b.png", "");
    db.commit();

    QList<qint64> ids;
    QStringList subjects;
    // Lessons come newest date first. The two lessons on one day come in reverse insert order, and
    // column 1 of the cells is the subject.
    for (const SqlRow& entry : history_entries(db, HistorySection::Lessons, id)) {
        ids << entry.id();
        subjects << history_cells(HistorySection::Lessons, entry).value(1);
    }
    QCOMPARE(ids, (QList<qint64>{second_same_day, first_same_day, old_lesson}));
    QCOMPARE(subjects, (QStringList{"同日2", "同日1", "古い"}));

    QList<QStringList> payments;
    ids.clear();
    for (const SqlRow& entry : history_entries(db, HistorySection::Payments, id)) {
        ids << entry.id();
        payments << history_cells(HistorySection::Payments, entry);
    }
    // A blank direction shows as 入金, amounts are grouped with commas and suffixed with 円, and the
    // two payments of one day again come newest id first.
    QCOMPARE(ids, (QList<qint64>{payment_out, payment_blank, payment_in}));
    QCOMPARE(payments, (QList<QStringList>{{"2026-02-02", "出金", "0円", "", "", ""},
                                           {"2026-02-02", "入金", "1,234,567円", "", "", ""},
                                           {"2026-02-01", "入金", "1,000円", "", "", ""}}));

    QStringList contacts;
    for (const SqlRow& entry : history_entries(db, HistorySection::Contacts, id))
        contacts << history_cells(HistorySection::Contacts, entry).join(u'|');
    QCOMPARE(contacts, (QStringList{"2026-05-01|電話|二回目|", "2026-01-01|電話|初回|"}));

    ids.clear();
    QStringList images;
    for (const SqlRow& entry : history_entries(db, HistorySection::Images, id)) {
        ids << entry.id();
        images << history_cells(HistorySection::Images, entry).join(u'|');
    }
    // Images come newest id first; the cells are the file name and the caption, which may be
    // empty.
    QCOMPARE(ids, (QList<qint64>{image_b, image_a}));
    QCOMPARE(images, (QStringList{"b.png|", "a.jpg|施工前"}));
}

// clang-format off
void TestCustomerDetails::yen_data() {
    // Whole numbers get thousands commas, and reals keep their decimals, even .0. Numeric text is
    // formatted like a number, other text just gets 円 appended, and a null value gives an empty
    // string.
    QTest::addColumn<QVariant>("amount");
    QTest::addColumn<QString>("text");
    QTest::newRow("1000") << QVariant(qint64(1000)) << "1,000円";
    QTest::newRow("999") << QVariant(qint64(999)) << "999円";
    QTest::newRow("negative") << QVariant(qint64(-1234567)) << "-1,234,567円";
    QTest::newRow("real") << QVariant(1500.5) << "1,500.5円";
    QTest::newRow("whole real") << QVariant(2000.0) << "2,000.0円";
    QTest::newRow("number as text") << QVariant(QStringLiteral("3000")) << "3,000円";
    QTest::newRow("other text") << QVariant(QStringLiteral("未定")) << "未定円";
    QTest::newRow("null") << QVariant() << "";
}
// clang-format on

void TestCustomerDetails::yen() {
    QFETCH(QVariant, amount);
    QFETCH(QString, text);
    QCOMPARE(format_yen(amount), text);
}

QTEST_GUILESS_MAIN(TestCustomerDetails)
#include "tst_customer_details.moc"
