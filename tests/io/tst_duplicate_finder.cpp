// Possible duplicates of an incoming customer, looked up in a real database: which customers match
// and why, the lookup's conditions, the limit of five, the excluded customer, the question text.
#include "io/DuplicateFinder.h"
#include "shell/Settings.h"
#include "storage/Storage.h"

#include "ScriptedDialogs.h"
#include "SeedCustomers.h"
#include "TestEnvironment.h"

#include <QtTest>

using namespace kelvora;

namespace {

// Members are built in declaration order, so the test environment exists before load_settings runs
// and before storage opens its database in the constructor.
struct Fixture {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    Settings settings = load_settings();
    Storage storage{settings, dialogs};
    Fixture() { storage.open(); }
    // Used only after the constructor has called open().
    Database& db() { return *storage.conn(); }
};

// "key=value;key=value" as entered data.
StandardValues data_of(const QString& text) {
    StandardValues data;
    for (const QString& pair : text.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        data.insert(pair.left(eq), pair.mid(eq + 1));
    }
    return data;
}

// Sorting makes comparisons independent of the order find_duplicates returns rows in.
QStringList names(const std::vector<CustomerRow>& rows) {
    QStringList out;
    for (const CustomerRow& row : rows)
        out << row.text(QStringLiteral("name"));
    out.sort();
    return out;
}

}  // namespace

class TestDuplicateFinder : public QObject {
    Q_OBJECT

  private slots:
    void candidates_data();
    void candidates();
    void conditions_data();
    void conditions();
    void at_most_five_and_never_itself();
    void rows_of_an_open_transaction_are_candidates();
    void question_lists_each_candidate_once();
};

// clang-format off
void TestDuplicateFinder::candidates_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QStringList>("reasons");  // of the first found customer
    // A full-width space, a doubled space, capitals and an unpadded slash date must all normalise
    // to the stored "Yamada Taro" and "2000-01-02".
    QTest::newRow("name with spaces and capitals, same birth date")
        << "name=yamada　 TARO;birthdate=2000/1/2" << QStringList{"Yamada Taro"} << QStringList{"氏名＋生年月日一致"};
    // Name and birth date only match together, never one without the other.
    QTest::newRow("name alone never matches") << "name=Yamada Taro" << QStringList{} << QStringList{};
    QTest::newRow("birth date alone never matches") << "birthdate=2000-01-02" << QStringList{} << QStringList{};
    QTest::newRow("same name, other birth date") << "name=Yamada Taro;birthdate=2000-01-03" << QStringList{} << QStringList{};
    // Full-width digits and dashes normalise to the stored 09011112222.
    QTest::newRow("full-width phone") << "phone_mobile=０９０－１１１１－２２２２" << QStringList{"携帯の人"}
        << QStringList{"電話番号一致"};
    // Each incoming phone is compared with both stored phone columns, in either direction.
    QTest::newRow("home equals another's mobile") << "phone_home=090 1111 2222" << QStringList{"携帯の人"}
        << QStringList{"電話番号一致"};
    QTest::newRow("mobile equals another's home") << "phone_mobile=(03)3333-4444" << QStringList{"自宅の人"}
        << QStringList{"電話番号一致"};
    QTest::newRow("e-mail in capitals") << "email= Hanako@Example.JP " << QStringList{"花子"}
        << QStringList{"メールアドレス一致"};
    // Two customers match through different conditions. The reasons are checked for 自宅の人, which
    // comes first in sorted order and matches only by home phone.
    QTest::newRow("several conditions, several customers")
        << "name=花子;birthdate=1990-05-05;phone_home=0333334444;email=hanako@example.jp"
        << QStringList{"自宅の人", "花子"} << QStringList{"電話番号一致"};
    // Reasons appear in a fixed order: phone, then e-mail, then name plus birth date.
    QTest::newRow("every reason of one customer")
        << "name=花子;birthdate=1990/5/5;phone_mobile=080-5555-6666;email=HANAKO@example.jp" << QStringList{"花子"}
        << QStringList{"電話番号一致", "メールアドレス一致", "氏名＋生年月日一致"};
    // Kana is not compared, and a phone made only of a dash leaves nothing to match.
    QTest::newRow("nothing to compare") << "kana=はなこ;phone_home=－" << QStringList{} << QStringList{};
}
// clang-format on

void TestDuplicateFinder::candidates() {
    QFETCH(QString, data);
    QFETCH(QStringList, found);
    QFETCH(QStringList, reasons);
    Fixture f;
    // The customers cover one condition each, plus 花子 matching all of them and 空の人 with nothing to
    // match; all are committed before the lookup.
    test::insert_customer(f.db(), {{"name", "Yamada Taro"}, {"birthdate", "2000-01-02"}});
    test::insert_customer(f.db(), {{"name", "携帯の人"}, {"phone_mobile", "09011112222"}});
    test::insert_customer(f.db(), {{"name", "自宅の人"}, {"phone_home", "03-3333-4444"}});
    test::insert_customer(f.db(), {{"name", "花子"},
                                   {"birthdate", "1990-05-05"},
                                   {"phone_mobile", "08055556666"},
                                   {"email", "hanako@example.jp"}});
    test::insert_customer(f.db(), {{"name", "空の人"}});
    f.db().commit();
    const std::vector<CustomerRow> rows = find_duplicates(f.db(), data_of(data));
    QCOMPARE(names(rows), found);
    if (rows.empty()) return;
    // The result is not sorted, so the customer named first in the expected list is searched for
    // in it.
    const auto first = std::find_if(rows.begin(), rows.end(), [&](const CustomerRow& row) {
        return row.text(QStringLiteral("name")) == found.first();
    });
    QCOMPARE(duplicate_match_reasons(data_of(data), *first), reasons);
}

// clang-format off
void TestDuplicateFinder::conditions_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<qint64>("exclude");
    QTest::addColumn<QString>("sql");  // "" when nothing is looked up
    QTest::addColumn<int>("params");
    // The two phones are equal after normalising, so only one group is built, with its value
    // checked against both columns.
    QTest::newRow("equal phones give one condition") << "phone_home=03-1234-5678;phone_mobile=０３１２３４５６７８" << qint64(0)
        << "SELECT * FROM students WHERE ((phone_home_norm=? OR phone_mobile_norm=?)) LIMIT 5" << 2;
    // Two distinct phones give two groups of two parameters, plus e-mail 1, name with birth date
    // 2, and the excluded id 1: 2+2+1+2+1 = 8.
    QTest::newRow("every condition, one left out") << "phone_home=1;phone_mobile=2;email=a@b;name=x;birthdate=2000-01-01"
        << qint64(7)
        << "SELECT * FROM students WHERE ((phone_home_norm=? OR phone_mobile_norm=?) OR (phone_home_norm=? OR "
           "phone_mobile_norm=?) OR email_norm=? OR (name_norm=? AND birthdate=?)) AND id<>? LIMIT 5" << 8;
    // A name without a birth date forms no condition, so no SQL is built even though an id is
    // excluded.
    QTest::newRow("name only") << "name=山田" << qint64(3) << "" << 0;
    // A birth date that cannot be read is still sent as it stands, rather than dropping the name
    // pair.
    QTest::newRow("unreadable birth date still compared") << "name=山田;birthdate=不明" << qint64(0)
        << "SELECT * FROM students WHERE ((name_norm=? AND birthdate=?)) LIMIT 5" << 2;
}
// clang-format on

void TestDuplicateFinder::conditions() {
    QFETCH(QString, data);
    QFETCH(qint64, exclude);
    QFETCH(QString, sql);
    QFETCH(int, params);
    // An exclude of 0 in the data means no exclusion.
    const DuplicateQuery query =
        duplicate_query(data_of(data), exclude ? std::optional<qint64>(exclude) : std::nullopt);
    QCOMPARE(QString::fromStdString(query.sql), sql);
    QCOMPARE(int(query.params.size()), params);
}

// Six customers share one home number; looking it up as a mobile matches all six, and the limit
// returns five.
void TestDuplicateFinder::at_most_five_and_never_itself() {
    Fixture f;
    QList<qint64> ids;
    for (int i = 0; i < 6; ++i)
        ids << test::insert_customer(
            f.db(), {{"name", QStringLiteral("顧客%1").arg(i)}, {"phone_home", "0120-000-000"}});
    f.db().commit();
    const StandardValues data = {{"phone_mobile", "0120000000"}};
    QCOMPARE(int(find_duplicates(f.db(), data).size()), 5);
    // The customer being edited is never its own candidate.
    const StandardValues edited = {{"name", "顧客0"}, {"phone_home", "0120-000-000"}};
    test::insert_customer(f.db(), {{"name", "単独"}, {"email", "solo@example.jp"}});
    const qint64 solo = f.db().last_insert_rowid();
    // solo is the only holder of its e-mail, so excluding it leaves no candidates.
    QVERIFY(find_duplicates(f.db(), {{"email", "solo@example.jp"}}, solo).empty());
    // Excluding 顧客0 leaves exactly the other five matches, so the limit of five is reached without
    // it.
    const std::vector<CustomerRow> others = find_duplicates(f.db(), edited, ids.first());
    QCOMPARE(int(others.size()), 5);
    for (const CustomerRow& row : others)
        QVERIFY(row.id() != ids.first());
}

void TestDuplicateFinder::rows_of_an_open_transaction_are_candidates() {
    // An import looks up each row with one finder on the connection that holds its transaction.
    Fixture f;
    // The finder is built before the transaction starts and then reused. Rows inserted inside the
    // transaction are found, and after rollback they are gone.
    DuplicateFinder finder(f.db());
    f.db().begin();
    QVERIFY(finder.find({{"email", "new@example.jp"}}).empty());
    test::insert_customer(f.db(), {{"name", "取込1"}, {"email", "new@example.jp"}});
    // A lookup in capitals still finds the lower-case stored e-mail.
    QCOMPARE(names(finder.find({{"email", "NEW@example.jp"}})), QStringList{"取込1"});
    f.db().rollback();
    QVERIFY(finder.find({{"email", "new@example.jp"}}).empty());
}

void TestDuplicateFinder::question_lists_each_candidate_once() {
    Fixture f;
    // Each customer is listed once with one contact: the mobile when both phones exist, else the
    // home phone, else the e-mail, else the word 連絡先なし.
    test::insert_customer(f.db(), {{"name", "両方"}, {"phone_home", "03-1"}, {"phone_mobile", "090-1"}});
    test::insert_customer(f.db(), {{"name", "自宅だけ"}, {"phone_home", "03-2"}});
    test::insert_customer(f.db(), {{"name", "メールだけ"}, {"email", "m@example.jp"}});
    test::insert_customer(f.db(), {{"name", "連絡先なし"}});
    f.db().commit();
    std::vector<CustomerRow> rows;
    // All rows are read in id order and passed in directly, so the text follows the order of the
    // input.
    Statement st = f.db().prepare("SELECT * FROM students ORDER BY id");
    rows = SqlRow::read_all(st);
    QCOMPARE(
        duplicate_question_text(rows),
        QStringLiteral("同じ電話番号・メールアドレス、または同じ氏名＋生年月日の顧客が見つかりました。\n\n"
                       "・両方  090-1\n・自宅だけ  03-2\n・メールだけ  m@example.jp\n・連絡先なし  連絡先なし"
                       "\n\nそれでも保存しますか？"));
}

QTEST_GUILESS_MAIN(TestDuplicateFinder)
#include "tst_duplicate_finder.moc"
