// The main window as the configuration shapes it, the splitter position across runs and the
// wheel routing of the detail pane.
#include "config/ConfigSanitizer.h"
#include "shell/Locations.h"
#include "ui/CustomerListPane.h"
#include "ui/DetailPane.h"
#include "ui/DetailScrollArea.h"
#include "ui/HistoryTabs.h"
#include "ui/MainToolbar.h"
#include "ui/PhotoCard.h"
#include "ui/SplitterRatio.h"

#include "AppFixture.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

using namespace kelvora;

namespace {

// Collects the tab captions in index order, so a comparison against it checks the order of the
// tabs as well as which tabs exist.
QStringList tab_titles(const QTabWidget* tabs) {
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i)
        out << tabs->tabText(i);
    return out;
}

// Returns the captions in the list's own order; the action and photo-card checks rely on that
// order matching the expected row.
QStringList texts(const QList<QPushButton*>& buttons) {
    QStringList out;
    for (const QPushButton* b : buttons)
        out << b->text();
    return out;
}

// Reads each column's caption from the header item, in column order, for comparison with the
// configured list columns.
QStringList headings(const QTreeWidget* tree) {
    QStringList out;
    for (int i = 0; i < tree->columnCount(); ++i)
        out << tree->headerItem()->text(i);
    return out;
}

// Current width of each column in column order, paired index by index with the headings read by
// the helper above.
QList<int> widths(const QTreeWidget* tree) {
    QList<int> out;
    for (int i = 0; i < tree->columnCount(); ++i)
        out << tree->columnWidth(i);
    return out;
}

// Parses with exceptions turned off, so a missing or malformed settings file yields a discarded
// JSON value instead of throwing inside the test.
nlohmann::ordered_json stored_settings() {
    const QByteArray bytes = test::read_file(SETTINGS_FILE());
    return nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

// Sends a wheel turn to `target` at its centre (or at `local`).
void turn_wheel(QWidget* target, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                std::optional<QPoint> local = std::nullopt) {
    // The same point feeds both the local and the global position, so the event lands where the
    // receiver's own geometry says it does.
    const QPoint at = local.value_or(target->rect().center());
    // The delta goes into the angle delta's vertical part with an empty pixel delta: 120 is one
    // wheel notch and a negative value turns the wheel towards the user, scrolling down.
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    // Delivered synchronously, so the scroll bars can be read right after the call returns.
    QApplication::sendEvent(target, &event);
}

}  // namespace

// Each slot ending in _data supplies rows to the slot of the same name without the suffix, which
// reads them through QFETCH.
class TestMainWindow : public QObject {
    Q_OBJECT

  private slots:
    void layout_follows_configuration_data();
    void layout_follows_configuration();
    void history_lists_take_their_labels();
    void starts_empty_with_status_text();
    void splitter_restored_after_build_data();
    void splitter_restored_after_build();
    void splitter_saved_on_release_and_close();
    void ratio_rule_data();
    void ratio_rule();
    void wheel_routing();
};

// clang-format off
void TestMainWindow::layout_follows_configuration_data() {
    QTest::addColumn<QByteArray>("document");  // "" uses the template
    // An empty template id is replaced by "general" when the fixture is built in the test body.
    QTest::addColumn<QString>("template_id");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("filter");
    QTest::addColumn<bool>("import_export");
    QTest::addColumn<int>("photo_slots");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QList<int>>("column_widths");

    // The default columns and widths pair by index: customer type 110, name 150, mobile phone 135,
    // course 150, status 110.
    const QStringList all_tabs = {"基本情報", "連絡履歴", "受講履歴", "入出金履歴", "画像・資料"};
    const QStringList default_columns = {"顧客区分", "氏名・顧客名", "電話番号（携帯）", "受講コース・依頼内容", "状態"};
    const QList<int> default_widths = {110, 150, 135, 150, 110};
    QTest::newRow("everything on: five actions")
        << QByteArray("{}") << "" << all_tabs
        << QStringList{"基本情報を編集", "連絡履歴を追加", "受講履歴を追加", "入出金履歴を追加", "作成物フォルダーを開く"}
        << true << true << 4 << default_columns << default_widths;
    QTest::newRow("contacts off: four actions, no tab")
        << QByteArray(R"({"features": {"contacts": false}})") << ""
        << QStringList{"基本情報", "受講履歴", "入出金履歴", "画像・資料"}
        << QStringList{"基本情報を編集", "受講履歴を追加", "入出金履歴を追加", "作成物フォルダーを開く"}
        << true << true << 4 << default_columns << default_widths;
    // Hiding the work-folder field removes its button even though the feature flag is on, so field
    // visibility wins over the feature.
    QTest::newRow("work folder hidden: no button even with the feature set")
        << QByteArray(R"({"fields": {"work_folder": {"visible": false}}, "features": {"work_folder": true}})") << "" << all_tabs
        << QStringList{"基本情報を編集", "連絡履歴を追加", "受講履歴を追加", "入出金履歴を追加"}
        << true << true << 4 << default_columns << default_widths;
    // Hiding the customer type drops both the filter combo and the first list column, so the
    // widths lose their leading 110 and keep the remaining four.
    QTest::newRow("type hidden, import, export, photos and images off")
        << QByteArray(R"({"fields": {"customer_type": {"visible": false}}, "features": {"excel_import": false,
                         "csv_export": false, "profile_photo": false, "images": false}})") << ""
        << QStringList{"基本情報", "連絡履歴", "受講履歴", "入出金履歴"}
        << QStringList{"基本情報を編集", "連絡履歴を追加", "受講履歴を追加", "入出金履歴を追加", "作成物フォルダーを開く"}
        << false << false << 0 << QStringList{"氏名・顧客名", "電話番号（携帯）", "受講コース・依頼内容", "状態"}
        << QList<int>{150, 135, 150, 110};
    // Custom fields marked for the list follow the remaining built-in columns in document order;
    // here the date and check box columns come out at 105 and the email column at 135, while phone
    // and course leave the list.
    QTest::newRow("two slots, renamed section, custom columns")
        << QByteArray(R"({"profile_photo_count": 2, "history_section_labels": {"lessons": "来店履歴"},
                         "fields": {"phone_mobile": {"list": false}, "course": {"list": false}},
                         "custom_fields": [{"key": "custom_day", "label": "来店日", "type": "date", "list": true},
                                           {"key": "custom_ok", "label": "DM", "type": "checkbox", "list": true},
                                           {"key": "custom_mail", "label": "連絡先", "type": "email", "list": true}]})") << ""
        << QStringList{"基本情報", "連絡履歴", "来店履歴", "入出金履歴", "画像・資料"}
        << QStringList{"基本情報を編集", "連絡履歴を追加", "来店履歴を追加", "入出金履歴を追加", "作成物フォルダーを開く"}
        << true << true << 2 << QStringList{"顧客区分", "氏名・顧客名", "状態", "来店日", "DM", "連絡先"}
        << QList<int>{110, 150, 110, 105, 105, 135};
    // An empty document leaves everything to the salon template, which brings one photo slot, its
    // own section names and a sixth column of width 105.
    QTest::newRow("salon template")
        << QByteArray() << "salon"
        << QStringList{"基本情報", "連絡履歴", "来店・施術履歴", "入出金履歴", "画像・資料"}
        << QStringList{"基本情報を編集", "連絡履歴を追加", "来店・施術履歴を追加", "入出金履歴を追加", "お客様資料フォルダーを開く"}
        << true << true << 1
        << QStringList{"顧客区分", "氏名・顧客名", "電話番号（携帯）", "主な施術・サービス", "状態", "次回来店予定日"}
        << QList<int>{110, 150, 135, 150, 110, 105};
}
// clang-format on

void TestMainWindow::layout_follows_configuration() {
    QFETCH(QByteArray, document);
    QFETCH(QString, template_id);
    QFETCH(QStringList, tabs);
    QFETCH(QStringList, actions);
    QFETCH(bool, filter);
    QFETCH(bool, import_export);
    QFETCH(int, photo_slots);
    QFETCH(QStringList, columns);
    QFETCH(QList<int>, column_widths);
    // A null template id would be meaningless to the fixture, so the "general" template stands in
    // for rows that give their own document.
    test::AppFixture f(document, {}, template_id.isEmpty() ? QStringLiteral("general") : template_id);
    QVERIFY(f.app);
    App& app = *f.app;

    QCOMPARE(tab_titles(app.notebook), tabs);
    // Each optional tab must exist as a member exactly when its caption is shown, so no hidden tab
    // is still built.
    QCOMPARE(app.contact_tab != nullptr, tabs.contains("連絡履歴"));
    QCOMPARE(app.image_tab != nullptr, tabs.contains("画像・資料"));
    QCOMPARE(app.image_tree != nullptr, app.image_tab != nullptr);

    // Buttons fill the two columns row by row; a fifth runs across both on a third row.
    QCOMPARE(texts(app.detail_pane->action_buttons), actions);
    // Traced: i = 3 sits at row 1, column 1 with span 1; with five actions i = 4 sits at row 2,
    // column 0 with span 2, while with four actions the grid stays two by two.
    for (int i = 0; i < app.detail_pane->action_buttons.size(); ++i) {
        int row = -1, column = -1, row_span = 0, column_span = 0;
        app.detail_pane->action_grid->getItemPosition(
            app.detail_pane->action_grid->indexOf(app.detail_pane->action_buttons[i]), &row, &column,
            &row_span, &column_span);
        const bool fifth = actions.size() == 5 && i == 4;
        QCOMPARE(QList<int>({row, column, column_span}),
                 fifth ? QList<int>({2, 0, 2}) : QList<int>({i / 2, i % 2, 1}));
    }
    // The edit button is the first action in every configuration shown, and the window keeps a
    // direct pointer to it.
    QCOMPARE(app.edit_info_button, app.detail_pane->action_buttons.first());

    QCOMPARE(app.filter_combo != nullptr, filter);
    // The filter value starts at "すべて" whether or not the combo exists.
    QCOMPARE(app.filter_var, QStringLiteral("すべて"));
    if (filter) {
        QStringList choices;
        for (int i = 0; i < app.filter_combo->count(); ++i)
            choices << app.filter_combo->itemText(i);
        QCOMPARE(choices.first(), QStringLiteral("すべて"));
        // After the "all" entry, the choices must repeat the configured customer types in the same
        // order.
        QCOMPARE(choices.mid(1), to_text_list(app.app_config["customer_types"]));
    }
    // Import and export share one feature switch in these rows, so both buttons appear or vanish
    // together.
    QCOMPARE(app.toolbar->import_button != nullptr, import_export);
    QCOMPARE(app.toolbar->export_button != nullptr, import_export);
    QCOMPARE(app.toolbar->new_customer_button->text(), QStringLiteral("新規顧客"));
    QCOMPARE(app.toolbar->backup_button->text(), QStringLiteral("バックアップ"));
    QCOMPARE(app.toolbar->settings_button->text(), QStringLiteral("設定"));

    QCOMPARE(app.main_previews.size(), photo_slots);
    QCOMPARE(app.detail_pane->photo_card != nullptr, photo_slots > 0);
    // With no photo slots the main preview pointer is null; otherwise it is the first slot.
    QCOMPARE(app.main_preview, photo_slots ? app.main_previews.first() : nullptr);
    for (QLabel* slot : app.main_previews) {
        QCOMPARE(slot->size(), QSize(82, 68));
        QCOMPARE(slot->text(), QStringLiteral("写真なし"));
    }
    if (photo_slots) {
        // QStringList(n, text) repeats the caption n times, one per slot.
        QCOMPARE(texts(app.detail_pane->photo_card->change_buttons), QStringList(photo_slots, "変更"));
        QCOMPARE(texts(app.detail_pane->photo_card->delete_buttons), QStringList(photo_slots, "削除"));
    }

    QCOMPARE(headings(app.customer_tree), columns);
    QCOMPARE(widths(app.customer_tree), column_widths);
    // Clickable sections let the list be sorted from its header.
    QVERIFY(app.customer_tree->header()->sectionsClickable());
}

void TestMainWindow::history_lists_take_their_labels() {
    test::AppFixture f(QByteArray(), {}, QStringLiteral("general"));
    QVERIFY(f.app);
    QCOMPARE(headings(f.app->contact_tree), (QStringList{"対応日", "方法", "対応内容", "メモ"}));
    QCOMPARE(widths(f.app->contact_tree), (QList<int>{100, 90, 220, 320}));
    QCOMPARE(headings(f.app->lesson_tree), (QStringList{"利用・作業日", "内容", "進捗", "次回予定", "メモ"}));
    QCOMPARE(widths(f.app->lesson_tree), (QList<int>{100, 180, 200, 190, 180}));
    QCOMPARE(headings(f.app->payment_tree),
             (QStringList{"入出金日", "種別", "金額", "区分", "支払方法", "メモ"}));
    QCOMPARE(widths(f.app->payment_tree), (QList<int>{100, 70, 100, 100, 100, 220}));
    QCOMPARE(headings(f.app->image_tree), (QStringList{"ファイル名", "説明"}));
    QCOMPARE(widths(f.app->image_tree), (QList<int>{180, 170}));
    // Every history list takes one row at a time, the contact list included.
    for (QTreeWidget* list :
         {f.app->contact_tree, f.app->lesson_tree, f.app->payment_tree, f.app->image_tree})
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    // The customer list also takes one row at a time.
    QCOMPARE(f.app->customer_tree->selectionMode(), QAbstractItemView::SingleSelection);
    const HistoryTabs* tabs = f.app->detail_pane->tabs;
    // Both captions are checked in one comparison by joining them.
    QCOMPARE(tabs->lesson_edit_button->text() + tabs->lesson_delete_button->text(),
             QStringLiteral("編集削除"));
    QCOMPARE(tabs->image_add_button->text(), QStringLiteral("画像を追加"));
    QCOMPARE(tabs->image_open_button->text(), QStringLiteral("画像を開く"));
    QCOMPARE(tabs->image_delete_button->text(), QStringLiteral("画像を削除"));
}

void TestMainWindow::starts_empty_with_status_text() {
    // The configuration version given here reappears at the end of the status text checked below.
    test::AppFixture f(R"({"config_version": 3})");
    QVERIFY(f.app);
    App& app = *f.app;
    QCOMPARE(app.header_name->text(), QStringLiteral("顧客を選択してください"));
    QCOMPARE(app.header_type->text(), QString());
    QCOMPARE(app.info_text->toPlainText(), QString());
    QVERIFY(app.info_text->isReadOnly());
    QCOMPARE(app.image_preview->text(), QStringLiteral("画像を選択してください"));
    // With an empty database the page label shows zero to zero of zero and both page buttons are
    // disabled.
    QCOMPARE(app.page_var->text(), QStringLiteral("0～0件 / 全0件"));
    QVERIFY(!app.prev_btn->isEnabled() && !app.next_btn->isEnabled());
    QCOMPARE(app.prev_btn->text(), QStringLiteral("← 前の200件"));
    QCOMPARE(app.next_btn->text(), QStringLiteral("次の200件 →"));
    QVERIFY(!app.inline_editing);
    QCOMPARE(app.status_var->text(), QStringLiteral("OneDrive保存先: ") + app.settings.text("onedrive_dir") +
                                         QStringLiteral(" / MURELO設定: 3"));
    // The first splitter found under the central widget must be the one the window keeps as its
    // main splitter.
    QCOMPARE(app.centralWidget()->findChild<QSplitter*>(), app.main_paned);
    QCOMPARE(app.detail_host->widget(), app.detail_pane);
    QVERIFY(app.detail_pane->width() >= DetailScrollArea::kMinimumContentWidth);
}

// clang-format off
void TestMainWindow::splitter_restored_after_build_data() {
    QTest::addColumn<QByteArray>("stored");  // the settings member's JSON, "" for none
    QTest::addColumn<double>("ratio");       // 0: left where the build put it
    QTest::newRow("absent") << QByteArray() << 0.0;
    QTest::newRow("half") << QByteArray("0.5") << 0.5;
    // Stored ratios are clamped into the range 0.2 to 0.8 when restored.
    QTest::newRow("0.9 clamped to 0.8") << QByteArray("0.9") << 0.8;
    QTest::newRow("0.05 clamped to 0.2") << QByteArray("0.05") << 0.2;
    // A value that is not a number is ignored, just like an absent one.
    QTest::newRow("not a number") << QByteArray("\"links\"") << 0.0;
}
// clang-format on

void TestMainWindow::splitter_restored_after_build() {
    QFETCH(QByteArray, stored);
    QFETCH(double, ratio);
    test::TestEnvironment env;
    QDir().mkpath(APP_DIR());
    // The JSON is assembled by hand and closed below; for the row "half" it reads
    // {"business_template": "general", "main_split_ratio": 0.5}.
    QByteArray settings = R"({"business_template": "general")";
    if (!stored.isEmpty()) settings += R"(, "main_split_ratio": )" + stored;
    QVERIFY(test::write_file(SETTINGS_FILE(), settings + "}"));
    test::ScriptedDialogs dialogs;
    dialogs.answer_password_mode(PasswordModeChoice::WithoutPassword);
    QPointer<App> app = App::create(dialogs);
    QVERIFY(app);
    // The size the build produced is taken before any restore has had time to run.
    const int built = app->main_paned->sizes().first();
    const int width = app->main_paned->width();
    // With nothing to restore, the test waits and checks the splitter did not move; the other
    // branch polls because the restore happens after the build. Traced: width 1000 and stored 0.9
    // give int(1000 × 0.8) = 800.
    if (ratio == 0) {
        QTest::qWait(400);
        QCOMPARE(app->main_paned->sizes().first(), built);
    } else {
        QTRY_COMPARE(app->main_paned->sizes().first(), int(width * ratio));
    }
    // QPointer tracks the window, so deleting through it is a no-op if the window is already gone.
    delete app;
}

void TestMainWindow::splitter_saved_on_release_and_close() {
    test::AppFixture f;
    QVERIFY(f.app);
    QSplitter* paned = f.app->main_paned;
    const int width = paned->width();
    // The right pane gets the rest minus the handle; for width 1000 and a 5-pixel handle the sizes
    // are 250 and 745.
    paned->setSizes({width / 4, width - width / 4 - paned->handleWidth()});
    QSplitterHandle* handle = paned->handle(1);
    // Releasing the mouse on the handle is what stores the ratio, rounded to six decimals.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->rect().center());
    // The expected value comes from the size the splitter actually took, since it may adjust the
    // requested one.
    const double quarter = std::round(double(paned->sizes().first()) / width * 1e6) / 1e6;
    QCOMPARE(stored_settings()["main_split_ratio"].get<double>(), quarter);

    // This move is not followed by a release, so only closing the window can store it.
    paned->setSizes({width / 2, width - width / 2 - paned->handleWidth()});
    QVERIFY(f.app->close());
    // Closing deletes the window later; the QPointer turns null once that has happened, after
    // which the file holds the new ratio.
    QTRY_VERIFY(f.app.isNull());
    // Integer division first: width 1001 gives 500 / 1001, stored as 0.4995.
    QCOMPARE(stored_settings()["main_split_ratio"].get<double>(),
             std::round(double(width / 2) / width * 1e6) / 1e6);
}

// clang-format off
void TestMainWindow::ratio_rule_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("stored");  // -1: nothing stored
    // Traced: 744 / 1240 = 0.6 is stored; 1 / 3 is rounded to 0.333333.
    QTest::newRow("three fifths") << 744 << 1240 << 0.6;
    QTest::newRow("six decimals") << 1 << 3 << 0.333333;
    // 37 / 1240 is about 0.03, below 5 %, so nothing is stored; exactly 62 / 1240 = 0.05 and 1178
    // / 1240 = 0.95 are refused as well, so both bounds exclude their edge values.
    QTest::newRow("dragged to 3 %") << 37 << 1240 << -1.0;
    QTest::newRow("exactly 5 %") << 62 << 1240 << -1.0;
    QTest::newRow("exactly 95 %") << 1178 << 1240 << -1.0;
    // Position 0 gives a ratio of zero, which is refused like the other edge drags.
    QTest::newRow("no width") << 0 << 1 << -1.0;
}
// clang-format on

void TestMainWindow::ratio_rule() {
    QFETCH(int, position);
    QFETCH(int, width);
    QFETCH(double, stored);
    // An empty optional means nothing is stored; -1 stands for that case in the table.
    const std::optional<double> ratio = split_ratio_to_store(position, width);
    QCOMPARE(ratio.value_or(-1.0), stored);
}

void TestMainWindow::wheel_routing() {
    test::AppFixture f;
    QVERIFY(f.app);
    App& app = *f.app;
    // Global mapping and viewport sizes are only meaningful once the window is shown on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    // Content larger than the view both ways, so that the pane can scroll.
    app.detail_pane->setMinimumSize(1600, 2400);
    QScrollBar* vertical = app.detail_host->verticalScrollBar();
    QScrollBar* horizontal = app.detail_host->horizontalScrollBar();
    QVERIFY(vertical->maximum() > 0 && horizontal->maximum() > 0);
    const QWidget* canvas = app.detail_host->viewport();
    // One notch scrolls a tenth of the viewport; a 500-pixel-high viewport gives a unit of 50.
    const int unit = canvas->height() / 10;
    const int hunit = canvas->width() / 10;
    // The canvas centre in a widget's coordinates; the widget must lie under it.
    const auto centre_in = [&](QWidget* target) {
        return target->mapFromGlobal(canvas->mapToGlobal(canvas->rect().center()));
    };

    // Over a label or a button the pane scrolls: one unit per notch, at least one per turn.
    turn_wheel(app.header_name, -120);
    // One notch down from the top leaves the bar at one unit.
    QCOMPARE(vertical->value(), unit);
    QLabel* slot = app.main_previews.first();
    // A point 4 pixels above the slot's bottom edge, checked to lie inside the pane.
    const QPoint slot_bottom(slot->width() / 2, slot->height() - 4);
    QVERIFY(app._pointer_inside_right_canvas(slot->mapToGlobal(slot_bottom)));
    // A turn of 40 is a third of a notch upward, yet it still scrolls one whole unit, back to 0.
    turn_wheel(slot, 40, Qt::NoModifier, slot_bottom);
    QCOMPARE(vertical->value(), 0);
    // Three notches down give three units.
    turn_wheel(slot, -360, Qt::NoModifier, slot_bottom);
    QCOMPARE(vertical->value(), 3 * unit);

    // Lists and multi-line texts keep the wheel; so does a turn that reaches their parent.
    app.notebook->setCurrentWidget(app.lesson_tab);
    QVERIFY(app.lesson_tree->viewport()->rect().contains(centre_in(app.lesson_tree->viewport())));
    turn_wheel(app.lesson_tree->viewport(), -120, Qt::NoModifier, centre_in(app.lesson_tree->viewport()));
    // A turn sent to the tab that holds the list also leaves the pane where it was.
    turn_wheel(app.lesson_tab, -120, Qt::NoModifier, centre_in(app.lesson_tab));
    QCOMPARE(vertical->value(), 3 * unit);
    // Shift scrolls sideways over anything in the pane, lists included.
    turn_wheel(app.lesson_tree->viewport(), -120, Qt::ShiftModifier, centre_in(app.lesson_tree->viewport()));
    // Shift moves the horizontal bar one tenth of the viewport width and leaves the vertical bar
    // untouched.
    QCOMPARE(horizontal->value(), hunit);
    QCOMPARE(vertical->value(), 3 * unit);
    app.notebook->setCurrentWidget(app.info_tab);
    QVERIFY(app.info_text->viewport()->rect().contains(centre_in(app.info_text->viewport())));
    turn_wheel(app.info_text->viewport(), -120, Qt::NoModifier, centre_in(app.info_text->viewport()));
    // The multi-line text keeps the wheel, so the vertical value is still three units.
    QCOMPARE(vertical->value(), 3 * unit);

    // The customer list lies outside the pane: it never scrolls it.
    turn_wheel(app.customer_tree->viewport(), -120);
    turn_wheel(app.customer_tree->viewport(), -120, Qt::ShiftModifier);
    // Neither bar has moved after the turns over the customer list, with or without Shift.
    QCOMPARE(vertical->value(), 3 * unit);
    QCOMPARE(horizontal->value(), hunit);
    QVERIFY(!app._pointer_inside_right_canvas(app.customer_tree->mapToGlobal(QPoint(5, 5))));
    // The canvas's top-left corner counts as inside the pane, while the points at its full width
    // or full height fall outside, so the right and bottom edges are excluded.
    QVERIFY(app._pointer_inside_right_canvas(canvas->mapToGlobal(QPoint(0, 0))));
    QVERIFY(!app._pointer_inside_right_canvas(canvas->mapToGlobal(QPoint(canvas->width(), 0))));
    QVERIFY(!app._pointer_inside_right_canvas(canvas->mapToGlobal(QPoint(0, canvas->height()))));
}

// Generates the program's main, which runs every private slot in turn.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
