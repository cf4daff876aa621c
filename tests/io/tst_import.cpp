// The customer import without a window: heading presets, the mapping checks, how cells become
// stored values, the run's counters and decisions, updates of existing customers from a row, and
// the single transaction (errors and cancellation leave the database as it was).
#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "io/DuplicateDecider.h"
#include "io/ImportProgress.h"
#include "io/ImportRun.h"
#include "io/ImportUpdate.h"
#include "shell/Settings.h"
#include "storage/CustomerWriter.h"
#include "storage/Storage.h"

#include "ConfigText.h"
#include "FakeClock.h"
#include "ScriptedDialogs.h"
#include "SeedCustomers.h"
#include "TestEnvironment.h"

#include <QtTest>

#include <sqlite3.h>

#include <deque>
#include <functional>

using namespace kelvora;
using test::J;

namespace {

// Four custom fields drive the tests below: a text field whose order 25 places it between name and
// kana among the import targets, a checkbox whose cells become "1" or "0", a date whose cells are
// normalised like the standard dates, and a field with visible false, which import_targets leaves
// out and an insert never writes.
const ConfigDoc kConfig = sanitize_config(J(R"({
  "custom_fields": [
    {"key": "custom_member", "label": "会員番号", "type": "text", "order": 25},
    {"key": "custom_dm", "label": "DM可", "type": "checkbox"},
    {"key": "custom_visit", "label": "最終来店日", "type": "date"},
    {"key": "custom_hidden", "label": "非表示メモ", "type": "text", "visible": false}
  ]
})"));

// Members are built in declaration order, so settings and dialogs exist before storage is
// constructed from them. The constructor opens storage at once, so db() can be called right away,
// and each test gets a fresh database of its own.
struct Fixture {
    test::TestEnvironment env;
    test::FakeClock clock;
    test::ScriptedDialogs dialogs;
    Settings settings = load_settings();
    Storage storage{settings, dialogs};
    Fixture() { storage.open(); }
    Database& db() { return *storage.conn(); }
};

// Answers duplicates from a queue and records what it was shown.
struct ScriptedDecider : DuplicateDecider {
    // One entry per call to decide. ids, reasons and custom are parallel lists holding one element
    // per candidate, in the order the run passed them.
    struct Shown {
        QList<qint64> ids;
        QList<QStringList> reasons;
        QList<CustomValues> custom;
        StandardValues incoming;
        QStringList mapped_keys;
        QStringList field_keys;
    };
    // Consumed front first, one answer per call. A nullopt entry makes decide return no decision,
    // which the decisions test shows is counted as a skip.
    std::deque<std::optional<DuplicateDecision>> answers;
    // Grows on every call, whether the answer came from the queue, from otherwise or from neither,
    // so its size counts the duplicate questions the run asked.
    QList<Shown> shown;
    // Answers every question with the first candidate and this action when the queue is empty.
    std::optional<DuplicateAction> otherwise;

    // Records everything the run passed before answering. With the queue empty and otherwise unset
    // it returns nullopt; with otherwise set it targets the first candidate's id with no per-field
    // choices.
    std::optional<DuplicateDecision> decide(const std::vector<ImportCandidate>& candidates,
                                            const StandardValues& incoming, const QStringList& mapped_keys,
                                            const ConfigDoc& field_defs) override {
        Shown s;
        for (const ImportCandidate& c : candidates) {
            s.ids << c.row.id();
            s.reasons << c.reasons;
            s.custom << c.custom;
        }
        s.incoming = incoming;
        s.mapped_keys = mapped_keys;
        // field_defs is walked as a keyed object and only its keys are kept, which is enough to
        // check which field definitions reached the decider.
        for (auto it = field_defs.begin(); it != field_defs.end(); ++it)
            s.field_keys << QString::fromStdString(it.key());
        shown << s;
        if (answers.empty()) {
            if (!otherwise) return std::nullopt;
            return DuplicateDecision{*otherwise, candidates.front().row.id(), {}};
        }
        std::optional<DuplicateDecision> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

CompactTable table(const QStringList& headers, const QList<QStringList>& rows) {
    return CompactTable::from_rows(headers, rows);
}

// The mapping comes from preset_mapping over kConfig's targets and the table's own headings, the
// same matching the presets test checks, so each test picks its fields just by heading text. The
// duplicate check stays on unless a test turns it off.
ImportOptions options_for(const CompactTable& t, bool check_duplicates = true) {
    ImportOptions options;
    options.mapping = preset_mapping(import_targets(kConfig), t.headers());
    options.check_duplicates = check_duplicates;
    return options;
}

// The fixed timestamp makes created_at and updated_at of inserted customers predictable. A null
// progress is passed on as it is, and the result is nullopt when a progress callback cancels the
// run.
std::optional<ImportCounts> run_import(Database& db, const CompactTable& t, DuplicateDecider& decider,
                                       ImportOptions options, ImportProgress* progress = nullptr) {
    ImportRun run(db, kConfig, t, std::move(options), decider, QStringLiteral("2026-08-26T10:30:00"));
    run.set_progress(progress);
    return run.run();
}

QString stored(Database& db, qint64 id, const char* column) {
    return db.query_text("SELECT " + std::string(column) + " FROM students WHERE id=?", id).value_or("<none>");
}

QString custom(Database& db, qint64 id, const char* key) {
    return db.query_text("SELECT value_text FROM customer_custom_values WHERE student_id=? AND field_key=?", id,
                         QString::fromLatin1(key))
        .value_or("<none>");
}

qint64 count(Database& db, const char* table_name) {
    return db.query_integer("SELECT COUNT(*) FROM " + std::string(table_name));
}

// Every row of the customer tables as text, to show that nothing changed.
QString dump(Database& db) {
    QString out;
    // The students row of sqlite_sequence holds the highest id handed out. It is part of the dump
    // so that an id consumed by a committed insert would still show after its row was deleted,
    // whereas a rollback leaves the sequence as it was.
    for (const char* sql : {"SELECT * FROM students ORDER BY id",
                            "SELECT * FROM customer_custom_values ORDER BY student_id, field_key",
                            "SELECT seq FROM sqlite_sequence WHERE name='students'"}) {
        Statement st = db.prepare(sql);
        const int columns = sqlite3_column_count(st.handle());
        while (st.step()) {
            for (int c = 0; c < columns; ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), c));
                // Each cell ends with '|' and each row with a newline, so a shifted or missing
                // cell changes the text.
                out += (text ? QString::fromUtf8(text) : QStringLiteral("NULL")) + u'|';
            }
            out += u'\n';
        }
    }
    return out;
}

// Argument order follows ImportCounts: imported, as_new, updated, merged, skipped, then the ids of
// updated customers. as_new is a part of imported, not added to it: summary_text shows counts(5,
// 2, …) as five new registrations, two of them duplicate candidates registered anew.
ImportCounts counts(int imported, int as_new, int updated, int merged, int skipped,
                    std::vector<qint64> updated_ids = {}) {
    return ImportCounts{imported, as_new, updated, merged, skipped, std::move(updated_ids)};
}

}  // namespace

// Lets ImportCounts serve as a QTest data column in decisions_data and be fetched with QFETCH.
Q_DECLARE_METATYPE(ImportCounts)

class TestImport : public QObject {
    Q_OBJECT

  private slots:
    void clean_heading_data();
    void clean_heading();
    void presets_data();
    void presets();
    void mapping_checks();
    void cells_become_stored_values_data();
    void cells_become_stored_values();
    void inserted_customer_has_every_column();
    void blank_names_are_skipped_and_later_headings_win();
    void rows_duplicating_earlier_rows_meet_the_inserted_customer();
    void decisions_data();
    void decisions();
    void without_the_check_every_named_row_is_inserted();
    void update_from_row_data();
    void update_from_row();
    void update_of_custom_values_only_stamps_the_customer();
    void failure_in_the_middle_rolls_back_everything();
    void cancelling_and_dry_run_leave_nothing();
    void summary_text();
};

// Cleaning removes spaces of both widths, brackets of both widths, the middle dot, underscores,
// ASCII slashes, backslashes and hyphens, and lower-cases letters. Full-width letters are
// lower-cased but stay full width, and the full-width slash and hyphen are kept, so "ＴＥＬ" never
// cleans to "tel".
void TestImport::clean_heading_data() {
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("spaces of both widths") << " 電話　番号 " << "電話番号";
    QTest::newRow("brackets, dot, underscore, slashes, hyphen")
        << "氏名（漢字）・(ﾌﾘｶﾞﾅ)_a/b\\c-d" << "氏名漢字ﾌﾘｶﾞﾅabcd";
    QTest::newRow("ASCII letters lower-cased") << "E-Mail" << "email";
    QTest::newRow("full-width letters lower-cased, not folded") << "ＴＥＬ（自宅）" << "ｔｅｌ自宅";
    QTest::newRow("full-width slash and hyphen stay") << "入会日／登録日－" << "入会日／登録日－";
}

void TestImport::clean_heading() {
    QFETCH(QString, heading);
    QFETCH(QString, cleaned);
    QCOMPARE(_clean_heading(heading), cleaned);
}

// clang-format off
void TestImport::presets_data() {
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("preset");
    // "（なし）" is what both auto_match and preset_mapping give when no heading fits. Here the
    // full-width TEL heading cleans to "ｔｅｌ自宅", which matches no home phone synonym, so the home
    // phone gets no column.
    QTest::newRow("full-width TEL is not the home phone") << QStringList{"氏名", "ＴＥＬ（自宅）"} << "phone_home" << "（なし）";
    // The preset names the heading as it appears in the file, inner space included, not its
    // cleaned form.
    QTest::newRow("a space inside a synonym") << QStringList{"氏名", "電話 番号"} << "phone_home" << "電話 番号";
    // The same single heading is preset for both phone fields, the home phone by a synonym and the
    // mobile by containment, so one column may back more than one field.
    QTest::newRow("one phone heading: home by synonym") << QStringList{"電話番号"} << "phone_home" << "電話番号";
    QTest::newRow("one phone heading: mobile by containment") << QStringList{"電話番号"} << "phone_mobile" << "電話番号";
    // Both headings clean to "email", and the later one is chosen.
    QTest::newRow("equal cleaned headings: the later one") << QStringList{"E-mail", "Email"} << "email" << "Email";
    // A heading equal to a synonym after cleaning wins over an earlier heading that merely
    // contains one.
    QTest::newRow("equality beats an earlier containing heading")
        << QStringList{"携帯電話番号(自宅用)", "TEL"} << "phone_home" << "TEL";
    QTest::newRow("candidates before headings in the second pass")
        << QStringList{"会員名簿番号", "氏名（漢字）"} << "name" << "氏名（漢字）";
    // The field's label is tried before its synonyms, so the heading equal to the label wins even
    // though it comes second.
    QTest::newRow("label before synonyms") << QStringList{"区分", "顧客区分"} << "customer_type" << "顧客区分";
    QTest::newRow("heading containing a synonym") << QStringList{"お客様の住所"} << "address" << "お客様の住所";
    // Custom fields match by their label after cleaning, so the space in "会員 番号" does not matter.
    // They have no synonyms of their own, so an unrelated heading leaves them unmapped.
    QTest::newRow("custom field by its label") << QStringList{"会員 番号"} << "custom_member" << "会員 番号";
    QTest::newRow("custom field has no synonyms") << QStringList{"ダイレクトメール"} << "custom_dm" << "（なし）";
    QTest::newRow("nothing alike") << QStringList{"列1", "列2"} << "kana" << "（なし）";
}
// clang-format on

void TestImport::presets() {
    QFETCH(QStringList, headers);
    QFETCH(QString, key);
    QFETCH(QString, preset);
    // field_map is looked up by key to get one field definition. auto_match alone and the full
    // preset_mapping must agree for every row.
    const ConfigDoc field = field_map(kConfig)[key.toStdString()];
    QCOMPARE(auto_match(field, headers), preset);
    QCOMPARE(preset_mapping(import_targets(kConfig), headers).value(key), preset);
}

void TestImport::mapping_checks() {
    // Targets are the fields a column can fill. The work folder and hidden custom fields are not
    // among them, and custom_member's order of 25 places it between name and kana.
    const std::vector<ConfigDoc> targets = import_targets(kConfig);
    QStringList keys;
    for (const ConfigDoc& field : targets)
        keys << QString::fromStdString(field["key"].get<std::string>());
    QVERIFY(!keys.contains("work_folder"));
    QVERIFY(!keys.contains("custom_hidden"));
    QCOMPARE(keys.mid(0, 4), (QStringList{"customer_type", "name", "custom_member", "kana"}));

    // "電話" alone fills both phone fields. mapped_keys lists only the keys that have a column, in
    // target order.
    ImportMapping mapping = preset_mapping(targets, {"氏名", "電話"});
    QCOMPARE(mapped_keys(targets, mapping), (QStringList{"name", "phone_home", "phone_mobile"}));
    QCOMPARE(mapping_problem(targets, mapping), std::nullopt);
    // Setting name to NO_COLUMN and removing the key give the same message, so both count as
    // unmapped.
    mapping["name"] = NO_COLUMN;
    QCOMPARE(mapping_problem(targets, mapping), QStringLiteral("氏名・顧客名に対応する列を選択してください。"));
    mapping.remove("name");
    QCOMPARE(mapping_problem(targets, mapping), QStringLiteral("氏名・顧客名に対応する列を選択してください。"));

    // A required field comes after the name, the first unmapped one named.
    const ConfigDoc strict = sanitize_config(J(R"({
      "fields": {"email": {"required": true}, "kana": {"required": true, "label": "読み"}}})"));
    // The strict config makes email and kana required and gives kana the label 読み. The messages
    // below name each field by its label, so the email field, left without a new label, is named
    // メール.
    const std::vector<ConfigDoc> strict_targets = import_targets(strict);
    ImportMapping m = preset_mapping(strict_targets, {"氏名", "メール"});
    QCOMPARE(mapping_problem(strict_targets, m), QStringLiteral("必須項目『読み』に対応する列を選択してください。"));
    // One column may back two fields, so mapping kana to the name column satisfies the
    // requirement.
    m["kana"] = "氏名";
    QCOMPARE(mapping_problem(strict_targets, m), std::nullopt);
    m["email"] = NO_COLUMN;
    QCOMPARE(mapping_problem(strict_targets, m), QStringLiteral("必須項目『メール』に対応する列を選択してください。"));
}

// clang-format off
void TestImport::cells_become_stored_values_data() {
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // A number-only date cell is read as a day number. A Japanese date and a year/month cell are
    // normalised, the latter keeping only year and month. Unreadable dates, short postal codes and
    // custom text are stored as read, so "00123" keeps its leading zeros. Seven digits, in either
    // width, become a hyphenated postal code. Cells lose outer spaces of both widths. Checkbox
    // marks become "1" or "0", and an empty checkbox cell stays empty.
    QTest::newRow("day number") << "生年月日" << "45383" << "birthdate" << "2024-04-01";
    QTest::newRow("Japanese date") << "入会日" << "2024年4月1日" << "join_date" << "2024-04-01";
    QTest::newRow("year and month stay") << "次回連絡日" << "2024/4" << "next_contact_date" << "2024-04";
    QTest::newRow("unreadable date as read") << "生年月日" << "昭和の終わり" << "birthdate" << "昭和の終わり";
    QTest::newRow("postal code of seven digits") << "郵便番号" << "1234567" << "postal_code" << "123-4567";
    QTest::newRow("postal code in full width") << "〒" << "１２３－４５６７" << "postal_code" << "123-4567";
    QTest::newRow("short postal code as read") << "郵便番号" << "123" << "postal_code" << "123";
    QTest::newRow("cell trimmed") << "住所" << "　東京都 " << "address" << "東京都";
    QTest::newRow("check box ○") << "DM可" << "○" << "custom_dm" << "1";
    QTest::newRow("check box 〇") << "DM可" << "〇" << "custom_dm" << "1";
    QTest::newRow("check box YES") << "DM可" << "YES" << "custom_dm" << "1";
    QTest::newRow("check box ×") << "DM可" << "×" << "custom_dm" << "0";
    QTest::newRow("check box empty") << "DM可" << "" << "custom_dm" << "";
    QTest::newRow("custom date") << "最終来店日" << "2026/8/1" << "custom_visit" << "2026-08-01";
    QTest::newRow("custom text as read") << "会員番号" << "00123" << "custom_member" << "00123";
}
// clang-format on

void TestImport::cells_become_stored_values() {
    QFETCH(QString, heading);
    QFETCH(QString, cell);
    QFETCH(QString, key);
    QFETCH(QString, value);
    Fixture f;
    // The fresh database gives the single inserted customer id 1, which the lookups below rely on.
    const CompactTable t = table({"氏名", heading}, {{"山田", cell}});
    ScriptedDecider decider;
    QCOMPARE(run_import(f.db(), t, decider, options_for(t)), counts(1, 0, 0, 0, 0));
    // Keys with the custom_ prefix live in customer_custom_values. All other keys are columns of
    // students.
    const QString stored_value =
        key.startsWith("custom_") ? custom(f.db(), 1, key.toLatin1().constData()) : stored(f.db(), 1, key.toLatin1().constData());
    QCOMPARE(stored_value, value);
}

void TestImport::inserted_customer_has_every_column() {
    Fixture f;
    const CompactTable t =
        table({"氏名", "携帯", "メール", "区分", "状態", "会員番号", "DM可"},
              {{" 山田　太郎 ", "０９０－１１１１－２２２２", "Taro@Example.JP", "", "", "", ""},
               {"佐藤", "", "", "法人", "退会", "A-1", "はい"}});
    // default_type fills the type only where the 区分 cell is blank. The first row gets it, and the
    // second keeps its own 法人.
    ImportOptions options = options_for(t);
    options.default_type = QStringLiteral("その他");
    ScriptedDecider decider;
    QCOMPARE(run_import(f.db(), t, decider, options), counts(2, 0, 0, 0, 0));

    // The name keeps its inner full-width space but loses the outer ones, while name_norm drops
    // all spaces. The phone is stored as typed, but its norm column holds ASCII digits. email
    // keeps its case and email_norm is lower-cased. phone follows the mobile because the home
    // phone is empty, status falls back to its default when blank, and both stamps are the run's
    // timestamp.
    const QList<std::pair<const char*, QString>> first = {
        {"name", "山田　太郎"},
        {"phone", "０９０－１１１１－２２２２"},
        {"phone_home", ""},
        {"phone_mobile", "０９０－１１１１－２２２２"},
        {"email", "Taro@Example.JP"},
        {"customer_type", "その他"},
        {"status", "継続"},
        {"work_folder", ""},
        {"kana", ""},
        {"name_norm", "山田太郎"},
        {"phone_home_norm", ""},
        {"phone_mobile_norm", "09011112222"},
        {"email_norm", "taro@example.jp"},
        {"created_at", "2026-08-26T10:30:00"},
        {"updated_at", "2026-08-26T10:30:00"},
    };
    // The column name is the failure message, so a mismatch says which column differs.
    for (const auto& [column, value] : first)
        QVERIFY2(stored(f.db(), 1, column) == value, column);
    // Every visible custom field gets its value, empty ones and those without a column included;
    // hidden ones get none.
    QCOMPARE(custom(f.db(), 1, "custom_member"), QString());
    QCOMPARE(custom(f.db(), 1, "custom_dm"), QString());
    QCOMPARE(custom(f.db(), 1, "custom_visit"), QString());
    QCOMPARE(custom(f.db(), 1, "custom_hidden"), QStringLiteral("<none>"));
    // The second row's type and status cells are taken over as written, and its checkbox cell of
    // はい is stored as "1".
    QCOMPARE(stored(f.db(), 2, "customer_type"), QStringLiteral("法人"));
    QCOMPARE(stored(f.db(), 2, "status"), QStringLiteral("退会"));
    QCOMPARE(custom(f.db(), 2, "custom_member"), QStringLiteral("A-1"));
    QCOMPARE(custom(f.db(), 2, "custom_dm"), QStringLiteral("1"));
    // The run commits its single transaction before returning.
    QVERIFY(!f.db().in_transaction());
}

void TestImport::blank_names_are_skipped_and_later_headings_win() {
    Fixture f;
    // Both blank-looking names count as blank, the second being one full-width space that trimming
    // empties, so two rows are skipped. The two 電話 headings clean to the same text and the later
    // column is preset, which is why phone_home is 666 rather than 555.
    const CompactTable t = table({"氏名", "電話", "電話"}, {{"", "111", "222"},
                                                              {"　", "333", "444"},
                                                              {"田中", "555", "666"}});
    ScriptedDecider decider;
    QCOMPARE(run_import(f.db(), t, decider, options_for(t)), counts(1, 0, 0, 0, 2));
    QCOMPARE(count(f.db(), "students"), 1);
    QCOMPARE(stored(f.db(), 1, "phone_home"), QStringLiteral("666"));
}

void TestImport::rows_duplicating_earlier_rows_meet_the_inserted_customer() {
    Fixture f;
    // The existing customer is committed first, so the run sees it as a duplicate candidate.
    const qint64 existing = test::insert_customer(f.db(), {{"name", "既存"}, {"email", "old@example.jp"}});
    test::set_custom_value(f.db(), existing, "custom_member", "M-9");
    f.db().commit();
    // Row two matches row one, which was inserted moments before in the same transaction, by the
    // normalised mobile. Row three matches the existing customer by e-mail, compared without case.
    // Both questions are answered with a skip.
    const CompactTable t = table({"氏名", "メール", "携帯", "会員番号"},
                                     {{"新人", "new@example.jp", "090-1111-2222", "N-1"},
                                      {"新人（再掲）", "", "09011112222", "N-1"},
                                      {"既存さん", "OLD@example.jp", "", ""}});
    ScriptedDecider decider;
    decider.otherwise = DuplicateAction::Skip;
    QCOMPARE(run_import(f.db(), t, decider, options_for(t)), counts(1, 0, 0, 0, 2));

    QCOMPARE(decider.shown.size(), 2);
    const ScriptedDecider::Shown& again = decider.shown[0];
    // The candidate is the row-one customer with the next id, and its custom values are read back
    // from the database inside the running transaction.
    QCOMPARE(again.ids, QList<qint64>{existing + 1});
    QCOMPARE(again.reasons, (QList<QStringList>{{"電話番号一致"}}));
    QCOMPARE(again.custom.first().value("custom_member"), QStringLiteral("N-1"));
    // mapped_keys follows target order, not the file's column order. incoming also holds memo,
    // although no column maps it.
    QCOMPARE(again.mapped_keys, (QStringList{"name", "custom_member", "phone_mobile", "email"}));
    QCOMPARE(again.incoming.value("custom_member"), QStringLiteral("N-1"));
    QCOMPARE(again.incoming.value("name"), QStringLiteral("新人（再掲）"));
    QVERIFY(again.incoming.contains("memo"));
    QVERIFY(again.field_keys.contains("custom_member"));
    QVERIFY(!again.field_keys.contains("custom_hidden"));
    const ScriptedDecider::Shown& old = decider.shown[1];
    QCOMPARE(old.ids, QList<qint64>{existing});
    QCOMPARE(old.reasons, (QList<QStringList>{{"メールアドレス一致"}}));
    // The existing customer's custom values come from its stored rows, not from the file.
    QCOMPARE(old.custom.first().value("custom_member"), QStringLiteral("M-9"));
}

// clang-format off
void TestImport::decisions_data() {
    QTest::addColumn<int>("action");         // -1: the decider decides nothing
    QTest::addColumn<QString>("choices");    // "key=choice;…" for merge
    QTest::addColumn<qint64>("target");      // 0: the candidate, else this id
    QTest::addColumn<ImportCounts>("expected");
    QTest::addColumn<QString>("name");       // the candidate's name afterwards
    QTest::addColumn<QString>("memo");       // and memo
    QTest::addColumn<qint64>("customers");
    // The decider action travels as an int so that -1 can stand for no decision.
    const int skip = int(DuplicateAction::Skip), as_new = int(DuplicateAction::New),
              update = int(DuplicateAction::UpdateExcel), merge = int(DuplicateAction::Merge);
    // One seeded customer matches the row by mobile number. A new registration counts in both
    // imported and as_new. An update takes the row's name but keeps the memo because its cell is
    // blank, and lists the id in updated_ids.
    QTest::newRow("skip") << skip << "" << qint64(0) << counts(0, 0, 0, 0, 1) << "鈴木" << "古いメモ" << qint64(1);
    QTest::newRow("no decision skips") << -1 << "" << qint64(0) << counts(0, 0, 0, 0, 1) << "鈴木" << "古いメモ" << qint64(1);
    QTest::newRow("new counts twice") << as_new << "" << qint64(0) << counts(1, 1, 0, 0, 0) << "鈴木" << "古いメモ" << qint64(2);
    QTest::newRow("update keeps what the cell leaves blank")
        << update << "" << qint64(0) << counts(0, 0, 1, 0, 0, {1}) << "鈴木一郎" << "古いメモ" << qint64(1);
    // A merge that takes memo from the file writes the blank cell and so clears the memo, while
    // name=既存 keeps the stored name. A merge that keeps every field changes nothing and is counted
    // as a skip.
    QTest::newRow("merge clears with a blank cell")
        << merge << "memo=Excel;name=既存" << qint64(0) << counts(0, 0, 0, 1, 0) << "鈴木" << "" << qint64(1);
    QTest::newRow("merge with everything kept is a skip")
        << merge << "memo=既存;name=既存" << qint64(0) << counts(0, 0, 0, 0, 1) << "鈴木" << "古いメモ" << qint64(1);
    // Pointing the decision at an id that does not exist turns the update into a skip rather than
    // an error.
    QTest::newRow("update of a vanished customer is a skip")
        << update << "" << qint64(999) << counts(0, 0, 0, 0, 1) << "鈴木" << "古いメモ" << qint64(1);
}
// clang-format on

void TestImport::decisions() {
    QFETCH(int, action);
    QFETCH(QString, choices);
    QFETCH(qint64, target);
    QFETCH(ImportCounts, expected);
    QFETCH(QString, name);
    QFETCH(QString, memo);
    QFETCH(qint64, customers);
    Fixture f;
    const qint64 id = test::insert_customer(
        f.db(), {{"name", "鈴木"}, {"phone_mobile", "080-1234-5678"}, {"memo", "古いメモ"}});
    f.db().commit();
    // The stored mobile has hyphens and the file's does not, so the match goes through the
    // normalised number.
    const CompactTable t = table({"氏名", "携帯", "備考"}, {{"鈴木一郎", "08012345678", ""}});
    ScriptedDecider decider;
    if (action < 0) {
        decider.answers.push_back(std::nullopt);
    } else {
        // A target of 0 means the seeded customer. The "key=value" pairs are split on ';', and
        // section(u'=', 1) keeps everything after the first '='.
        DuplicateDecision decision{DuplicateAction(action), target ? target : id, {}};
        for (const QString& pair : choices.split(u';', Qt::SkipEmptyParts))
            decision.choices.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        decider.answers.push_back(decision);
    }
    QCOMPARE(run_import(f.db(), t, decider, options_for(t)), expected);
    QCOMPARE(stored(f.db(), id, "name"), name);
    QCOMPARE(stored(f.db(), id, "memo"), memo);
    QCOMPARE(count(f.db(), "students"), customers);
}

void TestImport::without_the_check_every_named_row_is_inserted() {
    Fixture f;
    test::insert_customer(f.db(), {{"name", "鈴木"}, {"email", "s@example.jp"}});
    f.db().commit();
    // Two identical rows that also match the stored customer. With the check off, no question is
    // asked and both rows are inserted, giving three customers.
    const CompactTable t = table({"氏名", "メール"}, {{"鈴木", "s@example.jp"}, {"鈴木", "s@example.jp"}});
    ScriptedDecider decider;
    QCOMPARE(run_import(f.db(), t, decider, options_for(t, false)), counts(2, 0, 0, 0, 0));
    QVERIFY(decider.shown.isEmpty());
    QCOMPARE(count(f.db(), "students"), 3);
}

// clang-format off
void TestImport::update_from_row_data() {
    // "-" leaves choices unset, which acts as an update from the file. An empty string sets empty
    // choices, which acts as a merge with nothing chosen.
    QTest::addColumn<bool>("nonblank_only");
    QTest::addColumn<QString>("choices");   // "key=choice;…"; "-" for none
    QTest::addColumn<QString>("incoming");  // "key=value;…" of the row
    QTest::addColumn<QStringList>("mapped");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("after");     // "column=value;…" expected afterwards
    // phone is recomputed from the stored home phone, which is still set, so it stays the home
    // number while both norm columns are refreshed.
    QTest::newRow("only the mobile: phone from the stored home")
        << true << "-" << "phone_mobile=090-9999-8888" << QStringList{"phone_mobile"} << true
        << "phone=03-1111-2222;phone_home=03-1111-2222;phone_mobile=090-9999-8888;phone_mobile_norm=09099998888;phone_home_norm=0311112222";
    // A merge choosing the file's blank home phone empties the home phone and its norm, and phone
    // falls back to the stored mobile.
    QTest::newRow("blank home phone: phone falls to the mobile")
        << false << "phone_home=Excel" << "phone_home=" << QStringList{"phone_home", "phone_mobile"} << true
        << "phone=080-0000-0000;phone_home=;phone_home_norm=";
    // name_norm is lower-cased and drops the full-width space. email is stored with its leading
    // space, while email_norm is trimmed and lower-cased.
    QTest::newRow("name and e-mail renormalised")
        << true << "-" << "name=Yamada　Hanako;email= H@Example.JP" << QStringList{"name", "email"} << true
        << "name_norm=yamadahanako;email_norm=h@example.jp;email= H@Example.JP";
    QTest::newRow("a date passes the normaliser again")
        << true << "-" << "birthdate=1990/5/6" << QStringList{"birthdate"} << true << "birthdate=1990-05-06";
    // memo is in the row but not mapped, so only kana is written.
    QTest::newRow("unmapped keys are never written")
        << true << "-" << "memo=新;kana=やまだ" << QStringList{"kana"} << true << "memo=旧;kana=やまだ";
    // When nothing is written, updated_at keeps the value the seed gave it.
    QTest::newRow("equal values are no change")
        << true << "-" << "memo=旧" << QStringList{"memo"} << false << "updated_at=2026-01-01T00:00:00";
    // Choices are present but memo is not among them, so memo is kept and nothing is written.
    QTest::newRow("a merge key without a choice is kept")
        << false << "" << "memo=新" << QStringList{"memo"} << false << "memo=旧";
    // nonblank_only keeps the stored memo when the cell is blank.
    QTest::newRow("blank cell over a value, update keeps it")
        << true << "-" << "memo=" << QStringList{"memo"} << false << "memo=旧";
}
// clang-format on

void TestImport::update_from_row() {
    QFETCH(bool, nonblank_only);
    QFETCH(QString, choices);
    QFETCH(QString, incoming);
    QFETCH(QStringList, mapped);
    QFETCH(bool, written);
    QFETCH(QString, after);
    Fixture f;
    const qint64 id = test::insert_customer(f.db(), {{"name", "山田"},
                                                     {"phone_home", "03-1111-2222"},
                                                     {"phone_mobile", "080-0000-0000"},
                                                     {"phone", "03-1111-2222"},
                                                     {"memo", "旧"}});
    f.db().commit();
    StandardValues values;
    for (const QString& pair : incoming.split(u';', Qt::SkipEmptyParts))
        values.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    ImportUpdateOptions options;
    options.nonblank_only = nonblank_only;
    // choices is emplaced even for an empty string, so an empty set of choices stays distinct from
    // no choices.
    if (choices != "-") {
        options.choices.emplace();
        for (const QString& pair : choices.split(u';', Qt::SkipEmptyParts))
            options.choices->insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    }
    CustomerWriter writer(f.db(), kConfig);
    // The row brings no custom values here. The result says whether anything changed.
    QCOMPARE(update_customer_from_import(writer, id, values, {}, mapped, options), written);
    // The writer leaves its transaction open and committing is up to the caller, as ImportRun does
    // once for a whole run.
    QVERIFY(f.db().in_transaction() == written);  // written but not committed
    // after is split without skipping empty parts, so every expected pair is checked.
    for (const QString& pair : after.split(u';')) {
        const QString column = pair.section(u'=', 0, 0);
        QCOMPARE(stored(f.db(), id, column.toLatin1().constData()), pair.section(u'=', 1));
    }
    // No timestamp is passed in, yet the stamp equals the time the other tests pass to ImportRun.
    if (written) QCOMPARE(stored(f.db(), id, "updated_at"), QStringLiteral("2026-08-26T10:30:00"));
}

void TestImport::update_of_custom_values_only_stamps_the_customer() {
    Fixture f;
    const qint64 id = test::insert_customer(f.db(), {{"name", "山田"}});
    test::set_custom_value(f.db(), id, "custom_member", "A-1");
    f.db().commit();
    CustomerWriter writer(f.db(), kConfig);
    // The name equals the stored one, so only custom values can change. The options {true,
    // std::nullopt} below mean nonblank_only on and no choices, that is, an update from the file.
    const CustomValues row_custom{{"custom_member", "A-2"}, {"custom_dm", "1"}, {"custom_hidden", "x"}};
    // custom_dm is not mapped; custom_hidden is mapped here but must pass the configured keys only.
    QVERIFY(update_customer_from_import(writer, id, {{"name", "山田"}}, row_custom,
                                        {"name", "custom_member", "custom_hidden"}, {true, std::nullopt}));
    // custom_member is replaced. custom_dm stays absent because it is not mapped. custom_hidden,
    // which the config defines, is written because it is mapped. updated_at is stamped even though
    // only a custom value changed.
    QCOMPARE(custom(f.db(), id, "custom_member"), QStringLiteral("A-2"));
    QCOMPARE(custom(f.db(), id, "custom_dm"), QStringLiteral("<none>"));
    QCOMPARE(custom(f.db(), id, "custom_hidden"), QStringLiteral("x"));
    QCOMPARE(stored(f.db(), id, "updated_at"), QStringLiteral("2026-08-26T10:30:00"));
    // The same values again change nothing.
    QVERIFY(!update_customer_from_import(writer, id, {{"name", "山田"}}, row_custom,
                                         {"name", "custom_member", "custom_hidden"}, {true, std::nullopt}));
}

void TestImport::failure_in_the_middle_rolls_back_everything() {
    Fixture f;
    // The trigger aborts any insert of a customer named 拒否. It is committed with the seed, so it
    // is in place for the run.
    const qint64 id = test::insert_customer(f.db(), {{"name", "鈴木"}, {"email", "s@example.jp"}, {"memo", "旧"}});
    test::set_custom_value(f.db(), id, "custom_member", "S-1");
    f.db().exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON students WHEN NEW.name = '拒否' "
        "BEGIN SELECT RAISE(ABORT, '登録できない行です'); END");
    f.db().commit();
    // Taken after the commit, so the final comparison covers the seed, its custom value and the id
    // sequence.
    const QString before = dump(f.db());
    // Row one is inserted, row two matches 鈴木 by e-mail and is updated through otherwise, row
    // three raises in the trigger, and row four is never reached.
    const CompactTable t = table({"氏名", "メール", "備考", "会員番号"},
                                     {{"新人", "n@example.jp", "", "N-1"},
                                      {"鈴木", "s@example.jp", "新", "S-2"},
                                      {"拒否", "", "", ""},
                                      {"後続", "", "", ""}});
    ScriptedDecider decider;
    decider.otherwise = DuplicateAction::UpdateExcel;
    try {
        // The trigger's error leaves run as an exception rather than becoming a skipped row.
        run_import(f.db(), t, decider, options_for(t));
        QFAIL("the run should fail");
    } catch (const std::exception& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("登録できない行です"), e.what());
    }
    // The update and the row-one insert were made before the failure, yet the dump below matches:
    // they roll back together, and no transaction is left open.
    QCOMPARE(decider.shown.size(), 1);  // the update happened before the failure
    QVERIFY(!f.db().in_transaction());
    QCOMPARE(dump(f.db()), before);
}

void TestImport::cancelling_and_dry_run_leave_nothing() {
    // row_reached returns false once done reaches stop_at, which cancels the run before that row
    // is handled.
    struct StopAt : ImportProgress {
        int stop_at;
        QList<std::tuple<int, int, QString>> calls;
        explicit StopAt(int n) : stop_at(n) {}
        bool row_reached(int done, int total, const QString& name) override {
            calls.append({done, total, name});
            return done < stop_at;
        }
    };
    Fixture f;
    test::insert_customer(f.db(), {{"name", "鈴木"}});
    f.db().commit();
    const QString before = dump(f.db());
    const CompactTable t = table({"氏名"}, {{"一"}, {""}, {"三"}});
    ScriptedDecider decider;

    // With stop_at 2, the calls at done 0, 1 and 2 happen and the third returns false, so row
    // three is never handled. The name is passed as read, empty for row two. The result is
    // nullopt, and the dump shows row one's insert undone.
    StopAt stop(2);
    QCOMPARE(run_import(f.db(), t, decider, options_for(t), &stop), std::nullopt);
    QCOMPARE(stop.calls, (QList<std::tuple<int, int, QString>>{{0, 3, "一"}, {1, 3, ""}, {2, 3, "三"}}));
    QCOMPARE(dump(f.db()), before);

    // Running to the end adds a last call with done equal to total and an empty name. Two rows are
    // imported and the blank one is skipped.
    StopAt never(99);
    QCOMPARE(run_import(f.db(), t, decider, options_for(t), &never), counts(2, 0, 0, 0, 1));
    QCOMPARE(never.calls.last(), std::make_tuple(3, 3, QString()));
    // The two customers just imported are removed, so the dry run starts from the seed alone.
    f.db().exec("DELETE FROM students WHERE id > 1");
    f.db().commit();

    ImportRun dry(f.db(), kConfig, t, options_for(t), decider, QStringLiteral("2026-08-26T10:30:00"));
    // run(false) works through every row and returns the same counts, but leaves no new customer
    // and no open transaction.
    QCOMPARE(dry.run(false), counts(2, 0, 0, 0, 1));
    QCOMPARE(count(f.db(), "students"), 1);
    QVERIFY(!f.db().in_transaction());
}

void TestImport::summary_text() {
    // Imported is shown with its as_new part in brackets, then updated, merged and skipped, each
    // on its own line.
    QCOMPARE(import_summary_text(counts(5, 2, 3, 1, 4)),
             QStringLiteral("Excel / CSV の取込が完了しました。\n\n新規登録: 5件（うち重複候補を別顧客として登録: 2件）\n"
                            "既存をExcel値で更新: 3件\n項目別に更新: 1件\nスキップ: 4件"));
}

QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
