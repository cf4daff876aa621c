/*
 * Writes bytes into a temporary directory, reads them back with read_csv_table or
 * read_excel_or_csv, and compares the headings, rows or error text that come out. The data rows
 * cover choosing between UTF-8 (with or without a byte-order mark) and CP932, quoting, record
 * ends, names given to empty or extra columns, trimming and dropping blank rows. A generated file
 * of 25000 rows makes the reader cross many block borders, and its rows must match what a small
 * file would give. The error rows check that an AppError message contains given fragments. All
 * cases share the fixture's QTemporaryDir and reuse fixed file names in it.
 */
#include "TestEnvironment.h"
#include "io/SpreadsheetReaders.h"
#include "shell/AppError.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace kelvora;
using namespace kelvora::test;

namespace {

// Rows as "a|b|c" lines, so that a failing comparison shows the row that differs.
QStringList lines(const QList<QStringList>& rows) {
    QStringList out;
    for (const QStringList& row : rows)
        out.append(row.join(u'|'));
    return out;
}

// CP932 bytes of `text`, through the system's converter in the direction the reader does not use.
#ifdef _WIN32
QByteArray to_cp932(const QString& text) {
    // On Windows, wchar_t and QString's code units are both UTF-16, so the QString buffer is
    // handed to the API as it stands.
    const auto wide = reinterpret_cast<const wchar_t*>(text.utf16());
    BOOL lossy = FALSE;
    // The first call passes no output buffer and only measures the byte count; lossy is set if
    // some character has no CP932 form.
    const int size = WideCharToMultiByte(932, 0, wide, int(text.size()), nullptr, 0, nullptr, &lossy);
    QByteArray out(size, Qt::Uninitialized);
    WideCharToMultiByte(932, 0, wide, int(text.size()), out.data(), size, nullptr, &lossy);
    // A size of zero for non-empty text means the call itself failed. Either failure ends the run,
    // because the expected rows would no longer match the bytes.
    if (lossy || (size == 0 && !text.isEmpty())) qFatal("not representable in CP932");
    return out;
}
#else
QByteArray to_cp932(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // A CP932 character takes one or two bytes, and any non-ASCII character takes at least two in
    // UTF-8, so a buffer the size of the UTF-8 text is enough for a single iconv call.
    QByteArray out(utf8.size(), Qt::Uninitialized);
    const iconv_t converter = iconv_open("CP932", "UTF-8");
    char* in = const_cast<char*>(utf8.constData());
    size_t in_left = size_t(utf8.size());
    char* to = out.data();
    size_t out_left = size_t(out.size());
    // iconv moves in and to forward and counts down in_left and out_left; it returns -1 when a
    // sequence cannot be converted.
    const bool ok = iconv(converter, &in, &in_left, &to, &out_left) != size_t(-1);
    iconv_close(converter);
    if (!ok) qFatal("not representable in CP932");
    // out_left is the unused tail of the buffer, so cutting it off leaves exactly the converted
    // bytes.
    out.truncate(out.size() - qsizetype(out_left));
    return out;
}
#endif

}  // namespace

// Each data-driven slot runs once per row added by its _data slot; dir_ lives for the whole run.
class TestCsvReader : public QObject {
    Q_OBJECT

  private slots:
    void records_data();
    void records();
    void large_file_data();
    void large_file();
    void errors_data();
    void errors();

  private:
    QTemporaryDir dir_;
};

// Each row holds the raw file bytes, the expected headings, and the expected data rows in the '|'
// form that lines() produces.
void TestCsvReader::records_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("rows");

    // 氏名,会社,記号 / 山田,㈱表ソ,①Ⅲⅰ髙 in CP932: NEC specials (①㈱Ⅲ), IBM extensions (ⅰ髙) and
    // trail bytes 0x5C (表ソ) that are backslashes in ASCII.
    QTest::newRow("CP932 with NEC and IBM extension characters")
        << QByteArray::fromHex(
               "8e8196bc2c89ef8ed02c8b4c8d860d0a"
               "8e5293632c878a955c835c2c87408756fa40fbfc0d0a")
        << QStringList{"氏名", "会社", "記号"} << QStringList{"山田|㈱表ソ|①Ⅲⅰ髙"};
    // 0x80, 0xA0 and 0xFD-0xFF standing alone, as Windows decodes them; as the second byte of a
    // character (ム 83 80, □ 81 A0) 0x80 and 0xA0 stay part of it.
    QTest::newRow("CP932 single bytes only Windows decodes")
        << QByteArray("id,x\r\n1,\x80\xA0\r\n2,\xFD\xFE\xFF\r\n3,\x83\x80\x81\xA0\r\n")
        << QStringList{"id", "x"}
        << QStringList{QStringLiteral("1|") + QChar(0x80) + QChar(0xF8F0),
                       QStringLiteral("2|") + QChar(0xF8F1) + QChar(0xF8F2) + QChar(0xF8F3),
                       QStringLiteral("3|ム□")};
    // Plain ASCII in the heading, with half-width katakana in the data row, which CP932 stores one
    // byte per character.
    QTest::newRow("CP932 half-width katakana")
        << QByteArray::fromHex("6b616e610d0ab1b2b30d0a") << QStringList{"kana"} << QStringList{"ｱｲｳ"};
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF氏名,電話\n山田,03\n")
                                                << QStringList{"氏名", "電話"} << QStringList{"山田|03"};
    QTest::newRow("UTF-8 without byte-order mark")
        << QByteArray("氏名,電話\r\n①㈱,03\r\n") << QStringList{"氏名", "電話"} << QStringList{"①㈱|03"};
    // Only the first mark is stripped. The second one stays as U+FEFF at the front of the only
    // heading, and no data rows follow.
    QTest::newRow("byte-order mark only at the start is removed")
        << QByteArray(
               "\xEF\xBB\xBF\xEF\xBB\xBF"
               "a\n")
        << QStringList{QChar(0xFEFF) + QStringLiteral("a")} << QStringList();
    QTest::newRow("quotes, doubled quotes, line breaks inside quotes")
        << QByteArray("名前,メモ,記号\r\n\"山田\",\"1行目\r\n2行目\",\"a\"\"b\"\r\n\"x,y\",\"\",\"\"\"\"\r\n")
        << QStringList{"名前", "メモ", "記号"} << QStringList{"山田|1行目\r\n2行目|a\"b", "x,y||\""};
    // The last record has no line end and still counts.
    QTest::newRow("LF, CR and CR LF record ends")
        << QByteArray("a,b\n1,2\r3,4\r\n5,6") << QStringList{"a", "b"} << QStringList{"1|2", "3|4", "5|6"};
    // Headings are padded to the widest record with 列N, where N is the 1-based column. Short
    // records are padded with empty fields, so "4" becomes "4||".
    QTest::newRow("longer record than the heading")
        << QByteArray("a,b\n1,2,3\n4\n") << QStringList{"a", "b", "列3"} << QStringList{"1|2|3", "4||"};
    // Empty headings and blank-only headings get the same 列N names; " " is trimmed to empty first.
    QTest::newRow("empty headings") << QByteArray(",b, \n1,2,3\n") << QStringList{"列1", "b", "列3"}
                                    << QStringList{"1|2|3"};
    QTest::newRow("trailing comma adds a column")
        << QByteArray("a,b,\n1,2,3") << QStringList{"a", "b", "列3"} << QStringList{"1|2|3"};
    // Here the trailing comma adds no column, since the heading already has two; the row is "1"
    // plus one empty field.
    QTest::newRow("trailing comma at the very end")
        << QByteArray("a,b\n1,") << QStringList{"a", "b"} << QStringList{"1|"};
    // Records that hold only line ends produce no heading at all, the same result as an empty
    // file.
    QTest::newRow("blank lines only") << QByteArray("\n\r\n\r\n\n") << QStringList() << QStringList();
    QTest::newRow("empty file") << QByteArray() << QStringList() << QStringList();
    QTest::newRow("heading only") << QByteArray("氏名,電話\r\n") << QStringList{"氏名", "電話"}
                                  << QStringList();
    // A row is dropped when every field is empty after trimming, counting ideographic spaces and
    // quoted blanks.
    QTest::newRow("blank and all-empty rows dropped")
        << QByteArray("a,b\n\n,\n  ,\xE3\x80\x80\n\"\",\" \"\n1,2\n\n") << QStringList{"a", "b"}
        << QStringList{"1|2"};
    // A blank first line is still taken as the heading. Its single empty field, padded to the two
    // columns of later records, gives 列1 and 列2, and "a,b" becomes data.
    QTest::newRow("first record is the heading even when blank")
        << QByteArray("\na,b\n1,2\n") << QStringList{"列1", "列2"} << QStringList{"a|b", "1|2"};
    // Trimming applies inside quotes as well: " a " gives "a", and " 2\n" gives "2".
    QTest::newRow("trimmed, ideographic space and quoted spaces included")
        << QByteArray(
               "\" a \",\xE3\x80\x80"
               "b\xE3\x80\x80\n \t1 ,\" 2\n\"\n")
        << QStringList{"a", "b"} << QStringList{"1|2"};
    // Text after a closing quote is appended to the field. A quote that does not open the field
    // stays literal, including one after leading spaces, so '  "g"' trims to '"g"'.
    QTest::newRow("text after a closing quote joins the field; stray quotes are literal")
        << QByteArray("h1,h2,h3\n\"ab\"cd,e\"f,  \"g\"\n") << QStringList{"h1", "h2", "h3"}
        << QStringList{"abcd|e\"f|\"g\""};
    // The unclosed quote takes the rest of the file, commas and line breaks included, as one
    // field; the final line end is trimmed.
    QTest::newRow("unclosed quote runs to the end")
        << QByteArray("a,b\n1,\"open\nstill,here\n") << QStringList{"a", "b"}
        << QStringList{"1|open\nstill,here"};
    // Only commas separate fields, so semicolons and tabs stay inside one column.
    QTest::newRow("no separator detection")
        << QByteArray("a;b\tc\n1;2\t3\n") << QStringList{"a;b\tc"} << QStringList{"1;2\t3"};
}

// Besides comparing content, this checks that every row has exactly as many fields as there are
// headings.
void TestCsvReader::records() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, rows);
    const QString path = dir_.filePath(QStringLiteral("table.csv"));
    QVERIFY(write_file(path, bytes));
    const SpreadsheetTable table = read_csv_table(path);
    QCOMPARE(table.headers, headers);
    QCOMPARE(lines(table.rows), rows);
    for (const QStringList& row : table.rows)
        QCOMPARE(row.size(), headers.size());
}

// "BOM" means UTF-8 with a byte-order mark that large_file adds after encoding.
void TestCsvReader::large_file_data() {
    QTest::addColumn<QString>("encoding");
    QTest::newRow("UTF-8") << "UTF-8";
    QTest::newRow("UTF-8 with byte-order mark") << "BOM";
    QTest::newRow("CP932") << "CP932";
}

// Several times the reader's block, so that characters, quoted fields, doubled quotes and CR LF
// pairs fall across block borders, with columns that repeat (pooled) and columns that never do.
void TestCsvReader::large_file() {
    QFETCH(QString, encoding);
    // 25000 rows of this shape come to more than three 256 KiB blocks in every encoding, which the
    // QVERIFY below checks.
    constexpr int ROWS = 25000;
    const QStringList statuses{"在籍", "休会", "退会", "在籍（仮）"};
    QString text = QStringLiteral("番号,状態,メモ,記号\r\n");
    QList<QStringList> expected;
    for (int i = 0; i < ROWS; ++i) {
        const QString status = statuses.at(i % statuses.size());
        // Every third memo holds a comma, doubled quotes and a CR LF, so quoted fields span lines
        // and hit block borders in many places.
        const QString memo =
            i % 3 == 0 ? QStringLiteral("行%1, \"引用\"\r\n続き①").arg(i) : QStringLiteral("メモ%1").arg(i);
        // Every fifth sign is empty, and the others repeat over eleven values, while number and
        // memo are unique on each row.
        const QString sign = i % 5 == 0 ? QString() : QStringLiteral("㈱%1").arg(i % 11);
        QString quoted_memo = memo;
        // Quotes are doubled only in the file text; expected keeps the plain memo.
        quoted_memo.replace(u'"', QLatin1String("\"\""));
        // The spaces around the status test trimming, and line ends alternate between CR LF on
        // even rows and LF on odd ones.
        text += QStringLiteral("%1, %2 ,\"%3\",%4").arg(i).arg(status, quoted_memo, sign);
        text += i % 2 == 0 ? QStringLiteral("\r\n") : QStringLiteral("\n");
        expected.append({QString::number(i), status, memo, sign});
    }
    // CP932 goes through to_cp932, which stops the run if a character has no CP932 form; both
    // UTF-8 variants use the same encoded bytes.
    QByteArray bytes = encoding == QLatin1String("CP932") ? to_cp932(text) : text.toUtf8();
    if (encoding == QLatin1String("BOM")) bytes.prepend("\xEF\xBB\xBF");
    QVERIFY(bytes.size() > 3 * 262144);  // the reader takes 256 KiB blocks

    const QString path = dir_.filePath(QStringLiteral("large.csv"));
    QVERIFY(write_file(path, bytes));
    const SpreadsheetTable table = read_csv_table(path);
    QCOMPARE(table.headers, (QStringList{"番号", "状態", "メモ", "記号"}));
    QCOMPARE(table.rows.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Rows are checked one by one, so a failure reports the first row that differs rather than
        // the whole table.
        if (table.rows.at(i) != expected.at(i)) {
            QFAIL(qPrintable(QStringLiteral("row %1: %2").arg(i).arg(table.rows.at(i).join(u'|'))));
        }
    }
}

void TestCsvReader::errors_data() {
    QTest::addColumn<QByteArray>("bytes");  // null: no file at all
    QTest::addColumn<QStringList>("message_parts");
    // Byte positions in messages are 1-based. After "a,b\n" (4 bytes), the 0x81 is byte 5.
    QTest::newRow("neither UTF-8 nor CP932")
        << QByteArray("a,b\n\x81\x20,\xFF\n")
        << QStringList{"UTF-8 でも CP932 でもありません", "5 バイト目に変換できない文字"};
    // "a\n" is 2 bytes, so the lead byte 0x81 is byte 3. The 0xFD after it can stand alone but
    // cannot finish a pair.
    QTest::newRow("lead byte before a byte that only stands alone")
        << QByteArray("a\n\x81\xFD\n")
        << QStringList{"UTF-8 でも CP932 でもありません", "3 バイト目に変換できない文字"};
    // The file ends partway through a character, and the message points at its last byte, 3.
    QTest::newRow("CP932 cut in the middle of a character")
        << QByteArray::fromHex("8e8196")
        << QStringList{"UTF-8 でも CP932 でもありません", "3 バイト目に文字が途中で終わっています"};
    // "h\n" (2 bytes) plus 400000 'x' puts 0x81 at byte 400003, past the first 256 KiB block, so
    // positions must keep counting across blocks.
    QTest::newRow("bad byte in a later block")
        << QByteArray("h\n") + QByteArray(400000, 'x') + "\x81\x20\n"
        << QStringList{"UTF-8 でも CP932 でもありません", "400003 バイト目に変換できない文字"};
#ifdef _WIN32
    // The system's reason is in the words of the Windows version.
    QTest::newRow("missing file") << QByteArray() << QStringList{"CSV ファイルを開けません"};
#else
    // An empty QByteArray() is null, which errors() takes to mean that no file is written.
    QTest::newRow("missing file") << QByteArray() << QStringList{"CSV ファイルを開けません", "No such file"};
#endif
}

void TestCsvReader::errors() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, message_parts);
    const QString path = dir_.filePath(QStringLiteral("bad.csv"));
    // Removing the file first means a file left by an earlier row cannot turn the missing-file
    // case into a successful read.
    QFile::remove(path);
    if (!bytes.isNull()) QVERIFY(write_file(path, bytes));
    try {
        // The errors go through read_excel_or_csv, so they are checked at that entry point rather
        // than at read_csv_table.
        read_excel_or_csv(path);
        QFAIL("no error raised");
    } catch (const AppError& e) {
        // Every fragment must appear; on failure the whole message is printed.
        for (const QString& part : message_parts)
            QVERIFY2(e.message().contains(part), qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(TestCsvReader)
#include "tst_csv_reader.moc"
