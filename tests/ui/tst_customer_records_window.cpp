// Adding, editing in place and deleting customers in the running window, offscreen: the form typed
// into and saved, the duplicate question, the inline editor's life and its target, the delete with
// its files, failing writes, and the keyboard shortcuts.
#include "storage/Database.h"
#include "storage/Storage.h"
#include "ui/CustomerDialog.h"
#include "ui/CustomerFieldRows.h"
#include "ui/DetailScrollArea.h"
#include "ui/DetailPane.h"
#include "ui/InlineCustomerEditor.h"
#include "ui/MainToolbar.h"

#include "AppFixture.h"
#include "FakeClock.h"
#include "SeedCustomers.h"
#include "TypeText.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

using namespace kelvora;

namespace {

// Runs `act` on the customer form once it is open (inside its exec()); gives up after a while so
// that a form that never opens fails the test instead of hanging it.
void when_form_opens(const std::function<void(CustomerDialog&)>& act) {
    // The timer has no parent and polls every 10 ms, so a form that never opens is given up on
    // after about 300 × 10 ms = 3 s. Either way the timer stops and deletes itself through
    // deleteLater.
    auto* timer = new QTimer;
    // The count lives in a shared_ptr because the lambda is not mutable, and the connection keeps
    // its own copy of it. A captured int could not be incremented across timeouts.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        // The form is only found while it is the active modal widget. The timer therefore fires
        // inside the form's own exec() loop, which the toolbar click started.
        auto* form = qobject_cast<CustomerDialog*>(QApplication::activeModalWidget());
        // Tries are counted only while no form is found, because of short-circuiting. When the
        // 300th try still finds none, control falls through, the timer stops, and act is never
        // called.
        if (!form && ++*tries < 300) return;
        timer->stop();
        timer->deleteLater();
        // act runs inside the form's event loop. Whatever it clicks, such as "保存", closes the form
        // before the caller's blocking click returns.
        if (form) act(*form);
    });
    timer->start(10);
}

// The key must name a row whose input is a QLineEdit. For a combo box or an unknown key, the cast
// gives null, and QVERIFY records the failure and returns from this helper only.
void type_into(CustomerFieldRows* rows, const char* key, const QString& text) {
    auto* entry = qobject_cast<QLineEdit*>(rows->input_widget(QString::fromLatin1(key)));
    QVERIFY(entry);
    entry->setFocus();
    test::type_text(entry, text);
}

// Adds a customer through "新規顧客", typing the given fields and pressing "保存".
void add_through_form(App& app, const QList<std::pair<const char*, QString>>& typed) {
    // The callback is armed before the click because the click below blocks inside the form's
    // exec(). Arming it afterwards would leave nobody to fill in the form.
    when_form_opens([typed](CustomerDialog& form) {
        // Fields are typed in the order given, each with its own focus change.
        for (const auto& [key, text] : typed)
            type_into(form.rows, key, text);
        QTest::mouseClick(form.save_button, Qt::LeftButton);
    });
    // This call returns only once the form has closed, whether it was saved or given up on.
    QTest::mouseClick(app.toolbar->new_customer_button, Qt::LeftButton);
}

// This is a linear scan over top-level rows, matching the id stored as text under Qt::UserRole. It
// returns nullptr when the customer is not listed, for example because the search hides it or it
// was deleted.
QTreeWidgetItem* item_of(const QTreeWidget* tree, qint64 id) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == QString::number(id))
            return tree->topLevelItem(i);
    }
    return nullptr;
}

// If the id is not listed, setCurrentItem(nullptr) clears the current item, and the compare then
// fails. The compare checks that changing the current row is what updates selected_customer_id.
void select(App& app, qint64 id) {
    app.customer_tree->setCurrentItem(item_of(app.customer_tree, id));
    QCOMPARE(app.selected_customer_id, std::optional<qint64>(id));
}

QString stored(Database& db, qint64 id, const char* column) {
    return db.query_text("SELECT " + std::string(column) + " FROM students WHERE id=?", id)
        .value_or("<none>");
}

// This dereferences app.inline_editor, so it may only be called while the editor is open.
QWidget* editor_input(App& app, const char* key) {
    return app.inline_editor->rows->input_widget(QString::fromLatin1(key));
}

// Returns nullptr for inputs that are not line edits, such as the "customer_type" combo box.
QLineEdit* editor_entry(App& app, const char* key) {
    return qobject_cast<QLineEdit*>(editor_input(app, key));
}

// The old text is cleared by select-all and Delete, then the new text is typed, so the change
// arrives as key events rather than setText. Passing an empty string just clears the entry.
void replace_text(QLineEdit* entry, const QString& text) {
    entry->selectAll();
    QTest::keyClick(entry, Qt::Key_Delete);
    test::type_text(entry, text);
}

}  // namespace

// Each private slot below builds its own AppFixture, so no database or window state carries over
// between tests.
class TestCustomerRecordsWindow : public QObject {
    Q_OBJECT

  private slots:
    void typed_customer_is_saved_selected_and_shown();
    void declined_duplicate_stores_nothing();
    void new_customer_hidden_by_the_search_is_still_current();
    void editor_opens_once_and_locks_the_list();
    void editor_starts_from_stored_values_and_writes_them_back();
    void editor_writes_to_the_customer_it_was_opened_for();
    void editor_never_writes_over_another_customer_with_its_id();
    void editor_stays_open_after_refusals();
    void editor_wheel_scrolls_the_editor_alone();
    void delete_takes_rows_and_files();
    // By QtTest's naming rule, this slot supplies the data rows for the slot of the same name
    // without "_data".
    void deletion_questions_keep_everything_on_stray_keys_data();
    void deletion_questions_keep_everything_on_stray_keys();
    void failed_writes_roll_back_and_say_so();
    void keyboard_shortcuts();
};

void TestCustomerRecordsWindow::typed_customer_is_saved_selected_and_shown() {
    // The fixed clock makes created_at comparable exactly and fixes the age shown. The birthday
    // typed below falls on the clock's own month and day, so the age is the full year difference.
    test::FakeClock clock(QDateTime(QDate(2026, 8, 26), QTime(10, 30, 0)));
    // One custom text field, custom_no, is configured, and one customer is seeded. After the add
    // the list holds two rows, as the page label checks.
    test::AppFixture f(R"({"custom_fields": [{"key": "custom_no", "label": "会員番号", "type": "text"}]})",
                       [](Database& db) {
                           test::insert_customer(db, {{"name", "既存"}, {"kana", "あ"}});
                       });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    // The name uses a full-width space, and the phone uses full-width digits and dash. The
    // birthdate has slashes and no zero padding. The checks below show how each is normalised or
    // kept.
    add_through_form(app, {{"name", "山田　太郎"},
                           {"kana", "やまだ"},
                           {"phone_mobile", "０９０－１２３４－５６７８"},
                           {"birthdate", "2000/8/26"},
                           {"custom_no", "A-1"}});
    // No problems and no dialogs at all. The seeded customer shares no phone, e-mail or
    // name-and-birthdate with the new one, so no duplicate question is asked.
    QCOMPARE(f.dialogs.problems(), QString());
    QCOMPARE(f.dialogs.events().size(), 0);
    QVERIFY(app.selected_customer_id);
    const qint64 id = *app.selected_customer_id;
    // The new row is the only selected item and also the current one, so list and detail pane
    // agree.
    QCOMPARE(app.customer_tree->selectedItems(), QList<QTreeWidgetItem*>{item_of(app.customer_tree, id)});
    QCOMPARE(app.customer_tree->currentItem(), item_of(app.customer_tree, id));
    QCOMPARE(app.header_name->text(), QStringLiteral("山田　太郎"));
    // The slashed, unpadded input is shown in ISO form, followed by the age computed from the
    // fixed clock.
    QVERIFY(app.info_text->toPlainText().contains(QStringLiteral("生年月日: 2000-08-26\n現在の年齢: 26歳")));
    QVERIFY(app.info_text->toPlainText().contains(QStringLiteral("会員番号: A-1")));
    // The label reads as rows 1 to 2 of 2 in total: the seeded customer plus the new one.
    QCOMPARE(app.page_var->text(), QStringLiteral("1～2件 / 全2件"));
    // The normalised phone keeps ASCII digits only: the full-width dashes are dropped and the
    // full-width digits are converted.
    QCOMPARE(stored(f.db(), id, "phone_mobile_norm"), QStringLiteral("09012345678"));
    // The phone column keeps the text exactly as typed, full-width characters included.
    QCOMPARE(stored(f.db(), id, "phone"), QStringLiteral("０９０－１２３４－５６７８"));
    // The normalised name drops the full-width space between family and given name.
    QCOMPARE(stored(f.db(), id, "name_norm"), QStringLiteral("山田太郎"));
    QCOMPARE(stored(f.db(), id, "created_at"), QStringLiteral("2026-08-26T10:30:00"));
    // Custom values live in their own table and are read back through get_custom_values, keyed by
    // field key.
    QCOMPARE(app.get_custom_values(id), (CustomValues{{"custom_no", "A-1"}}));
    // A successful save leaves no transaction open.
    QVERIFY(!f.db().in_transaction());
}

void TestCustomerRecordsWindow::declined_duplicate_stores_nothing() {
    test::AppFixture f(R"({"custom_fields": [{"key": "custom_no", "label": "会員番号", "type": "text"}]})",
                       [](Database& db) {
                           // The seeded customer has a hyphenated home phone. The new one types
                           // the same digits without hyphens as a mobile number, so the match
                           // happens after normalisation and across the two phone columns.
                           test::insert_customer(db, {{"name", "既存の人"}, {"phone_home", "03-1234-5678"}});
                       });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    // The answer is queued before the form opens; the "no" makes the save stop after the question.
    f.dialogs.answer_yes_no(false);
    add_through_form(app, {{"name", "新しい人"}, {"phone_mobile", "0312345678"}, {"custom_no", "B-2"}});
    // Exactly one yes/no question is asked. Its text lists the matching customer with the phone as
    // stored, hyphens included.
    const auto asked = f.dialogs.events_of("yes_no");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QStringLiteral("重複の可能性があります"));
    QCOMPARE(
        asked[0].text,
        QStringLiteral("同じ電話番号・メールアドレス、または同じ氏名＋生年月日の顧客が見つかりました。\n\n"
                       "・既存の人  03-1234-5678\n\nそれでも保存しますか？"));
    // Declining stores neither the customer row nor the typed custom_no value.
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM students"), 1);
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM customer_custom_values"), 0);
    // Saying yes stores it.
    f.dialogs.answer_yes_no(true);
    // The same phone is typed again, so the question is asked again. This time the queued "yes"
    // lets the save go through.
    add_through_form(app, {{"name", "新しい人"}, {"phone_mobile", "0312345678"}});
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM students"), 2);
    QCOMPARE(f.dialogs.problems(), QString());
}

void TestCustomerRecordsWindow::new_customer_hidden_by_the_search_is_still_current() {
    qint64 sato = 0;
    test::AppFixture f("{}", [&](Database& db) { sato = test::insert_customer(db, {{"name", "佐藤"}}); });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    select(app, sato);
    // The search narrows the list to the seeded name. The customer added next does not match it
    // and so gets no row in the tree.
    app.search_var->setText(QStringLiteral("佐藤"));
    app.reset_and_refresh();
    add_through_form(app, {{"name", "山田"}});
    // Nothing is selected in the tree, and the header still shows the previous customer. Yet
    // selected_customer_id has moved to the new customer.
    QVERIFY(app.customer_tree->selectedItems().isEmpty());
    QCOMPARE(app.header_name->text(), QStringLiteral("佐藤"));
    QVERIFY(app.selected_customer_id && *app.selected_customer_id != sato);
    // The editor opens for the current customer id rather than for the header, so it shows the
    // newly added name.
    app.edit_customer();
    QVERIFY(app.inline_editor);
    QCOMPARE(editor_entry(app, "name")->text(), QStringLiteral("山田"));
}

void TestCustomerRecordsWindow::editor_opens_once_and_locks_the_list() {
    qint64 id = 0;
    test::AppFixture f("{}", [&](Database& db) { id = test::insert_customer(db, {{"name", "佐藤"}}); });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    // With no customer current, editing only shows one info dialog. The compare joins kind, title
    // and text into a single string.
    app.edit_customer();
    QCOMPARE(f.dialogs.events().size(), 1);
    QCOMPARE(f.dialogs.events()[0].kind + f.dialogs.events()[0].title + f.dialogs.events()[0].text,
             QStringLiteral("info確認顧客を選択してください。"));
    QVERIFY(!app.inline_editing && !app.inline_editor);

    select(app, id);
    QTest::mouseClick(app.edit_info_button, Qt::LeftButton);
    // A QPointer turns null once the editor is destroyed, which the cancel below waits for.
    QPointer<InlineCustomerEditor> first = app.inline_editor;
    QVERIFY(first && app.inline_editing);
    // A second request reuses the open editor; only one InlineCustomerEditor exists under the
    // container.
    app.edit_customer();
    QCOMPARE(app.inline_editor, first);
    QCOMPARE(app.info_left_container->findChildren<InlineCustomerEditor*>().size(), 1);
    // The editor takes the place of the read-only view, and the edit button and customer list are
    // disabled until it closes.
    QVERIFY(first->isVisible() && !app.info_view_frame->isVisible());
    QVERIFY(!app.edit_info_button->isEnabled() && !app.customer_tree->isEnabled());
    QCOMPARE(first->save_button->text(), QStringLiteral("変更を保存"));
    // "変更を保存" sits to the left of the cancel button.
    QVERIFY(first->save_button->x() < first->cancel_button->x());
    QVERIFY(first->widget()->minimumWidth() >= 560);
    // Deleting is refused while editing.
    app.delete_customer();
    QCOMPARE(f.dialogs.events().last().text,
             QStringLiteral("基本情報の編集を保存またはキャンセルしてから削除してください。"));

    // A change is typed and then cancelled. The stored name checked below stays as seeded.
    replace_text(editor_entry(app, "name"), QStringLiteral("佐藤（取消）"));
    QTest::mouseClick(first->cancel_button, Qt::LeftButton);
    // QTRY_VERIFY spins the event loop until the QPointer clears, which allows the editor to be
    // destroyed after the click has returned.
    QTRY_VERIFY(!first);
    QVERIFY(!app.inline_editing && !app.inline_editor);
    QVERIFY(app.info_view_frame->isVisible());
    QVERIFY(app.edit_info_button->isEnabled() && app.customer_tree->isEnabled());
    QCOMPARE(stored(f.db(), id, "name"), QStringLiteral("佐藤"));
    QCOMPARE(f.dialogs.problems(), QString());
}

void TestCustomerRecordsWindow::editor_starts_from_stored_values_and_writes_them_back() {
    // The fixed clock sets the updated_at value expected after the save.
    test::FakeClock clock(QDateTime(QDate(2026, 9, 1), QTime(8, 0, 0)));
    qint64 id = 0;
    // join_date is hidden, custom_visit is a date field, and custom_memo is a hidden custom field.
    // Hidden fields get no input, but their stored values must survive a save.
    test::AppFixture f(R"({"fields": {"join_date": {"visible": false}},
                          "custom_fields": [{"key": "custom_visit", "label": "来店日", "type": "date"},
                                            {"key": "custom_memo", "label": "内部メモ", "type": "text", "visible": false}]})",
                       [&](Database& db) {
                           // phone is set while phone_home and customer_type are NULL. The editor
                           // still shows phone_home filled from phone and customer_type as "受講生",
                           // and the save writes both back.
                           id = test::insert_customer(db, {{"name", "佐藤"}, {"phone", "03-9999-0000"}});
                           db.execute("UPDATE students SET phone_home=NULL, customer_type=NULL WHERE id=?",
                                      id);
                           test::set_custom_value(db, id, "custom_memo", "隠れた値");
                           // custom_gone matches no configured field, yet the save below leaves it
                           // in place.
                           test::set_custom_value(db, id, "custom_gone", "旧項目");
                       });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    // Written after the start-up pass over stored dates, as an import may leave them.
    f.db().execute("UPDATE students SET birthdate='2000/1/2', join_date='2020/4/1' WHERE id=?", id);
    test::set_custom_value(f.db(), id, "custom_visit", "2024/1/5");
    // Commits the test's own writes before the app reads the row.
    f.db().commit();
    select(app, id);
    app.edit_customer();
    QCOMPARE(editor_entry(app, "phone_home")->text(), QStringLiteral("03-9999-0000"));
    QCOMPARE(qobject_cast<QComboBox*>(editor_input(app, "customer_type"))->currentText(),
             QStringLiteral("受講生"));
    // The built-in birthdate is shown exactly as stored, with slashes. The custom date is shown in
    // ISO form. After the save, birthdate is stored as ISO while the hidden join_date keeps its
    // slashes.
    QCOMPARE(editor_entry(app, "birthdate")->text(), QStringLiteral("2000/1/2"));  // as stored
    QCOMPARE(editor_entry(app, "custom_visit")->text(), QStringLiteral("2024-01-05"));
    // A hidden field has no input in the editor.
    QVERIFY(!editor_input(app, "join_date"));
    // The birthday falls early in the year, before the clock's day, so the age is the plain year
    // difference.
    QCOMPARE(app.inline_editor->rows->age_value()->text(), QStringLiteral("26歳"));

    // Only kana is changed. The row below checks that every other value was written back as the
    // editor showed it.
    replace_text(editor_entry(app, "kana"), QStringLiteral("さとう"));
    QTest::mouseClick(app.inline_editor->save_button, Qt::LeftButton);
    QCOMPARE(f.dialogs.problems(), QString());
    QVERIFY(!app.inline_editing);
    const QList<std::pair<const char*, QString>> row = {{"kana", "さとう"},
                                                        {"phone_home", "03-9999-0000"},
                                                        {"phone", "03-9999-0000"},
                                                        {"customer_type", "受講生"},
                                                        {"birthdate", "2000-01-02"},
                                                        {"join_date", "2020/4/1"},
                                                        {"updated_at", "2026-09-01T08:00:00"}};
    for (const auto& [column, value] : row)
        QCOMPARE(stored(f.db(), id, column), value);
    QCOMPARE(app.get_custom_values(id),
             (CustomValues{
                 {"custom_visit", "2024-01-05"}, {"custom_memo", "隠れた値"}, {"custom_gone", "旧項目"}}));
    // The hidden custom_memo value is rewritten too, so it carries the new updated_at even though
    // it never appeared in the editor.
    QCOMPARE(f.db().query_text("SELECT updated_at FROM customer_custom_values WHERE field_key='custom_memo'"),
             std::optional<QString>(QStringLiteral("2026-09-01T08:00:00")));
    QVERIFY(app.info_text->toPlainText().contains(QStringLiteral("ふりがな: さとう")));
    // After saving, the same customer stays current in the list.
    QCOMPARE(app.customer_tree->currentItem(), item_of(app.customer_tree, id));
}

void TestCustomerRecordsWindow::editor_writes_to_the_customer_it_was_opened_for() {
    qint64 first = 0;
    test::AppFixture f("{}", [&](Database& db) {
        first = test::insert_customer(db, {{"name", "最初の人"}});
    });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    select(app, first);
    app.edit_customer();
    replace_text(editor_entry(app, "name"), QStringLiteral("最初の人（変更）"));
    // A customer is added while the editor is open. Selection moves to the new customer, but the
    // editor keeps its own target and typed text.
    add_through_form(app, {{"name", "追加の人"}});
    const qint64 added = *app.selected_customer_id;
    QVERIFY(added != first);
    QVERIFY(app.inline_editor);  // adding leaves the editor as it was
    QCOMPARE(editor_entry(app, "name")->text(), QStringLiteral("最初の人（変更）"));
    // The save writes to the customer the editor was opened for. The header, which follows the
    // selection, shows the added customer.
    app.save_inline_edit();
    QCOMPARE(stored(f.db(), first, "name"), QStringLiteral("最初の人（変更）"));
    QCOMPARE(stored(f.db(), added, "name"), QStringLiteral("追加の人"));
    QCOMPARE(app.header_name->text(), QStringLiteral("追加の人"));
    QCOMPARE(f.dialogs.problems(), QString());
}

// The row the editor was opened for went away (a restore, a delete elsewhere) and a new customer
// took its id: saving must not write the old customer's values over the new one.
void TestCustomerRecordsWindow::editor_never_writes_over_another_customer_with_its_id() {
    qint64 id = 0;
    test::AppFixture f("{}", [&](Database& db) { id = test::insert_customer(db, {{"name", "前の人"}}); });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    select(app, id);
    app.edit_customer();
    replace_text(editor_entry(app, "name"), QStringLiteral("前の人（変更）"));
    // The row is replaced behind the app's back: deleted, then reinserted under the same id with
    // other values and timestamps.
    f.db().execute("DELETE FROM students WHERE id=?", id);
    f.db().execute("INSERT INTO students(id, name, created_at, updated_at) VALUES(?, '後の人', ?, ?)", id,
                   QStringLiteral("2031-01-01T09:00:00"), QStringLiteral("2031-01-01T09:00:00"));
    f.db().commit();
    // The save refuses with one error saying the customer is not registered. The new row's name
    // stays untouched.
    app.save_inline_edit();
    QCOMPARE(f.dialogs.events_of("error").size(), 1);
    QCOMPARE(f.dialogs.events_of("error").first().text,
             QStringLiteral("変更を保存できませんでした。\n\nこの顧客は登録されていません。"));
    QCOMPARE(stored(f.db(), id, "name"), QStringLiteral("後の人"));
    // The refused save leaves no transaction open.
    QVERIFY(!f.db().in_transaction());
    QCOMPARE(f.dialogs.problems(), QString());
}

void TestCustomerRecordsWindow::editor_stays_open_after_refusals() {
    qint64 id = 0;
    test::AppFixture f("{}", [&](Database& db) {
        id = test::insert_customer(db, {{"name", "本人"}, {"phone_mobile", "090-1111-2222"}});
        test::insert_customer(db, {{"name", "他人"}, {"email", "other@example.jp"}});
    });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    select(app, id);
    app.edit_customer();
    // This matches the expected format but names an impossible day. It is refused as an input
    // error, and the editor stays open with the text kept.
    replace_text(editor_entry(app, "birthdate"), QStringLiteral("2026-02-30"));
    app.save_inline_edit();
    QCOMPARE(f.dialogs.events().last().title, QStringLiteral("入力エラー"));
    QCOMPARE(f.dialogs.events().last().text,
             QStringLiteral("生年月日は 例: 2026-08-26 の形式で入力してください。"));
    QVERIFY(app.inline_editor);
    QCOMPARE(editor_entry(app, "birthdate")->text(), QStringLiteral("2026-02-30"));

    // The birthdate is cleared so only the duplicate check can stop the save. The e-mail differs
    // from the other customer's only in case, so it still counts as a match.
    replace_text(editor_entry(app, "birthdate"), QString());
    replace_text(editor_entry(app, "email"), QStringLiteral("OTHER@example.jp"));
    f.dialogs.answer_yes_no(false);
    // The refused question leaves the editor open with its text, and nothing is written to the
    // row.
    app.save_inline_edit();
    // Its own phone number is no reason; the other customer's e-mail is.
    QCOMPARE(
        f.dialogs.events().last().text,
        QStringLiteral("同じ電話番号・メールアドレス、または同じ氏名＋生年月日の顧客が見つかりました。\n\n"
                       "・他人  other@example.jp\n\nそれでも保存しますか？"));
    QVERIFY(app.inline_editor);
    QCOMPARE(editor_entry(app, "email")->text(), QStringLiteral("OTHER@example.jp"));
    QCOMPARE(stored(f.db(), id, "email"), QString());
    QCOMPARE(f.dialogs.problems(), QString());
}

void TestCustomerRecordsWindow::editor_wheel_scrolls_the_editor_alone() {
    // Builds a config with 20 custom text fields, custom_f0 to custom_f19, so the editor grows
    // taller and wider than the window.
    QByteArray many = R"({"custom_fields": [)";
    for (int i = 0; i < 20; ++i)
        many += (i ? "," : "") + QStringLiteral(R"({"key": "custom_f%1", "label": "項目%1"})").arg(i).toUtf8();
    many += "]}";
    qint64 id = 0;
    test::AppFixture f(many, [&](Database& db) { id = test::insert_customer(db, {{"name", "佐藤"}}); });
    QVERIFY(f.app);
    App& app = *f.app;
    // At minimum size both of the editor's scroll bars get a range, which the wait below checks
    // after layout.
    app.resize(app.minimumSize());
    select(app, id);
    app.edit_customer();
    InlineCustomerEditor* editor = app.inline_editor;
    QScrollBar* down = editor->verticalScrollBar();
    QScrollBar* across = editor->horizontalScrollBar();
    QScrollBar* pane = app.detail_host->verticalScrollBar();
    QTRY_VERIFY(down->maximum() > 0 && across->maximum() > 0);
    // The outer detail pane's position is recorded so the end of the test can show it never moved.
    const int pane_at = pane->value();
    // Sends one synthetic wheel event at the centre of target, with angleDelta (0, delta). A
    // negative delta scrolls down, and with Shift held it scrolls across.
    const auto turn = [&](QWidget* target, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPoint local = target->rect().center();
        QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    };
    // Even a small turn moves one unit; over a choice list too, which keeps its value.
    auto* status = qobject_cast<QComboBox*>(editor_input(app, "status"));
    const QString before = status->currentText();
    // -30 is a quarter of the usual 120 per notch, yet it still moves one unit. The choice list
    // under the pointer keeps its value.
    turn(status, -30);
    // The value after the single small turn is taken as the size of one unit.
    const int unit = down->value();
    QVERIFY(unit > 0);
    QCOMPARE(status->currentText(), before);
    // -360 is three notches, so the bar moves from 1 unit to 4 units, capped at the maximum. The
    // pointer is over the read-only age label this time.
    turn(editor->rows->age_value(), -360);
    QCOMPARE(down->value(), std::min(down->maximum(), 4 * unit));
    // Shift with a wheel turn over a text field scrolls the editor horizontally.
    turn(editor_input(app, "name"), -120, Qt::ShiftModifier);
    QVERIFY(across->value() > 0);
    QCOMPARE(pane->value(), pane_at);
}

void TestCustomerRecordsWindow::delete_takes_rows_and_files() {
    qint64 id = 0, other = 0;
    test::AppFixture f("{}", [&](Database& db) {
        id = test::insert_customer(db, {{"name", "削除する人"}});
        other = test::insert_customer(db, {{"name", "残る人"}});
        test::insert_lesson(db, id, "2026-01-01", "数学");
        test::insert_payment(db, id, "2026-01-01", 500);
        test::set_custom_value(db, id, "custom_x", "1");
        // A damaged row may name anything in the synced folder, such as a backup.
        db.execute("UPDATE students SET profile_photo=?, profile_photo2=?, profile_photo3=? WHERE id=?",
                   "顔写真/" + customer_folder_name(id) + "/profile.jpg",
                   QStringLiteral("バックアップ/kelvora_20200101_000000.enc"), QStringLiteral("../../escape.jpg"), id);
        db.execute(
            "INSERT INTO customer_images(student_id, file_name, relative_path, created_at) VALUES(?,?,?,'t')",
            id, QStringLiteral("a.png"), "顧客画像/" + customer_folder_name(id) + "/a.png");
    });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    // Files are created under the synced folder so the delete below has real files to remove or
    // keep.
    const QString synced = f.app->storage->remote_dir();
    const QString photo = synced + "/顔写真/" + customer_folder_name(id) + "/profile.jpg";
    const QString image = synced + "/顧客画像/" + customer_folder_name(id) + "/a.png";
    // cleanPath resolves the "../.." so the file lands outside the synced folder.
    const QString escape = QDir::cleanPath(synced + "/../../escape.jpg");
    const QString backup = synced + "/バックアップ/kelvora_20200101_000000.enc";
    for (const QString& file : {photo, image, escape, backup})
        QVERIFY(test::write_file(file, "x"));

    app.delete_customer();  // nothing current: nothing happens
    QCOMPARE(f.dialogs.events().size(), 0);
    select(app, id);
    // The first delete goes through the detail pane's button and is declined. The row stays, and
    // the question names the customer and the histories and images affected.
    f.dialogs.answer_yes_no(false);
    QTest::mouseClick(app.detail_pane->delete_customer_button, Qt::LeftButton);
    QCOMPARE(f.dialogs.events().last().title, QStringLiteral("削除確認"));
    QCOMPARE(
        f.dialogs.events().last().text,
        QStringLiteral("『削除する人』を削除しますか？\n受講履歴・入出金履歴・登録画像も対象になります。"));
    QCOMPARE(stored(f.db(), id, "name"), QStringLiteral("削除する人"));

    f.dialogs.answer_yes_no(true);
    // Once confirmed, rows in all four related tables and the customer row itself are gone.
    app.delete_customer();
    QCOMPARE(f.dialogs.problems(), QString());
    for (const char* table : {"lessons", "payments", "customer_images", "customer_custom_values"})
        QCOMPARE(
            f.db().query_integer("SELECT COUNT(*) FROM " + std::string(table) + " WHERE student_id=?", id),
            0);
    QCOMPARE(stored(f.db(), id, "name"), QStringLiteral("<none>"));
    // Only the photo and image inside this customer's own folders are removed. The escaping path
    // and the backup file stay, and so does the photo folder itself.
    QVERIFY(!QFile::exists(photo) && !QFile::exists(image));
    QVERIFY(QFile::exists(escape) && QFile::exists(backup));
    QVERIFY(QDir(synced + "/顔写真/" + customer_folder_name(id)).exists());
    // Nothing is current afterwards: the header asks for a customer, the info and lesson views are
    // empty, and only the other customer is listed.
    QVERIFY(!app.selected_customer_id);
    QCOMPARE(app.header_name->text(), QStringLiteral("顧客を選択してください"));
    QVERIFY(app.info_text->toPlainText().isEmpty() && app.lesson_tree->topLevelItemCount() == 0);
    QCOMPARE(app.customer_tree->topLevelItemCount(), 1);
    QVERIFY(item_of(app.customer_tree, other));
}

void TestCustomerRecordsWindow::deletion_questions_keep_everything_on_stray_keys_data() {
    // 5 commands × 2 keys give 10 rows, named for example "customer, Return".
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("escape");  // Escape, else Return
    for (const char* command : {"customer", "lesson", "payment", "photo", "attachment"}) {
        QTest::addRow("%s, Return", command) << command << false;
        QTest::addRow("%s, Escape", command) << command << true;
    }
}

// Every question before a deletion answers "いいえ" to Return and Escape: only a click on "はい"
// deletes, so Delete followed by Return cannot take a customer's files by accident.
void TestCustomerRecordsWindow::deletion_questions_keep_everything_on_stray_keys() {
    QFETCH(QString, command);
    QFETCH(bool, escape);
    qint64 id = 0;
    // These build the relative paths as stored in the database. The synced folder is prepended
    // below to reach the real files.
    const auto photo_rel = [](qint64 customer) { return "顔写真/" + customer_folder_name(customer) + "/p.jpg"; };
    const auto image_rel = [](qint64 customer) { return "顧客画像/" + customer_folder_name(customer) + "/a.png"; };
    test::AppFixture f("{}", [&](Database& db) {
        id = test::insert_customer(db, {{"name", "残す人"}});
        test::insert_lesson(db, id, "2026-01-01", "数学");
        test::insert_payment(db, id, "2026-01-01", 500);
        db.execute("UPDATE students SET profile_photo=? WHERE id=?", photo_rel(id), id);
        db.execute(
            "INSERT INTO customer_images(student_id, file_name, relative_path, created_at) VALUES(?,?,?,'t')",
            id, QStringLiteral("a.png"), image_rel(id));
    });
    QVERIFY(f.app);
    App& app = *f.app;
    const QString synced = app.storage->remote_dir();
    const QString photo = QDir(synced).filePath(photo_rel(id));
    const QString image = QDir(synced).filePath(image_rel(id));
    QVERIFY(test::write_file(photo, "x") && test::write_file(image, "x"));
    select(app, id);
    f.dialogs.clear();  // the start-up questions

    // Queues an answer given by pressing Escape or Return in the question, rather than by clicking
    // a button.
    escape ? f.dialogs.answer_yes_no_escape() : f.dialogs.answer_yes_no_return();
    // Requires exactly one row and makes it current. A failing QVERIFY here returns from the
    // lambda only.
    const auto first_item = [](QTreeWidget* tree) {
        QVERIFY(tree && tree->topLevelItemCount() == 1);
        tree->setCurrentItem(tree->topLevelItem(0));
    };
    if (command == "customer") {
        app.delete_customer();
    } else if (command == "lesson") {
        first_item(app.lesson_tree);
        app.delete_selected_lesson();
    } else if (command == "payment") {
        first_item(app.payment_tree);
        app.delete_selected_payment();
    } else if (command == "photo") {
        // Deletes the photo in slot 1, the profile_photo column set above.
        app.delete_profile_photo(1);
    } else {
        first_item(app.image_tree);
        app.delete_selected_image();
    }
    QCOMPARE(f.dialogs.problems(), QString());
    // Each command asks exactly one question, and after the stray key every row, column and file
    // checked below is still there.
    QCOMPARE(f.dialogs.events_of("yes_no").size(), 1);
    QCOMPARE(f.dialogs.events().last().title, QStringLiteral("削除確認"));
    QCOMPARE(stored(f.db(), id, "name"), QStringLiteral("残す人"));
    QCOMPARE(stored(f.db(), id, "profile_photo"), photo_rel(id));
    for (const char* table : {"lessons", "payments", "customer_images"})
        QCOMPARE(
            f.db().query_integer("SELECT COUNT(*) FROM " + std::string(table) + " WHERE student_id=?", id), 1);
    QVERIFY(QFile::exists(photo) && QFile::exists(image));
}

void TestCustomerRecordsWindow::failed_writes_roll_back_and_say_so() {
    qint64 id = 0;
    test::AppFixture f(R"({"custom_fields": [{"key": "custom_no", "label": "会員番号", "type": "text"}]})",
                       [&](Database& db) {
                           id = test::insert_customer(db, {{"name", "佐藤"}});
                       });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    // The trigger aborts every insert into the custom values table with the given message,
    // standing in for a failing disk.
    f.db().exec(
        "CREATE TRIGGER refuse_values BEFORE INSERT ON customer_custom_values "
        "BEGIN SELECT RAISE(ABORT, 'disk I/O error (test)'); END");
    // The customer row is inserted first and then the custom value fails. The error below shows
    // the message, and the count shows the customer row was rolled back too.
    add_through_form(app, {{"name", "山田"}, {"custom_no", "1"}});
    QCOMPARE(f.dialogs.events().last().kind, QStringLiteral("error"));
    QCOMPARE(f.dialogs.events().last().title, QStringLiteral("保存エラー"));
    QCOMPARE(f.dialogs.events().last().text,
             QStringLiteral("顧客を登録できませんでした。\n\ndisk I/O error (test)"));
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM students"), 1);  // the row went back too
    QVERIFY(!f.db().in_transaction());

    // The editor keeps what was typed.
    select(app, id);
    // The seeded customer has no custom value yet, so saving custom_no needs an insert, and the
    // same trigger refuses it.
    app.edit_customer();
    replace_text(editor_entry(app, "custom_no"), QStringLiteral("A-9"));
    app.save_inline_edit();
    QCOMPARE(f.dialogs.events().last().text,
             QStringLiteral("変更を保存できませんでした。\n\ndisk I/O error (test)"));
    QVERIFY(app.inline_editor);
    QCOMPARE(editor_entry(app, "custom_no")->text(), QStringLiteral("A-9"));
    // Cancelled because deletion is refused while the editor is open.
    app.cancel_inline_edit();

    // This trigger makes every delete from the customers table fail with a lock message.
    f.db().exec(
        "CREATE TRIGGER refuse_delete BEFORE DELETE ON students "
        "BEGIN SELECT RAISE(ABORT, 'database is locked (test)'); END");
    // The deletion is confirmed but fails. The error is shown and the customer stays current in
    // the header.
    f.dialogs.answer_yes_no(true);
    app.delete_customer();
    QCOMPARE(f.dialogs.events().last().title, QStringLiteral("削除エラー"));
    QCOMPARE(f.dialogs.events().last().text,
             QStringLiteral("顧客を削除できませんでした。\n\ndatabase is locked (test)"));
    QCOMPARE(app.header_name->text(), QStringLiteral("佐藤"));
    QCOMPARE(f.dialogs.problems(), QString());
}

void TestCustomerRecordsWindow::keyboard_shortcuts() {
    qint64 id = 0;
    test::AppFixture f("{}", [&](Database& db) { id = test::insert_customer(db, {{"name", "佐藤"}}); });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    // The window must be active for its shortcuts to receive key presses.
    QVERIFY(QTest::qWaitForWindowActive(&app));
    // Ctrl is the default modifier; Delete and Escape below pass NoModifier explicitly.
    const auto press = [&](QWidget* target, Qt::Key key,
                           Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QTest::keyClick(target, key, modifiers);
    };

    bool form_opened = false;
    // Armed before Ctrl+N, because the form's exec() blocks the press. Inside, Ctrl+E goes to the
    // window and Escape closes the form; the check after it shows no editor opened.
    when_form_opens([&](CustomerDialog& form) {
        form_opened = true;
        // While the form is open the window's shortcuts do nothing.
        press(&app, Qt::Key_E);
        press(&form, Qt::Key_Escape, Qt::NoModifier);
    });
    press(app.customer_tree, Qt::Key_N);
    QVERIFY(form_opened);
    QVERIFY(!app.inline_editor);
    // Activation is brought back to the main window after the form closes, before the next
    // shortcut is sent.
    app.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app));

    // Ctrl+F moves focus to the search field.
    press(app.customer_tree, Qt::Key_F);
    QCOMPARE(QApplication::focusWidget(), app.search_var);

    select(app, id);
    app.customer_tree->setFocus();
    // Ctrl+E opens the editor for the current customer, and Ctrl+S pressed inside one of its
    // fields saves and closes it.
    press(app.customer_tree, Qt::Key_E);
    QVERIFY(app.inline_editor);
    replace_text(editor_entry(app, "kana"), QStringLiteral("さとう"));
    press(editor_entry(app, "kana"), Qt::Key_S);
    QVERIFY(!app.inline_editing);
    QCOMPARE(stored(f.db(), id, "kana"), QStringLiteral("さとう"));

    app.customer_tree->setFocus();
    f.dialogs.answer_yes_no(false);
    // The bare Delete key asks the deletion question; the queued "no" keeps the customer.
    press(app.customer_tree, Qt::Key_Delete, Qt::NoModifier);
    QCOMPARE(f.dialogs.events_of("yes_no").size(), 1);
    QCOMPARE(f.dialogs.events().last().title, QStringLiteral("削除確認"));
    // Only the Delete key itself: Ctrl+D, one of X11's "delete" keys, asks nothing.
    press(app.customer_tree, Qt::Key_D);
    QCOMPARE(f.dialogs.events_of("yes_no").size(), 1);

    // Ctrl+E opens the editor from the search field too, which would take it as "end of line".
    app.search_var->setFocus();
    QCOMPARE(QApplication::focusWidget(), app.search_var);
    press(app.search_var, Qt::Key_E);
    QVERIFY(app.inline_editor);
    app.cancel_inline_edit();

    // A locked window takes no shortcut.
    app.locked = true;
    press(app.customer_tree, Qt::Key_E);
    QVERIFY(!app.inline_editor);
    app.locked = false;
    QCOMPARE(f.dialogs.problems(), QString());
}

// QTEST_MAIN builds the application object and runs every private slot in declaration order. Each
// data-driven slot runs once per row.
QTEST_MAIN(TestCustomerRecordsWindow)
#include "tst_customer_records_window.moc"
