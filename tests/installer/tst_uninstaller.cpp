/*
 * Tests the uninstall flow against a simulated installation that `Installed` builds on an
 * `InstallerEnvironment` and an `InstallerRig`. Each test queues the dialog answers on the rig
 * (the options choice, then the guarded confirmation) and calls `do_uninstall`. It then checks the
 * recorded dialog events, the file trees left in the program, state and data folders, the registry
 * root, the shortcuts and the cleanup request that the shell received. Some tests call the
 * lower-level helpers directly: `_remove_local_device_state`, `_delete_customer_data_completely`
 * and `customer_data_dir_from_settings`.
 */
#include "Shortcuts.h"
#include "UninstallEntry.h"
#include "Uninstallation.h"

#include "InstallerFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace kelvora;
using namespace kelvora::installer;
using namespace kelvora::test;

namespace {

using Options = std::optional<UninstallOptions>;

// Expected note lines of the final message, without their leading bullet; `notes()` strips the
// bullet and `options()` re-joins with it.
const QString kKept = QStringLiteral("顧客データと保存先側の暗号化情報は残しています");
const QString kStateRemoved = QStringLiteral("このPCの設定・起動パスワード関連・認証情報を削除しました");
const QString kDataRemoved = QStringLiteral("顧客データも完全削除しました");
const QString kNoData = QStringLiteral("顧客データの削除対象は見つかりませんでした");

// Paths relative to the customer data folder; the nested entries make the expected tree list their
// subfolders as well.
const QStringList kDataFiles = {"kelvora.enc",
                                "kelvora.db",
                                "auth.json",
                                "使用中.lock",
                                "kelvora.enc.tmp",
                                "auth.tmp",
                                "バックアップ/kelvora_20260101_000000.enc",
                                "顧客画像/customer_000001/img_1.jpg",
                                "顔写真/customer_000001/photo_1.jpg"};
// Written into the app state folder; auth.json is in this list and in kDataFiles, but each copy
// lives in a different folder.
const QStringList kStateFiles = {"settings.json", "auth.json", "password_reset_pending.json", "installation.json",
                                 "data_protection.key", "crash.log", "kelvora.tmp", "installation.tmp"};
// Also written into the app state folder, yet the rows in options_data show these survive removal
// of this PC's state alone and go only with a data deletion.
const QStringList kLocalDataFiles = {"kelvora.db", "kelvora.db-wal", "kelvora.db-shm", "backup_work.db",
                                     "使用中_未保存.flag"};

// An installation as the application leaves it: the program folder with the running uninstaller,
// its entry and shortcuts, this PC's state and the customer data in a synced folder that the
// settings name.
struct Installed {
    InstallerEnvironment env;
    InstallerRig rig;
    // Relies on declaration order: env is constructed before this initialiser uses it.
    QString data_dir = env.path(QStringLiteral("Data/顧客管理"));

    // With user_files, a config file and a note of the user's are added; the expected trees show
    // both surviving every option.
    explicit Installed(bool user_files = true) {
        const QString dir = env.install_dir();
        // The uninstaller itself is among the program files, so the install folder cannot be
        // emptied while it runs.
        for (const char* file : {"Kelvora", "Kelvora_Uninstall", "runtime/qt.conf"})
            write_file(QDir(dir).filePath(file), "program");
        // The uninstaller runs from inside the install folder; this is the case in which removal
        // of the folder is left to a cleanup script.
        rig.context.program_path = QDir(dir).filePath("Kelvora_Uninstall");
        register_uninstall(rig.registry, dir, dir + "/Kelvora", rig.context.program_path);
        const ShortcutPaths links = shortcut_paths(rig.shell);
        // One shortcut at every path that shortcut_paths reports, each pointing at the program.
        for (const QString& link : links.all()) make_shortcut(rig.shell, link, dir + "/Kelvora", dir);

        // This also writes a placeholder settings.json, which the next line must overwrite so that
        // the settings name data_dir.
        for (const QString& file : kStateFiles + kLocalDataFiles) write_file(env.app_dir() + "/" + file, "state");
        write_file(env.app_dir() + "/settings.json", QStringLiteral("{\"onedrive_dir\": \"%1\"}").arg(data_dir).toUtf8());
        // Empty folders; they appear as "backup/" and "cache/" in the expected trees.
        QDir().mkpath(env.app_dir() + "/backup");
        QDir().mkpath(env.app_dir() + "/cache");
        for (const QString& file : kDataFiles) write_file(QDir(data_dir).filePath(file), "data");
        if (user_files) {
            write_file(env.app_dir() + "/field_config.json", "{}");
            write_file(data_dir + "/自分のメモ.txt", "the user's own");
        }
    }

    // Answers are queued before do_uninstall consumes them; a nullopt options answer cancels the
    // options dialog, and the confirmation is queued only when given, because it is asked only for
    // a data deletion.
    void run(Options options, std::optional<bool> confirm = std::nullopt) {
        rig.dialogs.answer_options(options);
        if (confirm) rig.dialogs.answer_visible(*confirm);
        do_uninstall(rig.context);
    }

    // The final message's notes; empty when there was none.
    QStringList notes() const {
        // Takes the text of the last "show_visible" event, splits it into lines and keeps each
        // line that starts with the bullet, minus that bullet; for "…\n\n・A\n・B" the result is
        // {"A", "B"}.
        const auto shown = rig.dialogs.events_of("show_visible");
        if (shown.isEmpty()) return {};
        QStringList lines = shown.last().text.split(u'\n');
        QStringList out;
        for (const QString& line : lines) {
            if (line.startsWith(u'・')) out << line.mid(1);
        }
        return out;
    }
};

}  // namespace

// Each *_data slot supplies the rows for the test slot of the same name.
class TestUninstaller : public QObject {
    Q_OBJECT

  private slots:
    void options_data();
    void options();
    void nothing_changes_data();
    void nothing_changes();
    void no_data_to_delete();
    void data_dir_from_settings_data();
    void data_dir_from_settings();
    void backup_folder_with_files_stays();
    void managed_folder_links_are_not_followed();
    void uninstaller_outside_the_install_folder();
    void failure_after_the_work();
};

// Each row gives the two options, whether the user's own files exist, the sorted listings expected
// to remain, and the expected notes in their order.
void TestUninstaller::options_data() {
    QTest::addColumn<bool>("remove_state");
    QTest::addColumn<bool>("delete_data");
    QTest::addColumn<bool>("user_files");
    QTest::addColumn<QStringList>("app_dir");  // what stays; {"-"} when the folder is gone
    QTest::addColumn<QStringList>("data_dir");
    QTest::addColumn<QStringList>("notes");

    // Sorted because the expected listing must match tree()'s output entry for entry; folders
    // carry a trailing slash.
    QStringList all_state = kLocalDataFiles + kStateFiles + QStringList{"field_config.json", "backup/", "cache/"};
    all_state.sort();
    QStringList all_data = kDataFiles + QStringList{"自分のメモ.txt", "バックアップ/", "顧客画像/", "顔写真/",
                                                     "顧客画像/customer_000001/", "顔写真/customer_000001/"};
    all_data.sort();
    // What stays after only this PC's state is removed: the local data files and the field config.
    QStringList local_data = kLocalDataFiles + QStringList{"field_config.json"};
    local_data.sort();

    QTest::newRow("both clear") << false << false << true << all_state << all_data << QStringList{kKept};
    QTest::newRow("this PC's state") << true << false << true << local_data << all_data
                                     << QStringList{kStateRemoved, kKept};
    // Choosing only the data deletion still removes this PC's state: both notes appear, and the
    // state progress step runs.
    QTest::newRow("customer data alone takes the state too")
        << false << true << true << QStringList{"field_config.json"} << QStringList{"自分のメモ.txt"}
        << QStringList{kDataRemoved, kStateRemoved};
    QTest::newRow("both") << true << true << true << QStringList{"field_config.json"} << QStringList{"自分のメモ.txt"}
                          << QStringList{kDataRemoved, kStateRemoved};
    // With nothing of the user's left, both folders disappear entirely, which the comparison below
    // writes as {"-"}.
    QTest::newRow("both, nothing of the user's") << true << true << false << QStringList{"-"} << QStringList{"-"}
                                                 << QStringList{kDataRemoved, kStateRemoved};
}

void TestUninstaller::options() {
    QFETCH(bool, remove_state);
    QFETCH(bool, delete_data);
    QFETCH(bool, user_files);
    QFETCH(QStringList, app_dir);
    QFETCH(QStringList, data_dir);
    QFETCH(QStringList, notes);
    Installed installed(user_files);
    const QStringList shortcuts = shortcut_paths(installed.rig.shell).all();
    // The confirmation is answered with yes only when deletion is chosen, since no other path asks
    // it.
    installed.run(UninstallOptions{remove_state, delete_data}, delete_data ? std::optional(true) : std::nullopt);

    const auto& dialogs = installed.rig.dialogs;
    QCOMPARE(dialogs.problems(), QString());
    // The options dialog comes first and carries the data folder path that a deletion would clean.
    QCOMPARE(dialogs.events().first().kind, QStringLiteral("options"));
    QCOMPARE(dialogs.events().first().text, installed.data_dir);
    if (delete_data) {
        // Asked so that Return and Escape keep the data.
        const auto asked = dialogs.events_of("ask_visible_guarded");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].title, QStringLiteral("顧客データ完全削除の確認"));
        QCOMPARE(asked[0].text, QStringLiteral("顧客データ、バックアップ、写真・資料を完全に削除します。\n\n"
                                               "この操作は元に戻せません。\n\n削除対象の保存先：\n") +
                                    installed.data_dir + QStringLiteral("\n\n本当に削除してアンインストールしますか？"));
        QVERIFY(asked[0].warning);
    }
    // Progress steps are compared as an ordered list: data deletion first, then state, then
    // shortcuts and registry, then the program.
    QStringList progress;
    for (const InstallerEvent& e : dialogs.events_of("progress")) progress << e.text;
    QStringList expected_progress;
    if (delete_data) expected_progress << QStringLiteral("顧客データ・バックアップ・写真・資料を削除しています…");
    if (remove_state || delete_data) expected_progress << QStringLiteral("このPCの設定・認証情報を削除しています…");
    expected_progress << QStringLiteral("ショートカットとWindowsの登録情報を削除しています…")
                      << QStringLiteral("プログラム本体を削除しています…");
    QCOMPARE(progress, expected_progress);

    const InstallerEvent last = dialogs.events().last();
    QCOMPARE(last.kind, QStringLiteral("show_visible"));
    QCOMPARE(last.title, QStringLiteral("MURELO 顧客管理"));
    QVERIFY(!last.warning);
    // Without notes, join gives an empty string, but every row has at least one note.
    QCOMPARE(last.text, QStringLiteral("アンインストールしました。\n\n・") + notes.join(QStringLiteral("\n・")));
    // The progress window closes just before the final message.
    QCOMPARE(dialogs.events()[dialogs.events().size() - 2].kind, QStringLiteral("progress_close"));

    // "-" stands for a folder that no longer exists.
    QCOMPARE(QFileInfo::exists(installed.env.app_dir()) ? tree(installed.env.app_dir()) : QStringList{"-"}, app_dir);
    QCOMPARE(QFileInfo::exists(installed.data_dir) ? tree(installed.data_dir) : QStringList{"-"}, data_dir);
    // The synced folder's parent is never touched.
    QVERIFY(QFileInfo(installed.env.path("Data")).isDir());

    // Whatever the options: program, entry and shortcuts go; the running uninstaller waits for
    // its cleanup script.
    QCOMPARE(tree(installed.env.install_dir()), QStringList{"Kelvora_Uninstall"});
    // The cleanup request must name the running uninstaller and the install folder so that both
    // can be removed after it exits.
    QVERIFY(installed.rig.shell.cleanup);
    QCOMPARE(installed.rig.shell.cleanup->program, installed.rig.context.program_path);
    QCOMPARE(installed.rig.shell.cleanup->install_dir, installed.env.install_dir());
    QVERIFY(!QFileInfo::exists(installed.env.registry_root()));
    for (const QString& link : shortcuts) QVERIFY2(!QFileInfo::exists(link), qPrintable(link));
}

// Nothing may change whether the options dialog is cancelled, or deletion is chosen and then
// declined at the guarded question.
void TestUninstaller::nothing_changes_data() {
    QTest::addColumn<Options>("options");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("options cancelled") << Options() << false;
    QTest::newRow("deletion declined") << Options(UninstallOptions{true, true}) << false;
}

void TestUninstaller::nothing_changes() {
    QFETCH(Options, options);
    QFETCH(bool, confirm);
    Installed installed;
    // Takes a listing of the whole test root, so any change anywhere fails the comparison.
    const QStringList before = tree(installed.env.root());
    // A confirmation is queued only when options are given; when the options are cancelled, no
    // further question is expected.
    installed.run(options, options ? std::optional(confirm) : std::nullopt);
    QCOMPARE(tree(installed.env.root()), before);
    // No progress window opened shows that the work never started.
    QCOMPARE(installed.rig.dialogs.events_of("progress_open").size(), 0);
    QVERIFY(!installed.rig.shell.cleanup);
    QCOMPARE(installed.rig.dialogs.problems(), QString());
}

void TestUninstaller::no_data_to_delete() {
    // Without user files, so that no file of the user's keeps the data folder in existence.
    Installed installed(false);
    // Both the data folder and the local database files are removed, leaving a data deletion
    // nothing to find.
    QVERIFY(QDir(installed.data_dir).removeRecursively());
    for (const QString& file : kLocalDataFiles) QVERIFY(QFile::remove(installed.env.app_dir() + "/" + file));
    installed.run(UninstallOptions{true, true}, true);
    // The no-data note takes the data note's place, still ahead of the state note.
    QCOMPARE(installed.notes(), (QStringList{kNoData, kStateRemoved}));
}

// Every unusable settings case falls back to the same relative folder; "@" in a value is replaced
// with the test root before writing.
void TestUninstaller::data_dir_from_settings_data() {
    QTest::addColumn<QByteArray>("settings");  // "-" for no file
    QTest::addColumn<QString>("data_dir");     // relative to the test's root
    const QString fallback = QStringLiteral("OneDrive/顧客管理");
    QTest::newRow("no settings file") << QByteArray("-") << fallback;
    QTest::newRow("no onedrive_dir") << QByteArray("{\"keep_backups\": 30}") << fallback;
    QTest::newRow("empty") << QByteArray("{\"onedrive_dir\": \"\"}") << fallback;
    QTest::newRow("blank") << QByteArray("{\"onedrive_dir\": \"  \\t \"}") << fallback;
    QTest::newRow("not a text") << QByteArray("{\"onedrive_dir\": 5}") << fallback;
    QTest::newRow("broken file") << QByteArray("{\"onedrive_dir\": ") << fallback;
    QTest::newRow("not an object") << QByteArray("[\"Elsewhere\"]") << fallback;
    // The stored value is trimmed before use: " @/Elsewhere/顧客 " becomes the root followed by
    // "/Elsewhere/顧客".
    QTest::newRow("stored, trimmed") << QByteArray("{\"onedrive_dir\": \" @/Elsewhere/顧客 \"}") << "Elsewhere/顧客";
}

void TestUninstaller::data_dir_from_settings() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, data_dir);
    InstallerEnvironment env;
    // replace edits the fetched array in place, which is acceptable because each row fetches its
    // own copy.
    if (settings != "-") QVERIFY(write_file(env.app_dir() + "/settings.json", settings.replace("@", env.root().toUtf8())));
    const QStringList before = tree(env.root());
    // The two calls are chained exactly as written; the result must equal the row's folder under
    // this environment's root.
    QCOMPARE(customer_data_dir_from_settings(_load_saved_settings()), env.path(data_dir));
    QCOMPARE(tree(env.root()), before);  // reading the settings creates nothing

    // The options dialog shows the folder that a deletion would clean.
    InstallerRig rig;
    rig.dialogs.answer_options(std::nullopt);
    do_uninstall(rig.context);
    QCOMPARE(rig.dialogs.events().first().text, env.path(data_dir));
}

// A backup folder that still holds a file is left in place, while the empty cache folder and the
// key are removed.
void TestUninstaller::backup_folder_with_files_stays() {
    Installed installed;
    QVERIFY(write_file(installed.env.app_dir() + "/backup/kept.bak", "kept"));
    // The returned list holds entry names relative to the app state folder, as the contains checks
    // below use them.
    const QStringList removed = _remove_local_device_state();
    QVERIFY(removed.contains("settings.json"));
    QVERIFY(!removed.contains("backup"));
    QVERIFY(removed.contains("cache"));
    QCOMPARE(read_file(installed.env.app_dir() + "/backup/kept.bak"), QByteArray("kept"));
    QVERIFY(!QFileInfo::exists(installed.env.app_dir() + "/data_protection.key"));
}

// Deletion removes the link itself but must not descend into the folder it points to.
void TestUninstaller::managed_folder_links_are_not_followed() {
    Installed installed(false);
    // The attachment folder is a link to a folder of the user's elsewhere.
    const QString elsewhere = installed.env.path("Pictures");
    QVERIFY(write_file(elsewhere + "/mine.jpg", "the user's picture"));
    QVERIFY(QDir(installed.data_dir + "/顧客画像").removeRecursively());
    // Replaces the attachment folder with a link to a folder outside the data folder.
    QVERIFY(QFile::link(elsewhere, installed.data_dir + "/顧客画像"));

    const QStringList removed = _delete_customer_data_completely(installed.data_dir);
    // The link is reported as removed, as is the data folder itself, yet the target file below
    // stays intact.
    QVERIFY(removed.contains(installed.data_dir + "/顧客画像"));
    QVERIFY(removed.contains(installed.data_dir));
    QCOMPARE(read_file(elsewhere + "/mine.jpg"), QByteArray("the user's picture"));
}

void TestUninstaller::uninstaller_outside_the_install_folder() {
    Installed installed;
    // The original set-up file, started with --uninstall from the downloads, is the user's own.
    installed.rig.context.program_path = installed.env.setup_program();
    installed.run(UninstallOptions{true, false});
    // The install folder goes entirely, no cleanup script is requested, and the set-up file
    // outside it stays.
    QVERIFY(!QFileInfo::exists(installed.env.install_dir()));
    QVERIFY(!installed.rig.shell.cleanup);
    QVERIFY(QFileInfo::exists(installed.env.setup_program()));
}

void TestUninstaller::failure_after_the_work() {
    Installed installed;
    // Makes the shell's cleanup step fail with this text, which the error message must end with.
    installed.rig.shell.cleanup_failure = QStringLiteral("no shell");
    installed.run(UninstallOptions{true, false});
    const InstallerEvent last = installed.rig.dialogs.events().last();
    QCOMPARE(last.kind, QStringLiteral("show_visible"));
    QCOMPARE(last.title, QStringLiteral("アンインストールエラー"));
    QCOMPARE(last.text, QStringLiteral("アンインストール中にエラーが発生しました。\n\nno shell"));
    // The warning flag marks the error dialog, unlike the success message in options().
    QVERIFY(last.warning);
    // What was done stays done.
    QVERIFY(!QFileInfo::exists(installed.env.registry_root()));
    QCOMPARE(tree(installed.env.install_dir()), QStringList{"Kelvora_Uninstall"});
}

// Runs the test class without a GUI application object.
QTEST_GUILESS_MAIN(TestUninstaller)
#include "tst_uninstaller.moc"
