#include "io/CsvExport.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "io/CsvWriter.h"
#include "shell/Clock.h"
#include "shell/DateText.h"
#include "shell/PathUtils.h"
#include "shell/ReplacingFile.h"
#include "storage/CustomValues.h"
#include "storage/Database.h"
#include "storage/FieldDisplay.h"
#include "storage/SqlRow.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <array>
#include <cmath>
#include <functional>

namespace kelvora {

namespace {

// Customers read, and their custom values fetched in one statement, at a time: well inside
// SQLite's parameter limit, few statements for a large base, little held in memory.
constexpr qsizetype kCustomerBatch = 1000;

const QString kAgeHeading = QStringLiteral("現在の年齢");
constexpr std::array<const char*, 3> kPhotoColumns = {"profile_photo", "profile_photo2", "profile_photo3"};
const QStringList kPhotoHeadings = {QStringLiteral("写真"), QStringLiteral("写真2"), QStringLiteral("写真3")};

QString member_text(const ConfigDoc& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? QString() : config_text(*it);
}

// The name's stem and whether it has an extension: "data.backup.csv" is data.backup + .csv;
// a leading or trailing dot makes no extension.
qsizetype extension_dot(const QString& file_name) {
    const qsizetype dot = file_name.lastIndexOf(u'.');
    return dot > 0 && dot < file_name.size() - 1 ? dot : -1;
}

// A path kept relative to the data folder, as a full path; "" for an empty value.
QString data_path(const QString& data_dir, const QString& relative) {
    if (relative.isEmpty()) return QString();
    return QDir::toNativeSeparators(QDir(data_dir).filePath(relative));
}

struct HistoryColumn {
    const char* column;
    // The key of its label in history_labels; nullptr for the image list's fixed headings.
    const char* label_key;
    const char* fixed_heading;
};

struct SectionSpec {
    CsvExportKind kind;
    const char* feature;
    const char* fallback_name;
    const char* sql;
    std::vector<HistoryColumn> columns;
};

const std::vector<SectionSpec>& sections() {
    static const std::vector<SectionSpec> specs = {
        {CsvExportKind::Contacts,
         "contacts",
         "連絡履歴",
         "SELECT * FROM contacts ORDER BY contact_date, id",
         {{"contact_date", "date", nullptr},
          {"contact_type", "type", nullptr},
          {"summary", "summary", nullptr},
          {"memo", "memo", nullptr}}},
        {CsvExportKind::Lessons,
         "lessons",
         "受講履歴",
         "SELECT * FROM lessons ORDER BY lesson_date, id",
         {{"lesson_date", "date", nullptr},
          {"subject", "subject", nullptr},
          {"progress", "progress", nullptr},
          {"next_plan", "next", nullptr},
          {"memo", "memo", nullptr}}},
        {CsvExportKind::Payments,
         "payments",
         "入出金履歴",
         "SELECT * FROM payments ORDER BY payment_date, id",
         {{"payment_date", "date", nullptr},
          {"direction", "direction", nullptr},
          {"amount", "amount", nullptr},
          {"category", "category", nullptr},
          {"method", "method", nullptr},
          {"memo", "memo", nullptr}}},
        {CsvExportKind::Images,
         "images",
         nullptr,
         "SELECT * FROM customer_images ORDER BY id",
         {{"file_name", nullptr, "ファイル名"},
          {"caption", nullptr, "説明"},
          {"relative_path", nullptr, "ファイルパス"},
          {"created_at", nullptr, "登録日時"}}},
    };
    return specs;
}

const SectionSpec& section_of(CsvExportKind kind) {
    for (const SectionSpec& spec : sections())
        if (spec.kind == kind) return spec;
    throw std::logic_error("no export section for this kind");
}

// The customer columns shared by every file.
struct CustomerColumns {
    std::vector<DisplayField> fields;
    std::vector<bool> age_after;
    bool photos = false;
    QStringList headings;
    QStringList custom_keys;
};

CustomerColumns customer_columns(const ConfigDoc& config) {
    CustomerColumns c;
    for (const ConfigDoc& field : visible_fields(config)) {
        c.fields.push_back(DisplayField::of(field));
        const QString& key = c.fields.back().key;
        const bool custom = c.fields.back().custom;
        const QString label = member_text(field, "label");
        c.headings << (label.isEmpty() ? key : label);
        const bool age = !custom && key == QLatin1String("birthdate");
        c.age_after.push_back(age);
        if (age) c.headings << kAgeHeading;
        if (custom) c.custom_keys << key;
    }
    c.photos = feature_enabled(config, QStringLiteral("profile_photo"));
    if (c.photos) c.headings << kPhotoHeadings;
    return c;
}

// One customer's values into `out` (emptied first).
void encode_customer(QByteArray& out, const CustomerRow& row, const CustomerColumns& columns,
                     const CustomValues& values, const CsvExportSource& source, const QDate& today) {
    out.resize(0);
    bool first = true;
    const auto add = [&](const QString& text) {
        if (!first) out.append(',');
        first = false;
        CsvWriter::append_field(out, QStringView(text));
    };
    for (size_t i = 0; i < columns.fields.size(); ++i) {
        add(field_display_value(row, columns.fields[i], values, source.settings));
        if (columns.age_after[i]) add(calculate_age(row.text(QStringLiteral("birthdate")), today));
    }
    if (columns.photos) {
        for (const char* column : kPhotoColumns)
            add(data_path(source.data_dir, row.text(QString::fromLatin1(column))));
    }
}

// An amount as a plain number: integers without grouping, a whole real without its ".0".
QString amount_text(const QVariant& amount) {
    if (amount.isNull() || !amount.isValid()) return QString();
    if (amount.typeId() == QMetaType::Double) {
        const double d = amount.toDouble();
        if (std::isfinite(d) && std::fabs(d) < 1e15 && std::floor(d) == d) return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    return amount.toString();
}

using CustomerIndex = QHash<qint64, QByteArray>;

// All customers by reading, then name, with only the columns the export shows: reading every
// column of every customer is a large share of a large export's time. Only the standard fields' own column names are
// put into the statement; any other key reads as empty.
std::string customer_query(const CustomerColumns& columns) {
    static const ConfigDoc standard = STANDARD_FIELD_META();
    QStringList names{QStringLiteral("id")};
    for (const DisplayField& field : columns.fields) {
        if (!field.custom && standard.contains(field.key.toStdString()) && !names.contains(field.key))
            names << field.key;
    }
    if (columns.photos) {
        for (const char* column : kPhotoColumns)
            names << QString::fromLatin1(column);
    }
    return "SELECT \"" + names.join(QStringLiteral("\",\"")).toStdString() +
           "\" FROM students ORDER BY kana, name";
}

// The customers file, read and written in batches; returns each customer's encoded columns,
// which every history row of the customer repeats.
CustomerIndex write_customers(CsvWriter& writer, const CsvExportSource& source, const CustomerColumns& columns) {
    CustomerIndex index;
    const qsizetype width = columns.headings.size();
    const QDate today = Clock::current().now().date();
    std::vector<CustomerRow> batch;
    batch.reserve(size_t(kCustomerBatch));
    QByteArray encoded;
    const auto write_batch = [&] {
        QHash<qint64, CustomValues> custom;
        if (!columns.custom_keys.isEmpty()) {
            QList<qint64> ids;
            ids.reserve(qsizetype(batch.size()));
            for (const CustomerRow& row : batch)
                ids << row.id();
            custom = batch_custom_values(source.db, ids, columns.custom_keys);
        }
        static const CustomValues none;
        for (const CustomerRow& row : batch) {
            const auto values = custom.constFind(row.id());
            encode_customer(encoded, row, columns, values == custom.cend() ? none : *values, source, today);
            writer.encoded_fields(encoded, width);
            writer.end_record();
            // An exact-size copy: the index holds every customer for the history files.
            index.insert(row.id(), QByteArray(encoded.constData(), encoded.size()));
        }
        batch.clear();
    };
    Statement st = source.db.prepare(customer_query(columns));
    while (st.step()) {
        batch.push_back(batch.empty() ? SqlRow::from_statement(st) : SqlRow::from_statement(st, batch.front()));
        if (qsizetype(batch.size()) == kCustomerBatch) write_batch();
    }
    write_batch();
    return index;
}

void write_section(CsvWriter& writer, const CsvExportSource& source, const SectionSpec& spec,
                   const CustomerIndex& customers, qsizetype width) {
    Statement st = source.db.prepare(spec.sql);
    while (st.step()) {
        const auto customer = customers.constFind(st.integer("student_id"));
        if (customer == customers.cend()) continue;  // its customer was deleted
        writer.encoded_fields(*customer, width);
        for (const HistoryColumn& column : spec.columns) {
            const std::string_view name = column.column;
            if (name == "direction") {
                const QByteArrayView direction = st.utf8(name);
                writer.utf8_field(direction.isEmpty() ? QByteArrayView("入金") : direction);
            } else if (name == "amount") {
                writer.field(amount_text(st.value(name)));
            } else if (name == "relative_path") {
                writer.field(data_path(source.data_dir, st.text(name)));
            } else {
                writer.utf8_field(st.utf8(name));
            }
        }
        writer.end_record();
    }
}

QStringList section_headings(const ConfigDoc& config, const SectionSpec& spec) {
    const ConfigDoc labels = history_labels(config, QString::fromLatin1(spec.feature));
    QStringList out;
    for (const HistoryColumn& column : spec.columns) {
        out << (column.fixed_heading ? QString::fromUtf8(column.fixed_heading)
                                     : member_text(labels, column.label_key));
    }
    return out;
}

void write_record(CsvWriter& writer, const QStringList& fields) {
    for (const QString& field : fields)
        writer.field(field);
    writer.end_record();
}

// Writes one file through its temporary sibling.
void write_file(const QString& path, const std::function<void(CsvWriter&)>& body) {
    ReplacingFile file(path, path + QStringLiteral(".tmp"));
    CsvWriter writer([&file](const QByteArray& bytes) { file.write(bytes); });
    writer.write_bom();
    body(writer);
    writer.finish();
    file.commit();
}

QString file_list(const QStringList& files) {
    QStringList lines;
    for (const QString& file : files)
        lines << QStringLiteral("・") + QFileInfo(file).fileName();
    return lines.join(u'\n');
}

}  // namespace

QString csv_export_suggested_name(const QDate& today) {
    return QStringLiteral("MURELO顧客データ_") + today.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".csv");
}

QString with_csv_extension(const QString& path) {
    return extension_dot(QFileInfo(path).fileName()) < 0 ? path + QStringLiteral(".csv") : path;
}

std::vector<CsvExportFile> csv_export_files(const ConfigDoc& config, const QString& chosen) {
    const QFileInfo info(chosen);
    const QString name = info.fileName();
    const qsizetype dot = extension_dot(name);
    const QString stem = dot < 0 ? name : name.left(dot);
    const QDir folder = info.dir();
    std::vector<CsvExportFile> files{{CsvExportKind::Customers, chosen}};
    for (const SectionSpec& spec : sections()) {
        const QString feature = QString::fromLatin1(spec.feature);
        if (!feature_enabled(config, feature)) continue;
        const QString suffix =
            spec.fallback_name
                ? safe_filename_label(history_section_label(config, feature), QString::fromUtf8(spec.fallback_name))
                : QStringLiteral("画像資料一覧");
        files.push_back({spec.kind, folder.filePath(stem + u'_' + suffix + QStringLiteral(".csv"))});
    }
    return files;
}

CsvExportError::CsvExportError(const QString& failed_file, const QStringList& written_files,
                               const QString& reason)
    : AppError(QStringLiteral("CSVファイルを出力できませんでした。\n%1\n\n%2\n\n%3")
                   .arg(QDir::toNativeSeparators(failed_file), reason,
                        written_files.isEmpty()
                            ? QStringLiteral("出力済みのファイルはありません。")
                            : QStringLiteral("出力済みのファイル:\n") + file_list(written_files))),
      failed_file_(failed_file),
      written_files_(written_files) {}

CsvExportResult write_csv_export(const CsvExportSource& source, const QString& chosen) {
    const CustomerColumns columns = customer_columns(source.config);
    const qsizetype width = columns.headings.size();
    CsvExportResult result;
    CustomerIndex customers;
    for (const CsvExportFile& file : csv_export_files(source.config, chosen)) {
        try {
            if (file.kind == CsvExportKind::Customers) {
                write_file(file.path, [&](CsvWriter& writer) {
                    write_record(writer, columns.headings);
                    customers = write_customers(writer, source, columns);
                });
            } else {
                const SectionSpec& spec = section_of(file.kind);
                write_file(file.path, [&](CsvWriter& writer) {
                    write_record(writer, columns.headings + section_headings(source.config, spec));
                    write_section(writer, source, spec, customers, width);
                });
            }
        } catch (const std::exception& e) {
            throw CsvExportError(file.path, result.files, error_message(e));
        }
        result.files << file.path;
    }
    result.customers = customers.size();
    return result;
}

QString csv_export_done_message(const QStringList& files) {
    return QStringLiteral("CSVを出力しました。\n\n") + file_list(files);
}

}  // namespace kelvora
