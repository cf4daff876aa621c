#include "io/ColumnTextPool.h"
#include "io/SpreadsheetReaders.h"
#include "io/TableRules.h"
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

QString trimmed_text(const std::string& bytes) {
    // QString::fromUtf8 would drop a leading U+FEFF; in a cell it is text, not a byte-order mark.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return QString(decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())))).trimmed();
    }
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).trimmed();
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

std::vector<QString> read_shared_strings(const ZipPackage& package) {
    std::vector<QString> strings;
    if (!package.contains(SHARED_STRINGS_PART)) return strings;
    const auto stream = package.open(SHARED_STRINGS_PART);
    XmlPartReader xml(*stream);
    const xmlChar* si = xml.atom("si");
    const xmlChar* t = xml.atom("t");
    const xmlChar* r = xml.atom("r");
    std::string text;
    while (xml.next()) {
        if (!xml.is_start() || xml.depth() != 0) continue;
        xml.for_each_child([&] {
            if (!xml.is_element(MAIN_NS, si)) return;
            text.clear();
            append_rich_text(xml, t, r, text);
            strings.push_back(trimmed_text(text));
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
    while (slashes < name.size() && name.at(slashes) == u'/')
        ++slashes;
    name.remove(0, slashes);
    if (!name.startsWith(QLatin1String("xl/"))) name.prepend(QLatin1String("xl/"));
    return name;
}

// Collects the raw rows of a sheet: the first becomes the headings, all-empty later ones are
// dropped at once, and every cell widens the table.
class SheetTableBuilder {
  public:
    void add_row(QStringList&& cells) {
        if (!have_headers_) {
            table_.headers = std::move(cells);
            have_headers_ = true;
        } else if (!table_rules::all_empty(cells)) {
            table_.rows.append(std::move(cells));
        }
    }

    void widen(qsizetype columns) { width_ = std::max(width_, columns); }
    qsizetype width() const { return width_; }

    SpreadsheetTable finish() {
        if (!have_headers_) return {};
        table_.headers = table_rules::headings(std::move(table_.headers), width_);
        for (QStringList& row : table_.rows)
            row.resize(width_);
        return std::move(table_);
    }

  private:
    SpreadsheetTable table_;
    bool have_headers_ = false;
    qsizetype width_ = 0;
};

class SheetReader {
  public:
    SheetReader(XmlPartReader& xml, const std::vector<QString>& shared)
        : xml_(xml),
          shared_(shared),
          row_(xml.atom("row")),
          c_(xml.atom("c")),
          v_(xml.atom("v")),
          is_(xml.atom("is")),
          t_(xml.atom("t")),
          r_(xml.atom("r")) {}

    SpreadsheetTable read() {
        while (xml_.next()) {
            if (xml_.is_element(MAIN_NS, row_)) read_row();
        }
        return builder_.finish();
    }

  private:
    void read_row() {
        QStringList cells;
        cells.reserve(builder_.width());
        xml_.for_each_child([&] {
            if (xml_.is_element(MAIN_NS, c_)) read_cell(cells);
        });
        builder_.add_row(std::move(cells));
    }

    void read_cell(QStringList& cells) {
        const xmlChar* ref = xml_.attribute(r_);
        const int column = ref ? column_index_from_ref(reinterpret_cast<const char*>(ref)) : 0;
        if (column >= MAX_SHEET_COLUMNS) {
            throw AppError(QStringLiteral("Excel ファイルのセル参照 %1 は列の範囲（A〜XFD）を超えています。")
                               .arg(QString::fromUtf8(reinterpret_cast<const char*>(ref)).left(40)));
        }
        const xmlChar* type_attr = xml_.attribute(t_);
        type_.assign(type_attr ? reinterpret_cast<const char*>(type_attr) : "");

        text_.clear();
        bool have_value = false;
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

        if (cells.size() <= column) cells.resize(column + 1);
        cells[column] = cell_value(column);
        builder_.widen(column + 1);
    }

    QString cell_value(int column) {
        if (type_ == "s" && !text_.empty()) {
            const auto index = parse_index(text_);
            if (index && *index < shared_.size()) return shared_[*index];
        } else if (type_ == "b") {
            return trimmed_text(text_) == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
        }
        return pool_.get(column, trimmed_text(text_));
    }

    XmlPartReader& xml_;
    const std::vector<QString>& shared_;
    const xmlChar* row_;
    const xmlChar* c_;
    const xmlChar* v_;
    const xmlChar* is_;
    const xmlChar* t_;
    const xmlChar* r_;
    SheetTableBuilder builder_;
    ColumnTextPool pool_;
    std::string type_;
    std::string text_;
};

}  // namespace

SpreadsheetTable read_xlsx_first_sheet(const QString& path) {
    const ZipPackage package(path, MAX_XLSX_PART_SIZE);
    const std::vector<QString> shared = read_shared_strings(package);
    const std::optional<std::string> relationship = first_sheet_relationship(package);
    if (!relationship) return {};
    const std::string target = relationship_target(package, *relationship);
    if (target.empty()) return {};
    const auto stream = package.open(part_name_from_target(target));
    XmlPartReader xml(*stream);
    return SheetReader(xml, shared).read();
}

}  // namespace kelvora
