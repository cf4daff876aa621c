/*
 * Table-driven checks of the four text normalisers. Each row names a function, an input and the
 * exact string it must produce. One test body dispatches on that name and compares the result.
 */
#include "storage/TextNormalizers.h"

#include <QtTest>

using namespace kelvora;

class TestTextNormalizers : public QObject {
    Q_OBJECT

private slots:
    void normalizers_data();
    void normalizers();
};

void TestTextNormalizers::normalizers_data() {
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // These rows pin the behaviour down by example. For digits, full-width digits become ASCII,
    // the several dash forms all become '-', and surrounding ideographic spaces are dropped.
    // Full-width brackets and the wave dash stay as they are.
    QTest::newRow("digits: full-width and dashes") << "digits" << "　０３－１２３４ー５６７８―９‐０　" << "03-1234-5678-9-0";
    QTest::newRow("digits: solidus") << "digits" << "２０２６／８／２６" << "2026/8/26";
    QTest::newRow("digits: others untouched") << "digits" << "a（1）〜2" << "a（1）〜2";
    QTest::newRow("phone: full-width with hyphens") << "phone" << "０８０－１２３４－５６７８" << "08012345678";
    QTest::newRow("phone: brackets spaces ascii hyphens") << "phone" << " (03) 1234-5678 " << "0312345678";
    QTest::newRow("phone: empty") << "phone" << "" << "";
    QTest::newRow("email") << "email" << "  Taro.Yamada@Example.JP " << "taro.yamada@example.jp";
    QTest::newRow("name: ideographic space") << "name" << " Yamada　Taro " << "yamadataro";
    QTest::newRow("name: japanese forms agree") << "name" << "山田 太郎" << "山田太郎";
    QTest::newRow("name: tabs and newlines") << "name" << "A\tB\nC" << "abc";
}

void TestTextNormalizers::normalizers() {
    QFETCH(QString, function);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // A function name that matches none of the four leaves got empty, so such a row passes only
    // when expected is empty too.
    QString got;
    if (function == "digits") got = normalize_digits(input);
    if (function == "phone") got = normalize_phone(input);
    if (function == "email") got = normalize_email(input);
    if (function == "name") got = normalize_name(input);
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(TestTextNormalizers)
#include "tst_text_normalizers.moc"
