/*
 * Covers how start-up settles the business template and the active configuration before anything
 * else. The tests check when the chooser is shown and what gets saved to the settings file, and
 * that an outside field_config.json in the application folder overrides the template. They also
 * check that a failed settings write stops start-up before the database, that old stored dates are
 * converted on a single start, and that changing the template mid-run only takes effect at the
 * next start. Each test drives App::create through scripted dialogs and reads the settings file
 * back with stored_template.
 */
#include "config/BusinessTemplates.h"
#include "config/ConfigSanitizer.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/Storage.h"
#include "ui/App.h"

#include "ScriptedDialogs.h"
#include "SeededStore.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtTest>

using namespace kelvora;

namespace {

// Notes what the program looked like at the moment the chooser was shown.
class WatchingDialogs : public test::ScriptedDialogs {
  public:
    // Sampled before the scripted answer is taken, so the fields describe the program while the
    // chooser is up; any App found among the top-level widgets gives its title at that moment.
    std::optional<QString> choose_business_template(const QString& current_id, bool first_run,
                                                    QWidget* parent) override {
        database_existed = QFileInfo::exists(LOCAL_DB());
        for (QWidget* w : QApplication::topLevelWidgets()) {
            any_window_visible = any_window_visible || w->isVisible();
            if (auto* app = qobject_cast<App*>(w)) title = app->windowTitle();
        }
        return ScriptedDialogs::choose_business_template(current_id, first_run, parent);
    }
    // These keep their defaults if the chooser is never called.
    bool database_existed = false;
    bool any_window_visible = false;
    QString title;
};

// Parsed with exceptions off, so a missing or malformed file gives a discarded value and the
// result is <absent>. The value comes back as its JSON dump with quotes: a file holding
// business_template salon yields the five letters inside double quotes, so callers compare against
// a quoted id.
QString stored_template() {
    const QByteArray bytes = test::read_file(SETTINGS_FILE());
    const auto json = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    return json.is_object() && json.contains("business_template")
               ? QString::fromStdString(json["business_template"].dump())
               : QStringLiteral("<absent>");
}

// A database left by an older version, with dates in the forms it stored.
void seed_old_database(const QStringList& birthdates) {
    // Works through Storage directly, without App, so the rows are in place before the first
    // App::create and none of App's start-up steps has touched them.
    test::ScriptedDialogs dialogs;
    Settings settings = load_settings();
    Storage storage(settings, dialogs);
    storage.open();
    for (const QString& birthdate : birthdates) {
        storage.conn()->execute(
            "INSERT INTO students(name, birthdate, created_at, updated_at) VALUES('x', ?, 't0', 't0')",
            birthdate);
    }
    storage.close();
}

}  // namespace

class TestAppStartupConfig : public QObject {
    Q_OBJECT

  private slots:
    void active_configuration_data();
    void active_configuration();
    void chooser_comes_before_anything_else();
    void outside_document_wins();
    void settings_write_failure_ends_startup();
    void stored_dates_normalised_once();
    void change_template_keeps_the_run();
};

// clang-format off
void TestAppStartupConfig::active_configuration_data() {
    QTest::addColumn<QByteArray>("settings");  // empty: first start
    QTest::addColumn<QString>("answer");       // "": no chooser; "<close>": closed
    QTest::addColumn<QString>("id");
    // A closed chooser falls back to general, a stored id is trimmed and used without asking, and
    // an unknown stored id brings the chooser back.
    QTest::newRow("first start, chooser closed") << QByteArray() << "<close>" << "general";
    QTest::newRow("first start, salon") << QByteArray() << "salon" << "salon";
    QTest::newRow("settings without business_template") << QByteArray(R"({"keep_backups":12})") << "school"
                                                        << "school";
    QTest::newRow("stored id with blanks") << QByteArray(R"({"business_template":"  salon  "})") << ""
                                           << "salon";
    QTest::newRow("misspelt id") << QByteArray(R"({"business_template":"shop"})") << "<close>" << "general";
}
// clang-format on

void TestAppStartupConfig::active_configuration() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, answer);
    QFETCH(QString, id);
    test::TestEnvironment env;
    // Empty settings means no file at all, so the run is a first start.
    if (!settings.isEmpty()) QVERIFY(test::write_file(SETTINGS_FILE(), settings));
    test::ScriptedDialogs dialogs;
    if (!answer.isEmpty()) {
        dialogs.answer_business_template(answer == "<close>" ? std::nullopt : std::optional(answer));
    }
    dialogs.answer_password_mode(PasswordModeChoice::WithoutPassword);
    QPointer<App> app = App::create(dialogs);
    QVERIFY(app);
    QCOMPARE(dialogs.problems(), QString());
    // The chooser appears exactly on rows that script an answer, the closed one included.
    QCOMPARE(dialogs.events_of("business_template").size(), answer.isEmpty() ? 0 : 1);
    QCOMPARE(app->business_template_id, id);
    QCOMPARE(app->app_config.dump(), business_template_config(id).dump());
    QCOMPARE(app->windowTitle(), QStringLiteral("MURELO 顧客管理 Ver.2.7.39"));
    // Only rows that showed the chooser write the id back; with <close> that is the general
    // fallback, so the misspelt row ends with shop replaced by general in the file.
    if (!answer.isEmpty()) {
        QCOMPARE(stored_template(), "\"" + id + "\"");
        QCOMPARE(app->settings.text("business_template"), id);
    }
    delete app;
}

void TestAppStartupConfig::chooser_comes_before_anything_else() {
    test::TestEnvironment env;
    WatchingDialogs dialogs;
    dialogs.answer_business_template(QStringLiteral("school"));
    dialogs.answer_password_mode(PasswordModeChoice::WithoutPassword);
    QPointer<App> app = App::create(dialogs);
    QVERIFY(app);
    // At the chooser there was no local database and no visible window, and the App title still
    // had no version suffix; the suffix is added once start-up is done.
    QVERIFY(!dialogs.database_existed);
    QVERIFY(!dialogs.any_window_visible);
    QCOMPARE(dialogs.title, QStringLiteral("MURELO 顧客管理"));
    QCOMPARE(app->windowTitle(), QStringLiteral("MURELO 顧客管理 Ver.2.7.39"));
    // The event logged for the chooser carries the current id general and the first-run mark.
    QCOMPARE(dialogs.events_of("business_template")[0].text, QStringLiteral("first_run"));
    QCOMPARE(dialogs.events_of("business_template")[0].title, QStringLiteral("general"));
    delete app;
}

void TestAppStartupConfig::outside_document_wins() {
    test::TestEnvironment env;
    // A password-free store is seeded so no prompt appears, and the settings name salon.
    test::seed_closed_store(make_auth_data(QString(), std::nullopt, false, test::kQuickIterations),
                            QString());
    QVERIFY(test::write_file(SETTINGS_FILE(), R"({"business_template":"salon"})"));
    const QByteArray outside = R"({"profile_photo_count":"3","features":{"images":false},
        "custom_fields":[{"key":"Custom_Visit","label":"来店日","type":"DATE"}],"extra":true})";
    QVERIFY(test::write_file(QDir(APP_DIR()).filePath("field_config.json"), outside));
    test::ScriptedDialogs dialogs;
    QPointer<App> app = App::create(dialogs);
    QVERIFY(app);
    QCOMPARE(dialogs.events().size(), 0);
    // With the outside document in charge, no template id is active even though the settings name
    // salon.
    QCOMPARE(app->business_template_id, QString());
    // The active configuration is exactly the sanitised outside document, in which the custom
    // field key Custom_Visit has become custom_visit.
    QCOMPARE(app->app_config.dump(), sanitize_config(ConfigDoc::parse(outside)).dump());
    QCOMPARE(app->app_config["custom_fields"][0]["key"], ConfigDoc("custom_visit"));
    // The date conversion entry in app_meta lists that lowercased key after v1.
    QCOMPARE(app->db()->query_text("SELECT meta_value FROM app_meta WHERE meta_key = ?",
                                   QStringLiteral("stored_custom_date_normalization")),
             std::optional<QString>("v1|custom_visit"));
    QVERIFY(app->close());
    QTRY_VERIFY(app.isNull());

    // A broken document counts as no mapping: the defaults, and the program still starts.
    QVERIFY(test::write_file(QDir(APP_DIR()).filePath("field_config.json"), "{\"fields\": [1, 2"));
    app = App::create(dialogs);
    QVERIFY(app);
    QCOMPARE(dialogs.events().size(), 0);
    QCOMPARE(app->app_config.dump(), DEFAULT_CONFIG().dump());
    delete app;
}

void TestAppStartupConfig::settings_write_failure_ends_startup() {
    test::TestEnvironment env;
    // A directory created at the settings path makes the later file write fail.
    QVERIFY(QDir().mkpath(SETTINGS_FILE()));  // the settings file cannot be written
    test::ScriptedDialogs dialogs;
    dialogs.answer_business_template(QStringLiteral("school"));
    // The template is chosen, then saving it fails; the error text begins with the settings
    // message and may carry more after it, hence startsWith.
    QVERIFY(App::create(dialogs) == nullptr);
    const auto errors = dialogs.events_of("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].title, QStringLiteral("起動エラー"));
    QVERIFY2(errors[0].text.startsWith(QStringLiteral(
                 "データの準備中にエラーが発生しました。\n\n設定ファイルを書き込めませんでした。")),
             qPrintable(errors[0].text));
    // The configuration comes first: nothing of the database was touched.
    QVERIFY(!QFileInfo::exists(LOCAL_DB()));
}

void TestAppStartupConfig::stored_dates_normalised_once() {
    test::TestEnvironment env;
    QVERIFY(test::write_file(SETTINGS_FILE(), R"({"business_template":"general"})"));
    // Seeded as raw strings through Storage, before any App start.
    seed_old_database({"366", "2026/8"});
    test::ScriptedDialogs dialogs;
    dialogs.answer_password_mode(PasswordModeChoice::WithoutPassword);
    QPointer<App> app = App::create(dialogs);
    QVERIFY(app);
    auto birthdates = [&] {
        QStringList out;
        Statement st = app->db()->prepare("SELECT birthdate FROM students ORDER BY id");
        while (st.step())
            out << st.text("birthdate");
        return out;
    };
    // The day count 366 is rewritten into ISO form; the other value is left as stored.
    QCOMPARE(birthdates(), QStringList({"1900-12-31", "2026/8"}));
    // A value stored later in the old form stays as it is at the next start.
    app->db()->execute(
        "INSERT INTO students(name, birthdate, created_at, updated_at) VALUES('y', '366', 't', 't')");
    app->db()->commit();
    QVERIFY(app->close());
    QTRY_VERIFY(app.isNull());
    // The second start leaves the newly inserted 366 untouched, so the conversion is not repeated
    // on every start.
    app = App::create(dialogs);
    QVERIFY(app);
    QCOMPARE(birthdates(), QStringList({"1900-12-31", "2026/8", "366"}));
    QCOMPARE(dialogs.problems(), QString());
    delete app;
}

void TestAppStartupConfig::change_template_keeps_the_run() {
    test::TestEnvironment env;
    QVERIFY(test::write_file(SETTINGS_FILE(), R"({"business_template":"general"})"));
    test::ScriptedDialogs dialogs;
    dialogs.answer_password_mode(PasswordModeChoice::WithoutPassword);
    QPointer<App> app = App::create(dialogs);
    QVERIFY(app);
    const ConfigDoc before = app->app_config;
    dialogs.answer_business_template(QStringLiteral("salon"));
    // The scripted salon answer is used by change_business_template, with the App passed as the
    // dialog parent.
    app->change_business_template(app);
    QCOMPARE(dialogs.problems(), QString());
    // The new id is in memory and in the settings file right away, while app_config keeps the
    // configuration loaded at start-up.
    QCOMPARE(app->business_template_id, QStringLiteral("salon"));
    QCOMPARE(stored_template(), QStringLiteral("\"salon\""));
    QCOMPARE(app->app_config, before);  // takes effect at the next start
    QCOMPARE(dialogs.events_of("info").size(), 1);
    delete app;
}

QTEST_MAIN(TestAppStartupConfig)
#include "tst_app_startup_config.moc"
