// The commands on the whole database in the running window: CSV export, the settings dialog and
// the backup manager.
#include "io/SpreadsheetReaders.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/BackupFiles.h"
#include "storage/Database.h"
#include "ui/BackupManagerDialog.h"
#include "ui/InlineCustomerEditor.h"
#include "ui/MainToolbar.h"
#include "ui/SettingsDialog.h"
#include "ui/WholeNumberSpinBox.h"

#include "AppFixture.h"
#include "FakeClock.h"
#include "SeedCustomers.h"
#include "SeededStore.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace kelvora;
using namespace kelvora::test;

namespace {

// Startup password for the tests that need one, set either through use_quick_record or through the
// scripted password answers; it is made of non-ASCII characters.
const QString kPassword = QStringLiteral("設定画面のパスワード");

// Returns a seeding callback that inserts each named customer and gives each one contact dated
// 2026-08-01 whose text is the name plus "へ連絡". Two names therefore seed two customers and two
// contact rows, which the export test counts.
std::function<void(Database&)> customers(const QStringList& names) {
    // The names are captured by value because the returned function outlives the reference
    // parameter it was built from.
    return [names](Database& db) {
        for (const QString& name : names) {
            const qint64 id = insert_customer(db, {{"name", name}});
            insert_contact(db, id, QStringLiteral("2026-08-01"), name + QStringLiteral("へ連絡"));
        }
    };
}

// The record of the run replaced by one around the same data key that derives its key quickly,
// so that backups and restores do not each spend a full key derivation.
void use_quick_record(App& app, const QString& password = {}) {
    // The data key is unwrapped with the current session password before that password is replaced
    // below; swapping the order would try to unwrap with the new password.
    const QByteArray key = unwrap_data_key(app.session_password, app.auth_data);
    // The third argument turns the password on only for a non-empty password, so the default empty
    // argument builds a record without a password that still wraps the same data key.
    app.auth_data = make_auth_data(password, key, !password.isEmpty(), kQuickIterations);
    // Kept in step with the new record, because backups are later made with app.session_password
    // and app.auth_data passed together.
    app.session_password = password;
}

// Clicks a toolbar button and returns the dialog of the given type it opened, or nullptr when none
// is found or the one found is hidden.
template <class Dialog>
Dialog* open_dialog(App& app, QPushButton* button) {
    // A dialog closed earlier is deleted only by the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The dialog is looked up only after the click, so a dialog that failed to open yields nullptr
    // and the caller's QVERIFY fails.
    QTest::mouseClick(button, Qt::LeftButton);
    // findChild returns the first match, so without the flush above it could hand back an already
    // closed dialog still waiting for deletion.
    auto* dialog = app.findChild<Dialog*>();
    if (dialog && !dialog->isVisible()) return nullptr;
    return dialog;
}

// Collects one column's text from each top-level row, in display order.
QStringList column_texts(const QTreeWidget* tree, int column) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(column);
    return out;
}

// Collects the Qt::UserRole value of column 0 for each row, which the backup list uses as its row
// ids ("b0", "b1", ...).
QStringList item_ids(const QTreeWidget* tree) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->data(0, Qt::UserRole).toString();
    return out;
}

// Turns each recorded box into "kind|title|text" and joins them with newlines, so a whole sequence
// of boxes compares as one string. Texts that contain newlines of their own make the joined string
// span more lines than there are events.
QString texts(const QList<DialogEvent>& events) {
    QStringList out;
    for (const DialogEvent& e : events)
        out << e.kind + u'|' + e.title + u'|' + e.text;
    return out.join(u'\n');
}

// Reads the settings file from disk rather than app.settings, so a test sees what a save actually
// wrote and not the values held for the run.
Settings::Json stored_settings() {
    const QByteArray bytes = read_file(SETTINGS_FILE());
    return Settings::Json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

// Filters on isHidden, the widget's own flag, so only buttons deliberately hidden drop out. The
// order is that of findChildren, and the caption comparison relies on it.
QList<QPushButton*> visible_buttons(const QWidget* dialog) {
    QList<QPushButton*> out;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (!b->isHidden()) out << b;
    return out;
}

}  // namespace

// QtTest runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name without that suffix.
class TestDataCommands : public QObject {
    Q_OBJECT

  private slots:
    void export_from_the_window();
    void settings_dialog_shows_the_state_at_opening_data();
    void settings_dialog_shows_the_state_at_opening();
    void settings_saved_from_the_dialog();
    void password_set_in_the_dialog_then_saved_or_cancelled_data();
    void password_set_in_the_dialog_then_saved_or_cancelled();
    void backup_manager_lists_and_backs_up();
    void restore_resets_the_window();
    void restore_question_keeps_the_data_on_stray_keys();
    void restore_of_a_vanished_backup_is_refused();
};

// With the fake clock the proposed export name carries the date 20260826.
void TestDataCommands::export_from_the_window() {
    FakeClock clock;
    // The empty document selects the business template, here "school", whose customer list has the
    // "学年・所属" column.
    AppFixture f("", customers({"山田", "佐藤"}), QStringLiteral("school"));
    QVERIFY(f.app);
    App& app = *f.app;
    // Drops the boxes recorded during start-up so each check sees only the export's boxes.
    f.dialogs.clear();
    // A non-ASCII output folder also exercises the path handling for such names.
    const QString out = f.env.path("出力");
    QVERIFY(QDir().mkpath(out));

    f.dialogs.answer_save_file(QString());  // cancelled
    QTest::mouseClick(app.toolbar->export_button, Qt::LeftButton);
    // A cancelled chooser leaves exactly one event, the save dialog with its proposed name, and
    // writes nothing into the folder.
    QCOMPARE(texts(f.dialogs.events()), QStringLiteral("save_file|CSV出力（顧客一覧＋履歴）|MURELO顧客データ_20260826.csv"));
    QVERIFY(QDir(out).isEmpty());

    f.dialogs.clear();
    // Given a name without an extension, the export adds ".csv" and derives the four history files
    // from that stem with suffixes such as "_連絡履歴".
    f.dialogs.answer_save_file(QDir(out).filePath("一覧"));  // the default extension is added
    QTest::mouseClick(app.toolbar->export_button, Qt::LeftButton);
    // A full export ends in one "完了" box that lists all five file names.
    QCOMPARE(f.dialogs.events_of("info").size(), 1);
    QCOMPARE(f.dialogs.events_of("info").first().title, QStringLiteral("完了"));
    QCOMPARE(f.dialogs.events_of("info").first().text,
             QStringLiteral("CSVを出力しました。\n\n・一覧.csv\n・一覧_連絡履歴.csv\n・一覧_受講履歴.csv\n"
                            "・一覧_入出金履歴.csv\n・一覧_画像資料一覧.csv"));
    const SpreadsheetTable table = read_csv_table(QDir(out).filePath("一覧.csv"));
    QVERIFY(table.headers.contains("学年・所属"));
    // Two seeded customers give two rows, and their one contact each gives two rows in the contact
    // history file.
    QCOMPARE(table.rows.size(), 2);
    QCOMPARE(read_csv_table(QDir(out).filePath("一覧_連絡履歴.csv")).rows.size(), 2);

    // A file that cannot be written: the box names it and what was written before it.
    f.dialogs.clear();
    // A directory with the third file's name makes that write fail. The files are written in the
    // listed order, so "二回目.csv" and "二回目_連絡履歴.csv" already exist when "二回目_受講履歴.csv" fails, and
    // the message lists those two.
    QVERIFY(QDir().mkpath(QDir(out).filePath("二回目_受講履歴.csv")));
    f.dialogs.answer_save_file(QDir(out).filePath("二回目.csv"));
    QTest::mouseClick(app.toolbar->export_button, Qt::LeftButton);
    // A failed export shows only the error box, never the success box.
    QCOMPARE(f.dialogs.events_of("info").size(), 0);
    const QList<DialogEvent> errors = f.dialogs.events_of("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().title, QStringLiteral("CSV出力エラー"));
    // The error text leads with the failing file's path in native separators.
    QVERIFY2(errors.first().text.startsWith(QStringLiteral("CSVファイルを出力できませんでした。\n") +
                                            QDir::toNativeSeparators(QDir(out).filePath("二回目_受講履歴.csv"))),
             qPrintable(errors.first().text));
    QVERIFY(errors.first().text.endsWith(QStringLiteral("出力済みのファイル:\n・二回目.csv\n・二回目_連絡履歴.csv")));
    QCOMPARE(f.dialogs.problems(), QString());
}

// Columns: the settings document, the template, whether a startup password is set, and the label,
// text, button captions and folder name the dialog is expected to show.
void TestDataCommands::settings_dialog_shows_the_state_at_opening_data() {
    QTest::addColumn<QByteArray>("document");  // "" for the business template
    QTest::addColumn<QString>("template_id");
    QTest::addColumn<bool>("password");
    QTest::addColumn<QString>("auto_lock_label");
    QTest::addColumn<QString>("auto_lock_text");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("folder_label");
    // Without a password the auto-lock box shows "0" and is disabled although the setting holds
    // 25. The business template adds the template-change button and the note naming its template.
    QTest::newRow("template without password")
        << QByteArray() << "salon" << false << "自動ロック（パスワードなしのため無効）" << "0"
        << QStringList{"参照...", "参照...", "起動パスワードを設定", "業種テンプレートを変更...", "保存", "キャンセル"}
        << "お客様資料フォルダー";
    // The "{}" document is not the business template, so there is no template note or template
    // button. With a password the auto-lock box shows the stored 25 and offers change and remove
    // buttons.
    QTest::newRow("outside document with password")
        << QByteArray("{}") << "general" << true << "自動ロック（分）  0で無効" << "25"
        << QStringList{"参照...", "参照...", "パスワードを変更", "パスワードを使用しない", "保存", "キャンセル"}
        << "作成物フォルダー";
}

void TestDataCommands::settings_dialog_shows_the_state_at_opening() {
    QFETCH(QByteArray, document);
    QFETCH(QString, template_id);
    QFETCH(bool, password);
    QFETCH(QString, auto_lock_label);
    QFETCH(QString, auto_lock_text);
    QFETCH(QStringList, buttons);
    QFETCH(QString, folder_label);
    // No seeding callback: these checks need no customers.
    AppFixture f(document, {}, template_id);
    QVERIFY(f.app);
    App& app = *f.app;
    if (password) use_quick_record(app, kPassword);
    // Setting 25 for both rows shows that without a password the dialog displays 0 instead of the
    // stored value.
    app.settings.set("auto_lock_minutes", 25);
    // keep_backups is stored as a string here, and the dialog still shows it as "40".
    app.settings.set("keep_backups", QStringLiteral("40"));

    SettingsDialog* dialog = open_dialog<SettingsDialog>(app, app.toolbar->settings_button);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("設定"));
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    // Equal minimum and maximum sizes keep the dialog at one size.
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());  // not resizable
    QCOMPARE(dialog->folder_entry->text(), app.settings.text("onedrive_dir"));
    QCOMPARE(dialog->root_entry->text(), app.settings.text("onedrive_root"));
    QCOMPARE(dialog->auto_lock_spin->value_text(), auto_lock_text);
    QCOMPARE(dialog->auto_lock_spin->isEnabled(), password);
    QCOMPARE(dialog->keep_backups_spin->value_text(), QStringLiteral("40"));

    // Captions are compared in order, including the two "参照..." buttons for the two folder fields.
    QStringList captions;
    for (QPushButton* b : visible_buttons(dialog))
        captions << b->text();
    QCOMPARE(captions, buttons);
    // Every input is named by its label.
    QMap<QWidget*, QString> buddies;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->buddy()) buddies.insert(label->buddy(), label->text());
    QCOMPARE(buddies.value(dialog->folder_entry), QStringLiteral("OneDrive内の顧客管理フォルダー"));
    QCOMPARE(buddies.value(dialog->root_entry),
             QStringLiteral("OneDriveルート（%1の2台共通リンク用）").arg(folder_label));
    QCOMPARE(buddies.value(dialog->auto_lock_spin), auto_lock_label);
    QCOMPARE(buddies.value(dialog->keep_backups_spin), QStringLiteral("バックアップ保持数"));

    // The template note exists only when the dialog was opened for the business template.
    QCOMPARE(dialog->template_note != nullptr, document.isEmpty());
    if (dialog->template_note) QVERIFY(dialog->template_note->text().contains(QStringLiteral("『美容室・サロン』")));
    // Scans every label for the encryption note; its wording also embeds the template's folder
    // name.
    bool note_found = false;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        note_found |= label->text() == QStringLiteral("※顧客DBとバックアップは暗号化されます。写真・添付画像・%1内の"
                                                      "ファイルは通常のOneDriveファイルです。")
                                           .arg(folder_label);
    QVERIFY(note_found);

    // The arrows step within the range; typing is not corrected.
    dialog->keep_backups_spin->set_value_text(QStringLiteral("199"));
    // Stepping 199 up by 5 stops at 200 instead of reaching 204.
    dialog->keep_backups_spin->stepBy(5);
    QCOMPARE(dialog->keep_backups_spin->value_text(), QStringLiteral("200"));
    dialog->keep_backups_spin->set_value_text(QStringLiteral("abc"));
    dialog->keep_backups_spin->stepBy(1);
    // From unreadable text a single step gives "5", the same floor a saved "２" is raised to later.
    QCOMPARE(dialog->keep_backups_spin->value_text(), QStringLiteral("5"));
    dialog->keep_backups_spin->set_value_text(QStringLiteral("５００"));
    // Full-width digits are kept exactly as typed; set_value_text does not normalise them.
    QCOMPARE(dialog->keep_backups_spin->value_text(), QStringLiteral("５００"));
    // Cancelling closes the dialog; the check of the scripted dialogs then confirms no box was
    // shown.
    QTest::mouseClick(dialog->cancel_button, Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(f.dialogs.problems(), QString());
}

// Covers a refused save, a partial save with normalised inputs, and a save whose file write fails.
void TestDataCommands::settings_saved_from_the_dialog() {
    FakeClock clock;
    AppFixture f;
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();
    const QString folder = app.settings.text("onedrive_dir");
    // Snapshot of the file, used to prove that the refused saves below write nothing.
    const QByteArray file_before = read_file(SETTINGS_FILE());

    SettingsDialog* dialog = open_dialog<SettingsDialog>(app, app.toolbar->settings_button);
    QVERIFY(dialog);
    // Moving the data folder is refused, whatever else changed.
    dialog->folder_entry->setText(f.env.path("別の場所"));
    dialog->keep_backups_spin->set_value_text(QStringLiteral("50"));
    QTest::mouseClick(dialog->save_button, Qt::LeftButton);
    // Numbers that do not read are refused.
    dialog->folder_entry->setText(folder.toUpper() + QStringLiteral("/"));  // the same folder
    dialog->keep_backups_spin->set_value_text(QStringLiteral("1.5"));
    QTest::mouseClick(dialog->save_button, Qt::LeftButton);
    QCOMPARE(texts(f.dialogs.events()),
             QStringLiteral("error|保存先変更について|顧客データ本体があるOneDriveフォルダーの移動は、"
                            "データ移行を伴うためこの画面からは変更できません。\n現在の保存先はそのままにしてください。\n"
                            "error|入力エラー|自動ロックとバックアップ保持数は数字で入力してください。"));
    QVERIFY(dialog->isVisible());
    QCOMPARE(read_file(SETTINGS_FILE()), file_before);

    // A chosen root replaces the entry; a cancelled chooser leaves it.
    const QString root = f.env.path("新しいルート");
    f.dialogs.clear();
    // Two answers are queued: the first click takes the chosen root and the second the cancel,
    // which leaves the entry as set by the first.
    f.dialogs.answer_folder(root);
    f.dialogs.answer_folder(QString());
    QTest::mouseClick(dialog->root_browse_button, Qt::LeftButton);
    QTest::mouseClick(dialog->root_browse_button, Qt::LeftButton);
    QCOMPARE(dialog->root_entry->text(), QDir::toNativeSeparators(root));
    // Surrounding spaces are trimmed on save: the stored root equals root exactly.
    dialog->root_entry->setText(QStringLiteral("  ") + root + QStringLiteral(" "));
    // A full-width "２" reads as 2 and is stored raised to 5.
    dialog->keep_backups_spin->set_value_text(QStringLiteral("２"));
    // Zeroed so the check after saving proves the save sets last_activity to the fake clock's now.
    app.last_activity = 0;
    QTest::mouseClick(dialog->save_button, Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    const Settings::Json stored = stored_settings();
    QCOMPARE(QString::fromStdString(stored["onedrive_root"].get<std::string>()), root);
    QCOMPARE(stored["keep_backups"], Settings::Json(5));
    // With no password, 0 is stored for auto-lock, because the dialog shows 0.
    QCOMPARE(stored["auto_lock_minutes"], Settings::Json(0));  // no password
    // The folder entry still holds the upper-cased form, yet the original folder text is stored.
    QCOMPARE(QString::fromStdString(stored["onedrive_dir"].get<std::string>()), folder);
    QCOMPARE(app.status_var->text(),
             QStringLiteral("OneDrive保存先: %1 / 自動ロック: 0分 / MURELO設定: 1").arg(folder));
    QCOMPARE(app.last_activity, clock.now().toSecsSinceEpoch());

    // A settings file that cannot be written: said so, and the values hold for the run.
    QVERIFY(QFile::remove(SETTINGS_FILE()));
    QVERIFY(QDir().mkpath(SETTINGS_FILE()));
    dialog = open_dialog<SettingsDialog>(app, app.toolbar->settings_button);
    QVERIFY(dialog);
    dialog->keep_backups_spin->set_value_text(QStringLiteral("45"));
    f.dialogs.clear();
    QTest::mouseClick(dialog->save_button, Qt::LeftButton);
    QCOMPARE(f.dialogs.events_of("error").size(), 1);
    QCOMPARE(f.dialogs.events_of("error").first().title, QStringLiteral("保存エラー"));
    QVERIFY(f.dialogs.events_of("error").first().text.startsWith(QStringLiteral("設定ファイルに保存できませんでした。")));
    // After the failed write the dialog still closes, and the value 45 is applied for the running
    // session, as kept_backups shows.
    QVERIFY(!dialog->isVisible());
    QCOMPARE(kept_backups(app.storage->settings()), qint64(45));
    QCOMPARE(f.dialogs.problems(), QString());
}

// Saving writes the 0 the dialog opened with over the 15 that setting a password stored;
// cancelling keeps the 15.
void TestDataCommands::password_set_in_the_dialog_then_saved_or_cancelled_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<int>("auto_lock");
    QTest::newRow("saved: the value the dialog shows") << true << 0;
    QTest::newRow("cancelled: the value the password command set") << false << 15;
}

void TestDataCommands::password_set_in_the_dialog_then_saved_or_cancelled() {
    QFETCH(bool, save);
    QFETCH(int, auto_lock);
    AppFixture f;
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();
    SettingsDialog* dialog = open_dialog<SettingsDialog>(app, app.toolbar->settings_button);
    QVERIFY(dialog);
    // Queued in the order the password command asks: the mode, then the password and its
    // confirmation.
    f.dialogs.answer_password_mode(PasswordModeChoice::WithPassword);
    f.dialogs.answer_password(kPassword);
    f.dialogs.answer_password(kPassword);
    QTest::mouseClick(dialog->set_password_button, Qt::LeftButton);
    QCOMPARE(f.dialogs.events_of("info").last().title, QStringLiteral("設定完了"));
    QVERIFY(auth_password_enabled(app.auth_data));
    // The password command writes 15 minutes to the file itself, before the dialog is saved or
    // cancelled.
    QCOMPARE(stored_settings()["auto_lock_minutes"], Settings::Json(15));
    // The dialog is not rebuilt: it still shows the state it was opened with.
    QVERIFY(!dialog->auto_lock_spin->isEnabled());
    // The change-password button is only built when a password exists at opening, so it is still
    // null here.
    QVERIFY(!dialog->change_password_button);
    QTest::mouseClick(save ? dialog->save_button : dialog->cancel_button, Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    // The dialog writes its own auto-lock value only on save.
    QCOMPARE(stored_settings()["auto_lock_minutes"], Settings::Json(auto_lock));
    QCOMPARE(f.dialogs.problems(), QString());
}

// Checks the backup list layout, a "Back up now" run, and the rows for pre-existing files.
void TestDataCommands::backup_manager_lists_and_backs_up() {
    FakeClock clock;
    AppFixture f("{}", customers({"山田"}));
    QVERIFY(f.app);
    App& app = *f.app;
    // A record without a password that derives its key quickly, so the backup below does not spend
    // a full key derivation.
    use_quick_record(app);
    f.dialogs.clear();

    auto* dialog = open_dialog<BackupManagerDialog>(app, app.toolbar->backup_button);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("バックアップ・復元"));
    QCOMPARE(dialog->size(), QSize(620, 380));
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QTreeWidget* tree = dialog->backup_tree;
    QCOMPARE((QStringList{tree->headerItem()->text(0), tree->headerItem()->text(1), tree->headerItem()->text(2)}),
             (QStringList{"日時", "サイズ", "ファイル"}));
    QCOMPARE((QList<int>{tree->columnWidth(0), tree->columnWidth(1), tree->columnWidth(2)}),
             (QList<int>{150, 90, 300}));
    QCOMPARE(tree->selectionMode(), QAbstractItemView::SingleSelection);
    // The fixture's backup folder starts empty.
    QCOMPARE(tree->topLevelItemCount(), 0);
    // With nothing listed, restoring only asks for a selection.
    QTest::mouseClick(dialog->restore_button, Qt::LeftButton);
    QCOMPARE(texts(f.dialogs.events()), QStringLiteral("info|確認|戻したいバックアップを選択してください。"));

    // Files already there, and one made now.
    const QString dir = app.storage->remote_backup_dir();
    // Sizes of 1048576 bytes and 2560 bytes appear as "1.0 MB" and "2 KB". The modification times
    // supply the date column.
    const QList<std::tuple<QString, qint64, QDateTime>> present{
        {"kelvora_20200102_000000.enc", 1048576, QDateTime(QDate(2020, 1, 2), QTime(0, 0))},
        {"kelvora_20200101_000000.enc", 2560, QDateTime(QDate(2020, 1, 1), QTime(9, 30, 5))}};
    for (const auto& [name, size, time] : present) {
        // The file is written and then reopened, because setFileTime works only on an open file.
        QVERIFY(write_file(QDir(dir).filePath(name), QByteArray(size, 'x')));
        QFile file(QDir(dir).filePath(name));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
    f.dialogs.clear();
    // The new backup's name comes from the fake clock, 2026-08-26 10:30:00.
    QTest::mouseClick(dialog->backup_now_button, Qt::LeftButton);
    QCOMPARE(texts(f.dialogs.events()),
             QStringLiteral("info|バックアップ完了|暗号化バックアップを作成しました。\n\nkelvora_20260826_103000.enc"));
    const QString made = QDir(dir).filePath("kelvora_20260826_103000.enc");
    // The new backup stands first, then the two older files from newest to oldest.
    QCOMPARE(column_texts(tree, 2), (QStringList{"kelvora_20260826_103000.enc", "kelvora_20200102_000000.enc",
                                                 "kelvora_20200101_000000.enc"}));
    // The size of the new encrypted file is not fixed, so it is formatted with the same helper.
    QCOMPARE(column_texts(tree, 1), (QStringList{backup_size_text(QFileInfo(made).size()), "1.0 MB", "2 KB"}));
    // The first row is skipped because its time is whenever the file was written, not a value the
    // test sets.
    QCOMPARE(column_texts(tree, 0).mid(1), (QStringList{"2020-01-02 00:00:00", "2020-01-01 09:30:05"}));
    QCOMPARE(tree->topLevelItem(1)->textAlignment(1), int(Qt::AlignRight | Qt::AlignVCenter));
    // Row ids run b0, b1, ... in display order, and file_of resolves an id back to its full path.
    QCOMPARE(item_ids(tree), (QStringList{"b0", "b1", "b2"}));
    QCOMPARE(dialog->file_of("b0"), made);
    QCOMPARE(dialog->file_of("b2"), QDir(dir).filePath("kelvora_20200101_000000.enc"));
    // After the backup finishes, the busy label is hidden and the button is enabled again.
    QVERIFY(!dialog->busy_label->isVisible());
    QVERIFY(dialog->backup_now_button->isEnabled());
    QCOMPARE(f.dialogs.problems(), QString());
}

void TestDataCommands::restore_resets_the_window() {
    FakeClock clock;
    AppFixture f("{}", customers({"甲", "乙"}));
    QVERIFY(f.app);
    App& app = *f.app;
    use_quick_record(app);
    // The backup holds 甲 and 乙; 丙 is added only afterwards, so restoring removes it.
    const QString backup = app.storage->create_backup_now(app.session_password, app.auth_data);
    insert_customer(*app.db(), {{"name", "丙"}});
    app.db()->commit();
    // Committing and refreshing puts 丙 on screen so it can be selected and edited.
    app.refresh_customers();
    const QList<QTreeWidgetItem*> added = app.customer_tree->findItems(QStringLiteral("丙"), Qt::MatchExactly, 1);
    QCOMPARE(added.size(), 1);
    app.customer_tree->setCurrentItem(added.first());
    QCOMPARE(app.header_name->text(), QStringLiteral("丙"));
    // The editor of a customer the restore takes away must go with it.
    app.edit_customer();
    QVERIFY(app.inline_editor);
    // One minute later the safety backup is named 103100 instead of colliding with 103000.
    clock.advance(std::chrono::minutes(1));
    f.dialogs.clear();

    auto* dialog = open_dialog<BackupManagerDialog>(app, app.toolbar->backup_button);
    QVERIFY(dialog);
    // The backup made above is the only row, b0.
    QCOMPARE(dialog->file_of("b0"), backup);
    dialog->backup_tree->setCurrentItem(dialog->backup_tree->topLevelItem(0));
    f.dialogs.answer_yes_no(true);
    QTest::mouseClick(dialog->restore_button, Qt::LeftButton);
    // One confirmation naming the file, then one completion box.
    QCOMPARE(texts(f.dialogs.events()),
             QStringLiteral("yes_no|復元確認|現在の顧客データを、選択したバックアップの状態へ戻します。\n\n"
                            "kelvora_20260826_103000.enc\n\n実行しますか？\n"
                            "info|復元完了|バックアップから復元しました。"));
    // The safety backup of the state before stands first.
    QCOMPARE(column_texts(dialog->backup_tree, 2),
             (QStringList{"kelvora_20260826_103100.enc", "kelvora_20260826_103000.enc"}));
    // No customer of the old state stays on screen.
    QVERIFY(!app.selected_customer_id);
    // The customer list returns to its first page.
    QCOMPARE(app.page, 0);
    QCOMPARE(column_texts(app.customer_tree, 1), (QStringList{"乙", "甲"}));
    QVERIFY(app.customer_tree->selectedItems().isEmpty());
    QCOMPARE(app.header_name->text(), QStringLiteral("顧客を選択してください"));
    QVERIFY(app.info_text->toPlainText().isEmpty());
    QCOMPARE(app.contact_tree->topLevelItemCount(), 0);
    QVERIFY(!app.inline_editor && !app.inline_editing);
    // The list and the edit button are usable again once the editor has gone.
    QVERIFY(app.customer_tree->isEnabled() && app.edit_info_button->isEnabled());
    QCOMPARE(f.dialogs.problems(), QString());
}

// Return and Escape at "復元確認" answer "いいえ": the data of now stays, and no safety backup is made.
void TestDataCommands::restore_question_keeps_the_data_on_stray_keys() {
    FakeClock clock;
    AppFixture f("{}", customers({"甲"}));
    QVERIFY(f.app);
    App& app = *f.app;
    // Quick key derivation keeps the backup and any restore attempt short.
    use_quick_record(app);
    app.storage->create_backup_now(app.session_password, app.auth_data);
    insert_customer(*app.db(), {{"name", "乙"}});
    app.db()->commit();
    app.refresh_customers();
    f.dialogs.clear();
    auto* dialog = open_dialog<BackupManagerDialog>(app, app.toolbar->backup_button);
    QVERIFY(dialog);
    // The first pass answers with Return and the second with Escape; each time the dialog must
    // count as "いいえ".
    for (const bool escape : {false, true}) {
        dialog->backup_tree->setCurrentItem(dialog->backup_tree->topLevelItem(0));
        escape ? f.dialogs.answer_yes_no_escape() : f.dialogs.answer_yes_no_return();
        QTest::mouseClick(dialog->restore_button, Qt::LeftButton);
    }
    QCOMPARE(f.dialogs.problems(), QString());
    // One question per attempt.
    QCOMPARE(f.dialogs.events_of("yes_no").size(), 2);
    QCOMPARE(f.dialogs.events_of("yes_no").last().title, QStringLiteral("復元確認"));
    QVERIFY(f.dialogs.events_of("info").isEmpty());
    // Only the backup made above exists: declining makes no safety backup.
    QCOMPARE(app.storage->list_backups().size(), 1);
    // 乙, added after the backup, is still listed.
    QCOMPARE(column_texts(app.customer_tree, 1), (QStringList{"乙", "甲"}));
}

// A backup that disappears between listing and restoring gives an error and leaves the current
// data alone.
void TestDataCommands::restore_of_a_vanished_backup_is_refused() {
    FakeClock clock;
    AppFixture f("{}", customers({"甲"}));
    QVERIFY(f.app);
    App& app = *f.app;
    use_quick_record(app);
    const QString backup = app.storage->create_backup_now(app.session_password, app.auth_data);
    f.dialogs.clear();
    auto* dialog = open_dialog<BackupManagerDialog>(app, app.toolbar->backup_button);
    QVERIFY(dialog);
    dialog->backup_tree->setCurrentItem(dialog->backup_tree->topLevelItem(0));
    QVERIFY(QFile::remove(backup));  // the synchronisation took it away
    f.dialogs.answer_yes_no(true);
    // The user confirms, yet the missing file stops the restore.
    QTest::mouseClick(dialog->restore_button, Qt::LeftButton);
    const QList<DialogEvent> errors = f.dialogs.events_of("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().title, QStringLiteral("復元エラー"));
    QCOMPARE(errors.first().text, QStringLiteral("選択したバックアップが見つかりません。\n"
                                                 "OneDriveの同期などで移動または削除された可能性があります。\n\n"
                                                 "kelvora_20260826_103000.enc"));
    // The list is reread after the error, so the vanished row is gone.
    QCOMPARE(dialog->backup_tree->topLevelItemCount(), 0);
    QVERIFY(app.storage->list_backups().isEmpty());  // no safety backup either
    // The database stays open and the customer list is unchanged.
    QVERIFY(app.db());
    QCOMPARE(column_texts(app.customer_tree, 1), QStringList{"甲"});
    // The manager stays open after the error.
    QVERIFY(dialog->isVisible());
    QCOMPARE(f.dialogs.problems(), QString());
}

// QTEST_MAIN supplies main, which creates the application object and runs the slots. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestDataCommands)
#include "tst_data_commands.moc"
