/*
 * Tests settings: where the synced folder and the local application folder are found from
 * environment variables, how settings are loaded from and saved to a JSON file, how whole numbers
 * are read from JSON values, and the rules that turn the settings dialog's typed text into a save.
 * load_settings starts from defaults in memory and takes stored values over them; save_settings
 * writes the known keys first in a fixed order and keeps unknown ones. decide_settings_save only
 * judges the typed text and returns an outcome, and apply_settings_save then writes an accepted
 * result into a Settings.
 */
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "shell/SettingsSave.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

using namespace kelvora;
using kelvora::test::TestEnvironment;

class TestSettings : public QObject {
    Q_OBJECT

  private slots:
    void onedrive_root_precedence_data();
    void onedrive_root_precedence();
    void app_dir_follows_environment();
    void defaults_written_in_order();
    void unknown_keys_round_trip();
    void unusable_file_gives_defaults_untouched_data();
    void unusable_file_gives_defaults_untouched();
    void stored_synced_folder_wins_over_environment();
    void whole_number_reading_data();
    void whole_number_reading();
    void dialog_save_rules_data();
    void dialog_save_rules();
    void status_text_keeps_the_folder_as_it_is();
};

void TestSettings::onedrive_root_precedence_data() {
    QTest::addColumn<QString>("commercial");
    QTest::addColumn<QString>("consumer");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("expected");  // "HOME" stands for ~/OneDrive
    QTest::newRow("commercial wins") << "/c"
                                     << "/s"
                                     << "/p"
                                     << "/c";
    QTest::newRow("consumer next") << QString() << "/s"
                                   << "/p"
                                   << "/s";
    QTest::newRow("empty commercial skipped") << ""
                                              << "/s"
                                              << "/p"
                                              << "/s";
    QTest::newRow("plain last") << QString() << ""
                                << "/p"
                                << "/p";
    // With nothing usable the root is OneDrive under the home folder.
    QTest::newRow("none set") << QString() << QString() << QString() << "HOME";
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << "HOME";
}

void TestSettings::onedrive_root_precedence() {
    QFETCH(QString, commercial);
    QFETCH(QString, consumer);
    QFETCH(QString, plain);
    QFETCH(QString, expected);
    TestEnvironment env;
    // A null QString means "unset"; an empty one means "set to nothing".
    auto apply = [&](const char* name, const QString& v) {
        // A null value removes the variable; any other value sets it, even to the empty string.
        env.set(name, v.isNull() ? std::nullopt : std::optional(v));
    };
    apply("OneDriveCommercial", commercial);
    apply("OneDriveConsumer", consumer);
    apply("OneDrive", plain);
    // Windows' home folder is the profile of the logged-on user, whatever the environment says.
    const QString want = expected == "HOME" ? QDir(QDir::homePath()).filePath("OneDrive") : expected;
    QCOMPARE(detect_onedrive_root(), want);
    // The default synced folder is the fixed subfolder under whichever root was detected.
    QCOMPARE(default_onedrive_dir(), QDir(want).filePath("顧客管理"));
    // Detection only computes paths; it does not create the OneDrive folder under home.
    QVERIFY(!QFileInfo::exists(env.path("home/OneDrive")));
}

void TestSettings::app_dir_follows_environment() {
    TestEnvironment env;
    // The application folder sits under LOCALAPPDATA, with the database and the unsaved flag file
    // directly inside it.
    QCOMPARE(APP_DIR(), env.path("local/Kelvora"));
    QCOMPARE(LOCAL_DB(), env.path("local/Kelvora/kelvora.db"));
    QCOMPARE(UNSAVED_FLAG(), env.path("local/Kelvora/使用中_未保存.flag"));
#ifndef Q_OS_WIN
    // Outside Windows, without LOCALAPPDATA the folder comes from XDG_DATA_HOME, and without that
    // from .local/share under home.
    env.set("LOCALAPPDATA", std::nullopt);
    env.set("XDG_DATA_HOME", env.path("xdg"));
    QCOMPARE(APP_DIR(), env.path("xdg/Kelvora"));
    env.set("XDG_DATA_HOME", std::nullopt);
    QCOMPARE(APP_DIR(), env.path("home/.local/share/Kelvora"));
#endif
}

void TestSettings::defaults_written_in_order() {
    TestEnvironment env;
    // Loading creates the application and backup folders but writes no settings file.
    Settings s = load_settings();
    QVERIFY(QFileInfo(APP_DIR()).isDir());
    QVERIFY(QFileInfo(BACKUP_DIR()).isDir());
    QVERIFY(!QFileInfo::exists(SETTINGS_FILE()));  // defaults live in memory until saved

    s.set("business_template", QStringLiteral("salon"));
    save_settings(s);
    // Known keys come first in a fixed order with two-space indents, and a key set later is
    // appended after them; the defaults are the synced folder, the detected root, 30 backups and
    // 15 minutes.
    const QByteArray expected = QStringLiteral(
                                    "{\n"
                                    "  \"onedrive_dir\": \"%1\",\n"
                                    "  \"onedrive_root\": \"%2\",\n"
                                    "  \"keep_backups\": 30,\n"
                                    "  \"auto_lock_minutes\": 15,\n"
                                    "  \"business_template\": \"salon\"\n"
                                    "}")
                                    .arg(env.synced_dir(), env.onedrive_root())
                                    .toUtf8();
    QCOMPARE(test::read_file(SETTINGS_FILE()), expected);
}

void TestSettings::unknown_keys_round_trip() {
    TestEnvironment env;
    // Leading keys out of order, an unknown nested object and list, numbers of several kinds.
    const QByteArray stored =
        "{\"zeta\": {\"b\": [1, 2.5, {\"深い\": null}], \"a\": true}, \"auto_lock_minutes\": 5, "
        "\"onedrive_dir\": \"D:/顧客\", \"big\": 12345678901234, \"neg\": -7, \"main_split_ratio\": "
        "0.123456, "
        "\"empty\": {}, \"none\": []}";
    // The file omits onedrive_root and keep_backups, so those come from the defaults.
    QVERIFY(test::write_file(SETTINGS_FILE(), stored));
    Settings s = load_settings();
    QCOMPARE(s.text("onedrive_dir"), QStringLiteral("D:/顧客"));
    QCOMPARE(s.whole_number("auto_lock_minutes"), std::optional<qint64>(5));
    s.set("business_template", QStringLiteral("general"));
    // Setting a key that already exists leaves it in its place rather than moving it to the end.
    s.set("zeta", s.json()["zeta"]);  // re-setting an existing key keeps its place
    save_settings(s);
    // Expected order: known keys in their fixed order holding the stored values, then unknown keys
    // as the file ordered them, then the new key; the large integer, the negative and the real
    // keep their exact form, and empty objects and lists are written inline.
    const QByteArray expected = QStringLiteral(
                                    "{\n"
                                    "  \"onedrive_dir\": \"D:/顧客\",\n"
                                    "  \"onedrive_root\": \"%1\",\n"
                                    "  \"keep_backups\": 30,\n"
                                    "  \"auto_lock_minutes\": 5,\n"
                                    "  \"zeta\": {\n"
                                    "    \"b\": [\n"
                                    "      1,\n"
                                    "      2.5,\n"
                                    "      {\n"
                                    "        \"深い\": null\n"
                                    "      }\n"
                                    "    ],\n"
                                    "    \"a\": true\n"
                                    "  },\n"
                                    "  \"big\": 12345678901234,\n"
                                    "  \"neg\": -7,\n"
                                    "  \"main_split_ratio\": 0.123456,\n"
                                    "  \"empty\": {},\n"
                                    "  \"none\": [],\n"
                                    "  \"business_template\": \"general\"\n"
                                    "}")
                                    .arg(env.onedrive_root())
                                    .toUtf8();
    const QByteArray written = test::read_file(SETTINGS_FILE());
    QCOMPARE(written, expected);
    // The file is written as UTF-8 without a byte-order mark.
    QVERIFY(!written.startsWith("\xEF\xBB\xBF"));
}

void TestSettings::unusable_file_gives_defaults_untouched_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("broken json") << QByteArray("{\"keep_backups\": 3,");
    // A file that parses but whose top level is not an object is unusable too.
    QTest::newRow("list") << QByteArray("[1, 2]");
    QTest::newRow("text") << QByteArray("\"hello\"");
    QTest::newRow("number") << QByteArray("42");
    QTest::newRow("invalid utf-8") << QByteArray("{\"onedrive_dir\": \"\xff\xfe\"}");
    QTest::newRow("empty") << QByteArray();
}

void TestSettings::unusable_file_gives_defaults_untouched() {
    QFETCH(QByteArray, content);
    TestEnvironment env;
    QVERIFY(test::write_file(SETTINGS_FILE(), content));
    const Settings s = load_settings();
    QCOMPARE(s.json(), Settings::defaults().json());
    // Loading leaves an unusable file byte for byte as it was instead of overwriting it with
    // defaults.
    QCOMPARE(test::read_file(SETTINGS_FILE()), content);
}

void TestSettings::stored_synced_folder_wins_over_environment() {
    TestEnvironment env;
    // Saving writes the defaults, including the synced folder taken from the environment at that
    // moment.
    save_settings(load_settings());
    env.set("OneDriveCommercial", env.path("elsewhere"));
    const Settings s = load_settings();
    // Once stored, the folder no longer follows the environment, while defaults() recomputes from
    // the current variables on each call.
    QCOMPARE(s.text("onedrive_dir"), env.synced_dir());
    QCOMPARE(Settings::defaults().text("onedrive_dir"), env.path("elsewhere/顧客管理"));
}

void TestSettings::whole_number_reading_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<bool>("readable");
    QTest::newRow("int") << QByteArray("15") << qint64(15) << true;
    QTest::newRow("negative") << QByteArray("-3") << qint64(-3) << true;
    // Reals are truncated, so 2.9 reads as 2.
    QTest::newRow("real truncated") << QByteArray("2.9") << qint64(2) << true;
    // Text is trimmed and may use full-width digits, but text with a fraction is refused, unlike a
    // real number.
    QTest::newRow("text") << QByteArray("\" 20 \"") << qint64(20) << true;
    QTest::newRow("full-width text") << QByteArray("\"\xEF\xBC\x91\xEF\xBC\x90\"") << qint64(10) << true;
    // true reads as 1.
    QTest::newRow("bool") << QByteArray("true") << qint64(1) << true;
    QTest::newRow("text with fraction") << QByteArray("\"1.5\"") << qint64(0) << false;
    QTest::newRow("words") << QByteArray("\"abc\"") << qint64(0) << false;
    QTest::newRow("null") << QByteArray("null") << qint64(0) << false;
    QTest::newRow("object") << QByteArray("{}") << qint64(0) << false;
}

void TestSettings::whole_number_reading() {
    QFETCH(QByteArray, json);
    QFETCH(qint64, expected);
    QFETCH(bool, readable);
    const auto value = json_whole_number(nlohmann::ordered_json::parse(json.toStdString()));
    QCOMPARE(value.has_value(), readable);
    // The expected column is ignored for unreadable rows.
    if (readable) QCOMPARE(*value, expected);
}

namespace {

using Outcome = SettingsSave::Outcome;
// The folder already stored in settings; each dialog row compares its typed folder against it.
const QString kStored = QStringLiteral("C:\\Users\\u\\OneDrive\\顧客管理");

}  // namespace

void TestSettings::dialog_save_rules_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("auto_lock");
    QTest::addColumn<QString>("keep");
    QTest::addColumn<bool>("password");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<qint64>("stored_auto_lock");
    QTest::addColumn<qint64>("stored_keep");
    const int save = int(Outcome::Save);
    QTest::newRow("typed values, root stripped")
        << kStored << " D:\\OneDrive " << "20" << "40" << true << save << qint64(20) << qint64(40);
    QTest::newRow("folder differing in case and a trailing backslash")
        << "c:\\users\\U\\onedrive\\顧客管理\\" << "D:\\OneDrive" << "15" << "30" << true << save
        << qint64(15) << qint64(30);
    QTest::newRow("folder with forward slashes and blanks")
        << "  C:/Users/u//OneDrive/顧客管理/ " << "D:\\OneDrive" << "15" << "30" << true << save
        << qint64(15) << qint64(30);
    QTest::newRow("another folder is refused, whatever else changed")
        << "D:\\顧客管理" << "E:\\" << "-5" << "2" << true << int(Outcome::FolderChanged) << qint64(0)
        << qint64(0);
    QTest::newRow("a parent folder is another folder")
        << "C:\\Users\\u\\OneDrive" << "D:\\OneDrive" << "15" << "30" << true
        << int(Outcome::FolderChanged) << qint64(0) << qint64(0);
    // A blank folder or root entry gives Incomplete rather than FolderChanged.
    QTest::newRow("empty folder entry does nothing")
        << "  " << "D:\\OneDrive" << "15" << "30" << true << int(Outcome::Incomplete) << qint64(0) << qint64(0);
    QTest::newRow("empty root entry does nothing")
        << kStored << "\t" << "15" << "30" << true << int(Outcome::Incomplete) << qint64(0) << qint64(0);
    QTest::newRow("negative auto-lock becomes 0")
        << kStored << "D:\\OneDrive" << "-5" << "30" << true << save << qint64(0) << qint64(30);
    QTest::newRow("backup count 2 becomes 5")
        << kStored << "D:\\OneDrive" << "15" << "2" << true << save << qint64(15) << qint64(5);
    QTest::newRow("values beyond the spin boxes stay as typed")
        << kStored << "D:\\OneDrive" << "300" << "500" << true << save << qint64(300) << qint64(500);
    QTest::newRow("full-width digits and blanks")
        << kStored << "D:\\OneDrive" << " ３０ " << "+６０" << true << save << qint64(30) << qint64(60);
    QTest::newRow("a decimal point is refused")
        << kStored << "D:\\OneDrive" << "1.5" << "30" << true << int(Outcome::NotNumbers) << qint64(0)
        << qint64(0);
    QTest::newRow("letters are refused")
        << kStored << "D:\\OneDrive" << "15" << "三十" << true << int(Outcome::NotNumbers) << qint64(0)
        << qint64(0);
    QTest::newRow("an empty number is refused")
        << kStored << "D:\\OneDrive" << "" << "30" << true << int(Outcome::NotNumbers) << qint64(0) << qint64(0);
    QTest::newRow("without a password the auto-lock is 0")
        << kStored << "D:\\OneDrive" << "30" << "30" << false << save << qint64(0) << qint64(30);
    QTest::newRow("without a password the auto-lock still has to read")
        << kStored << "D:\\OneDrive" << "x" << "30" << false << int(Outcome::NotNumbers) << qint64(0)
        << qint64(0);
}

void TestSettings::dialog_save_rules() {
    QFETCH(QString, folder);
    QFETCH(QString, root);
    QFETCH(QString, auto_lock);
    QFETCH(QString, keep);
    QFETCH(bool, password);
    QFETCH(int, outcome);
    QFETCH(qint64, stored_auto_lock);
    QFETCH(qint64, stored_keep);
    TestEnvironment env;
    Settings settings = Settings::defaults();
    settings.set("onedrive_dir", kStored);
    const Settings::Json before = settings.json();

    const SettingsSave decided = decide_settings_save({folder, root, auto_lock, keep}, kStored, password);
    QCOMPARE(int(decided.outcome), outcome);
    // The stored columns matter only for accepted rows.
    if (decided.outcome != Outcome::Save) return;
    apply_settings_save(settings, decided);
    // The stored folder keeps its existing spelling, not the looser form typed in the dialog.
    QCOMPARE(settings.text("onedrive_dir"), kStored);
    QCOMPARE(settings.text("onedrive_root"), root.trimmed());
    // value_or(-1) makes a missing key fail the comparison instead of passing as 0.
    QCOMPARE(settings.whole_number("auto_lock_minutes").value_or(-1), stored_auto_lock);
    QCOMPARE(settings.whole_number("keep_backups").value_or(-1), stored_keep);
    // Stored as numbers, not as the typed text.
    QVERIFY(settings.find("keep_backups")->is_number_integer());
    // Applying a save changes existing keys and adds none.
    QCOMPARE(settings.json().size(), before.size());
}

void TestSettings::status_text_keeps_the_folder_as_it_is() {
    // The folder is inserted as it is, so a percent sign and digit inside it are not taken as a
    // placeholder.
    QCOMPARE(settings_status_text(QStringLiteral("D:\\100%2\\顧客"), 0, QStringLiteral("3")),
             QStringLiteral("OneDrive保存先: D:\\100%2\\顧客 / 自動ロック: 0分 / MURELO設定: 3"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
