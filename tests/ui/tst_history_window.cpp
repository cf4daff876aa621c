// The history dialogs and commands in the running window, offscreen: rows and starting values,
// the checks of "保存", adding, editing and deleting entries of the current customer, and what a
// stale selection or a switched-off feature may not do.
#include "config/ConfigQueries.h"
#include "storage/Database.h"
#include "ui/ContactDialog.h"
#include "ui/DetailPane.h"
#include "ui/HistoryTabs.h"
#include "ui/LessonDialog.h"
#include "ui/PaymentDialog.h"

#include "AppFixture.h"
#include "ConfigText.h"
#include "FakeClock.h"
#include "ModalWatch.h"
#include "SeedCustomers.h"
#include "TypeText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

using namespace kelvora;

namespace {

using test::J;

// The label texts of a dialog's rows, top to bottom.
QStringList row_labels(const QDialog& dialog) {
    // Reads the first grid layout in the dialog; with none the loop never runs and the list is
    // empty.
    QStringList out;
    auto* grid = dialog.findChild<QGridLayout*>();
    for (int row = 0; grid && row < grid->rowCount(); ++row) {
        QLayoutItem* item = grid->itemAtPosition(row, 0);
        // Only column-0 cells holding a QLabel count; empty cells and other widgets are skipped.
        if (auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr) out << label->text();
    }
    return out;
}

// Returns the shown text of whichever input kind the column uses.
QString text_of(const HistoryEntryDialog& dialog, const char* column) {
    QWidget* input = dialog.input(QString::fromLatin1(column));
    if (auto* entry = qobject_cast<QLineEdit*>(input)) return entry->text();
    if (auto* box = qobject_cast<QComboBox*>(input)) return box->currentText();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(input)) return memo->toPlainText();
    // An unknown or missing column gives a marker text that fails any comparison with a real
    // value.
    return QStringLiteral("<no input>");
}

// Replaces an input's text through real key presses, so what ends up stored is what typing
// produces, including any completion.
void retype(const HistoryEntryDialog& dialog, const char* column, const QString& text) {
    QWidget* input = dialog.input(QString::fromLatin1(column));
    // An editable combo box is typed into through its line edit; a non-editable one or a memo is
    // not a QLineEdit and fails the check below.
    if (auto* box = qobject_cast<QComboBox*>(input); box && box->isEditable()) input = box->lineEdit();
    auto* entry = qobject_cast<QLineEdit*>(input);
    // QVERIFY returns from this helper only; QtTest still records the failure for the running
    // test.
    QVERIFY(entry);
    entry->selectAll();
    QTest::keyClick(entry, Qt::Key_Delete);
    test::type_text(entry, text);
}

// Finds the top-level row whose Qt::UserRole value is the decimal id, or nullptr if none matches.
QTreeWidgetItem* item_of(const QTreeWidget* tree, qint64 id) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == QString::number(id))
            return tree->topLevelItem(i);
    }
    return nullptr;
}

void select_customer(App& app, qint64 id) {
    // A missing id passes nullptr, which clears the current item and makes the comparison below
    // fail.
    app.customer_tree->setCurrentItem(item_of(app.customer_tree, id));
    QCOMPARE(app.selected_customer_id, std::optional<qint64>(id));
}

// Joins each row's cells with "|"; five columns with the last three empty give "来週|カット|||".
QStringList row_texts(const QTreeWidget* tree) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < tree->columnCount(); ++c)
            cells << tree->topLevelItem(i)->text(c);
        out << cells.join(u'|');
    }
    return out;
}

// The list form of the event strings, one "kind|title|text" per box, so a mismatch shows which box
// differs.
QStringList shown(const test::ScriptedDialogs& dialogs) {
    QStringList out;
    for (const test::DialogEvent& e : dialogs.events())
        out << e.kind + u'|' + e.title + u'|' + e.text;
    return out;
}

// Builds a database row from column-value pairs, so a dialog can be opened on stored values
// without a database.
SqlRow stored_row(const QMap<QString, QVariant>& columns) {
    SqlRow row;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        row.set(it.key(), it.value());
    return row;
}

// Renames the lesson section and its date, blanks the subject label with spaces, and renames the
// payment amount; the blank label tests the fallback to the default.
const char* const kRelabelled = R"({
  "history_section_labels": {"lessons": "施術履歴"},
  "history_labels": {"lessons": {"date": "施術日", "subject": "  "}, "payments": {"amount": "請求額"}}
})";

}  // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT

  private slots:
    void dialogs_rows_and_starting_values();
    void save_checks_keep_the_dialog_open();
    void adding_entries();
    void typed_choices_are_stored_as_typed();
    void editing_keeps_the_selection_and_fills_defaults();
    void deleting_asks_once();
    void stale_selection_touches_nothing();
    void switched_off_sections_do_nothing();
};

// Dialogs are built directly here, without the main window, and the fake clock fixes "today" to
// 2026-08-26.
void TestHistoryWindow::dialogs_rows_and_starting_values() {
    test::FakeClock clock(QDateTime(QDate(2026, 8, 26), QTime(10, 30, 0)));
    test::ScriptedDialogs dialogs;
    const ConfigDoc config = J(kRelabelled);

    // An empty section label gives the default title "連絡履歴を追加".
    ContactDialog contact(nullptr, history_labels(config, QStringLiteral("contacts")), QString(), dialogs);
    QCOMPARE(contact.windowTitle(), QStringLiteral("連絡履歴を追加"));
    QCOMPARE(row_labels(contact), QStringList({"連絡日", "方法", "内容", "メモ"}));
    QCOMPARE(text_of(contact, "contact_date"), QStringLiteral("2026-08-26"));
    auto* type = qobject_cast<QComboBox*>(contact.input(QStringLiteral("contact_type")));
    QVERIFY(type && type->isEditable());
    QCOMPARE(type->currentText(), QStringLiteral("電話"));
    // The method box is editable and offers six choices, starting at "電話".
    QCOMPARE(type->count(), 6);
    QVERIFY(!contact.isSizeGripEnabled());
    contact.show();
    // The size is checked after show because the fixed size applies to the shown dialog.
    QCOMPARE(contact.minimumSize(), contact.maximumSize());

    // The section label passed in, "施術履歴", names the title, and the configured "施術日" names the
    // date row.
    LessonDialog new_lesson(nullptr, std::nullopt, history_labels(config, QStringLiteral("lessons")),
                            QStringLiteral("施術履歴"), dialogs);
    QCOMPARE(new_lesson.windowTitle(), QStringLiteral("施術履歴を追加"));
    // A blank configured label keeps the default.
    QCOMPARE(row_labels(new_lesson), QStringList({"施術日", "学習内容", "進捗", "次回予定", "メモ"}));
    QCOMPARE(text_of(new_lesson, "lesson_date"), QStringLiteral("2026-08-26"));

    // A null subject must show as empty, and a two-line memo must come back unchanged.
    const SqlRow lesson = stored_row({{"id", qint64(4)},
                                      {"lesson_date", "2026-01-02"},
                                      {"subject", QVariant()},
                                      {"progress", "半分"},
                                      {"next_plan", "続き"},
                                      {"memo", "一行目\n二行目"}});
    // Without labels or a section name, both the editing title and the rows take their defaults.
    LessonDialog editing(nullptr, lesson, ConfigDoc::object(), QString(), dialogs);
    QCOMPARE(editing.windowTitle(), QStringLiteral("受講履歴を編集"));
    QCOMPARE(QStringList({text_of(editing, "lesson_date"), text_of(editing, "subject"), text_of(editing, "progress"),
                          text_of(editing, "next_plan"), text_of(editing, "memo")}),
             QStringList({"2026-01-02", "", "半分", "続き", "一行目\n二行目"}));

    // Only the amount row is renamed; the other rows and the starting values keep their defaults.
    PaymentDialog new_payment(nullptr, std::nullopt, history_labels(config, QStringLiteral("payments")), QString(),
                              dialogs);
    QCOMPARE(row_labels(new_payment), QStringList({"入出金日", "種別", "請求額", "区分", "支払方法", "メモ"}));
    QCOMPARE(QStringList({text_of(new_payment, "payment_date"), text_of(new_payment, "direction"),
                          text_of(new_payment, "amount"), text_of(new_payment, "category"),
                          text_of(new_payment, "method")}),
             QStringList({"2026-08-26", "入金", "0", "受講料", "現金"}));
    // The direction box allows only its two offered values and no typing.
    auto* direction = qobject_cast<QComboBox*>(new_payment.input(QStringLiteral("direction")));
    QVERIFY(direction && !direction->isEditable());
    QCOMPARE(direction->count(), 2);

    // Empty stored choices start as their defaults; a stored real amount shows as plain digits.
    const SqlRow payment = stored_row({{"id", qint64(9)},
                                       {"payment_date", "2026-02-03"},
                                       {"direction", ""},
                                       {"amount", 1500.0},
                                       {"category", QVariant()},
                                       {"method", ""},
                                       {"memo", "m"}});
    PaymentDialog editing_payment(nullptr, payment, ConfigDoc::object(), QString(), dialogs);
    QCOMPARE(QStringList({text_of(editing_payment, "direction"), text_of(editing_payment, "amount"),
                          text_of(editing_payment, "category"), text_of(editing_payment, "method"),
                          text_of(editing_payment, "memo")}),
             QStringList({"入金", "1500", "受講料", "現金", "m"}));
    // A stored direction that is not offered is kept, not replaced.
    const SqlRow odd = stored_row({{"id", qint64(9)}, {"payment_date", "x"}, {"direction", "返金"}, {"amount", 1}});
    PaymentDialog odd_payment(nullptr, odd, ConfigDoc::object(), QString(), dialogs);
    QCOMPARE(text_of(odd_payment, "direction"), QStringLiteral("返金"));
    // Building and filling the dialogs shows no message box.
    QCOMPARE(dialogs.events().size(), 0);
}

void TestHistoryWindow::save_checks_keep_the_dialog_open() {
    test::ScriptedDialogs dialogs;
    PaymentDialog dialog(nullptr, std::nullopt, ConfigDoc::object(), QString(), dialogs);
    dialog.show();
    // Escape does not close the entry dialog.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());

    // A negative amount is refused with a hint that expenses are chosen under "種別"; the typed
    // category survives each refused save.
    retype(dialog, "amount", QStringLiteral("-500"));
    retype(dialog, "category", QStringLiteral("紹介料"));
    QTest::mouseClick(dialog.save_button, Qt::LeftButton);
    retype(dialog, "amount", QStringLiteral("1.5"));
    QTest::mouseClick(dialog.save_button, Qt::LeftButton);
    // A date of only a space counts as empty. Here the amount is still "1.5", yet only the date
    // error appears, so the date is checked first.
    retype(dialog, "payment_date", QStringLiteral(" "));
    QTest::mouseClick(dialog.save_button, Qt::LeftButton);
    QCOMPARE(shown(dialogs),
             QStringList({"error|入力エラー|金額は0以上で入力してください。出金は「種別」で選択します。",
                          "error|入力エラー|金額は整数で入力してください。",
                          "error|入力エラー|入出金日を入力してください。"}));
    QVERIFY(dialog.isVisible() && !dialog.result);
    QCOMPARE(text_of(dialog, "category"), QStringLiteral("紹介料"));

    retype(dialog, "payment_date", QStringLiteral("2026-09-01"));
    // Full-width digits with a full-width comma are refused. ASCII "1,200" is accepted as the
    // integer 1200, and full-width digits without a comma are accepted later ("１０００" becomes
    // 1,000円).
    retype(dialog, "amount", QStringLiteral("１，２００"));
    QTest::mouseClick(dialog.save_button, Qt::LeftButton);
    QVERIFY(!dialog.result);
    retype(dialog, "amount", QStringLiteral("1,200"));
    QTest::mouseClick(dialog.save_button, Qt::LeftButton);
    QVERIFY(!dialog.isVisible() && dialog.result);
    QCOMPARE(dialog.result->value(QStringLiteral("amount")), QVariant(qint64(1200)));
    QCOMPARE(dialog.result->value(QStringLiteral("category")), QVariant(QStringLiteral("紹介料")));
    // The typed category does not join the offered ones.
    QCOMPARE(qobject_cast<QComboBox*>(dialog.input(QStringLiteral("category")))->count(), 9);

    // The cancel button closes the dialog and leaves no result.
    ContactDialog cancelled(nullptr, ConfigDoc::object(), QString(), dialogs);
    cancelled.show();
    QTest::mouseClick(cancelled.cancel_button, Qt::LeftButton);
    QVERIFY(!cancelled.isVisible() && !cancelled.result);
}

void TestHistoryWindow::adding_entries() {
    test::FakeClock clock(QDateTime(QDate(2026, 8, 26), QTime(10, 30, 0)));
    qint64 id = 0;
    // The callback writes the new customer's id into id by reference.
    test::AppFixture f(kRelabelled, [&](Database& db) { id = test::insert_customer(db, {{"name", "佐藤"}}); });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    // With no customer selected, the command only asks for one and opens no dialog.
    app.add_contact();
    QCOMPARE(shown(f.dialogs), QStringList{"info|確認|顧客を選択してください。"});
    f.dialogs.clear();
    select_customer(app, id);

    {
        // The watch runs the callback when a dialog of that type opens modally; opened() reports
        // whether it did.
        test::ModalWatch<LessonDialog> watch([&app](LessonDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("施術履歴を追加"));
            QCOMPARE(dialog.parentWidget(), static_cast<QWidget*>(&app));
            // Free text such as "来週" is accepted as a date; only an empty date is refused.
            retype(dialog, "lesson_date", QStringLiteral("来週"));
            retype(dialog, "subject", QStringLiteral("カット"));
            QTest::mouseClick(dialog.save_button, Qt::LeftButton);
        });
        QTest::mouseClick(app.detail_pane->add_lesson_button, Qt::LeftButton);
        QVERIFY(watch.opened());
    }
    // Saving switches the notebook to the tab of the new entry.
    QCOMPARE(app.notebook->currentWidget(), app.lesson_tab);
    // created_at takes the fake clock's time, and student_id links the entry to the selected
    // customer.
    QCOMPARE(f.db().query_text("SELECT lesson_date || '|' || subject || '|' || created_at || '|' || student_id "
                               "FROM lessons"),
             QString(QStringLiteral("来週|カット|2026-08-26T10:30:00|") + QString::number(id)));
    QCOMPARE(row_texts(app.lesson_tree), QStringList{"来週|カット|||"});

    {
        // The expense direction, full-width amount and default category and method are stored; the
        // list shows the amount as "1,000円".
        test::ModalWatch<PaymentDialog> watch([](PaymentDialog& dialog) {
            qobject_cast<QComboBox*>(dialog.input(QStringLiteral("direction")))->setCurrentText(QStringLiteral("出金"));
            retype(dialog, "amount", QStringLiteral("１０００"));
            QTest::mouseClick(dialog.save_button, Qt::LeftButton);
        });
        app.add_payment();
    }
    QCOMPARE(app.notebook->currentWidget(), app.payment_tab);
    QCOMPARE(row_texts(app.payment_tree), QStringList{"2026-08-26|出金|1,000円|受講料|現金|"});

    {
        test::ModalWatch<ContactDialog> watch([](ContactDialog& dialog) {
            // A method that is not among the offered choices is stored as typed.
            retype(dialog, "contact_type", QStringLiteral("株式会社〇〇"));
            QTest::mouseClick(dialog.save_button, Qt::LeftButton);
        });
        app.add_contact();
    }
    QCOMPARE(app.notebook->currentWidget(), app.contact_tab);
    QCOMPARE(row_texts(app.contact_tree), QStringList{"2026-08-26|株式会社〇〇||"});

    // Cancelling stores nothing and leaves the tab where it is.
    app.notebook->setCurrentWidget(app.info_tab);
    {
        test::ModalWatch<ContactDialog> watch([](ContactDialog& dialog) { dialog.reject(); });
        app.add_contact();
    }
    // The cancelled dialog adds nothing: the one contact saved above is still the only one.
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM contacts"), 1);
    QCOMPARE(app.notebook->currentWidget(), app.info_tab);
    QCOMPARE(f.dialogs.problems(), QString());
    QCOMPARE(f.dialogs.events().size(), 0);
    // No transaction is left open after adding or cancelling.
    QVERIFY(!f.db().in_transaction());
}

// The start of an offered choice stays what was typed: no completion turns "メ" into "メール".
void TestHistoryWindow::typed_choices_are_stored_as_typed() {
    qint64 id = 0;
    test::AppFixture f("{}", [&](Database& db) { id = test::insert_customer(db, {{"name", "佐藤"}}); });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    select_customer(app, id);
    {
        test::ModalWatch<ContactDialog> watch([](ContactDialog& dialog) {
            // Typed key by key, so any completion would expand "メ".
            retype(dialog, "contact_type", QStringLiteral("メ"));
            QTest::mouseClick(dialog.save_button, Qt::LeftButton);
        });
        app.add_contact();
        QVERIFY(watch.opened());
    }
    {
        test::ModalWatch<PaymentDialog> watch([](PaymentDialog& dialog) {
            retype(dialog, "category", QStringLiteral("教材"));
            retype(dialog, "method", QStringLiteral("カ"));
            QTest::mouseClick(dialog.save_button, Qt::LeftButton);
        });
        app.add_payment();
        QVERIFY(watch.opened());
    }
    QCOMPARE(f.dialogs.problems(), QString());
    QCOMPARE(f.db().query_text("SELECT contact_type FROM contacts"), QString(QStringLiteral("メ")));
    QCOMPARE(f.db().query_text("SELECT category || '|' || method FROM payments"),
             QString(QStringLiteral("教材|カ")));
}

void TestHistoryWindow::editing_keeps_the_selection_and_fills_defaults() {
    qint64 id = 0, older = 0, edited = 0;
    test::AppFixture f("{}", [&](Database& db) {
        id = test::insert_customer(db, {{"name", "佐藤"}});
        older = test::insert_payment(db, id, "2026-01-01", 100);
        edited = test::insert_payment(db, id, "2026-02-01", 2000);
        // The edited payment gets an empty category and a NULL method, so the dialog must fill the
        // defaults, and a fixed created_at that must survive the edit.
        db.execute("UPDATE payments SET category='', method=NULL, created_at='2026-02-01T09:00:00' WHERE id=?", edited);
    });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    select_customer(app, id);
    // Editing with no payment selected only asks for a selection.
    app.edit_selected_payment();
    QCOMPARE(shown(f.dialogs), QStringList{"info|確認|編集する入出金履歴を選択してください。"});
    f.dialogs.clear();

    app.payment_tree->setCurrentItem(item_of(app.payment_tree, edited));
    {
        test::ModalWatch<PaymentDialog> watch([](PaymentDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("入出金履歴を編集"));
            // Empty category shows the default "受講料", and the stored 2000 shows as plain digits.
            QCOMPARE(text_of(dialog, "category"), QStringLiteral("受講料"));
            QCOMPARE(text_of(dialog, "amount"), QStringLiteral("2000"));
            // Moving the date before the other entry's 2026-01-01 changes the list order.
            retype(dialog, "payment_date", QStringLiteral("2025-12-31"));
            QTest::mouseClick(dialog.save_button, Qt::LeftButton);
        });
        // A double click edits, as "編集" does.
        QTreeWidgetItem* item = item_of(app.payment_tree, edited);
        // Emits the tree's double-click signal directly instead of simulating a mouse double
        // click.
        emit app.payment_tree->itemDoubleClicked(item, 0);
        QVERIFY(watch.opened());
    }
    // Defaults are written back on save ("受講料", "現金"), while created_at keeps its original value.
    QCOMPARE(f.db().query_text("SELECT payment_date || '|' || category || '|' || method || '|' || created_at "
                               "FROM payments WHERE id=?", edited),
             QStringLiteral("2025-12-31|受講料|現金|2026-02-01T09:00:00"));
    // The edited entry moved below the other one and is still the selected one.
    QCOMPARE(app.payment_tree->indexOfTopLevelItem(item_of(app.payment_tree, edited)), 1);
    QCOMPARE(app.payment_tree->selectedItems(), QList<QTreeWidgetItem*>{item_of(app.payment_tree, edited)});
    // The other payment is untouched.
    QCOMPARE(f.db().query_integer("SELECT amount FROM payments WHERE id=?", older), 100);
    QCOMPARE(f.dialogs.events().size(), 0);
}

void TestHistoryWindow::deleting_asks_once() {
    qint64 id = 0, kept = 0, removed = 0;
    test::AppFixture f(kRelabelled, [&](Database& db) {
        id = test::insert_customer(db, {{"name", "佐藤"}});
        // Both lessons share a date, so only the subject tells them apart in the list.
        kept = test::insert_lesson(db, id, "2026-01-01", "A");
        removed = test::insert_lesson(db, id, "2026-01-01", "B");
    });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    select_customer(app, id);
    // The message uses the relabelled section name "施術履歴".
    QTest::mouseClick(app.detail_pane->tabs->lesson_delete_button, Qt::LeftButton);
    QCOMPARE(shown(f.dialogs), QStringList{"info|確認|削除する施術履歴を選択してください。"});
    f.dialogs.clear();

    app.lesson_tree->setCurrentItem(item_of(app.lesson_tree, removed));
    // Answering no deletes nothing: both lessons remain.
    f.dialogs.answer_yes_no(false);
    app.delete_selected_lesson();
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM lessons"), 2);
    // The Delete key in the list asks the same question.
    f.dialogs.answer_yes_no(true);
    // The window is made active and the lesson tab shown so the key press reaches the tree as a
    // user's would.
    QVERIFY(QTest::qWaitForWindowActive(&app));
    app.notebook->setCurrentWidget(app.lesson_tab);
    app.lesson_tree->setFocus();
    QTest::keyClick(app.lesson_tree, Qt::Key_Delete);
    // Each attempt asks exactly one question: once for the declined command, once for the Delete
    // key.
    QCOMPARE(shown(f.dialogs), QStringList({"yes_no|削除確認|選択した施術履歴を削除しますか？",
                                            "yes_no|削除確認|選択した施術履歴を削除しますか？"}));
    QCOMPARE(f.db().query_integer("SELECT id FROM lessons"), kept);
    QCOMPARE(row_texts(app.lesson_tree), QStringList{"2026-01-01|A|||"});
    QCOMPARE(f.dialogs.problems(), QString());
}

// A history command must check that the selected entry belongs to the current customer.
void TestHistoryWindow::stale_selection_touches_nothing() {
    qint64 mine = 0, other = 0, entry = 0;
    test::AppFixture f("{}", [&](Database& db) {
        mine = test::insert_customer(db, {{"name", "佐藤"}});
        other = test::insert_customer(db, {{"name", "鈴木"}});
        entry = test::insert_lesson(db, mine, "2026-01-01", "A");
    });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    select_customer(app, mine);
    app.lesson_tree->setCurrentItem(item_of(app.lesson_tree, entry));
    // Another customer becomes current while the list still shows the first one's entry.
    app.selected_customer_id = other;
    {
        test::ModalWatch<LessonDialog> watch([](LessonDialog& dialog) { dialog.reject(); });
        // Editing a lesson of another customer opens no dialog.
        app.edit_selected_lesson();
        QVERIFY(!watch.opened());
    }
    f.dialogs.answer_yes_no(true);
    app.delete_selected_lesson();
    // The lesson still exists and still belongs to its original customer.
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM lessons WHERE id=? AND student_id=?", entry, mine), 1);
    QCOMPARE(f.dialogs.problems(), QString());
}

void TestHistoryWindow::switched_off_sections_do_nothing() {
    qint64 id = 0;
    // All three history sections switched off; one lesson is still seeded to prove it survives.
    test::AppFixture f(R"({"features": {"contacts": false, "lessons": false, "payments": false}})",
                       [&](Database& db) {
                           id = test::insert_customer(db, {{"name", "佐藤"}});
                           test::insert_lesson(db, id, "2026-01-01", "A");
                       });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    select_customer(app, id);
    // With the sections off, neither the lesson list nor its add button is built.
    QVERIFY(!app.lesson_tree && !app.detail_pane->add_lesson_button);
    // Watching the common dialog type catches a dialog opened by any of the commands below.
    test::ModalWatch<HistoryEntryDialog> watch([](HistoryEntryDialog& dialog) { dialog.reject(); });
    // Each command is called through a member-function pointer; every one must return without a
    // dialog, a box or a change.
    for (void (App::*command)() : {&App::add_contact, &App::add_lesson, &App::add_payment, &App::edit_selected_lesson,
                                   &App::edit_selected_payment, &App::delete_selected_lesson,
                                   &App::delete_selected_payment})
        (app.*command)();
    QVERIFY(!watch.opened());
    QCOMPARE(f.dialogs.events().size(), 0);
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM lessons"), 1);
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_history_window.moc"
