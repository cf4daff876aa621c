/*
 * Defines the database schema and upgrades older databases in place. The `CREATE` statements use
 * `IF NOT EXISTS`, so on an existing file they add only the tables that are missing. Columns that
 * older files lack come from `add_missing_columns`, which reports the names it added.
 * `legacy_cleanup` takes that set and repairs only data that predates those columns.
 * `create_indexes` must run after `add_missing_columns`, because several indexes cover columns,
 * such as `name_norm`, that an older `students` table gets only from that step.
 */
#include "storage/Schema.h"

#include "storage/Database.h"
#include "storage/TextNormalizers.h"

#include <vector>

namespace kelvora::schema {

namespace {

// Because of `IF NOT EXISTS`, a table that already exists keeps its old shape. So every `students`
// column added here after the first release must also be listed in `kStudentColumns`, with the
// same type and default.
constexpr const char* kCreateTables = R"SQL(
CREATE TABLE IF NOT EXISTS students (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    kana TEXT,
    phone TEXT,
    phone_home TEXT,
    phone_mobile TEXT,
    email TEXT,
    postal_code TEXT,
    address TEXT,
    birthdate TEXT,
    join_date TEXT,
    course TEXT,
    status TEXT DEFAULT '継続',
    memo TEXT,
    customer_type TEXT DEFAULT '受講生',
    company TEXT,
    work_folder TEXT,
    profile_photo TEXT,
    profile_photo2 TEXT,
    profile_photo3 TEXT,
    profile_photo4 TEXT,
    next_contact_date TEXT,
    next_contact_note TEXT,
    name_norm TEXT,
    phone_home_norm TEXT,
    phone_mobile_norm TEXT,
    email_norm TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS lessons (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    student_id INTEGER NOT NULL,
    lesson_date TEXT NOT NULL,
    subject TEXT,
    progress TEXT,
    next_plan TEXT,
    memo TEXT,
    created_at TEXT NOT NULL,
    FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    student_id INTEGER NOT NULL,
    payment_date TEXT NOT NULL,
    direction TEXT NOT NULL DEFAULT '入金',
    amount INTEGER NOT NULL DEFAULT 0,
    category TEXT,
    method TEXT,
    memo TEXT,
    created_at TEXT NOT NULL,
    FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS contacts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    student_id INTEGER NOT NULL,
    contact_date TEXT NOT NULL,
    contact_type TEXT,
    summary TEXT,
    memo TEXT,
    created_at TEXT NOT NULL,
    FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS customer_images (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    student_id INTEGER NOT NULL,
    file_name TEXT NOT NULL,
    relative_path TEXT NOT NULL,
    caption TEXT,
    created_at TEXT NOT NULL,
    FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS customer_custom_values (
    student_id INTEGER NOT NULL,
    field_key TEXT NOT NULL,
    value_text TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY(student_id, field_key),
    FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS app_meta (
    meta_key TEXT PRIMARY KEY,
    meta_value TEXT NOT NULL
);
)SQL";

// What each import did, so that it can be listed and undone later, also on another PC or after a
// restore: one row per import, one per data row of its file. Older versions ignore both tables.
// `student_id` has no foreign key: the history must outlive a customer deleted since.
constexpr const char* kCreateImportHistory = R"SQL(
CREATE TABLE IF NOT EXISTS import_runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    imported_at TEXT NOT NULL,
    file_name TEXT NOT NULL,
    imported INTEGER NOT NULL DEFAULT 0,
    duplicate_as_new INTEGER NOT NULL DEFAULT 0,
    updated INTEGER NOT NULL DEFAULT 0,
    merged INTEGER NOT NULL DEFAULT 0,
    skipped INTEGER NOT NULL DEFAULT 0,
    reverted_at TEXT
);
CREATE TABLE IF NOT EXISTS import_rows (
    import_id INTEGER NOT NULL,
    row_number INTEGER NOT NULL,
    action TEXT NOT NULL,
    student_id INTEGER,
    name TEXT,
    reason TEXT,
    changes TEXT,
    PRIMARY KEY(import_id, row_number),
    FOREIGN KEY(import_id) REFERENCES import_runs(id) ON DELETE CASCADE
);
)SQL";

// `name` and `on` are spliced as they stand into "CREATE INDEX IF NOT EXISTS name ON on". `on`
// holds the table and its column list, e.g. "students(name)".
struct IndexDef {
    const char* name;
    const char* on;
};

// There are eighteen entries, and their order is also the order of `index_names`. The per-customer
// indexes lead with `student_id`, so one customer's rows form one contiguous range of the index,
// ordered by the second column.
constexpr IndexDef kIndexes[] = {
    {"idx_students_name", "students(name)"},
    {"idx_students_kana", "students(kana)"},
    // Serves the list's default order (kana, name) without sorting, so its first page is read
    // straight off the index.
    {"idx_students_kana_name", "students(kana, name)"},
    {"idx_students_type", "students(customer_type)"},
    {"idx_students_company", "students(company)"},
    {"idx_students_postal", "students(postal_code)"},
    {"idx_students_status", "students(status)"},
    {"idx_students_join", "students(join_date)"},
    {"idx_students_name_norm", "students(name_norm)"},
    {"idx_students_home_norm", "students(phone_home_norm)"},
    {"idx_students_mobile_norm", "students(phone_mobile_norm)"},
    {"idx_students_email_norm", "students(email_norm)"},
    {"idx_lessons_student", "lessons(student_id, lesson_date)"},
    {"idx_payments_student", "payments(student_id, payment_date)"},
    {"idx_contacts_student", "contacts(student_id, contact_date)"},
    {"idx_images_student", "customer_images(student_id, id)"},
    {"idx_custom_values_field", "customer_custom_values(field_key, value_text)"},
    {"idx_custom_values_student", "customer_custom_values(student_id, field_key)"},
};

// `type` is appended verbatim after the column name in `ALTER TABLE ... ADD COLUMN`, so it carries
// the default as well, e.g. "TEXT DEFAULT '受講生'".
struct ColumnDef {
    const char* name;
    const char* type;
};

// In the order older databases receive them.
constexpr ColumnDef kStudentColumns[] = {
    {"customer_type", "TEXT DEFAULT '受講生'"},
    {"company", "TEXT"},
    {"postal_code", "TEXT"},
    {"phone_home", "TEXT"},
    {"phone_mobile", "TEXT"},
    {"work_folder", "TEXT"},
    {"profile_photo", "TEXT"},
    {"profile_photo2", "TEXT"},
    {"profile_photo3", "TEXT"},
    {"profile_photo4", "TEXT"},
    {"next_contact_date", "TEXT"},
    {"next_contact_note", "TEXT"},
    {"name_norm", "TEXT"},
    {"phone_home_norm", "TEXT"},
    {"phone_mobile_norm", "TEXT"},
    {"email_norm", "TEXT"},
};

QSet<QString> column_names(Database& db, const char* table) {
    QSet<QString> names;
    auto st = db.prepare("SELECT name FROM pragma_table_info(?)");
    st.bind(1, table);
    while (st.step())
        names.insert(st.text("name"));
    return names;
}

// Looks only at the prefix of the normalised number. A result starting "070", "080" or "090"
// counts as mobile. Anything else, including an empty result, counts as home.
bool is_mobile_number(const QString& phone) {
    const QString digits = normalize_phone(phone);
    return digits.startsWith(QLatin1String("070")) || digits.startsWith(QLatin1String("080")) ||
           digits.startsWith(QLatin1String("090"));
}

// Moves the single phone number of older versions into the home or mobile column and fills the
// normalised columns, in one pass over the customers.
void split_phones_and_normalise(Database& db) {
    struct Row {
        qint64 id;
        QString name, phone, home, mobile, email;
    };
    // All rows are collected first, and the SELECT's scope is closed before any UPDATE runs. That
    // way the updates never run while a read of the same table is still stepping.
    std::vector<Row> rows;
    {
        auto st = db.prepare("SELECT id, name, phone, phone_home, phone_mobile, email FROM students");
        while (st.step()) {
            // The phones are trimmed, so a value of only spaces counts as empty in the test below
            // and is written back empty.
            rows.push_back({st.integer("id"), st.text("name"), st.text("phone").trimmed(),
                            st.text("phone_home").trimmed(), st.text("phone_mobile").trimmed(),
                            st.text("email")});
        }
    }
    // Prepared once and reused for every customer.
    auto update = db.prepare(
        "UPDATE students SET phone_home = ?, phone_mobile = ?, name_norm = ?, phone_home_norm = ?, "
        "phone_mobile_norm = ?, email_norm = ? WHERE id = ?");
    for (Row& r : rows) {
        // Moves the old number only when neither new column holds anything, so a row that was
        // already split keeps its values. Example: phone "090…", home "", mobile "" gives mobile =
        // "090…", home = "". The old `phone` column itself is left unchanged.
        if (!r.phone.isEmpty() && r.home.isEmpty() && r.mobile.isEmpty()) {
            (is_mobile_number(r.phone) ? r.mobile : r.home) = r.phone;
        }
        // The reset is needed before rebinding, so the statement that ran for the previous row can
        // run again.
        update.reset();
        // The normalised columns are recomputed for every customer, not only for those whose phone
        // was moved.
        update.bind_values(r.home, r.mobile, normalize_name(r.name), normalize_phone(r.home),
                           normalize_phone(r.mobile), normalize_email(r.email), r.id);
        update.run();
    }
}

}  // namespace

// The seven customer tables first, then the two import-history tables.
const QStringList& table_names() {
    static const QStringList names = {
        QStringLiteral("students"),        QStringLiteral("lessons"),
        QStringLiteral("payments"),        QStringLiteral("contacts"),
        QStringLiteral("customer_images"), QStringLiteral("customer_custom_values"),
        QStringLiteral("app_meta"),        QStringLiteral("import_runs"),
        QStringLiteral("import_rows")};
    return names;
}

// Built once from `kIndexes`, so this list and the indexes `create_indexes` makes cannot differ.
const QStringList& index_names() {
    static const QStringList names = [] {
        QStringList out;
        for (const IndexDef& index : kIndexes)
            out << QString::fromLatin1(index.name);
        return out;
    }();
    return names;
}

void create_tables(Database& db) {
    db.exec(kCreateTables);
}

void create_import_history_tables(Database& db) {
    db.exec(kCreateImportHistory);
}

// Adds each `students` column from `kStudentColumns` that is not there yet, in the table's order,
// then `payments.direction`. Names already present are skipped, so running this twice adds nothing
// the second time and returns an empty set.
AddedColumns add_missing_columns(Database& db) {
    AddedColumns added;
    const QSet<QString> students = column_names(db, "students");
    for (const ColumnDef& column : kStudentColumns) {
        if (students.contains(QString::fromLatin1(column.name))) continue;
        // The name and type come only from the constant table above, not from the database or user
        // input.
        db.exec(std::string("ALTER TABLE students ADD COLUMN ") + column.name + " " + column.type);
        added.insert(QString::fromLatin1(column.name));
    }
    if (!column_names(db, "payments").contains(QStringLiteral("direction"))) {
        // `NOT NULL` is accepted in `ADD COLUMN` here because the default is not NULL. Existing
        // rows read as '入金' until `legacy_cleanup` corrects the ones with negative amounts.
        db.exec("ALTER TABLE payments ADD COLUMN direction TEXT NOT NULL DEFAULT '入金'");
        added.insert(QStringLiteral("direction"));
    }
    return added;
}

void legacy_cleanup(Database& db, const AddedColumns& added) {
    // Runs only in the run that added `customer_type`, so blanks a user enters later are not
    // overwritten on each start.
    if (added.contains(QStringLiteral("customer_type"))) {
        db.exec(
            "UPDATE students SET customer_type = '受講生' WHERE customer_type IS NULL OR customer_type = ''");
    }
    // First every blank direction becomes '入金', then every negative amount becomes '出金' with its
    // absolute value. Example: amount -3000 ends as direction '出金', amount 3000. Because the
    // second statement comes after the first, a negative row always ends as '出金'.
    if (added.contains(QStringLiteral("direction"))) {
        db.exec("UPDATE payments SET direction = '入金' WHERE direction IS NULL OR direction = ''");
        // Older versions stored money out as a negative amount.
        db.exec("UPDATE payments SET direction = '出金', amount = ABS(amount) WHERE amount < 0");
    }
    // If any of these columns is new, one pass fills the phone and normalised columns for
    // everyone. The `break` keeps that pass from repeating when several of them were added in the
    // same run.
    for (const char* column :
         {"name_norm", "email_norm", "phone_home", "phone_mobile", "phone_home_norm", "phone_mobile_norm"}) {
        if (added.contains(QString::fromLatin1(column))) {
            split_phones_and_normalise(db);
            break;
        }
    }
}

// `IF NOT EXISTS` makes this a no-op for indexes already built. It needs the migrated columns to
// exist, so it comes after `add_missing_columns`.
void create_indexes(Database& db) {
    for (const IndexDef& index : kIndexes) {
        db.exec(std::string("CREATE INDEX IF NOT EXISTS ") + index.name + " ON " + index.on);
    }
}

}  // namespace kelvora::schema
