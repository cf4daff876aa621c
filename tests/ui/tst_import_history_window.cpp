// 取込履歴 in the window, offscreen: the list of imports, the revert question with its default
// "いいえ", the revert and the list redrawn, and the rows an import did not take saved as CSV.
#include "io/FixedDuplicatePolicy.h"
#include "io/ImportJournal.h"
#include "io/ImportRun.h"
#include "storage/Database.h"
#include "ui/ImportHistoryDialog.h"
#include "ui/MainToolbar.h"
#include "ui/SkippedImportRowsDialog.h"

#include "AppFixture.h"
#include "SeedCustomers.h"

#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace kelvora;

namespace {

// Seeds the one customer the file will match by name and phone; its memo 前から is what the revert
// must bring back, and the commit stores it before the import starts.
void seed(Database& db) {
    test::insert_customer(db, {{"name", "山田"}, {"phone_mobile", "090-1111-2222"}, {"memo", "前から"}});
    db.commit();
}

// 新人 inserted, 山田 updated from the file, a row without a name skipped.
qint64 import_file(App& app) {
    // These headings are the ones preset_mapping is expected to match to name, mobile phone and
    // memo without any dialog.
    const QStringList headers{"氏名", "携帯", "備考"};
    const CompactTable table = CompactTable::from_rows(
        headers, {{"新人", "080-3333-4444", ""}, {"山田", "090-1111-2222", "取込で更新"}, {"", "070-1", ""}});
    ImportOptions options;
    options.mapping = preset_mapping(import_targets(app.app_config), headers);
    // A fixed policy answers every duplicate with UpdateExcel without asking, so 山田's memo is
    // overwritten by 取込で更新.
    FixedDuplicatePolicy update(DuplicateAction::UpdateExcel);
    // The fixed time string is what the history list shows as 2026-08-26 10:30:00.
    ImportRun run(*app.db(), app.app_config, table, options, update, QStringLiteral("2026-08-26T10:30:00"));
    ImportJournal journal(*app.db(), QStringLiteral("顧客一覧.xlsx"));
    // The journal is attached before run() so the run can record what it inserts and updates; its
    // id identifies this import afterwards.
    run.set_journal(&journal);
    run.run();
    return journal.id();
}

// Collects the text of every column in order, so a whole row can be compared in one QCOMPARE.
QStringList row_texts(const QTreeWidgetItem* item) {
    QStringList out;
    for (int c = 0; c < item->columnCount(); ++c)
        out << item->text(c);
    return out;
}

}  // namespace

class TestImportHistoryWindow : public QObject {
    Q_OBJECT
  private slots:
    void revert_from_the_list();
    void rows_not_taken_saved_as_csv();
};

void TestImportHistoryWindow::revert_from_the_list() {
    test::AppFixture f("{}", seed);
    // The import runs directly rather than through the window, so the history holds exactly this
    // one entry when the dialog opens.
    import_file(*f.app);
    QVERIFY(f.app->toolbar->import_history_button);
    QCOMPARE(f.app->toolbar->import_history_button->text(), QStringLiteral("取込履歴"));
    f.app->toolbar->import_history_button->click();
    auto* dialog = f.app->findChild<ImportHistoryDialog*>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("取込履歴"));
    QCOMPARE(dialog->import_tree->topLevelItemCount(), 1);
    // The three 1s are the row added, the row updated and the row skipped; the last column says
    // the import can still be reverted.
    QCOMPARE(row_texts(dialog->import_tree->topLevelItem(0)),
             QStringList({"2026-08-26 10:30:00", "顧客一覧.xlsx", "1", "0", "1", "0", "1", "元に戻せます"}));
    QVERIFY(dialog->revert_button->isEnabled());

    const QString question = QStringLiteral(
        "2026-08-26 10:30:00の取込（顧客一覧.xlsx）を元に戻しますか？\n"
        "登録された1件を削除し、更新された1件を取込前の内容に戻します。");
    // Return takes the default answer, which must be no.
    f.dialogs.answer_yes_no_return();
    dialog->revert_button->click();
    QCOMPARE(f.dialogs.events_of("yes_no").last().title, QStringLiteral("確認"));
    QCOMPARE(f.dialogs.events_of("yes_no").last().text, question);
    // Two customers still stored proves Return gave no and nothing was reverted.
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM students"), qint64(2));

    f.dialogs.answer_yes_no(true);
    dialog->revert_button->click();
    // After yes, 新人 is deleted (2 to 1) and 山田's memo goes back from 取込で更新 to 前から.
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM students"), qint64(1));
    QCOMPARE(f.db().query_text("SELECT memo FROM students"), std::optional<QString>(QStringLiteral("前から")));
    QVERIFY(!f.db().in_transaction());
    QCOMPARE(f.dialogs.events_of("info").last().title, QStringLiteral("取込を元に戻す"));
    QCOMPARE(f.dialogs.events_of("info").last().text,
             QStringLiteral("取込を元に戻しました。\n\n削除: 1件\n取込前の内容に戻した顧客: 1件"));
    // Column 7 is the status; once reverted it is marked as done and the button is disabled, so
    // the same import cannot be reverted twice.
    QVERIFY(dialog->import_tree->topLevelItem(0)->text(7).startsWith(QStringLiteral("元に戻し済み（")));
    QVERIFY(!dialog->revert_button->isEnabled());
    // The list behind shows the database as it is now.
    QCOMPARE(f.app->customer_tree->topLevelItemCount(), 1);
    QCOMPARE(f.dialogs.problems(), QString());
}

void TestImportHistoryWindow::rows_not_taken_saved_as_csv() {
    test::AppFixture f("{}", seed);
    const qint64 id = import_file(*f.app);
    // find_import is dereferenced without a check because the import has just been written.
    SkippedImportRowsDialog dialog(f.app, *find_import(f.db(), id), skipped_import_rows(f.db(), id), f.dialogs);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("取込されなかった行"));
    QCOMPARE(dialog.row_tree->topLevelItemCount(), 1);
    // The heading is row 1, so the third data row is numbered 4; its name is empty, which is the
    // reason given.
    QCOMPARE(row_texts(dialog.row_tree->topLevelItem(0)), QStringList({"4", "", "氏名が空欄"}));

    // The path has no extension; the saved file is read back with .csv added.
    const QString path = f.env.path(QStringLiteral("取込されなかった行"));
    f.dialogs.answer_save_file(path);
    dialog.save_button->click();
    // The CSV starts with a UTF-8 byte order mark and ends each line with CRLF.
    QCOMPARE(test::read_file(path + QStringLiteral(".csv")),
             QByteArray("\xEF\xBB\xBF") + QStringLiteral("行番号,氏名・顧客名,理由\r\n4,,氏名が空欄\r\n").toUtf8());
    QCOMPARE(f.dialogs.events_of("info").last().text, QStringLiteral("CSVを保存しました。\n\n・取込されなかった行.csv"));
    QCOMPARE(f.dialogs.problems(), QString());
}

QTEST_MAIN(TestImportHistoryWindow)
#include "tst_import_history_window.moc"
