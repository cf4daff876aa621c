#include "shell/Locations.h"
#include "shell/Settings.h"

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
};

void TestSettings::onedrive_root_precedence_data() {
    QTest::addColumn<QString>("commercial");
    QTest::addColumn<QString>("consumer");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("expected");  // "HOME" stands for ~/OneDrive
    QTest::newRow("commercial wins") << "/c" << "/s" << "/p" << "/c";
    QTest::newRow("consumer next") << QString() << "/s" << "/p" << "/s";
    QTest::newRow("empty commercial skipped") << "" << "/s" << "/p" << "/s";
    QTest::newRow("plain last") << QString() << "" << "/p" << "/p";
    QTest::newRow("none set") << QString() << QString() << QString() << "HOME";
    QTest::newRow("all empty") << "" << "" << "" << "HOME";
}

void TestSettings::onedrive_root_precedence() {
    QFETCH(QString, commercial);
    QFETCH(QString, consumer);
    QFETCH(QString, plain);
    QFETCH(QString, expected);
    TestEnvironment env;
    // A null QString means "unset"; an empty one means "set to nothing".
    auto apply = [&](const char* name, const QString& v) { env.set(name, v.isNull() ? std::nullopt : std::optional(v)); };
    apply("OneDriveCommercial", commercial);
    apply("OneDriveConsumer", consumer);
    apply("OneDrive", plain);
    const QString want = expected == "HOME" ? env.path("home/OneDrive") : expected;
    QCOMPARE(detect_onedrive_root(), want);
    QCOMPARE(default_onedrive_dir(), QDir(want).filePath("顧客管理"));
    QVERIFY(!QFileInfo::exists(env.path("home/OneDrive")));
}

void TestSettings::app_dir_follows_environment() {
    TestEnvironment env;
    QCOMPARE(APP_DIR(), env.path("local/Kelvora"));
    QCOMPARE(LOCAL_DB(), env.path("local/Kelvora/kelvora.db"));
    QCOMPARE(UNSAVED_FLAG(), env.path("local/Kelvora/使用中_未保存.flag"));
#ifndef Q_OS_WIN
    env.set("LOCALAPPDATA", std::nullopt);
    env.set("XDG_DATA_HOME", env.path("xdg"));
    QCOMPARE(APP_DIR(), env.path("xdg/Kelvora"));
    env.set("XDG_DATA_HOME", std::nullopt);
    QCOMPARE(APP_DIR(), env.path("home/.local/share/Kelvora"));
#endif
}

void TestSettings::defaults_written_in_order() {
    TestEnvironment env;
    Settings s = load_settings();
    QVERIFY(QFileInfo(APP_DIR()).isDir());
    QVERIFY(QFileInfo(BACKUP_DIR()).isDir());
    QVERIFY(!QFileInfo::exists(SETTINGS_FILE()));  // defaults live in memory until saved

    s.set("business_template", QStringLiteral("salon"));
    save_settings(s);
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
        "\"onedrive_dir\": \"D:/顧客\", \"big\": 12345678901234, \"neg\": -7, \"main_split_ratio\": 0.123456, "
        "\"empty\": {}, \"none\": []}";
    QVERIFY(test::write_file(SETTINGS_FILE(), stored));
    Settings s = load_settings();
    QCOMPARE(s.text("onedrive_dir"), QStringLiteral("D:/顧客"));
    QCOMPARE(s.whole_number("auto_lock_minutes"), std::optional<qint64>(5));
    s.set("business_template", QStringLiteral("general"));
    s.set("zeta", s.json()["zeta"]);  // re-setting an existing key keeps its place
    save_settings(s);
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
    QVERIFY(!written.startsWith("\xEF\xBB\xBF"));
}

void TestSettings::unusable_file_gives_defaults_untouched_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("broken json") << QByteArray("{\"keep_backups\": 3,");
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
    QCOMPARE(test::read_file(SETTINGS_FILE()), content);
}

void TestSettings::stored_synced_folder_wins_over_environment() {
    TestEnvironment env;
    save_settings(load_settings());
    env.set("OneDriveCommercial", env.path("elsewhere"));
    const Settings s = load_settings();
    QCOMPARE(s.text("onedrive_dir"), env.synced_dir());
    QCOMPARE(Settings::defaults().text("onedrive_dir"), env.path("elsewhere/顧客管理"));
}

void TestSettings::whole_number_reading_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<bool>("readable");
    QTest::newRow("int") << QByteArray("15") << qint64(15) << true;
    QTest::newRow("negative") << QByteArray("-3") << qint64(-3) << true;
    QTest::newRow("real truncated") << QByteArray("2.9") << qint64(2) << true;
    QTest::newRow("text") << QByteArray("\" 20 \"") << qint64(20) << true;
    QTest::newRow("full-width text") << QByteArray("\"\xEF\xBC\x91\xEF\xBC\x90\"") << qint64(10) << true;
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
    if (readable) QCOMPARE(*value, expected);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
