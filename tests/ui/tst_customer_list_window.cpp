// The customer list and the detail pane in the running window: paging buttons and text, the
// delayed search, the type filter, heading clicks, selection across searches, the detail pane.
#include "storage/CustomerSearchIndex.h"
#include "storage/Database.h"
#include "ui/DetailPane.h"

#include "AppFixture.h"
#include "FakeClock.h"
#include "SeedCustomers.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace kelvora;

namespace {

// Returns a seeder that inserts count customers named prefix plus a zero-padded four-digit index,
// such as prefix0007, so sorting by name matches the numbers.
std::function<void(Database&)> numbered(int count, const QString& prefix = QStringLiteral("顧客")) {
    return [count, prefix](Database& db) {
        for (int i = 0; i < count; ++i)
            test::insert_customer(db,
                                  {{"name", prefix + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'))}});
    };
}

// The texts of one column across the top-level rows, in display order.
QStringList column_texts(const QTreeWidget* tree, int column) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(column);
    return out;
}

// Each row keeps its record id as a string in column 0 under Qt::UserRole.
QStringList item_ids(const QTreeWidget* tree) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->data(0, Qt::UserRole).toString();
    return out;
}

// Finds the row for a record id, or nullptr when that customer is not on the current page.
QTreeWidgetItem* item_of(const QTreeWidget* tree, qint64 id) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == QString::number(id))
            return tree->topLevelItem(i);
    }
    return nullptr;
}

// Clicks 5 pixels into the section from its left edge, on the header viewport where the header
// handles clicks.
void click_heading(QTreeWidget* tree, int column) {
    QHeaderView* header = tree->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
}

// Sets the search text and runs the list refresh at once, as the delayed search does.
void search(App& app, const QString& text) {
    // Calls the refresh directly, so the test does not wait for the search timer.
    app.search_var->setText(text);
    app.reset_and_refresh();
}

}  // namespace

class TestCustomerListWindow : public QObject {
    Q_OBJECT

  private slots:
    void pager_buttons_data();
    void pager_buttons();
    void current_page_shrinks_to_the_last();
    void search_waits_for_a_pause_in_typing();
    void search_copy_is_read_after_the_window_shows();
    void type_filter_refreshes_from_the_first_page();
    void heading_clicks_sort_and_mark();
    void selection_comes_back_with_the_customer();
    void detail_pane_shows_the_customer();
    void vanished_customer_leaves_the_pane();
};

// clang-format off
void TestCustomerListWindow::pager_buttons_data() {
    // Each row gives the customer count, the first page's label, whether next is enabled, and the
    // second page's label.
    QTest::addColumn<int>("customers");
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("next");
    QTest::addColumn<QString>("second");  // "" when there is no second page
    // Pages hold 200: no customers show 0～0, exactly 200 fit one page, and 201 puts one customer
    // on page 2 as 201～201.
    QTest::newRow("empty") << 0 << "0～0件 / 全0件" << false << "";
    QTest::newRow("exactly 200") << 200 << "1～200件 / 全200件" << false << "";
    QTest::newRow("201") << 201 << "1～200件 / 全201件" << true << "201～201件 / 全201件";
}
// clang-format on

void TestCustomerListWindow::pager_buttons() {
    QFETCH(int, customers);
    QFETCH(QString, first);
    QFETCH(bool, next);
    QFETCH(QString, second);
    test::AppFixture f("{}", numbered(customers));
    QVERIFY(f.app);
    App& app = *f.app;
    QCOMPARE(app.page_var->text(), first);
    // A page shows at most 200 rows.
    QCOMPARE(app.customer_tree->topLevelItemCount(), std::min(customers, 200));
    QVERIFY(!app.prev_btn->isEnabled());
    QCOMPARE(app.next_btn->isEnabled(), next);
    // prev_page on the first page and next_page on the last page leave page unchanged.
    app.prev_page();  // nothing before the first page
    QCOMPARE(app.page, 0);
    if (second.isEmpty()) {
        app.next_page();
        QCOMPARE(app.page, 0);
        return;
    }
    QTest::mouseClick(app.next_btn, Qt::LeftButton);
    QCOMPARE(app.page, 1);
    QCOMPARE(app.page_var->text(), second);
    // The 201st customer carries index 0200.
    QCOMPARE(column_texts(app.customer_tree, 1), QStringList{"顧客0200"});
    QVERIFY(app.prev_btn->isEnabled());
    QVERIFY(!app.next_btn->isEnabled());
    QTest::mouseClick(app.prev_btn, Qt::LeftButton);
    QCOMPARE(app.page_var->text(), first);
}

void TestCustomerListWindow::current_page_shrinks_to_the_last() {
    test::AppFixture f("{}", [](Database& db) {
        // 450 customers fill pages 0 to 2, and the last page is 401～450.
        numbered(400)(db);
        numbered(50, QStringLiteral("佐藤"))(db);
    });
    QVERIFY(f.app);
    App& app = *f.app;
    app.next_page();
    app.next_page();
    QCOMPARE(app.page_var->text(), QStringLiteral("401～450件 / 全450件"));
    // Fewer customers than the page needs (after deletions): the last page is shown.
    f.db().execute("DELETE FROM students WHERE name LIKE '顧客03%'");
    f.db().commit();
    app.refresh_customers();
    QCOMPARE(app.page, 1);
    QCOMPARE(app.page_var->text(), QStringLiteral("201～350件 / 全350件"));
    // A narrower search refreshed without going back shows its last page too.
    app.search_var->setText(QStringLiteral("佐藤"));
    app.refresh_customers();
    QCOMPARE(app.page, 0);
    QCOMPARE(app.page_var->text(), QStringLiteral("1～50件 / 全50件"));
    QVERIFY(!app.prev_btn->isEnabled() && !app.next_btn->isEnabled());
}

void TestCustomerListWindow::search_waits_for_a_pause_in_typing() {
    test::AppFixture f("{}", [](Database& db) {
        numbered(250)(db);
        // Only this customer contains 1111, in its mobile number.
        test::insert_customer(db, {{"name", "佐藤　一郎"}, {"phone_mobile", "09011112222"}});
    });
    QVERIFY(f.app);
    App& app = *f.app;
    app.next_page();
    QCOMPARE(app.page, 1);
    app.search_var->setFocus();
    // Each of the four keys restarts the 250 ms wait.
    QTest::keyClicks(app.search_var, QStringLiteral("1111"));
    // Typed, but no pause yet: the list is as it was and one search is pending.
    QVERIFY(app.search_after_id != nullptr);
    QVERIFY(app.search_after_id->isActive());
    QCOMPARE(app.search_after_id->interval(), 250);
    // 251 customers on page 1 read 201～251 until the search runs.
    QCOMPARE(app.page_var->text(), QStringLiteral("201～251件 / 全251件"));
    // After the pause the search runs, returns to page 0 and clears search_after_id.
    QTRY_COMPARE(app.page_var->text(), QStringLiteral("1～1件 / 全1件"));
    QCOMPARE(app.page, 0);
    QVERIFY(app.search_after_id == nullptr);
    QCOMPARE(column_texts(app.customer_tree, 1), QStringList{"佐藤　一郎"});
    // A cursor key restarts the wait as well.
    QTest::keyClick(app.search_var, Qt::Key_Left);
    // A key that types nothing starts a new wait as well.
    QVERIFY(app.search_after_id && app.search_after_id->isActive());
    QTRY_VERIFY(app.search_after_id == nullptr);
}

// The window does not wait for the search's copy: it is read in the background once the window
// shows, and the first search after that finds what was saved meanwhile.
void TestCustomerListWindow::search_copy_is_read_after_the_window_shows() {
    test::AppFixture f("{}", numbered(300));
    QVERIFY(f.app);
    App& app = *f.app;
    CustomerSearchIndex& index = CustomerSearchIndex::of(f.db());
    // No full read has happened when the window is made.
    QCOMPARE(index.full_reads(), 0);
    // Preparation starts only after the window is shown.
    QTRY_VERIFY(index.preparing());
    // Saved while the background read may still be running; the search below must still find it.
    const qint64 added = test::insert_customer(f.db(), {{"name", "背景で保存"}});
    f.db().commit();
    // Blocks until the background work ends, so the search runs on a finished copy.
    index.wait_for_background();
    search(app, QStringLiteral("背景で"));
    QCOMPARE(item_ids(app.customer_tree), QStringList{QString::number(added)});
    QVERIFY(!index.preparing());
    QCOMPARE(index.full_reads(), 1);  // the background's, none on the window's thread
    search(app, QStringLiteral("顧客01"));
    // Indexes 0100 to 0199 match, giving 100 results.
    QCOMPARE(app.page_var->text(), QStringLiteral("1～100件 / 全100件"));
}

void TestCustomerListWindow::type_filter_refreshes_from_the_first_page() {
    test::AppFixture f("{}", [](Database& db) {
        // 230 customers of one type and one of the other: 231 in all, and a single match for the
        // other type.
        for (int i = 0; i < 230; ++i)
            test::insert_customer(db, {{"name", QStringLiteral("個%1").arg(i, 3, 10, QLatin1Char('0'))},
                                       {"customer_type", "受講生"}});
        test::insert_customer(db, {{"name", "法人A"}, {"customer_type", "その他"}});
    });
    QVERIFY(f.app);
    App& app = *f.app;
    app.next_page();
    // Changing the filter sets filter_var, goes back to page 0 and refreshes at once.
    app.filter_combo->setCurrentText(QStringLiteral("その他"));
    QCOMPARE(app.filter_var, QStringLiteral("その他"));
    QCOMPARE(app.page, 0);
    QCOMPARE(app.page_var->text(), QStringLiteral("1～1件 / 全1件"));
    // Index 0 removes the filter: 231 in all, 200 on the first page.
    app.filter_combo->setCurrentIndex(0);
    QCOMPARE(app.page_var->text(), QStringLiteral("1～200件 / 全231件"));
}

void TestCustomerListWindow::heading_clicks_sort_and_mark() {
    test::AppFixture f("{}", [](Database& db) {
        test::insert_customer(db, {{"name", "佐藤"}, {"kana", "さとう"}, {"status", "継続"}});
        test::insert_customer(db, {{"name", "阿部"}, {"kana", "あべ"}, {"status", "退会"}});
        test::insert_customer(db, {{"name", "木村"}, {"kana", "きむら"}, {"status", ""}});
    });
    QVERIFY(f.app);
    App& app = *f.app;
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QTreeWidget* tree = app.customer_tree;
    // Column indexes in the tree: 1 is the name, 4 the status.
    const int name = 1, status = 4;
    QCOMPARE(tree->headerItem()->text(status), QStringLiteral("状態"));
    // Ascending follows the readings in kana, あべ, きむら, さとう, not the characters of the names.
    click_heading(tree, name);
    QCOMPARE(tree->headerItem()->text(name), QStringLiteral("氏名・顧客名 ▲"));
    QCOMPARE(column_texts(tree, name), (QStringList{"阿部", "木村", "佐藤"}));
    // A second click on the same column reverses the order and flips the arrow.
    click_heading(tree, name);
    QCOMPARE(tree->headerItem()->text(name), QStringLiteral("氏名・顧客名 ▼"));
    QCOMPARE(column_texts(tree, name), (QStringList{"佐藤", "木村", "阿部"}));
    // A new column drops the old arrow and starts ascending; the empty status sorts last.
    click_heading(tree, status);
    QCOMPARE(tree->headerItem()->text(name), QStringLiteral("氏名・顧客名"));
    QCOMPARE(tree->headerItem()->text(status), QStringLiteral("状態 ▲"));
    QCOMPARE(app.sort_desc, false);
    QCOMPARE(column_texts(tree, name), (QStringList{"佐藤", "阿部", "木村"}));
    // A key that is not a column changes nothing.
    app.sort_customers_by(QStringLiteral("memo"));
    // Only list columns are accepted, so the sort stays on status.
    QCOMPARE(app.sort_field_key, std::optional<QString>(QStringLiteral("status")));
}

void TestCustomerListWindow::selection_comes_back_with_the_customer() {
    qint64 sato = 0;
    test::AppFixture f("{}", [&](Database& db) {
        sato = test::insert_customer(db, {{"name", "佐藤"}, {"kana", "さとう"}});
        test::insert_customer(db, {{"name", "阿部"}, {"kana", "あべ"}});
    });
    QVERIFY(f.app);
    App& app = *f.app;
    // Selecting a row sets selected_customer_id and fills the detail pane.
    app.customer_tree->setCurrentItem(item_of(app.customer_tree, sato));
    QCOMPARE(app.selected_customer_id, std::optional<qint64>(sato));
    QCOMPARE(app.header_name->text(), QStringLiteral("佐藤"));
    // The search leaves sato off the list: the selection clears but the id stays.
    search(app, QStringLiteral("阿部"));
    QVERIFY(app.customer_tree->selectedItems().isEmpty());
    QCOMPARE(app.selected_customer_id, std::optional<qint64>(sato));
    QCOMPARE(app.header_name->text(), QStringLiteral("佐藤"));  // the pane keeps the customer
    // When sato is on the list again, its row is selected again.
    search(app, QStringLiteral(""));
    QCOMPARE(app.customer_tree->selectedItems().size(), 1);
    QCOMPARE(app.customer_tree->selectedItems().first(), item_of(app.customer_tree, sato));
    // Higher ids come first: the customer inserted later is listed before sato.
    QCOMPARE(item_ids(app.customer_tree), (QStringList{QString::number(sato + 1), QString::number(sato)}));
}

void TestCustomerListWindow::detail_pane_shows_the_customer() {
    // The fixed clock makes the age 26 on the birthday.
    test::FakeClock clock(QDateTime(QDate(2026, 8, 26), QTime(10, 0)));
    qint64 id = 0, lesson_old = 0, lesson_new = 0, payment = 0, image = 0;
    test::AppFixture f(R"({"custom_fields": [{"key": "custom_dm", "label": "DM可", "type": "checkbox"}]})",
                       [&](Database& db) {
                           // The {ONEDRIVE} prefix in a stored folder is shown joined to the
                           // onedrive_root setting, cleaned and with native separators.
                           id = test::insert_customer(db, {{"name", "山田　花子"},
                                                           {"customer_type", "受講生"},
                                                           {"birthdate", "2000-08-26"},
                                                           {"work_folder", "{ONEDRIVE}/案件/山田"},
                                                           {"memo", "備考一\n備考二"}});
                           test::set_custom_value(db, id, "custom_dm", "1");
                           lesson_old = test::insert_lesson(db, id, "2026-01-01", "古い");
                           lesson_new = test::insert_lesson(db, id, "2026-02-01", "新しい");
                           payment = test::insert_payment(db, id, "2026-02-01", 1000, "");
                           test::insert_contact(db, id, "2026-03-01", "電話した");
                           test::insert_contact(db, id, "2026-02-01", "訪問した");
                           image = test::insert_image(db, id, "a.jpg", "写真");
                       });
    QVERIFY(f.app);
    App& app = *f.app;
    // Text left in the preview must be replaced when a customer is selected.
    app.image_preview->setText(QStringLiteral("古い表示"));
    app.customer_tree->setCurrentItem(item_of(app.customer_tree, id));
    QCOMPARE(app.header_name->text(), QStringLiteral("山田　花子"));
    QCOMPARE(app.header_type->text(), QStringLiteral("［受講生］"));
    const QString info = app.info_text->toPlainText();
    QVERIFY2(info.contains(QStringLiteral("生年月日: 2000-08-26\n現在の年齢: 26歳\n")), qPrintable(info));
    QVERIFY2(info.contains(QStringLiteral("作成物フォルダー: ") +
                           QDir::toNativeSeparators(
                               QDir::cleanPath(app.settings.text("onedrive_root") + "/案件/山田"))),
             qPrintable(info));
    // The info ends with the memo block, a blank line, then the custom fields; a check box stored
    // as "1" shows as はい.
    QVERIFY2(info.endsWith(QStringLiteral("備考:\n備考一\n備考二\n\nDM可: はい")), qPrintable(info));
    // Lessons are listed newest date first.
    QCOMPARE(column_texts(app.lesson_tree, 1), (QStringList{"新しい", "古い"}));
    QCOMPARE(item_ids(app.lesson_tree),
             (QStringList{QString::number(lesson_new), QString::number(lesson_old)}));
    QCOMPARE(app.payment_tree->topLevelItem(0)->text(1), QStringLiteral("入金"));
    // Amounts get a thousands separator and a yen suffix.
    QCOMPARE(app.payment_tree->topLevelItem(0)->text(2), QStringLiteral("1,000円"));
    QCOMPARE(item_ids(app.payment_tree), QStringList{QString::number(payment)});
    // Contacts are also listed newest first.
    QCOMPARE(column_texts(app.contact_tree, 2), (QStringList{"電話した", "訪問した"}));
    QCOMPARE(item_ids(app.image_tree), QStringList{QString::number(image)});
    // With no image chosen, the preview asks for one.
    QCOMPARE(app.image_preview->text(), QStringLiteral("画像を選択してください"));

    // A contact row can be selected, one at a time, like the other histories; a double click
    // starts nothing.
    const qsizetype dialogs_before = f.dialogs.events().size();
    // The tab must be current and exposed so that the viewport has real item rectangles to click.
    app.notebook->setCurrentWidget(app.contact_tab);
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QWidget* contacts = app.contact_tree->viewport();
    for (int row : {0, 1}) {
        const QPoint at = app.contact_tree->visualItemRect(app.contact_tree->topLevelItem(row)).center();
        QTest::mouseClick(contacts, Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(app.contact_tree->selectedItems(),
                 QList<QTreeWidgetItem*>{app.contact_tree->topLevelItem(row)});
    }
    // The count of dialog events shows that the double click opened nothing.
    QTest::mouseDClick(contacts, Qt::LeftButton, Qt::NoModifier,
                       app.contact_tree->visualItemRect(app.contact_tree->topLevelItem(0)).center());
    QCOMPARE(f.dialogs.events().size(), dialogs_before);
}

void TestCustomerListWindow::vanished_customer_leaves_the_pane() {
    qint64 id = 0;
    test::AppFixture f("{}", [&](Database& db) {
        id = test::insert_customer(db, {{"name", "消える人"}});
        test::insert_lesson(db, id, "2026-01-01", "授業");
    });
    QVERIFY(f.app);
    App& app = *f.app;
    app.customer_tree->setCurrentItem(item_of(app.customer_tree, id));
    const QString info = app.info_text->toPlainText();
    // Deletes the selected customer without the window's knowledge.
    f.db().execute("DELETE FROM students WHERE id=?", id);
    f.db().commit();
    // refresh_detail finds the customer gone yet leaves the pane as it was; only
    // get_selected_customer reports nothing.
    app.refresh_detail();
    QCOMPARE(app.header_name->text(), QStringLiteral("消える人"));
    QCOMPARE(app.info_text->toPlainText(), info);
    QCOMPARE(app.lesson_tree->topLevelItemCount(), 1);
    QVERIFY(!app.get_selected_customer());
}

QTEST_MAIN(TestCustomerListWindow)
#include "tst_customer_list_window.moc"
