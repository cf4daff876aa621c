/*
 * Writes the customer columns of a CSV export as UTF-8 bytes, straight from SQLite rows. The
 * constructor turns the visible fields of the configuration into headings, the column list of a
 * SELECT on `students`, and one Column descriptor per field; the three photo columns follow when
 * the feature is on. Callers prepare query(), call load_custom_values once, then call append_row
 * for each stepped row; custom fields stay empty unless load_custom_values ran first. Valid UTF-8
 * is copied through as it is; only check boxes, non-standard dates, work folders, ages, numbers
 * and invalid bytes go through QString.
 */
#include "io/CsvCustomerColumns.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "io/CsvWriter.h"
#include "shell/DateText.h"
#include "shell/PathUtils.h"
#include "storage/Database.h"
#include "storage/EnteredCustomer.h"

#include <sqlite3.h>

#include <QDir>
#include <QVariant>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace kelvora {

namespace {

const QString kAgeHeading = QStringLiteral("現在の年齢");
// Appended to sql_columns_ in this order, which matches kPhotoHeadings.
constexpr std::array<const char*, 3> kPhotoColumns = {"profile_photo", "profile_photo2", "profile_photo3"};
const QStringList kPhotoHeadings = {QStringLiteral("写真"), QStringLiteral("写真2"), QStringLiteral("写真3")};
// Distinct texts remembered per kind; past it, the rest is computed each time.
constexpr size_t kMemoLimit = 100000;

// A missing member gives an empty text, which the constructor replaces with the field key.
QString member_text(const ConfigDoc& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? QString() : config_text(*it);
}

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF): exactly the
// bytes that come back unchanged from QString::fromUtf8 and toUtf8.
bool valid_utf8(const unsigned char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: most stored text is short runs of either kind.
        if (i + 8 <= n) {
            // memcpy reads the eight bytes without needing an aligned address; the i + 8 <= n
            // check keeps the read inside the buffer.
            quint64 word;
            std::memcpy(&word, p + i, 8);
            // No byte with its high bit set means all eight are ASCII.
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // `extra` counts continuation bytes; low and high bound only the first of them. E0 needs
        // A0–BF (no overlong 3-byte forms), ED allows only 80–9F (no surrogates), F0 needs 90–BF
        // (no overlong 4-byte forms), and F4 allows only 80–8F (nothing past U+10FFFF). C0, C1,
        // F5–FF and stray continuation bytes fall to the final else.
        size_t extra;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end of the buffer: with n = 5, i = 3 and extra = 2, only two
        // of the three bytes remain, and 2 <= 2 rejects it.
        if (n - i <= extra) return false;
        if (p[i + 1] < low || p[i + 1] > high) return false;
        for (size_t k = 2; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

// A null pointer or no bytes gives an empty view.
std::string_view checked_text(const unsigned char* p, int n, std::string& scratch) {
    if (!p || n <= 0) return {};
    // Valid bytes are returned as a view into SQLite's own buffer.
    if (valid_utf8(p, size_t(n))) return {reinterpret_cast<const char*>(p), size_t(n)};
    // Invalid bytes are re-encoded through QString; the view then points into `scratch` and lasts
    // only until `scratch` is reused.
    scratch = QString::fromUtf8(reinterpret_cast<const char*>(p), n).toStdString();
    return scratch;
}

QString to_qstring(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// The date of text already in the standard form ("2026-08-26"); invalid otherwise. Such text is
// its own display form, and most stored dates are in it.
QDate standard_date(std::string_view text) {
    // For "2026-08-26" the parts are 2026, 8 and 26. "2026-13-01" passes the digit checks, but
    // QDate makes it invalid, so it takes the general path.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return {};
    int parts[3] = {0, 0, 0};
    const size_t starts[3] = {0, 5, 8};
    const size_t ends[3] = {4, 7, 10};
    for (int p = 0; p < 3; ++p) {
        for (size_t i = starts[p]; i < ends[p]; ++i) {
            if (text[i] < '0' || text[i] > '9') return {};
            parts[p] = parts[p] * 10 + (text[i] - '0');
        }
    }
    return QDate(parts[0], parts[1], parts[2]);
}

}  // namespace

std::string_view stored_value_text(sqlite3_stmt* st, int column, std::string& scratch) {
    switch (sqlite3_column_type(st, column)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER: {
            // 24 characters hold any signed 64-bit value in decimal (at most 20 with the sign).
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(st, column)).ptr;
            scratch.assign(digits, end);
            return scratch;
        }
        case SQLITE_FLOAT:
            scratch = QVariant(sqlite3_column_double(st, column)).toString().toStdString();
            return scratch;
        default:
            // Text and blob values both go through sqlite3_column_text.
            return sqlite_value_text(st, column, scratch);
    }
}

std::string_view sqlite_value_text(sqlite3_stmt* st, int column, std::string& scratch) {
    const unsigned char* p = sqlite3_column_text(st, column);
    return checked_text(p, sqlite3_column_bytes(st, column), scratch);
}

DataPathJoiner::DataPathJoiner(const QString& data_dir) : data_dir_(data_dir) {
    // The folder's part of any relative path: what joining it with "x" puts before the "x".
    prefix_ = QDir::toNativeSeparators(QDir(data_dir).filePath(QStringLiteral("x"))).chopped(1).toStdString();
}

void DataPathJoiner::append(std::string& out, std::string_view relative) const {
    if (relative.empty()) return;
    // Whatever QDir may take for an absolute path (a root, a drive, a resource) goes the long way.
    const char first = relative.front();
    // A leading slash, backslash or colon, or a colon in second place as in "C:", is left to QDir.
    const bool simple =
        first != '/' && first != '\\' && first != ':' && (relative.size() < 2 || relative[1] != ':');
    if (!simple) {
        out += QDir::toNativeSeparators(QDir(data_dir_).filePath(to_qstring(relative))).toStdString();
        return;
    }
    // Fast path: the prefix plus the relative text. On Windows, '/' is replaced only in the
    // appended part, just as toNativeSeparators would.
    out += prefix_;
    const size_t start = out.size();
    out += relative;
#ifdef Q_OS_WIN
    std::replace(out.begin() + start, out.end(), '/', '\\');
#else
    Q_UNUSED(start);
#endif
}

template <class Make>
std::string_view CsvCustomerColumns::Memo::get(std::string_view stored, Make make) {
    // One lookup key buffer, reused: no allocation for a text seen before.
    thread_local std::string key;
    // The map is keyed by std::string, so the view is copied into a reused thread-local buffer for
    // the lookup.
    key.assign(stored);
    if (const auto it = texts.find(key); it != texts.end()) return it->second;
    std::string made = make(to_qstring(stored)).toStdString();
    // At the limit a new text is not stored. It is returned from a thread-local buffer that the
    // next overflowing get on the same thread overwrites, so the view must be used before then.
    if (texts.size() >= kMemoLimit) {
        thread_local std::string overflow;
        overflow = std::move(made);
        return overflow;
    }
    // The view points into the map's node, which keeps its address when the map rehashes.
    return texts.emplace(key, std::move(made)).first->second;
}

CsvCustomerColumns::CsvCustomerColumns(const ConfigDoc& config, const Settings& settings, const QString& data_dir,
                                       const QDate& today)
    : settings_(settings), today_(today), paths_(data_dir) {
    // Built once; only a standard key listed here becomes an SQL column, and any other non-custom
    // key reads as "".
    static const ConfigDoc standard = STANDARD_FIELD_META();
    // "id" is always column 0, which append_row reads to find a customer's custom values.
    sql_columns_ << QStringLiteral("id");
    std::vector<DisplayField> fields;
    for (const ConfigDoc& field : visible_fields(config)) {
        fields.push_back(DisplayField::of(field));
        const DisplayField& f = fields.back();
        const QString label = member_text(field, "label");
        headings_ << (label.isEmpty() ? f.key : label);
        // The birthdate standard field gets an extra age heading right after its own, matching
        // age_after in append_row.
        const bool age = !f.custom && f.key == QLatin1String("birthdate");
        if (age) headings_ << kAgeHeading;
        if (f.custom) custom_keys_ << f.key;
        // A key listed twice is selected once and shares its SQL column.
        if (!f.custom && standard.contains(f.key.toStdString()) && !sql_columns_.contains(f.key))
            sql_columns_ << f.key;
    }
    const bool photos = feature_enabled(config, QStringLiteral("profile_photo"));
    if (photos) {
        headings_ << kPhotoHeadings;
        for (const char* column : kPhotoColumns) {
            // The index is taken before appending, so it is the photo column's position in
            // query().
            photo_columns_.push_back(int(sql_columns_.size()));
            sql_columns_ << QString::fromLatin1(column);
        }
    }
    // Runs after both lists are complete, so every indexOf result is final; a non-custom key that
    // is not in sql_columns_ gets -1.
    for (const DisplayField& f : fields) {
        Column c;
        if (f.custom) {
            c.custom_index = int(custom_keys_.indexOf(f.key));
        } else {
            c.sql_column = int(sql_columns_.indexOf(f.key));
            c.work_folder = f.key == QLatin1String("work_folder");
            c.age_after = f.key == QLatin1String("birthdate");
            if (c.age_after) birthdate_column_ = c.sql_column;
        }
        if (f.type == QLatin1String("checkbox")) c.shown = Shown::Checkbox;
        if (f.type == QLatin1String("date")) c.shown = Shown::Date;
        columns_.push_back(c);
    }
}

std::string CsvCustomerColumns::query() const {
    // Column names are double-quoted as SQL identifiers, for example SELECT "id","name" FROM
    // students.
    return "SELECT \"" + sql_columns_.join(QStringLiteral("\",\"")).toStdString() + "\" FROM students";
}

void CsvCustomerColumns::load_custom_values(Database& db) {
    // Cleared so that a repeated call starts afresh, and so that no custom keys leaves nothing
    // behind.
    custom_rows_.clear();
    custom_values_.clear();
    if (custom_keys_.isEmpty()) return;
    std::vector<std::string> keys;
    for (const QString& key : custom_keys_)
        keys.push_back(key.toStdString());
    // The whole table in its own order: cheaper than finding the keys through an index and
    // reading each row from the table.
    Statement st = db.prepare("SELECT student_id, field_key, value_text FROM customer_custom_values");
    sqlite3_stmt* h = st.handle();
    std::string scratch;
    while (st.step()) {
        const std::string_view key = sqlite_value_text(h, 1, scratch);
        const auto k = std::find(keys.begin(), keys.end(), key);
        if (k == keys.end()) continue;
        // A customer seen for the first time gets a block of keys.size() empty texts at the end of
        // custom_values_. With three keys, the second customer's block starts at 3, so that
        // customer's value for key 1 goes to slot 4.
        const auto [row, added] = custom_rows_.try_emplace(sqlite3_column_int64(h, 0), custom_values_.size());
        if (added) custom_values_.resize(custom_values_.size() + keys.size());
        // Copied, because the view points into SQLite's buffer or `scratch`, which the next step
        // replaces. A repeated customer and key pair keeps the last value read.
        custom_values_[row->second + size_t(k - keys.begin())] = sqlite_value_text(h, 2, scratch);
    }
}

void CsvCustomerColumns::append_shown(std::string& out, const Column& column, std::string_view stored) {
    std::string_view text = stored;
    QByteArray folder;
    if (column.work_folder) {
        // Rare and resolved against the settings: the general way.
        const std::optional<QString> path = decode_portable_path(to_qstring(stored), settings_);
        folder = path ? QDir::toNativeSeparators(*path).toUtf8() : QByteArray();
        text = std::string_view(folder.constData(), size_t(folder.size()));
    }
    switch (column.shown) {
        case Shown::Checkbox:
            // Keyed by the stored text, or by the folder text for a work folder, so each distinct
            // value is tested once.
            text = checkboxes_.get(text, [](const QString& value) {
                return checkbox_text_checked(value) ? QStringLiteral("はい") : QStringLiteral("いいえ");
            });
            break;
        case Shown::Date:
            // Standard-form dates are written as they are; any other text is normalised into
            // scratch_.
            if (!standard_date(text).isValid()) {
                scratch_ = normalize_date_text(to_qstring(text)).toStdString();
                text = scratch_;
            }
            break;
        case Shown::AsStored:
            break;
    }
    CsvWriter::append_field(out, text);
}

void CsvCustomerColumns::append_age(std::string& out, std::string_view birth) {
    // A future birthdate leaves the age field empty. For today 2026-08-26 and a birth on
    // 2000-09-01, the age is 26 − 1 = 25, since August comes before September.
    const QDate date = standard_date(birth);
    if (!date.isValid()) {
        // Text not in standard form goes through calculate_age.
        out += calculate_age(to_qstring(birth), today_).toStdString();
        return;
    }
    if (date > today_) return;
    int age = today_.year() - date.year();
    if (today_.month() < date.month() || (today_.month() == date.month() && today_.day() < date.day())) --age;
    char digits[12];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, age).ptr);
}

void CsvCustomerColumns::append_row(std::string& out, sqlite3_stmt* st) {
    const auto custom = custom_rows_.find(sqlite3_column_int64(st, 0));
    // With no custom values for this customer, every custom field is written empty.
    const std::string* values = custom == custom_rows_.end() ? nullptr : &custom_values_[custom->second];
    bool first = true;
    const auto separate = [&] {
        if (!first) out += ',';
        first = false;
    };
    for (const Column& column : columns_) {
        separate();
        if (column.custom_index >= 0) {
            append_shown(out, column,
                         values ? std::string_view(values[column.custom_index]) : std::string_view());
        } else {
            append_shown(out, column,
                         column.sql_column < 0 ? std::string_view() : stored_value_text(st, column.sql_column, scratch_));
        }
        if (column.age_after) {
            separate();
            // The birthdate is read again from its own column, since the view passed to
            // append_shown may already have been replaced through scratch_.
            const std::string_view birth =
                birthdate_column_ < 0 ? std::string_view() : stored_value_text(st, birthdate_column_, scratch_);
            append_age(out, birth);
        }
    }
    // Photo paths come after every field column. Each is joined straight into `out` and then
    // quoted from its start position.
    for (int column : photo_columns_) {
        separate();
        const size_t start = out.size();
        paths_.append(out, stored_value_text(st, column, scratch_));
        CsvWriter::quote_appended(out, start);
    }
}

}  // namespace kelvora
