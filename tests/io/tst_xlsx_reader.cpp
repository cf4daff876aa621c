/*
 * Checks the XLSX reader end to end: column letters to indexes, cell values from a first sheet,
 * how the first sheet is found through the workbook and its relationships, and which errors a
 * broken archive or part raises. Each case builds its parts with the fixture helpers
 * (workbook_parts, set_part, remove_part), writes them as a ZIP into the test's temporary
 * directory through write_workbook, and reads the file back with read_xlsx_first_sheet or
 * read_excel_or_csv. The slots are data-driven: each X_data slot adds rows and X fetches them by
 * column name. All files share dir_, and a name reused across rows is overwritten each time.
 */
#include "TestEnvironment.h"
#include "XlsxFixture.h"
#include "io/SpreadsheetReaders.h"
#include "io/ZipPackage.h"
#include "shell/AppError.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <functional>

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

// The text sits inline in <is><t>, so the cell needs no shared strings part; ref and text go in
// unescaped, so callers pass text that is already XML, such as the newline and tab in the trimming
// row.
QByteArray inline_cell(const QByteArray& ref, const QByteArray& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// t="s" makes <v> an index into the shared string items; the index is taken as raw bytes so rows
// can pass non-numbers such as "x1", "-1", " 2 " or an empty value.
QByteArray shared_cell(const QByteArray& ref, const QByteArray& index) {
    return "<c r=\"" + ref + "\" t=\"s\"><v>" + index + "</v></c>";
}

// Shared string items, each index noted at the end of its line, and the cells rows refer to them
// by those numbers. Item 2 has spaces and an ideographic space at its ends, trimmed to "山田 太郎";
// item 3 is two rich-text runs joined to "東京都 新宿区"; items 4 and 5 carry phonetic runs, which are
// left out, so 5 reads "AB"; item 6 is empty; item 7 mixes entities, a character reference and
// CDATA, read as "<株> & ①<c>".
const QByteArray SHARED_ITEMS =
    "<si><t>氏名</t></si>"                                                                      // 0
    "<si><t>電話</t></si>"                                                                      // 1
    "<si><t xml:space=\"preserve\">  山田 太郎　</t></si>"                                      // 2
    "<si><r><rPr><b/></rPr><t>東京都</t></r><r><t xml:space=\"preserve\"> 新宿区</t></r></si>"  // 3
    "<si><t>山田</t><rPh sb=\"0\" eb=\"2\"><t>ヤマダ</t></rPh><phoneticPr fontId=\"1\"/></si>"  // 4
    "<si><r><t>A</t></r><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh><r><t>B</t></r></si>"              // 5
    "<si/>"                                                                                     // 6
    "<si><t>&lt;株&gt; &amp; &#x2460;<![CDATA[<c>]]></t></si>";                                 // 7

// Returns the text error_message gives for a std::exception thrown by work, or an empty string
// when nothing was thrown, so callers treat empty as success; anything not derived from
// std::exception passes through and fails the test.
QString message_of(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        return error_message(e);
    }
    return QString();
}

}  // namespace

// QtTest pairs each X_data slot with the slot X of the same name and runs X once per data row.
class TestXlsxReader : public QObject {
    Q_OBJECT

  private slots:
    void column_index_data();
    void column_index();
    void cells_data();
    void cells();
    void workbook_structure_data();
    void workbook_structure();
    void real_writer_workbook();
    void many_rows_stream_through();
    void entities_are_neither_fetched_nor_expanded_data();
    void entities_are_neither_fetched_nor_expanded();
    void errors_data();
    void errors();
    void part_larger_than_its_directory_entry_is_cut_off();
    void extension_chooses_the_reader_data();
    void extension_chooses_the_reader();

  private:
    // The stored list names parts whose bytes must appear as-is in the archive; the damaged-part
    // row relies on this to find and alter its text. qFatal ends the whole run, since every later
    // check would read a file that was never written.
    QString write_workbook(const QString& name, const ZipParts& parts, const QStringList& stored = {}) {
        const QString path = dir_.filePath(name);
        if (!write_zip(path, parts, stored)) qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // QTemporaryDir removes itself and its files when the test object is destroyed; all archives,
    // the secret file and the text files live here.
    QTemporaryDir dir_;
};

// Expected values are zero-based: "AB12" reads A=1, B=2, giving 1×26+2=28, less one, 27; "XFD"
// gives 24×676+6×26+4=16384, less one, 16383.
void TestXlsxReader::column_index_data() {
    QTest::addColumn<QByteArray>("ref");
    QTest::addColumn<int>("expected");
    QTest::newRow("A1") << QByteArray("A1") << 0;
    QTest::newRow("Z9") << QByteArray("Z9") << 25;
    QTest::newRow("AA3") << QByteArray("AA3") << 26;
    QTest::newRow("AB12") << QByteArray("AB12") << 27;
    QTest::newRow("AZ1") << QByteArray("AZ1") << 51;
    QTest::newRow("XFD1048576") << QByteArray("XFD1048576") << 16383;
    QTest::newRow("letters only") << QByteArray("C") << 2;
    // Reading stops at the first byte that is not a capital, and no capitals at all yields 0, the
    // same as column A; the cells rows rely on this for lower-case and missing references.
    QTest::newRow("empty") << QByteArray("") << 0;
    QTest::newRow("lower case") << QByteArray("b7") << 0;
    QTest::newRow("digit first") << QByteArray("7B") << 0;
    QTest::newRow("absolute ref") << QByteArray("$B$7") << 0;
    // Only the leading "B" counts, so the result is 1.
    QTest::newRow("capitals stop at lower case") << QByteArray("Bc7") << 1;
    // Sixteen letters overflow an int, and the result saturates at INT_MAX; column_index_from_ref
    // rejects nothing, while the "column beyond XFD" error row shows the reader refusing a column
    // past XFD.
    QTest::newRow("huge saturates") << QByteArray("ZZZZZZZZZZZZZZZZ1") << INT_MAX;
}

void TestXlsxReader::column_index() {
    QFETCH(QByteArray, ref);
    QFETCH(int, expected);
    // The view carries the exact length, so the function is not relying on a terminating zero.
    QCOMPARE(column_index_from_ref(std::string_view(ref.constData(), size_t(ref.size()))), expected);
}

// Each row gives the sheetData content, whether SHARED_ITEMS is written as the shared strings
// part, the first row's texts as headings and the later rows as "a|b" lines.
void TestXlsxReader::cells_data() {
    QTest::addColumn<QByteArray>("sheet_data");
    QTest::addColumn<bool>("with_shared_strings");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("rows");

    // Booleans read as 1 or 0, the styled date cell keeps its serial 45293, the formula cell gives
    // its cached value 3, the error cell its text, and the string formula its trimmed cached text;
    // A2's shared index 2 reads "山田 太郎".
    QTest::newRow("every cell type")
        << QByteArray("<row r=\"1\">" + shared_cell("A1", "0") + shared_cell("B1", "1") +
                      inline_cell("C1", "備考") + inline_cell("D1", "会員") + inline_cell("E1", "入会日") +
                      inline_cell("F1", "合計") + inline_cell("G1", "エラー") + inline_cell("H1", "式") +
                      "</row>"
                      "<row r=\"2\">" +
                      shared_cell("A2", "2") +
                      "<c r=\"B2\" t=\"b\"><v>1</v></c>"
                      "<c r=\"C2\" t=\"inlineStr\"><is><r><t>リッチ</t></r><r><t>テキスト</t></r></is></c>"
                      "<c r=\"D2\" t=\"b\"><v>0</v></c><c r=\"E2\" s=\"1\"><v>45293</v></c>"
                      "<c r=\"F2\"><f>SUM(A1:A2)</f><v>3</v></c><c r=\"G2\" t=\"e\"><v>#DIV/0!</v></c>"
                      "<c r=\"H2\" t=\"str\"><f>A1&amp;\"x\"</f><v> 氏名x </v></c></row>")
        << true << QStringList{"氏名", "電話", "備考", "会員", "入会日", "合計", "エラー", "式"}
        << QStringList{"山田 太郎|1|リッチテキスト|0|45293|3|#DIV/0!|氏名x"};
    QTest::newRow("rich text joined, phonetic runs left out, entities")
        << QByteArray("<row>" + inline_cell("A1", "住所") + inline_cell("B1", "氏名") +
                      inline_cell("C1", "コード") + inline_cell("D1", "記号") +
                      "</row>"
                      "<row>" +
                      shared_cell("A2", "3") + shared_cell("B2", "4") + shared_cell("C2", "5") +
                      shared_cell("D2", "7") + "</row>")
        << true << QStringList{"住所", "氏名", "コード", "記号"}
        << QStringList{"東京都 新宿区|山田|AB|<株> & ①<c>"};
    // Values that are no usable index stay as written: 99 is past the eight items, "x1" and "-1"
    // are not indexes, and the 23-digit number is kept too. " 2 " is trimmed to 2 and resolves to
    // item 2, the empty value stays empty, and 6 is the empty item. Row 3 is padded to the six
    // headings.
    QTest::newRow("shared index out of range or not a number")
        << QByteArray("<row>" + inline_cell("A1", "a") + inline_cell("B1", "b") + inline_cell("C1", "c") +
                      inline_cell("D1", "d") + inline_cell("E1", "e") + inline_cell("F1", "f") +
                      "</row>"
                      "<row>" +
                      shared_cell("A2", "99") + shared_cell("B2", "x1") + shared_cell("C2", "-1") +
                      shared_cell("D2", " 2 ") + shared_cell("E2", "") + shared_cell("F2", "6") +
                      "</row>"
                      "<row>" +
                      shared_cell("A3", "99999999999999999999999") + "</row>")
        << true << QStringList{"a", "b", "c", "d", "e", "f"}
        << QStringList{"99|x1|-1|山田 太郎||", "99999999999999999999999|||||"};
    // Without a shared strings part, t="s" cells show their raw index digits, so "0" becomes the
    // heading.
    QTest::newRow("no shared strings part: indexes stay digits")
        << QByteArray("<row>" + shared_cell("A1", "0") + "</row><row>" + shared_cell("A2", "1") + "</row>")
        << false << QStringList{"0"} << QStringList{"1"};
    // A heading missing for B gets a generated name from its one-based position, here 列2.
    QTest::newRow("sparse heading row A and C")
        << QByteArray("<row r=\"1\">" + inline_cell("A1", "氏名") + inline_cell("C1", "電話") +
                      "</row>"
                      "<row r=\"2\">" +
                      inline_cell("A2", "山田") + inline_cell("B2", "x") + inline_cell("C2", "03") + "</row>")
        << false << QStringList{"氏名", "列2", "電話"} << QStringList{"山田|x|03"};
    // The styled empty F2 cell still counts toward the width: six columns, with 列3 to 列6 made for
    // C to F, and every row padded to six.
    QTest::newRow("formatted empty cell in F widens the table")
        << QByteArray("<row r=\"1\">" + inline_cell("A1", "氏名") + inline_cell("B1", "電話") +
                      "</row>"
                      "<row r=\"2\">" +
                      inline_cell("A2", "山田") +
                      "<c r=\"F2\" s=\"3\"/></row>"
                      "<row r=\"3\">" +
                      inline_cell("C3", "z") + "</row>")
        << false << QStringList{"氏名", "電話", "列3", "列4", "列5", "列6"}
        << QStringList{"山田|||||", "||z|||"};
    // "c2" has no leading capital, so it lands in column A, as does the cell without r; within a
    // row, values follow column order, not the order written, giving "小文字|b".
    QTest::newRow("references without capitals go to column A")
        << QByteArray("<row>" + inline_cell("A1", "見出し") + inline_cell("B1", "二") +
                      "</row>"
                      "<row>" +
                      inline_cell("B2", "b") + inline_cell("c2", "小文字") +
                      "</row>"
                      "<row><c t=\"inlineStr\"><is><t>参照なし</t></is></c></row>")
        << false << QStringList{"見出し", "二"} << QStringList{"小文字|b", "参照なし|"};
    // The later B2 replaces "first". In row 3 the empty A3 replaces "x", which leaves the row with
    // no text, so the row is dropped and only "a|second" remains.
    QTest::newRow("later cell at the same column wins")
        << QByteArray("<row>" + inline_cell("A1", "h1") + inline_cell("B1", "h2") +
                      "</row>"
                      "<row>" +
                      inline_cell("B2", "first") + inline_cell("A2", "a") + inline_cell("B2", "second") +
                      "</row>"
                      "<row>" +
                      inline_cell("A3", "x") + "<c r=\"A3\"/></row>")
        << false << QStringList{"h1", "h2"} << QStringList{"a|second"};
    // Cells are placed by column whatever their order, values are trimmed (" c" to "c"), and the
    // one-cell row 4 is padded on both sides.
    QTest::newRow("cells out of column order, then rows in order")
        << QByteArray("<row>" + inline_cell("A1", "h1") + inline_cell("B1", "h2") + inline_cell("C1", "h3") +
                      "</row><row>" + inline_cell("C2", " c") + inline_cell("A2", "a ") + inline_cell("B2", "b") +
                      "</row><row>" + inline_cell("A3", " x") + inline_cell("B3", "y") + inline_cell("C3", "z") +
                      "</row><row>" + inline_cell("B4", "only") + "</row>")
        << false << QStringList{"h1", "h2", "h3"} << QStringList{"a|b|c", "x|y|z", "|only|"};
    // The first row written is the heading row even though r is 5; r values are not used, so the
    // gap up to row 40 adds no blank rows.
    QTest::newRow("row order as written, numbers and gaps ignored")
        << QByteArray("<row r=\"5\">" + inline_cell("A5", "見出し") +
                      "</row>"
                      "<row r=\"2\">" +
                      inline_cell("A2", "二") +
                      "</row>"
                      "<row r=\"40\">" +
                      inline_cell("A40", "四十") + "</row>")
        << false << QStringList{"見出し"} << QStringList{"二", "四十"};
    // The empty first row gives generated headings for the two columns the data uses. Row 2 holds
    // only a space and an empty <is/>, which trim to nothing, so it is dropped like the empty row
    // 3.
    QTest::newRow("empty heading row and all-empty data rows")
        << QByteArray(
               "<row r=\"1\"/>"
               "<row r=\"2\">" +
               inline_cell("A2", " ") +
               "<c r=\"B2\" t=\"inlineStr\"><is/></c></row>"
               "<row r=\"3\"></row>"
               "<row r=\"4\">" +
               inline_cell("B4", "値") + "</row>")
        << false << QStringList{"列1", "列2"} << QStringList{"|値"};
    // U+FEFF is not taken as whitespace: only the plain space before it in the second text is
    // trimmed.
    QTest::newRow("U+FEFF at the start of a text is kept")
        << QByteArray("<row>" + inline_cell("A1", "\xEF\xBB\xBF見出し") + "</row><row>" +
                      inline_cell("A2", " \xEF\xBB\xBF値") + "</row>")
        << false << QStringList{QChar(0xFEFF) + QStringLiteral("見出し")}
        << QStringList{QChar(0xFEFF) + QStringLiteral("値")};
    // Trimming removes newlines, tabs, plain spaces and the ideographic space, and applies to
    // numeric and boolean <v> values too.
    QTest::newRow("texts trimmed, ideographic space included")
        << QByteArray("<row>" + inline_cell("A1", "\n 氏名\t") +
                      "<c r=\"B1\"><v> 12 </v></c></row>"
                      "<row>" +
                      inline_cell("A2", "　山田　") + "<c r=\"B2\" t=\"b\"><v> 1 </v></c></row>")
        << false << QStringList{"氏名", "12"} << QStringList{"山田|1"};
    // An inline string cell with <v> but no <is> reads empty, a boolean with no value reads "0",
    // and a formula with no cached value reads empty.
    QTest::newRow("missing values")
        << QByteArray("<row>" + inline_cell("A1", "a") + inline_cell("B1", "b") + inline_cell("C1", "c") +
                      "</row>"
                      "<row><c r=\"A2\" t=\"inlineStr\"><v>ignored</v></c><c r=\"B2\" t=\"b\"/>"
                      "<c r=\"C2\"><f>NOW()</f></c></row>")
        << false << QStringList{"a", "b", "c"} << QStringList{"|0|"};
    // Numbers keep their text as stored: no rounding, no date formatting and no rewriting of the
    // exponent.
    QTest::newRow("numbers and dates as stored")
        << QByteArray("<row>" + inline_cell("A1", "n") + inline_cell("B1", "d") + inline_cell("C1", "t") +
                      "</row>"
                      "<row><c r=\"A2\"><v>0.30000000000000004</v></c><c r=\"B2\" s=\"2\"><v>45293.5</v></c>"
                      "<c r=\"C2\" t=\"n\"><v>1.5E-3</v></c></row>")
        << false << QStringList{"n", "d", "t"} << QStringList{"0.30000000000000004|45293.5|1.5E-3"};
    // Only elements in the spreadsheet namespace count. The row in urn:other is skipped, and in
    // row 3 the foreign <v> leaves A3 empty while the foreign <c> is ignored, so that row is
    // dropped as empty.
    QTest::newRow("elements of another namespace are not cells")
        << QByteArray("<row>" + inline_cell("A1", "h") + inline_cell("B1", "i") +
                      "</row>"
                      "<row xmlns=\"urn:other\"><c r=\"A2\"><v>foreign row</v></c></row>"
                      "<row><c r=\"A3\"><o:v xmlns:o=\"urn:other\">foreign value</o:v></c>"
                      "<o:c xmlns:o=\"urn:other\" r=\"B3\"><v>foreign cell</v></o:c></row>"
                      "<row>" +
                      inline_cell("B4", "kept") + "</row>")
        << false << QStringList{"h", "i"} << QStringList{"|kept"};
    // An empty sheet gives no headings and no rows even when a shared strings part exists.
    QTest::newRow("empty first sheet") << QByteArray() << true << QStringList() << QStringList();
    // Rows without cells give a zero-width table, so no headings are generated.
    QTest::newRow("rows without cells")
        << QByteArray("<row r=\"1\"/><row r=\"2\"/>") << false << QStringList() << QStringList();
}

// Every row is written to the same cells.xlsx, overwriting the previous one; the final loop checks
// that each data row is padded or cut to the heading count.
void TestXlsxReader::cells() {
    QFETCH(QByteArray, sheet_data);
    QFETCH(bool, with_shared_strings);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, rows);
    const QString path = write_workbook(
        QStringLiteral("cells.xlsx"),
        workbook_parts(sheet_data, with_shared_strings ? std::optional(SHARED_ITEMS) : std::nullopt));
    const SpreadsheetTable table = read_xlsx_first_sheet(path);
    QCOMPARE(table.headers, headers);
    QCOMPARE(lines(table.rows), rows);
    for (const QStringList& row : table.rows)
        QCOMPARE(row.size(), headers.size());
}

// The first sheet is found through the first <sheet> in workbook.xml, its r:id, the relationship
// with that Id, and the Target resolved against xl/; each sheet has its own heading, so the
// heading read tells which part was picked.
void TestXlsxReader::workbook_structure_data() {
    QTest::addColumn<QByteArray>("workbook");
    QTest::addColumn<QByteArray>("relationships");
    // Extra parts: name and sheet heading, "|"-separated pairs.
    QTest::addColumn<QStringList>("sheets");
    QTest::addColumn<QString>("expected_heading");  // "" for the empty table

    const QByteArray workbook_open =
        QByteArray("<workbook xmlns=\"") + MAIN_NS + "\" xmlns:r=\"" + DOC_REL_NS + "\">";
    const auto workbook = [&](const QByteArray& sheets) { return workbook_open + sheets + "</workbook>"; };
    const QByteArray one_sheet = workbook("<sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/></sheets>");
    const auto rels = [](const QByteArray& items) {
        return QByteArray("<Relationships xmlns=\"") + PKG_REL_NS + "\">" + items + "</Relationships>";
    };
    const auto rel = [](const QByteArray& id, const QByteArray& target) {
        return "<Relationship Id=\"" + id + "\" Type=\"" + DOC_REL_NS + "/worksheet\" Target=\"" + target +
               "\"/>";
    };
    const QStringList standard{"xl/worksheets/sheet1.xml|一枚目", "xl/worksheets/sheet2.xml|二枚目"};

    // A relative target is resolved under xl/.
    QTest::newRow("relative target") << one_sheet << rels(rel("rId1", "worksheets/sheet1.xml")) << standard
                                     << "一枚目";
    // A leading slash resolves from the package root.
    QTest::newRow("absolute target") << one_sheet << rels(rel("rId1", "/xl/worksheets/sheet2.xml"))
                                     << standard << "二枚目";
    // A target already starting with xl/ is not given a second xl/.
    QTest::newRow("target already under xl/")
        << one_sheet << rels(rel("rId1", "xl/worksheets/sheet2.xml")) << standard << "二枚目";
    // A target with two leading slashes still lands under xl/, and the part need not be under
    // worksheets/.
    QTest::newRow("target outside worksheets/") << one_sheet << rels(rel("rId1", "//custom/data.xml"))
                                                << QStringList{"xl/custom/data.xml|独自"} << "独自";
    // Document order of the sheet elements decides, not sheetId: the first element points at rId7,
    // so sheet2.xml is read.
    QTest::newRow("reordered workbook: first sheet is sheet2.xml")
        << workbook(
               "<sheets><sheet name=\"後\" sheetId=\"2\" r:id=\"rId7\"/>"
               "<sheet name=\"前\" sheetId=\"1\" r:id=\"rId1\"/></sheets>")
        << rels(rel("rId1", "worksheets/sheet1.xml") + rel("rId7", "worksheets/sheet2.xml")) << standard
        << "二枚目";
    // The hidden state does not skip a sheet.
    QTest::newRow("hidden first sheet is still first")
        << workbook(
               "<sheets><sheet name=\"隠\" state=\"hidden\" sheetId=\"1\" r:id=\"rId2\"/>"
               "<sheet name=\"表\" sheetId=\"2\" r:id=\"rId1\"/></sheets>")
        << rels(rel("rId1", "worksheets/sheet1.xml") + rel("rId2", "worksheets/sheet2.xml")) << standard
        << "二枚目";
    // With two relationships sharing an Id, the first in the part is used.
    QTest::newRow("first of two relationships with the same id")
        << one_sheet << rels(rel("rId1", "worksheets/sheet2.xml") + rel("rId1", "worksheets/sheet1.xml"))
        << standard << "二枚目";
    // Namespaces are matched by URI, not by prefix, while the default namespace points elsewhere;
    // the relationship has no Type attribute and is still followed.
    QTest::newRow("unusual prefixes")
        << QByteArray("<x:workbook xmlns:x=\"") + MAIN_NS + "\" xmlns:rel=\"" + DOC_REL_NS +
               "\" xmlns=\"urn:unrelated\"><x:sheets><x:sheet name=\"a\" sheetId=\"1\" rel:id=\"R9\"/>"
               "</x:sheets></x:workbook>"
        << QByteArray("<pr:Relationships xmlns:pr=\"") + PKG_REL_NS +
               "\"><pr:Relationship Id=\"R9\" Target=\"" + "worksheets/prefixed.xml\"/></pr:Relationships>"
        << QStringList{"xl/worksheets/prefixed.xml|@prefixed"} << "接頭辞";
    // Each of these broken links yields an empty table rather than an error.
    QTest::newRow("no sheets element")
        << workbook("<bookViews/>") << rels(rel("rId1", "worksheets/sheet1.xml")) << standard << "";
    QTest::newRow("sheets without a sheet")
        << workbook("<sheets/>") << rels(rel("rId1", "worksheets/sheet1.xml")) << standard << "";
    // The sheets element counts only as a direct child of the root.
    QTest::newRow("sheets not directly under the root")
        << workbook("<extLst><sheets><sheet name=\"a\" r:id=\"rId1\"/></sheets></extLst>")
        << rels(rel("rId1", "worksheets/sheet1.xml")) << standard << "";
    // An unprefixed id attribute is not the relationship id, which must be in the relationships
    // namespace.
    QTest::newRow("sheet without a relationship id")
        << workbook("<sheets><sheet name=\"a\" sheetId=\"1\" id=\"rId1\"/></sheets>")
        << rels(rel("rId1", "worksheets/sheet1.xml")) << standard << "";
    QTest::newRow("no relationship with that id")
        << one_sheet << rels(rel("rId5", "worksheets/sheet1.xml")) << standard << "";
    QTest::newRow("empty target") << one_sheet << rels(rel("rId1", "")) << standard << "";
}

void TestXlsxReader::workbook_structure() {
    QFETCH(QByteArray, workbook);
    QFETCH(QByteArray, relationships);
    QFETCH(QStringList, sheets);
    QFETCH(QString, expected_heading);

    ZipParts parts = workbook_parts("<row><c t=\"inlineStr\"><is><t>既定</t></is></c></row>", std::nullopt);
    set_part(parts, QStringLiteral("xl/workbook.xml"), workbook);
    set_part(parts, QStringLiteral("xl/_rels/workbook.xml.rels"), relationships);
    // Removing the default sheet leaves only the parts each row lists, so a wrongly resolved
    // target cannot fall back to sheet1.xml and its heading 既定.
    remove_part(parts, QStringLiteral("xl/worksheets/sheet1.xml"));
    for (const QString& sheet : sheets) {
        const QString name = sheet.section(u'|', 0, 0);
        const QString heading = sheet.section(u'|', 1);
        // "@prefixed" is not a heading text: it selects a worksheet whose only
        // spreadsheet-namespace cell is shared index 0, resolving to 接頭辞, while the unprefixed <c>
        // belongs to urn:unrelated and must not add a second column.
        if (heading == QLatin1String("@prefixed")) {
            // Cells under a non-default prefix, with the default namespace pointing elsewhere.
            set_part(parts, name,
                     QByteArray("<s:worksheet xmlns:s=\"") + MAIN_NS +
                         "\" xmlns=\"urn:unrelated\"><s:sheetData><s:row><s:c t=\"s\"><s:v>0</s:v></s:c>"
                         "<c><v>ignored</v></c></s:row></s:sheetData></s:worksheet>");
            set_part(parts, QStringLiteral("xl/sharedStrings.xml"),
                     QByteArray("<ss:sst xmlns:ss=\"") + MAIN_NS +
                         "\"><ss:si><ss:t>接頭辞</ss:t></ss:si></ss:sst>");
        } else {
            set_part(
                parts, name,
                worksheet_xml("<row><c t=\"inlineStr\"><is><t>" + heading.toUtf8() + "</t></is></c></row>"));
        }
    }
    const SpreadsheetTable table =
        read_xlsx_first_sheet(write_workbook(QStringLiteral("structure.xlsx"), parts));
    if (expected_heading.isEmpty()) {
        QCOMPARE(table.headers, QStringList());
    } else {
        QCOMPARE(table.headers, QStringList{expected_heading});
    }
    // Each sheet holds only a heading row, so no data rows are expected in any case.
    QCOMPARE(table.rows, QList<QStringList>());
}

// Written by openpyxl (tests/io/fixtures/make_fixtures.py): absolute relationship targets, a
// date, a boolean, a formula without cached value, a second sheet, a gap in the heading row.
void TestXlsxReader::real_writer_workbook() {
    // Opened through read_excel_or_csv, which picks the reader by extension. The gap in the
    // heading row becomes 列2, the date keeps its serial, the boolean reads 1 or 0, and the formula
    // with no cached value leaves the last column empty.
    const SpreadsheetTable table =
        read_excel_or_csv(QStringLiteral(KELVORA_IO_FIXTURES "/openpyxl_customers.xlsx"));
    QCOMPARE(table.headers, (QStringList{"氏名", "列2", "電話番号", "生年月日", "在籍", "金額", "合計"}));
    QCOMPARE(lines(table.rows), (QStringList{"山田 太郎|メモ|03-1234-5678|31507|1|1200.5|",
                                             "髙橋 ①㈱||080-0000-0000|45293|0|7|"}));
}

// Row i reads shared index ROWS-1-i, so row 0 reads 名前4999; column C repeats every 13 rows, as row
// 14 gives 14 % 13 × 7 = 7, and column D every 600 rows.
void TestXlsxReader::many_rows_stream_through() {
    // Several times the parser's and the archive's read buffers, across many shared strings, with
    // values that repeat within a column (shared between cells) and values that never do.
    constexpr int ROWS = 5000;
    QByteArray shared;
    QByteArray sheet = "<row>" + inline_cell("A1", "番号") + inline_cell("B1", "名前") +
                       inline_cell("C1", "数") + inline_cell("D1", "区分") + "</row>";
    for (int i = 0; i < ROWS; ++i) {
        shared += "<si><t>名前" + QByteArray::number(i) + "</t></si>";
        const QByteArray r = QByteArray::number(i + 2);
        sheet += "<row r=\"" + r + "\">" + inline_cell("A" + r, QByteArray::number(i)) +
                 shared_cell("B" + r, QByteArray::number(ROWS - 1 - i)) + "<c r=\"C" + r + "\"><v>" +
                 QByteArray::number(i % 13 * 7) + "</v></c>" +
                 inline_cell("D" + r, "区分" + QByteArray::number(i % 600)) + "</row>";
    }
    const SpreadsheetTable table =
        read_xlsx_first_sheet(write_workbook(QStringLiteral("many.xlsx"), workbook_parts(sheet, shared)));
    // The heading row is not counted, so there are exactly ROWS data rows.
    QCOMPARE(table.rows.size(), ROWS);
    for (int i = 0; i < ROWS; ++i) {
        const QStringList expected{QString::number(i), QStringLiteral("名前%1").arg(ROWS - 1 - i),
                                   QString::number(i % 13 * 7), QStringLiteral("区分%1").arg(i % 600)};
        // Stops at the first mismatching row and reports its index and content.
        if (table.rows.at(i) != expected) {
            QFAIL(qPrintable(QStringLiteral("row %1: %2").arg(i).arg(table.rows.at(i).join(u'|'))));
        }
    }
}

// The first row declares an external entity naming a file in dir_; the second nests twelve
// entities, each ten references to the one before, so &l11; would expand to 10^11 copies of the
// 20-character l0, two trillion characters.
void TestXlsxReader::entities_are_neither_fetched_nor_expanded_data() {
    QTest::addColumn<QByteArray>("declarations");
    QTest::addColumn<QByteArray>("reference");
    const QString secret = dir_.filePath(QStringLiteral("secret.txt"));
    write_file(secret, "SECRET-CONTENT");
    QTest::newRow("external entity") << "<!ENTITY file SYSTEM \"file://" + secret.toUtf8() + "\">"
                                     << QByteArray("&file;");
    QByteArray laughs = "<!ENTITY l0 \"lolololololololololo\">";
    for (int i = 1; i < 12; ++i) {
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" +
                  QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    }
    QTest::newRow("exponential expansion") << laughs << QByteArray("&l11;");
}

// The declarations go into the sheet's DOCTYPE and the reference sits between "a" and "b" in the
// only cell.
void TestXlsxReader::entities_are_neither_fetched_nor_expanded() {
    QFETCH(QByteArray, declarations);
    QFETCH(QByteArray, reference);
    ZipParts parts = workbook_parts({}, std::nullopt);
    set_part(parts, QStringLiteral("xl/worksheets/sheet1.xml"),
             "<?xml version=\"1.0\"?><!DOCTYPE worksheet [" + declarations + "]><worksheet xmlns=\"" +
                 MAIN_NS + "\"><sheetData><row><c t=\"inlineStr\"><is><t>a" + reference +
                 "b</t></is></c></row></sheetData></worksheet>");
    const QString path = write_workbook(QStringLiteral("entities.xlsx"), parts);
    QElapsedTimer timer;
    timer.start();
    SpreadsheetTable table;
    const QString error = message_of([&] { table = read_xlsx_first_sheet(path); });
    // The elapsed time is only checked after the read returns.
    QVERIFY2(timer.elapsed() < 5000, "entity expansion must not run away");
    // Either refused or read without the entity; never the file's content or a blown-up text.
    if (error.isEmpty()) {
        // Read without the entity, the text is only the surrounding "ab".
        QCOMPARE(table.headers, QStringList{"ab"});
    } else {
        QVERIFY2(error.contains(QStringLiteral("XML として読み取れません")), qPrintable(error));
        QVERIFY2(!error.contains(QLatin1String("SECRET")), qPrintable(error));
    }
}

// Each row gives a file and the substrings its error must contain; every file is built while the
// data is set up.
void TestXlsxReader::errors_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("message_parts");

    const ZipParts good = workbook_parts("<row><c t=\"inlineStr\"><is><t>x</t></is></c></row>", std::nullopt);
    const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");

    const QString text = dir_.filePath(QStringLiteral("text.xlsx"));
    write_file(text, "氏名,電話\n");
    // Plain text under an .xlsx name.
    QTest::newRow("not a ZIP archive") << text << QStringList{"として開けません", "Not a zip archive"};

    QByteArray whole = read_file(write_workbook(QStringLiteral("whole.xlsx"), good));
    const QString cut = dir_.filePath(QStringLiteral("cut.xlsx"));
    // The first half of a valid archive.
    write_file(cut, whole.left(whole.size() / 2));
    QTest::newRow("truncated archive") << cut << QStringList{"として開けません"};

    ZipParts parts = good;
    remove_part(parts, QStringLiteral("xl/workbook.xml"));
    QTest::newRow("no workbook part") << write_workbook(QStringLiteral("no-workbook.xlsx"), parts)
                                      << QStringList{"xl/workbook.xml がありません"};
    parts = good;
    remove_part(parts, QStringLiteral("xl/_rels/workbook.xml.rels"));
    QTest::newRow("no relationships part") << write_workbook(QStringLiteral("no-rels.xlsx"), parts)
                                           << QStringList{"xl/_rels/workbook.xml.rels がありません"};
    parts = good;
    remove_part(parts, sheet);
    QTest::newRow("no sheet part") << write_workbook(QStringLiteral("no-sheet.xlsx"), parts)
                                   << QStringList{"xl/worksheets/sheet1.xml がありません"};

    parts = good;
    // </c> closes before </v>, so the tags do not match.
    set_part(parts, sheet, worksheet_xml("<row><c><v>1</c></v></row>"));
    QTest::newRow("mismatched tags") << write_workbook(QStringLiteral("mismatch.xlsx"), parts)
                                     << QStringList{"xl/worksheets/sheet1.xml を XML として読み取れません",
                                                    "行目", "mismatch"};
    parts = good;
    // chopped(30) drops the last 30 bytes, so the closing tags are missing.
    set_part(parts, sheet, worksheet_xml("<row><c><v>1</v></c></row>").chopped(30));
    QTest::newRow("sheet cut short") << write_workbook(QStringLiteral("short.xlsx"), parts)
                                     << QStringList{"xl/worksheets/sheet1.xml を XML として読み取れません"};
    parts = good;
    // The x: prefix is never declared.
    set_part(parts, sheet, worksheet_xml("<x:row><c><v>1</v></c></x:row>"));
    QTest::newRow("undeclared prefix") << write_workbook(QStringLiteral("prefix.xlsx"), parts)
                                       << QStringList{"XML として読み取れません", "prefix"};
    parts = good;
    set_part(parts, QStringLiteral("xl/sharedStrings.xml"), "<sst><si><t>a</si></sst>");
    QTest::newRow("broken shared strings") << write_workbook(QStringLiteral("sst.xlsx"), parts)
                                           << QStringList{"xl/sharedStrings.xml を XML として読み取れません"};
    parts = good;
    set_part(parts, QStringLiteral("xl/workbook.xml"), "not xml at all");
    QTest::newRow("workbook part not XML") << write_workbook(QStringLiteral("wb.xlsx"), parts)
                                           << QStringList{"xl/workbook.xml を XML として読み取れません"};

    parts = good;
    set_part(parts, sheet, worksheet_xml("<row><c t=\"inlineStr\"><is><t>MARKER-TEXT</t></is></c></row>"));
    // The sheet is listed in stored so its text can be found in the raw archive bytes.
    QByteArray damaged = read_file(write_workbook(QStringLiteral("damaged-src.xlsx"), parts, {sheet}));
    // The replacement has the same length, so sizes and offsets still hold and only the checksum
    // no longer matches.
    damaged.replace("MARKER-TEXT", "MARKER-TEXX");
    const QString damaged_path = dir_.filePath(QStringLiteral("damaged.xlsx"));
    write_file(damaged_path, damaged);
    QTest::newRow("damaged part data")
        << damaged_path << QStringList{"xl/worksheets/sheet1.xml が壊れています", "CRC"};

    QByteArray bomb = read_file(write_workbook(QStringLiteral("bomb-src.xlsx"), good));
    // Sets the sheet's declared size in the central directory to 0x80000000, 2 GiB, over the 1 GiB
    // limit the message names.
    if (!patch_declared_size(bomb, sheet.toUtf8(), 0x80000000u)) qFatal("no central directory entry");
    const QString bomb_path = dir_.filePath(QStringLiteral("bomb.xlsx"));
    write_file(bomb_path, bomb);
    QTest::newRow("part over 1 GiB") << bomb_path << QStringList{"xl/worksheets/sheet1.xml", "上限（1 GiB）"};

    parts = good;
    // XFE is one past XFD, column index 16384, and the error quotes the reference.
    set_part(parts, sheet, worksheet_xml("<row><c r=\"XFE1\"><v>1</v></c></row>"));
    QTest::newRow("column beyond XFD")
        << write_workbook(QStringLiteral("wide.xlsx"), parts) << QStringList{"XFE1", "列の範囲"};

    // This file is never created.
    QTest::newRow("missing file") << dir_.filePath(QStringLiteral("missing.xlsx"))
                                  << QStringList{"として開けません", "No such file"};
}

// Any error counts only if it contains every listed part; a read that succeeds fails the row.
void TestXlsxReader::errors() {
    QFETCH(QString, path);
    QFETCH(QStringList, message_parts);
    const QString message = message_of([&] { read_xlsx_first_sheet(path); });
    QVERIFY2(!message.isEmpty(), "no error raised");
    for (const QString& part : message_parts)
        QVERIFY2(message.contains(part), qPrintable(message));
}

// The content is 3+50000+4 = 50007 bytes while its declared size is patched to 100.
void TestXlsxReader::part_larger_than_its_directory_entry_is_cut_off() {
    // A directory that understates a part must not let it inflate past the bound.
    const QByteArray content = QByteArray("<a>") + QByteArray("x").repeated(50000) + "</a>";
    // write_workbook writes any parts, so this archive holds only big.xml.
    QByteArray archive = read_file(write_workbook(QStringLiteral("liar-src.zip"), {{"big.xml", content}}));
    QVERIFY(patch_declared_size(archive, "big.xml", 100));
    const QString path = dir_.filePath(QStringLiteral("liar.zip"));
    write_file(path, archive);

    // The checks below treat the second argument, 4096, as the bound on what the stream may
    // deliver.
    const ZipPackage package(path, 4096);
    const auto stream = package.open(QStringLiteral("big.xml"));
    QByteArray buffer(1000, Qt::Uninitialized);
    std::int64_t total = 0;
    const QString message = message_of([&] {
        // The loop ends when read returns 0; a throw leaves total at what was read before it.
        while (const std::int64_t n = stream->read(buffer.data(), buffer.size()))
            total += n;
    });
    QVERIFY2(!message.isEmpty(), "read past the bound");
    QVERIFY(total <= 4096);
}

// Only a final .xlsx or .csv suffix, in any case, picks a reader; other names are refused with the
// message shown.
void TestXlsxReader::extension_chooses_the_reader_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");  // first heading, or the error message
    QTest::newRow(".xlsx") << "顧客.xlsx"
                           << "xlsx見出し";
    QTest::newRow(".XLSX in capitals") << "顧客.XLSX"
                                       << "xlsx見出し";
    QTest::newRow(".Csv") << "顧客.Csv"
                          << "csv見出し";
    QTest::newRow(".xls refused") << "顧客.xls"
                                  << "対応形式は .xlsx または .csv です。";
    QTest::newRow(".txt refused") << "顧客.txt"
                                  << "対応形式は .xlsx または .csv です。";
    QTest::newRow("no extension refused") << "顧客"
                                          << "対応形式は .xlsx または .csv です。";
    QTest::newRow("xlsx only inside the name") << "顧客.xlsx.bak"
                                               << "対応形式は .xlsx または .csv です。";
}

void TestXlsxReader::extension_chooses_the_reader() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString path = dir_.filePath(name);
    // Workbook content whatever the name, so that only the extension decides.
    if (!name.endsWith(QLatin1String(".Csv"))) {
        write_workbook(name, workbook_parts("<row><c t=\"inlineStr\"><is><t>xlsx見出し</t></is></c></row>",
                                            std::nullopt));
    } else {
        QVERIFY(write_file(path, "csv見出し\n"));
    }
    SpreadsheetTable table;
    const QString message = message_of([&] { table = read_excel_or_csv(path); });
    // One expected column holds either the first heading on success or the error message.
    QCOMPARE(message.isEmpty() ? table.headers.value(0) : message, expected);
}

QTEST_GUILESS_MAIN(TestXlsxReader)
#include "tst_xlsx_reader.moc"
