/*
 * Reads the first worksheet of an .xlsx package as a CompactTable. read_xlsx_first_sheet_compact
 * loads the shared strings first, because cells refer to them by index. It then finds the first
 * sheet's relationship id in workbook.xml, resolves it to a part name through the workbook
 * relationships, and streams that part through SheetReader, which appends each cell's text to a
 * CompactTableBuilder. Each part is read in one forward pass of XmlPartReader. A workbook without
 * a resolvable first sheet gives an empty table; a cell reference past column XFD throws AppError.
 */
#include "io/SpreadsheetReaders.h"
#include "io/XmlPartReader.h"
#include "io/ZipPackage.h"
#include "shell/AppError.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

namespace {

constexpr const char* MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* DOC_REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";

const QString SHARED_STRINGS_PART = QStringLiteral("xl/sharedStrings.xml");
const QString WORKBOOK_PART = QStringLiteral("xl/workbook.xml");
const QString WORKBOOK_RELS_PART = QStringLiteral("xl/_rels/workbook.xml.rels");

// Appends UTF-8 text as UTF-16. A leading U+FEFF is text in a cell, not a byte-order mark.
void append_utf8(QString& out, const std::string& bytes) {
    if (bytes.empty()) return;
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    // The buffer is grown by the byte count, the upper bound, and cut back to what was decoded.
    // For example, "é" is 2 bytes but gives 1 UTF-16 unit.
    const qsizetype old = out.size();
    // A UTF-8 sequence never makes more UTF-16 units than it has bytes.
    out.resize(old + qsizetype(bytes.size()));
    const QChar* end = decoder.appendToBuffer(out.data() + old, QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    out.truncate(end - out.constData());
}

bool is_xml_space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

// A shared-string index written as a whole number; nullopt for anything else.
std::optional<std::size_t> parse_index(const std::string& text) {
    auto begin = text.begin();
    auto end = text.end();
    while (begin != end && is_xml_space(*begin))
        ++begin;
    while (begin != end && is_xml_space(*(end - 1)))
        --end;
    if (begin != end && *begin == '+') ++begin;
    // At most 18 digits are accepted, so the value cannot overflow size_t. For example, " +12 "
    // gives 12, while "-1", "1.0" and "" give nullopt.
    if (begin == end || end - begin > 18) return std::nullopt;
    std::size_t value = 0;
    for (auto it = begin; it != end; ++it) {
        if (*it < '0' || *it > '9') return std::nullopt;
        value = value * 10 + std::size_t(*it - '0');
    }
    return value;
}

// The text of a shared-string item or an inline string: its own <t> and the <t> of each rich-text
// run <r>, in document order. Phonetic runs (<rPh>) are left out.
void append_rich_text(XmlPartReader& xml, const xmlChar* t_atom, const xmlChar* r_atom, std::string& out) {
    // Only direct <t> children and the <t> inside each <r> are read; other children are ignored.
    xml.for_each_child([&] {
        if (xml.is_element(MAIN_NS, t_atom)) {
            xml.append_text(out);
        } else if (xml.is_element(MAIN_NS, r_atom)) {
            xml.for_each_child([&] {
                if (xml.is_element(MAIN_NS, t_atom)) xml.append_text(out);
            });
        }
    });
}

// The shared strings, trimmed, end to end in one buffer.
class SharedStrings {
  public:
    // ends_ starts with 0, so string i spans ends_[i] to ends_[i+1] and the count is one less than
    // ends_.
    std::size_t size() const { return std::size_t(ends_.size() - 1); }
    QStringView at(std::size_t i) const {
        return QStringView(text_).sliced(ends_[qsizetype(i)], ends_[qsizetype(i) + 1] - ends_[qsizetype(i)]);
    }
    void add(const std::string& utf8) {
        scratch_.clear();
        append_utf8(scratch_, utf8);
        // Each string is trimmed once here, so every "s" cell comes out trimmed. scratch_ is
        // reused between strings.
        text_.append(QStringView(scratch_).trimmed());
        ends_.append(text_.size());
    }

  private:
    QString text_;
    QList<qsizetype> ends_{0};
    QString scratch_;
};

SharedStrings read_shared_strings(const ZipPackage& package) {
    SharedStrings strings;
    // With no shared-strings part the table is empty, and every "s" cell falls back to its raw
    // index text.
    if (!package.contains(SHARED_STRINGS_PART)) return strings;
    const auto stream = package.open(SHARED_STRINGS_PART);
    XmlPartReader xml(*stream);
    const xmlChar* si = xml.atom("si");
    const xmlChar* t = xml.atom("t");
    const xmlChar* r = xml.atom("r");
    std::string text;
    while (xml.next()) {
        // Depth 0 is the root element; the string items are its direct children.
        if (!xml.is_start() || xml.depth() != 0) continue;
        xml.for_each_child([&] {
            if (!xml.is_element(MAIN_NS, si)) return;
            text.clear();
            append_rich_text(xml, t, r, text);
            strings.add(text);
        });
    }
    return strings;
}

// The relationship id of the first child of <sheets>; nullopt when the workbook lists no sheet.
std::optional<std::string> first_sheet_relationship(const ZipPackage& package) {
    const auto stream = package.open(WORKBOOK_PART);
    XmlPartReader xml(*stream);
    const xmlChar* sheets = xml.atom("sheets");
    const xmlChar* id = xml.atom("id");
    std::optional<std::string> relationship;
    bool found_sheets = false;
    while (xml.next()) {
        if (!xml.is_start() || xml.depth() != 0) continue;
        xml.for_each_child([&] {
            if (found_sheets || !xml.is_element(MAIN_NS, sheets)) return;
            found_sheets = true;
            bool first = true;
            // Only the first start element under <sheets> is looked at. If it has no r:id, the
            // result is nullopt even when later sheets have one.
            xml.for_each_child([&] {
                if (!first || !xml.is_start()) return;
                first = false;
                if (const xmlChar* value = xml.attribute(id, DOC_REL_NS)) {
                    relationship = reinterpret_cast<const char*>(value);
                }
            });
        });
    }
    return relationship;
}

// The Target of the first Relationship with that Id; empty when there is none.
std::string relationship_target(const ZipPackage& package, const std::string& relationship_id) {
    const auto stream = package.open(WORKBOOK_RELS_PART);
    XmlPartReader xml(*stream);
    const xmlChar* relationship = xml.atom("Relationship");
    const xmlChar* id = xml.atom("Id");
    const xmlChar* target_atom = xml.atom("Target");
    std::string target;
    bool found = false;
    while (xml.next()) {
        if (!xml.is_start() || xml.depth() != 0) continue;
        xml.for_each_child([&] {
            // Id is read without a namespace; the first matching Relationship wins, and later ones
            // are ignored.
            if (found || !xml.is_element(PKG_REL_NS, relationship)) return;
            const xmlChar* value = xml.attribute(id);
            if (!value || relationship_id != reinterpret_cast<const char*>(value)) return;
            found = true;
            if (const xmlChar* t = xml.attribute(target_atom)) target = reinterpret_cast<const char*>(t);
        });
    }
    return target;
}

// "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" both name xl/worksheets/sheet1.xml.
QString part_name_from_target(const std::string& target) {
    QString name = QString::fromUtf8(target.data(), qsizetype(target.size()));
    qsizetype slashes = 0;
    // Any number of leading slashes is removed before the xl/ prefix check.
    while (slashes < name.size() && name.at(slashes) == u'/')
        ++slashes;
    name.remove(0, slashes);
    if (!name.startsWith(QLatin1String("xl/"))) name.prepend(QLatin1String("xl/"));
    return name;
}

class SheetReader {
  public:
    // Element names are looked up once here and reused for every element of the sheet.
    SheetReader(XmlPartReader& xml, const SharedStrings& shared)
        : xml_(xml),
          shared_(shared),
          row_(xml.atom("row")),
          c_(xml.atom("c")),
          v_(xml.atom("v")),
          is_(xml.atom("is")),
          t_(xml.atom("t")),
          r_(xml.atom("r")) {}

    // A <row> at any depth is read, in document order.
    CompactTable read() {
        while (xml_.next()) {
            if (xml_.is_element(MAIN_NS, row_)) read_row();
        }
        return table_.finish();
    }

  private:
    void read_row() {
        xml_.for_each_child([&] {
            if (xml_.is_element(MAIN_NS, c_)) read_cell();
        });
        // end_row runs even for a row with no cells, so empty rows keep their place in the table.
        table_.end_row();
    }

    void read_cell() {
        const xmlChar* ref = xml_.attribute(r_);
        // A cell without an r attribute is put in column 0.
        const int column = ref ? column_index_from_ref(reinterpret_cast<const char*>(ref)) : 0;
        // The check runs before any text is appended. A null ref always gives column 0, so the
        // message only ever reads a real reference, cut to 40 characters.
        if (column >= MAX_SHEET_COLUMNS) {
            throw AppError(QStringLiteral("Excel ファイルのセル参照 %1 は列の範囲（A〜XFD）を超えています。")
                               .arg(QString::fromUtf8(reinterpret_cast<const char*>(ref)).left(40)));
        }
        const xmlChar* type_attr = xml_.attribute(t_);
        type_.assign(type_attr ? reinterpret_cast<const char*>(type_attr) : "");

        text_.clear();
        bool have_value = false;
        // Inline strings take their text from <is>, every other type from <v>. Only the first
        // matching child is used.
        const bool inline_string = type_ == "inlineStr";
        xml_.for_each_child([&] {
            if (have_value) return;
            if (inline_string ? xml_.is_element(MAIN_NS, is_) : xml_.is_element(MAIN_NS, v_)) {
                have_value = true;
                if (inline_string) {
                    append_rich_text(xml_, t_, r_, text_);
                } else {
                    xml_.append_text(text_);
                }
            }
        });

        // The cell's start in the builder's shared text buffer is recorded before appending, so
        // add_cell knows where this cell's text begins.
        const qsizetype start = table_.text().size();
        append_value();
        table_.add_cell(column, start);
    }

    // An "s" cell with a valid index takes the shared string. A bad or out-of-range index falls
    // through to its raw text; for example, "3" with only 2 strings stays "3". Other types keep
    // their cached text as written.
    void append_value() {
        QString& out = table_.text();
        if (type_ == "s" && !text_.empty()) {
            const auto index = parse_index(text_);
            if (index && *index < shared_.size()) {
                out.append(shared_.at(*index));
                return;
            }
        } else if (type_ == "b") {
            // The text is decoded in place first, so that the trimmed comparison sees characters
            // rather than bytes, and is then replaced by a single '1' or '0'.
            const qsizetype start = out.size();
            append_utf8(out, text_);
            const bool set = QStringView(out).sliced(start).trimmed() == u"1";
            out.truncate(start);
            out.append(set ? u'1' : u'0');
            return;
        }
        append_utf8(out, text_);
    }

    XmlPartReader& xml_;
    const SharedStrings& shared_;
    const xmlChar* row_;
    const xmlChar* c_;
    const xmlChar* v_;
    const xmlChar* is_;
    const xmlChar* t_;
    const xmlChar* r_;
    CompactTableBuilder table_;
    std::string type_;
    std::string text_;
};

}  // namespace

CompactTable read_xlsx_first_sheet_compact(const QString& path) {
    // The size limit applies to every part opened from this package.
    const ZipPackage package(path, MAX_XLSX_PART_SIZE);
    const SharedStrings shared = read_shared_strings(package);
    const std::optional<std::string> relationship = first_sheet_relationship(package);
    // A workbook without sheets gives an empty CompactTable rather than an error.
    if (!relationship) return {};
    const std::string target = relationship_target(package, *relationship);
    if (target.empty()) return {};
    const auto stream = package.open(part_name_from_target(target));
    XmlPartReader xml(*stream);
    return SheetReader(xml, shared).read();
}

}  // namespace kelvora
