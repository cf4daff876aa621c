/*
 * Table-driven Qt tests fix how free-form date text becomes the yyyy-MM-dd form, how the same rule
 * applies to QVariant cell values, how validate_ymd refuses anything short of a full calendar
 * date, and how calculate_age counts completed years. Each *_data slot fills a table of rows, and
 * Qt Test runs the matching slot once per row, fetching the columns with QFETCH. The age slot
 * fixes the current moment with a test clock, so its results do not depend on the day the tests
 * run.
 */
#include "shell/AppError.h"
#include "shell/DateText.h"

#include "FakeClock.h"

#include <QtTest>

using namespace kelvora;

class TestDateText : public QObject {
    Q_OBJECT

  private slots:
    void normalize_data();
    void normalize();
    void normalize_values_data();
    void normalize_values();
    void validate_ymd_data();
    void validate_ymd();
    void age_data();
    void age();
};

// clang-format off
void TestDateText::normalize_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Spreadsheet day numbers.
    QTest::newRow("day 1") << "1" << "1899-12-31";
    QTest::newRow("day 366") << "366" << "1900-12-31";
    QTest::newRow("day 366.0") << "366.0" << "1900-12-31";
    QTest::newRow("day full-width") << "３６６" << "1900-12-31";
    QTest::newRow("day with exponent") << "3.66e2" << "1900-12-31";
    QTest::newRow("day with trailing point") << "366." << "1900-12-31";
    QTest::newRow("infinity kept") << "inf" << "inf";
    QTest::newRow("day with sign and blanks") << " +366 " << "1900-12-31";
    QTest::newRow("day 80000") << "80000" << "2119-01-11";
    // A four-digit year alone is read as day 2026, that is 1899-12-30 plus 2026 days, and not as a
    // year.
    QTest::newRow("bare year is a day number") << "2026" << "1905-07-18";
    // Accepted day numbers are whole and run from 1 to 80000; 0, 80001, 366.5, -5 and inf come
    // back exactly as given.
    QTest::newRow("day 0 kept") << "0" << "0";
    QTest::newRow("day 80001 kept") << "80001" << "80001";
    QTest::newRow("fraction kept") << "366.5" << "366.5";
    QTest::newRow("negative kept") << "-5" << "-5";
    // The written forms.
    QTest::newRow("standard form, blanks trimmed") << " 2026-08-26 " << "2026-08-26";
    QTest::newRow("standard form, leap day") << "2024-02-29" << "2024-02-29";
    QTest::newRow("slashes") << "2026/08/26" << "2026-08-26";
    QTest::newRow("dots, short") << "2026.8.26" << "2026-08-26";
    QTest::newRow("kanji") << "2026年8月26日" << "2026-08-26";
    QTest::newRow("kanji with blanks") << "2026 年 8 月 26 日" << "2026-08-26";
    QTest::newRow("one-digit parts") << "2026-8-5" << "2026-08-05";
    QTest::newRow("ideographic spaces around") << "　2026/8/26　" << "2026-08-26";
    // A time after a blank is dropped from the result, but only when its hour is valid; the hour
    // 24 row below is kept whole.
    QTest::newRow("date and hh:mm") << "2026-08-26 10:30" << "2026-08-26";
    QTest::newRow("date and hh:mm:ss") << "2026/8/26 9:05:07" << "2026-08-26";
    QTest::newRow("date and one-digit hour") << "2026-8-26 1:30" << "2026-08-26";
    QTest::newRow("year and month") << "2026/8" << "2026-08";
    QTest::newRow("year and month, two digits") << "2026-08" << "2026-08";
    // Runs of six to eight digits are read as year, month and day; all of them exceed 80000, so
    // the day-number reading cannot take them.
    QTest::newRow("digits together") << "20260826" << "2026-08-26";
    QTest::newRow("together, one-digit month") << "2026131" << "2026-01-31";
    QTest::newRow("together, shortest") << "202611" << "2026-01-01";
    // 2026123 could be month 1 day 23 or month 12 day 3, and the expected 2026-12-03 shows the
    // two-digit month is tried first; 2026131 falls back to month 1 because there is no month 13.
    QTest::newRow("together, two-digit month first") << "2026123" << "2026-12-03";
    // 2026230 fits neither month 23 day 0 nor month 2 day 30, so it is kept as typed.
    QTest::newRow("together, no such day") << "2026230" << "2026230";
    QTest::newRow("full-width kanji") << "２０２６年８月２６日" << "2026-08-26";
    QTest::newRow("full-width with dashes") << "２０２６-８-２６" << "2026-08-26";
    // Unreadable: trimmed, otherwise as given.
    QTest::newRow("kanji year and month kept") << "2026年8月" << "2026年8月";
    QTest::newRow("T between date and time kept") << "2026-08-26T10:30:00" << "2026-08-26T10:30:00";
    QTest::newRow("30 February kept") << "2026-02-30" << "2026-02-30";
    QTest::newRow("month 13 kept") << "2026-13-01" << "2026-13-01";
    // Year 0 is refused even though the text is well formed.
    QTest::newRow("year 0 kept") << "0000-01-01" << "0000-01-01";
    QTest::newRow("hour 24 kept") << "2026-08-26 24:00" << "2026-08-26 24:00";
    QTest::newRow("full-width invalid kept") << "２０２６-２-３０" << "２０２６-２-３０";
    QTest::newRow("text trimmed") << "  未定 " << "未定";
    QTest::newRow("empty") << "" << "";
    // Ideographic spaces and tabs count as blanks, so blank-only input trims to the empty string.
    QTest::newRow("blanks only") << " \t　" << "";
}
// clang-format on

void TestDateText::normalize() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(normalize_date_text(input), expected);
}

// clang-format off
void TestDateText::normalize_values_data() {
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QString>("expected");
    // An invalid QVariant and a null QString both give the empty string.
    QTest::newRow("absent") << QVariant() << "";
    QTest::newRow("null text") << QVariant(QString()) << "";
    QTest::newRow("whole real") << QVariant(366.0) << "1900-12-31";
    QTest::newRow("integer") << QVariant(qint64(80000)) << "2119-01-11";
    QTest::newRow("real with fraction") << QVariant(366.5) << "366.5";
    // A rejected real comes back as text, and zero reads 0.0 here where the text row gives 0.
    QTest::newRow("zero real") << QVariant(0.0) << "0.0";
    QTest::newRow("date") << QVariant(QDate(2026, 8, 5)) << "2026-08-05";
    // A date-time keeps only its date.
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2026, 8, 5), QTime(9, 0))) << "2026-08-05";
    QTest::newRow("text") << QVariant(QStringLiteral("2026/8/26")) << "2026-08-26";
}
// clang-format on

void TestDateText::normalize_values() {
    QFETCH(QVariant, input);
    QFETCH(QString, expected);
    QCOMPARE(normalize_date_text(input), expected);
}

// clang-format off
void TestDateText::validate_ymd_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");  // "!" marks the input error
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks") << "  " << "";
    QTest::newRow("standard") << "2026-08-26" << "2026-08-26";
    QTest::newRow("slashes normalised") << "2026/8/26" << "2026-08-26";
    // Success returns the normalised form, so a day number comes back as a date.
    QTest::newRow("day number normalised") << "366" << "1900-12-31";
    // Only a full year-month-day passes; year and month, which normalize_date_text accepts, still
    // throws.
    QTest::newRow("year and month refused") << "2026/8" << "!";
    QTest::newRow("no such day refused") << "2026-02-30" << "!";
    QTest::newRow("text refused") << "来週" << "!";
}
// clang-format on

void TestDateText::validate_ymd() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // Rows marked ! must throw AppError; every other row must return the expected text.
    if (expected != "!") {
        QCOMPARE(kelvora::validate_ymd(input, QStringLiteral("生年月日")), expected);
        return;
    }
    try {
        kelvora::validate_ymd(input, QStringLiteral("生年月日"));
        QFAIL("accepted");
    } catch (const AppError& e) {
        // The message begins with the field label passed in, followed by a fixed sample of the
        // expected form.
        QCOMPARE(e.message(), QStringLiteral("生年月日は 例: 2026-08-26 の形式で入力してください。"));
    }
}

// clang-format off
void TestDateText::age_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("birth");
    QTest::addColumn<QString>("expected");
    const QDate today(2026, 8, 26);
    // Ages are completed years: 2026 minus 2000 is 26, less one while the 2026 birthday is still
    // ahead, as for 27 August.
    QTest::newRow("on the birthday") << today << "2000-08-26" << "26";
    QTest::newRow("the day before") << today << "2000-08-27" << "25";
    QTest::newRow("the day after") << today << "2000-08-25" << "26";
    QTest::newRow("earlier month") << today << "2000-09-01" << "25";
    QTest::newRow("born today") << today << "2026-08-26" << "0";
    // A birth date after today, a partial date or text that does not parse gives the empty string
    // instead of an age.
    QTest::newRow("future") << today << "2026-08-27" << "";
    QTest::newRow("other written form") << today << "2000年8月26日" << "26";
    QTest::newRow("year and month only") << today << "2000-08" << "";
    QTest::newRow("unreadable") << today << "不明" << "";
    QTest::newRow("empty") << today << "" << "";
    // In a common year a 29 February birthday is reached on 1 March: on 28 February the age is
    // still 25, and on 1 March it becomes 26.
    QTest::newRow("29 Feb, 28 Feb of a common year") << QDate(2026, 2, 28) << "2000-02-29" << "25";
    QTest::newRow("29 Feb, 1 Mar of a common year") << QDate(2026, 3, 1) << "2000-02-29" << "26";
}
// clang-format on

void TestDateText::age() {
    QFETCH(QDate, today);
    QFETCH(QString, birth);
    QFETCH(QString, expected);
    // The clock lives until the slot returns, fixing the moment to one second past midnight on the
    // row's date while calculate_age runs.
    test::FakeClock clock(QDateTime(today, QTime(0, 0, 1)));
    QCOMPARE(calculate_age(birth), expected);
}

QTEST_MAIN(TestDateText)
#include "tst_date_text.moc"
