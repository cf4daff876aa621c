/*
 * Qt tests for how the business template in force is chosen at startup and how it is changed
 * later. Each test creates a fresh test::TestEnvironment, may write a settings file and a
 * field_config.json outside document, and scripts the chooser's answer through ScriptedDialogs. It
 * then calls load_settings followed by decide_active_config or change_business_template. The
 * checks cover the resulting id, the settings file as stored, the active config and every dialog
 * event recorded. Save failures are forced by creating a folder where the settings file belongs.
 */
#include "config/BusinessTemplates.h"
#include "config/ConfigSanitizer.h"
#include "config/TemplateChoice.h"
#include "shell/AppError.h"
#include "shell/Locations.h"
#include "shell/Settings.h"

#include "ScriptedDialogs.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QtTest>

using namespace kelvora;

namespace {

// Marks a row whose scripted chooser is closed without an answer; it is turned into std::nullopt
// before the call.
const QString kClose = QStringLiteral("<close>");
// Returned by stored_template when nothing is stored; it can never equal real JSON text, so rows
// can expect "no key".
const QString kAbsent = QStringLiteral("<absent>");

// The business_template of the settings file as stored, kAbsent when the key or the file is missing.
QString stored_template() {
    // A missing file yields no bytes, so the parse below fails like a broken file does.
    const QByteArray bytes = test::read_file(SETTINGS_FILE());
    // With exceptions off, unparsable bytes give a discarded value, which is not an object and so
    // maps to kAbsent.
    const auto json = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object() || !json.contains("business_template")) return kAbsent;
    // dump() keeps JSON form, so a string comes back quoted ("salon" becomes "\"salon\"") and a
    // number stays bare, which lets rows tell text from non-text ids.
    return QString::fromStdString(json["business_template"].dump());
}

}  // namespace

// Each slot ending in _data feeds rows to the slot of the same name through the QFETCH columns.
class TestTemplateChoice : public QObject {
    Q_OBJECT

  private slots:
    void startup_rule_data();
    void startup_rule();
    void outside_document_locations();
    void startup_save_failure_is_reported();
    void change_data();
    void change();
    void change_save_failure_keeps_old_choice();
};

// clang-format off
void TestTemplateChoice::startup_rule_data() {
    QTest::addColumn<QByteArray>("settings");  // empty: no settings file
    QTest::addColumn<QByteArray>("outside");   // null: no outside document
    QTest::addColumn<QString>("answer");       // "": no chooser expected
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("stored");     // JSON text of business_template in the file afterwards
    // The expected config is built by sanitising this raw text, so the "null" and "[]" rows expect
    // whatever sanitize_config makes of those values.
    QTest::addColumn<QByteArray>("config");  // empty: the template of `id`; else the raw outside value

    QTest::newRow("first start, chooser closed") << QByteArray() << QByteArray() << kClose << "general"
                                                 << "\"general\"" << QByteArray();
    QTest::newRow("first start, salon chosen") << QByteArray() << QByteArray() << "salon" << "salon"
                                               << "\"salon\"" << QByteArray();
    QTest::newRow("settings without the key")
        << QByteArray(R"({"keep_backups":10})") << QByteArray() << "school" << "school"
        << "\"school\"" << QByteArray();
    // The id is accepted without asking (id "salon"), yet the stored text keeps its blanks because
    // nothing is saved back.
    QTest::newRow("stored id with blanks accepted")
        << QByteArray(R"({"business_template":"  salon  "})") << QByteArray() << "" << "salon"
        << "\"  salon  \"" << QByteArray();
    // An unknown stored id reopens the chooser; closing it falls back to general, and that is
    // saved.
    QTest::newRow("misspelt id asks again")
        << QByteArray(R"({"business_template":"shop"})") << QByteArray() << kClose << "general"
        << "\"general\"" << QByteArray();
    QTest::newRow("empty id asks again")
        << QByteArray(R"({"business_template":""})") << QByteArray() << "construction" << "construction"
        << "\"construction\"" << QByteArray();
    QTest::newRow("id that is not a text asks again")
        << QByteArray(R"({"business_template":3})") << QByteArray() << "school" << "school"
        << "\"school\"" << QByteArray();
    // Even an answer from the chooser must be a known id; "shop" ends as general.
    QTest::newRow("chooser answering an unknown id gives general") << QByteArray() << QByteArray() << "shop"
                                                                   << "general"
                                                                   << "\"general\"" << QByteArray();
    // Each entry needs sanitising: a text count, an upper-case custom key, a hidden name field and
    // an unknown key. The spot checks below expect 2, "custom_rank", visible true and no
    // "unknown".
    const QByteArray outside =
        R"({"profile_photo_count":"2","customer_types":"A、B","fields":{"name":{"visible":false}},
        "custom_fields":[{"key":"Custom_Rank","label":"等級","type":"SELECT","options":"松,竹"}],"unknown":1})";
    // With an outside document in force the id is empty and the stored salon is left untouched.
    QTest::newRow("outside document wins over a stored id")
        << QByteArray(R"({"business_template":"salon"})") << outside << "" << "" << "\"salon\"" << outside;
    QTest::newRow("outside document at first start: no chooser, nothing saved")
        << QByteArray() << outside << "" << "" << kAbsent << outside;
    QTest::newRow("unparsable outside document gives the defaults")
        << QByteArray() << QByteArray("{\"fields\": {") << "" << "" << kAbsent << QByteArray("null");
    QTest::newRow("empty outside document gives the defaults") << QByteArray() << QByteArray("") << ""
                                                               << "" << kAbsent << QByteArray("null");
    QTest::newRow("outside list gives the defaults")
        << QByteArray() << QByteArray(R"([{"profile_photo_count":2}])") << ""
        << "" << kAbsent << QByteArray("[]");
    // The byte-order mark is skipped, so the result equals the same object without it.
    QTest::newRow("outside document with a byte-order mark")
        << QByteArray() << QByteArray("\xEF\xBB\xBF{\"profile_photo_count\":3}") << ""
        << "" << kAbsent << QByteArray(R"({"profile_photo_count":3})");
}
// clang-format on

void TestTemplateChoice::startup_rule() {
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, outside);
    QFETCH(QString, answer);
    QFETCH(QString, id);
    QFETCH(QString, stored);
    QFETCH(QByteArray, config);
    test::TestEnvironment env;
    // An empty column means no settings file at all, not an empty file.
    if (!settings.isEmpty()) QVERIFY(test::write_file(SETTINGS_FILE(), settings));
    const QString outside_path = env.path("program/field_config.json");
    // Only a null array skips the file; QByteArray("") is not null and writes the empty document
    // of its row.
    if (!outside.isNull()) QVERIFY(test::write_file(outside_path, outside));
    test::ScriptedDialogs dialogs;
    if (answer == kClose) dialogs.answer_business_template(std::nullopt);
    // A row with an empty answer scripts nothing, so any chooser that opened anyway would fail the
    // checks below.
    if (!answer.isEmpty() && answer != kClose) dialogs.answer_business_template(answer);

    Settings loaded = load_settings();
    // The row's outside path is the only location searched.
    const ActiveConfig active = decide_active_config(loaded, dialogs, {outside_path});

    // Any complaint recorded by the scripted dialogs fails the row.
    QCOMPARE(dialogs.problems(), QString());
    const auto asked = dialogs.events_of("business_template");
    // The chooser opens exactly once when an answer was scripted and never otherwise.
    QCOMPARE(asked.size(), answer.isEmpty() ? 0 : 1);
    if (!asked.isEmpty()) {
        QCOMPARE(asked[0].title, QStringLiteral("general"));  // preselected
        QCOMPARE(asked[0].text, QStringLiteral("first_run"));
    }
    // No dialog other than the chooser may appear.
    QCOMPARE(dialogs.events().size(), asked.size());
    QCOMPARE(active.business_template_id, id);
    QCOMPARE(stored_template(), stored);
    // In the misspelt-id row, for example, the in-memory setting becomes "general" after the
    // chooser is closed.
    if (!answer.isEmpty()) QCOMPARE(loaded.text("business_template"), id);
    const ConfigDoc expected = config.isEmpty()
                                   ? business_template_config(id)
                                   : sanitize_config(ConfigDoc::parse(config.begin(), config.end()));
    QCOMPARE(active.config.dump(), expected.dump());
    // Only the rows built from the Custom_Rank document get these spot checks.
    if (!outside.isNull() && config.startsWith('{') && config.contains("Custom_Rank")) {
        // Spot checks that the outside document really was sanitised.
        QCOMPARE(active.config["profile_photo_count"], ConfigDoc(2));
        QCOMPARE(active.config["custom_fields"][0]["key"], ConfigDoc("custom_rank"));
        QCOMPARE(active.config["fields"]["name"]["visible"], ConfigDoc(true));
        QVERIFY(!active.config.contains("unknown"));
    }
}

void TestTemplateChoice::outside_document_locations() {
    test::TestEnvironment env;
    const QStringList paths = outside_config_paths();
    // The data-directory document comes first and the one beside the executable second.
    QCOMPARE(paths.size(), 2);
    QCOMPARE(paths[0], QDir(APP_DIR()).filePath("field_config.json"));
    QCOMPARE(paths[1], QDir(QCoreApplication::applicationDirPath()).filePath("field_config.json"));

    const QString data_dir_doc = env.path("a/field_config.json");
    const QString program_doc = env.path("b/field_config.json");
    // With neither file present there is no value at all.
    QVERIFY(!read_outside_config({data_dir_doc, program_doc}));
    QVERIFY(test::write_file(program_doc, R"({"profile_photo_count":2})"));
    QCOMPARE(read_outside_config({data_dir_doc, program_doc})->dump(),
             std::string(R"({"profile_photo_count":2})"));
    // The per-user document wins, even when it is broken.
    QVERIFY(test::write_file(data_dir_doc, "not json"));
    // A broken per-user document is returned as a discarded value rather than falling through to
    // the program document.
    QVERIFY(read_outside_config({data_dir_doc, program_doc})->is_discarded());
    // A folder of that name is not a document.
    const QString folder = env.path("c/field_config.json");
    QVERIFY(QDir().mkpath(folder));
    // The folder is skipped and the program document is read.
    QCOMPARE(read_outside_config({folder, program_doc})->dump(), std::string(R"({"profile_photo_count":2})"));
}

void TestTemplateChoice::startup_save_failure_is_reported() {
    test::TestEnvironment env;
    Settings settings = load_settings();
    // Writing the settings file must fail because a directory occupies its path.
    QVERIFY(QDir().mkpath(SETTINGS_FILE()));  // a folder where the file should go
    test::ScriptedDialogs dialogs;
    dialogs.answer_business_template(QStringLiteral("salon"));
    // At startup a failed save of the chosen template is thrown as AppError, and the empty path
    // list means no outside document.
    QVERIFY_THROWS_EXCEPTION(AppError, decide_active_config(settings, dialogs, {}));
}

// clang-format off
void TestTemplateChoice::change_data() {
    // An empty value means an outside document is in force, so no template id applies.
    QTest::addColumn<QString>("in_force");  // business_template_id of the run
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("preselected");
    QTest::addColumn<QString>("answer");  // kClose: cancelled
    QTest::addColumn<bool>("changed");
    QTest::newRow("another template")
        << "school" << QByteArray(R"({"business_template":"school"})") << "school" << "salon" << true;
    QTest::newRow("cancelled") << "school" << QByteArray(R"({"business_template":"school"})") << "school"
                               << kClose << false;
    QTest::newRow("same template changes nothing")
        << "school" << QByteArray(R"({"business_template":"school"})") << "school" << "school" << false;
    // With no template in force the stored id is the preselection.
    QTest::newRow("outside document in force: stored id preselected")
        << "" << QByteArray(R"({"business_template":"construction"})") << "construction" << "general" << true;
    QTest::newRow("nothing known: general preselected") << "" << QByteArray("{}") << "general"
                                                        << "corporate_sales" << true;
}
// clang-format on

void TestTemplateChoice::change() {
    QFETCH(QString, in_force);
    QFETCH(QByteArray, settings);
    QFETCH(QString, preselected);
    QFETCH(QString, answer);
    QFETCH(bool, changed);
    test::TestEnvironment env;
    QVERIFY(test::write_file(SETTINGS_FILE(), settings));
    Settings loaded = load_settings();
    test::ScriptedDialogs dialogs;
    // kClose becomes std::nullopt and any other answer is passed as the chosen id.
    dialogs.answer_business_template(answer == kClose ? std::nullopt : std::optional(answer));
    QString id = in_force;

    // id is updated in place only when the template really changes.
    QCOMPARE(change_business_template(loaded, dialogs, id, nullptr), changed);

    QCOMPARE(dialogs.problems(), QString());
    const auto asked = dialogs.events_of("business_template");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, preselected);
    QCOMPARE(asked[0].text, QStringLiteral("change"));
    const auto infos = dialogs.events_of("info");
    // Without a change the id, the settings file byte for byte and the absence of any info message
    // must all hold.
    if (!changed) {
        QCOMPARE(id, in_force);
        QCOMPARE(test::read_file(SETTINGS_FILE()), settings);
        QCOMPARE(infos.size(), 0);
        return;
    }
    QCOMPARE(id, answer);
    // A change is saved at once, and the info message names the template through
    // business_template_name and asks for a restart.
    QCOMPARE(stored_template(), "\"" + answer + "\"");
    QCOMPARE(infos.size(), 1);
    QCOMPARE(infos[0].title, QStringLiteral("業種テンプレートを変更しました"));
    QCOMPARE(infos[0].text,
             QStringLiteral("『") + business_template_name(answer) +
                 QStringLiteral(
                     "』へ変更しました。\n\n表示へ反映するため、MURELO "
                     "顧客管理をいったん終了して再起動してください。\n登録済みデータは削除されません。"));
}

void TestTemplateChoice::change_save_failure_keeps_old_choice() {
    test::TestEnvironment env;
    Settings settings = load_settings();
    // Only the in-memory value is set; the save below is the one that fails.
    settings.set("business_template", QStringLiteral("school"));
    QVERIFY(QDir().mkpath(SETTINGS_FILE()));
    test::ScriptedDialogs dialogs;
    dialogs.answer_business_template(QStringLiteral("salon"));
    QString id = QStringLiteral("school");
    // The save fails, so false is returned even though a different template was chosen.
    QVERIFY(!change_business_template(settings, dialogs, id, nullptr));
    QCOMPARE(id, QStringLiteral("school"));
    // The old choice stays in both the caller's id and the in-memory settings, and the user gets a
    // single save-error dialog instead of the info message.
    QCOMPARE(settings.text("business_template"), QStringLiteral("school"));
    QCOMPARE(dialogs.events_of("info").size(), 0);
    const auto errors = dialogs.events_of("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].title, QStringLiteral("保存エラー"));
    QVERIFY(errors[0].text.startsWith(QStringLiteral("設定ファイルを書き込めませんでした。")));
}

// The moc include below is required because the Q_OBJECT class is declared inside this .cpp file.
QTEST_MAIN(TestTemplateChoice)
#include "tst_template_choice.moc"
