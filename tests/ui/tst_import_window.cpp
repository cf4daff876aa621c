// The import in the window, offscreen: the column mapping dialog, the duplicate comparison dialog,
// the progress dialog, and "Excel取込" from the file chooser to the summary.
#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "storage/Database.h"
#include "ui/ExcelDuplicateCompareDialog.h"
#include "ui/ExcelImportDialog.h"
#include "ui/ImportProgressDialog.h"
#include "ui/MainToolbar.h"

#include "AppFixture.h"
#include "ConfigText.h"
#include "SeedCustomers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

using namespace kelvora;
using test::J;

namespace {

// Runs `act` on the first modal dialog of type T once it is open (inside its exec()); gives up
// after a while so that a dialog that never opens fails the test instead of hanging it.
template <class T>
void when_open(const std::function<void(T&)>& act) {
    // The timer has no parent; it deletes itself with deleteLater after its last tick.
    auto* timer = new QTimer;
    // The count is shared so every call of the lambda sees the same tally: 300 tries at 10 ms
    // gives up after about 3 seconds.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        // Inside exec() the dialog is the active modal widget; while another widget or none is on
        // top the cast yields null and polling goes on.
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog && ++*tries < 300) return;
        timer->stop();
        timer->deleteLater();
        // After giving up act is never called, and the test fails on its own checks instead of
        // waiting forever.
        if (dialog) act(*dialog);
    });
    timer->start(10);
}

// Finds the label whose buddy is the input; null when none, which the tests use to prove every
// input has a label.
QLabel* label_for(QWidget* dialog, QWidget* input) {
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->buddy() == input) return label;
    }
    return nullptr;
}

QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// findChildren searches recursively, so labels inside nested widgets are included too.
QStringList label_texts(QWidget* widget) {
    QStringList out;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        out << label->text();
    return out;
}

// Reads one stored customer as a CustomerRow; the id is expected to exist, since step() is not
// checked.
CustomerRow row_of(Database& db, qint64 id) {
    Statement st = db.prepare("SELECT * FROM students WHERE id=?");
    st.bind(1, id);
    st.step();
    return CustomerRow::from_statement(st);
}

// Two stored customers as duplicate candidates: the first with a custom value M-1 and the reason
// 電話番号一致, the second with neither.
struct CompareFixture {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    Settings settings = load_settings();
    Storage storage{settings, dialogs};
    std::vector<ImportCandidate> candidates;
    // The custom field 会員番号 gives the comparison grid a row for custom_member.
    ConfigDoc config = sanitize_config(J(R"({"custom_fields": [{"key": "custom_member", "label": "会員番号"}]})"));

    CompareFixture() {
        storage.open();
        Database& db = *storage.conn();
        const qint64 a = test::insert_customer(
            db, {{"name", "山田"}, {"phone_mobile", "090-1111-2222"}, {"memo", "旧メモ"}, {"kana", "やまだ"}});
        const qint64 b = test::insert_customer(db, {{"name", "山田花子"}, {"email", "h@example.jp"}});
        // Each candidate holds the stored row, its custom values and the reasons it matched.
        candidates.push_back({row_of(db, a), {{"custom_member", "M-1"}}, {"電話番号一致"}});
        candidates.push_back({row_of(db, b), {}, {}});
    }
    // The incoming row: the same name as the first customer, the phone without hyphens, kana in
    // katakana, an empty memo, and the second customer's e-mail.
    StandardValues incoming() const {
        return {{"name", "山田"}, {"phone_mobile", "09011112222"}, {"memo", ""}, {"kana", "ヤマダ"},
                {"email", "h@example.jp"}, {"custom_member", "M-2"}};
    }
    // The grid's rows follow this order, not the order of the fields in the config.
    QStringList mapped() const { return {"name", "custom_member", "kana", "phone_mobile", "email", "memo"}; }
};

}  // namespace

class TestImportWindow : public QObject {
    Q_OBJECT

  private slots:
    void mapping_dialog_presets_and_result();
    void mapping_dialog_refusals_data();
    void mapping_dialog_refusals();
    void mapping_dialog_without_type_field();
    void compare_dialog_shows_both_sides();
    void compare_dialog_switching_and_closing();
    void compare_dialog_without_columns();
    void progress_dialog_shows_at_most_every_interval_and_cancels();
    void import_through_the_window();
    void import_messages_data();
    void import_messages();
};

void TestImportWindow::mapping_dialog_presets_and_result() {
    test::ScriptedDialogs dialogs;
    const ConfigDoc config = sanitize_config(J(R"({"customer_types": ["会員", "ビジター"],
        "custom_fields": [{"key": "custom_dm", "label": "DM可", "type": "checkbox"}]})"));
    // The 3 is the number of rows read, shown in the label as 3行.
    ExcelImportDialog dialog(nullptr, {"氏名", "フリガナ", "電話番号", "区分"}, 3, config, dialogs);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Excel / CSV 取込 - 列の対応"));
    QCOMPARE(dialog.size(), QSize(650, 720));
    QCOMPARE(dialog.minimumSize(), QSize(620, 520));
    QVERIFY(label_texts(&dialog).contains(
        QStringLiteral("3行を読み込みました。Excelの列を顧客項目へ対応させてください。")));
    QVERIFY(label_texts(&dialog).contains(QStringLiteral("一致条件：電話番号 / メールアドレス / 氏名＋生年月日")));

    // work_folder is never offered as an import target.
    QVERIFY(!dialog.combos.contains("work_folder"));
    QVERIFY(dialog.combos.contains("custom_dm"));
    QComboBox* name = dialog.combos.value("name");
    // Item 0, （なし）, means no column; the headings follow in file order.
    QCOMPARE(items(name), (QStringList{"（なし）", "氏名", "フリガナ", "電話番号", "区分"}));
    QCOMPARE(label_for(&dialog, name)->text(), QStringLiteral("氏名・顧客名 *"));
    QCOMPARE(label_for(&dialog, dialog.combos.value("kana"))->text(), QStringLiteral("ふりがな"));
    // 電話番号 is preset for both home and mobile phone; email and custom_dm match no heading and stay
    // at （なし）.
    const QList<std::pair<const char*, const char*>> presets = {
        {"name", "氏名"}, {"kana", "フリガナ"}, {"phone_home", "電話番号"}, {"phone_mobile", "電話番号"},
        {"customer_type", "区分"}, {"email", "（なし）"}, {"custom_dm", "（なし）"}};
    for (const auto& [key, heading] : presets)
        QVERIFY2(dialog.combos.value(key)->currentText() == QString::fromUtf8(heading), key);
    // Every combo is read-only and has a label tied to it.
    for (QComboBox* box : dialog.combos)
        QVERIFY(!box->isEditable() && label_for(&dialog, box));

    QVERIFY(dialog.default_type_combo);
    QCOMPARE(items(dialog.default_type_combo), (QStringList{"会員", "ビジター"}));
    QCOMPARE(label_for(&dialog, dialog.default_type_combo)->text(), QStringLiteral("区分列がない場合"));
    QVERIFY(dialog.check_duplicates->isChecked());
    QCOMPARE(dialog.check_duplicates->text(), QStringLiteral("重複候補を検出し、既存データと比較して処理を選ぶ"));

    dialog.combos.value("phone_mobile")->setCurrentText(QStringLiteral("（なし）"));
    dialog.default_type_combo->setCurrentText(QStringLiteral("ビジター"));
    dialog.check_duplicates->setChecked(false);
    dialog.show();
    // A valid mapping stores the result and hides the dialog.
    QTest::mouseClick(dialog.import_button, Qt::LeftButton);
    QVERIFY(dialog.result);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result->mapping.value("phone_home"), QStringLiteral("電話番号"));
    QCOMPARE(dialog.result->mapping.value("phone_mobile"), QStringLiteral("（なし）"));
    QCOMPARE(dialog.result->mapping.value("custom_dm"), QStringLiteral("（なし）"));
    // The mapping has an entry for every combo, including those left at （なし）.
    QCOMPARE(dialog.result->mapping.size(), dialog.combos.size());
    QCOMPARE(dialog.result->default_type, QStringLiteral("ビジター"));
    QCOMPARE(dialog.result->check_duplicates, false);
    // No message box was raised on the way.
    QVERIFY(dialogs.events().isEmpty());
}

void TestImportWindow::mapping_dialog_refusals_data() {
    // Each row resets the combo of this key to （なし） and expects the error text in the second
    // column.
    QTest::addColumn<QString>("key");  // set to "（なし）"
    QTest::addColumn<QString>("message");
    QTest::newRow("no name") << "name" << "氏名・顧客名に対応する列を選択してください。";
    QTest::newRow("required custom field") << "custom_no" << "必須項目『会員番号』に対応する列を選択してください。";
}

void TestImportWindow::mapping_dialog_refusals() {
    QFETCH(QString, key);
    QFETCH(QString, message);
    test::ScriptedDialogs dialogs;
    const ConfigDoc config = sanitize_config(
        J(R"({"custom_fields": [{"key": "custom_no", "label": "会員番号", "required": true}]})"));
    ExcelImportDialog dialog(nullptr, {"氏名", "会員番号"}, 1, config, dialogs);
    dialog.show();
    // Index 0 is （なし）, so the required target is left without a column.
    dialog.combos.value(key)->setCurrentIndex(0);
    QTest::mouseClick(dialog.import_button, Qt::LeftButton);
    QVERIFY(!dialog.result);
    // A refusal keeps the dialog open with no result, after exactly one error message.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialogs.events_of("error").size(), 1);
    QCOMPARE(dialogs.events_of("error").first().title, QStringLiteral("取込エラー"));
    QCOMPARE(dialogs.events_of("error").first().text, message);
    // Cancel closes the dialog and still leaves no result.
    QTest::mouseClick(dialog.cancel_button, Qt::LeftButton);
    QVERIFY(!dialog.result);
    QVERIFY(!dialog.isVisible());
}

void TestImportWindow::mapping_dialog_without_type_field() {
    test::ScriptedDialogs dialogs;
    // customer_type is hidden, so the dialog must work without it.
    const ConfigDoc config = sanitize_config(J(R"({"customer_types": ["会員", "ビジター"], "fields": {"customer_type": {"visible": false}}})"));
    ExcelImportDialog dialog(nullptr, {"氏名", "区分"}, 1, config, dialogs);
    QVERIFY(!dialog.default_type_combo);
    QVERIFY(!dialog.combos.contains("customer_type"));
    QVERIFY(!label_texts(&dialog).contains(QStringLiteral("区分列がない場合")));
    // on_import still succeeds, falling back to the first customer type 会員 as the default.
    dialog.on_import();
    QVERIFY(dialog.result);
    QCOMPARE(dialog.result->default_type, QStringLiteral("会員"));
}

void TestImportWindow::compare_dialog_shows_both_sides() {
    CompareFixture f;
    ExcelDuplicateCompareDialog dialog(nullptr, f.candidates, f.incoming(), f.mapped(), field_map(f.config));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("重複候補の比較"));
    QCOMPARE(dialog.size(), QSize(1040, 720));
    QCOMPARE(dialog.minimumSize(), QSize(820, 560));
    QVERIFY(dialog.candidate_combo);
    // Each entry reads ID, name, then the phone or, for the second customer who has no phone, the
    // e-mail.
    QCOMPARE(items(dialog.candidate_combo),
             (QStringList{"ID 1  山田  /  090-1111-2222", "ID 2  山田花子  /  h@example.jp"}));
    QCOMPARE(label_for(&dialog, dialog.candidate_combo)->text(), QStringLiteral("比較する既存顧客："));
    QCOMPARE(dialog.reason_label->text(), QStringLiteral("一致した条件：電話番号一致"));

    // One line per mapped key, in order: label, existing, incoming, and the choice.
    auto* grid = qobject_cast<QGridLayout*>(dialog.table_area->widget()->layout());
    QVERIFY(grid);
    // Cells that hold a combo or nothing read as <widget>, so a row can be compared as plain text.
    const auto text_at = [&](int row, int column) {
        QLayoutItem* item = grid->itemAtPosition(row, column);
        auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
        return label ? label->text() : QStringLiteral("<widget>");
    };
    const QStringList header{text_at(0, 0), text_at(0, 1), text_at(0, 2), text_at(0, 3)};
    QCOMPARE(header, (QStringList{"項目", "既存データ", "Excel / CSV", "項目別更新時"}));
    // Equal values get 同じ and no combo; empty values show as （空欄）; the phone differs only in
    // hyphens yet is compared as text and gets a combo.
    const QList<QStringList> expected = {
        {"氏名・顧客名", "山田", "山田", "同じ"},
        {"会員番号", "M-1", "M-2", "<widget>"},
        {"ふりがな", "やまだ", "ヤマダ", "<widget>"},
        {"電話番号（携帯）", "090-1111-2222", "09011112222", "<widget>"},
        {"メール", "（空欄）", "h@example.jp", "<widget>"},
        {"備考", "旧メモ", "（空欄）", "<widget>"},
    };
    for (int i = 0; i < expected.size(); ++i) {
        const QStringList line{text_at(i + 1, 0), text_at(i + 1, 1), text_at(i + 1, 2), text_at(i + 1, 3)};
        QCOMPARE(line, expected[i]);
    }
    // Presets: "Excel" only where the existing side is empty and the incoming is not.
    QCOMPARE(dialog.choice_combos.keys(), (QStringList{"custom_member", "email", "kana", "memo", "phone_mobile"}));
    for (const char* key : {"custom_member", "kana", "memo", "phone_mobile"})
        QVERIFY2(dialog.choice_combos.value(key)->currentText() == QStringLiteral("既存"), key);
    // Only e-mail is empty on the stored side and filled in the file, so only it is preset to
    // Excel.
    QCOMPARE(dialog.choice_combos.value("email")->currentText(), QStringLiteral("Excel"));
    QCOMPARE(items(dialog.choice_combos.value("email")), (QStringList{"既存", "Excel"}));
    // The accessible name names the field, so a screen reader can tell the combos apart.
    QCOMPARE(dialog.choice_combos.value("kana")->accessibleName(), QStringLiteral("ふりがなの更新元"));

    dialog.choice_combos.value("memo")->setCurrentText(QStringLiteral("Excel"));
    dialog.show();
    QTest::mouseClick(dialog.merge_button, Qt::LeftButton);
    QVERIFY(dialog.result);
    QCOMPARE(dialog.result->action, DuplicateAction::Merge);
    // Merge names the candidate on screen, the first one, and returns the choice of every combo,
    // including the memo changed by hand.
    QCOMPARE(dialog.result->customer_id, std::optional<qint64>(1));
    QCOMPARE(dialog.result->choices, (QMap<QString, QString>{{"custom_member", "既存"},
                                                              {"email", "Excel"},
                                                              {"kana", "既存"},
                                                              {"memo", "Excel"},
                                                              {"phone_mobile", "既存"}}));
}

void TestImportWindow::compare_dialog_switching_and_closing() {
    CompareFixture f;
    ExcelDuplicateCompareDialog dialog(nullptr, f.candidates, f.incoming(), f.mapped(), field_map(f.config));
    dialog.show();
    // The choice for kana is changed by hand before switching to the second customer.
    dialog.choice_combos.value("kana")->setCurrentText(QStringLiteral("Excel"));
    dialog.candidate_combo->setCurrentIndex(1);
    QCOMPARE(dialog.current_candidate(), 1);
    // A candidate with no reasons shows the general 重複候補.
    QCOMPARE(dialog.reason_label->text(), QStringLiteral("一致した条件：重複候補"));
    // The second customer has no reading: its choice is preset anew to "Excel"; the e-mail is equal.
    QCOMPARE(dialog.choice_combos.value("kana")->currentText(), QStringLiteral("Excel"));
    QVERIFY(!dialog.choice_combos.contains("email"));
    // With the second customer the names differ (山田花子 against 山田), so a combo for name appears,
    // preset to 既存 since both sides are filled.
    QCOMPARE(dialog.choice_combos.value("name")->currentText(), QStringLiteral("既存"));
    dialog.candidate_combo->setCurrentIndex(0);
    // Switching back gives 既存 again: the presets are rebuilt for each candidate, and the hand-made
    // choice is not kept.
    QCOMPARE(dialog.choice_combos.value("kana")->currentText(), QStringLiteral("既存"));
    dialog.candidate_combo->setCurrentIndex(1);

    // The close box skips, naming the customer on screen; Escape does the same.
    dialog.close();
    QVERIFY(dialog.result);
    QCOMPARE(dialog.result->action, DuplicateAction::Skip);
    QCOMPARE(dialog.result->customer_id, std::optional<qint64>(2));
    QVERIFY(dialog.result->choices.isEmpty());

    // A new dialog starts at the first candidate, so Escape skips customer 1.
    ExcelDuplicateCompareDialog again(nullptr, f.candidates, f.incoming(), f.mapped(), field_map(f.config));
    again.show();
    QTest::keyClick(&again, Qt::Key_Escape);
    QVERIFY(again.result);
    QCOMPARE(again.result->action, DuplicateAction::Skip);
    QCOMPARE(again.result->customer_id, std::optional<qint64>(1));

    // Pointers to member buttons let one loop check each button against its action.
    for (const auto& [button, action] :
         {std::pair{&ExcelDuplicateCompareDialog::new_button, DuplicateAction::New},
          std::pair{&ExcelDuplicateCompareDialog::update_button, DuplicateAction::UpdateExcel}}) {
        ExcelDuplicateCompareDialog d(nullptr, {f.candidates[1]}, f.incoming(), f.mapped(), field_map(f.config));
        // With a single candidate there is nothing to choose, so no candidate combo is built.
        QVERIFY(!d.candidate_combo);
        d.show();
        QTest::mouseClick(d.*button, Qt::LeftButton);
        QVERIFY(d.result && !d.isVisible());
        QCOMPARE(d.result->action, action);
        QCOMPARE(d.result->customer_id, std::optional<qint64>(2));
        // New and UpdateExcel return no field choices, unlike Merge.
        QVERIFY(d.result->choices.isEmpty());
    }
}

void TestImportWindow::compare_dialog_without_columns() {
    CompareFixture f;
    ExcelDuplicateCompareDialog dialog(nullptr, {f.candidates[0]}, f.incoming(), {}, field_map(f.config));
    // With no mapped columns the grid holds only this message and no combos, and Merge still
    // finishes with empty choices.
    QVERIFY(label_texts(dialog.table_area->widget()).contains(QStringLiteral("比較できる取込項目がありません。")));
    QVERIFY(dialog.choice_combos.isEmpty());
    dialog.finish(DuplicateAction::Merge);
    QCOMPARE(dialog.result->action, DuplicateAction::Merge);
    QVERIFY(dialog.result->choices.isEmpty());

    // With no candidates at all, any finish becomes Skip with no customer.
    ExcelDuplicateCompareDialog empty(nullptr, {}, f.incoming(), f.mapped(), field_map(f.config));
    empty.finish(DuplicateAction::UpdateExcel);
    QCOMPARE(empty.result->action, DuplicateAction::Skip);
    QCOMPARE(empty.result->customer_id, std::nullopt);
}

void TestImportWindow::progress_dialog_shows_at_most_every_interval_and_cancels() {
    QWidget window;
    window.show();
    // Redraws are spaced at least 200 ms apart.
    ImportProgressDialog progress(&window, std::chrono::milliseconds(200), std::chrono::milliseconds(0));
    QProgressDialog* dialog = progress.dialog();
    QVERIFY(!dialog->isVisible());
    // The first row shows the dialog at once; true means the import goes on.
    QVERIFY(progress.row_reached(0, 10000, QStringLiteral("山田")));
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->labelText(), QStringLiteral("取込中… 0 / 10000件\n山田"));
    QCOMPARE(dialog->value(), 0);
    // Within the interval nothing is redrawn.
    QVERIFY(progress.row_reached(1, 10000, QStringLiteral("佐藤")));
    QCOMPARE(dialog->labelText(), QStringLiteral("取込中… 0 / 10000件\n山田"));
    // Waiting past 200 ms lets the next row redraw the label and the bar.
    QTest::qWait(220);
    QVERIFY(progress.row_reached(2, 10000, QStringLiteral("鈴木")));
    QCOMPARE(dialog->labelText(), QStringLiteral("取込中… 2 / 10000件\n鈴木"));
    QCOMPARE(dialog->value(), 2);

    // After cancel every later row returns false, which is how the import learns to stop; it stays
    // false on the next row too.
    dialog->cancel();
    QTest::qWait(220);
    QVERIFY(!progress.row_reached(3, 10000, QStringLiteral("高橋")));
    QVERIFY(!progress.row_reached(4, 10000, QStringLiteral("田中")));
}

void TestImportWindow::import_through_the_window() {
    test::AppFixture f("{}", [](Database& db) {
        test::insert_customer(db, {{"name", "既存 一郎"}, {"phone_mobile", "090-1111-2222"}, {"memo", "旧"}});
    });
    QVERIFY(f.app);
    // Startup messages are cleared so the events below hold only what the import shows.
    f.dialogs.clear();
    const QString csv = f.env.path("顧客一覧.csv");
    // Three rows: a new customer, the stored customer with the phone without hyphens and an empty
    // memo, and a row without a name.
    QVERIFY(test::write_file(csv, "氏名,携帯,備考\n"
                                  "新規 花子,080-3333-4444,はじめて\n"
                                  "既存 一郎,09011112222,\n"
                                  ",070-0000-0000,名前なし\n"));
    f.dialogs.answer_open_file(csv);
    bool close_refused = false;
    // The compare dialog opens from the import button's click while the mapping dialog is still
    // inside its exec(), so its wait is set up from inside the mapping's.
    when_open<ExcelImportDialog>([&](ExcelImportDialog& mapping) {
        QCOMPARE(mapping.combos.value("phone_mobile")->currentText(), QStringLiteral("携帯"));
        when_open<ExcelDuplicateCompareDialog>([&](ExcelDuplicateCompareDialog& compare) {
            // The import's transaction is open: closing the window must wait.
            f.app->on_close();
            // Closing was refused if the window is not closing and the database is still open.
            close_refused = !f.app->closing && f.app->db();
            // UpdateExcel takes the file's phone; the checks below show the memo 旧 stays although
            // the file's cell is empty.
            QTest::mouseClick(compare.update_button, Qt::LeftButton);
        });
        QTest::mouseClick(mapping.import_button, Qt::LeftButton);
    });
    // Page 1 is set to show the import sends the list back to page 0.
    f.app->page = 1;
    // The customer on show, kept out of the list by the search, is the one the file updates.
    f.app->search_var->setText(QStringLiteral("新規"));
    f.app->selected_customer_id = 1;
    f.app->refresh_detail();
    QTest::mouseClick(f.app->toolbar->import_button, Qt::LeftButton);

    QVERIFY(close_refused);
    QCOMPARE(f.dialogs.problems(), QString());
    const QList<test::DialogEvent> shown = f.dialogs.events();
    // Only two events: the mapping and compare dialogs are real widgets, not scripted messages.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].kind, QStringLiteral("open_file"));
    QCOMPARE(shown[0].title, QStringLiteral("既存の顧客データを取り込む"));
    QCOMPARE(shown[1].title, QStringLiteral("取込完了"));
    QCOMPARE(shown[1].text, QStringLiteral("Excel / CSV の取込が完了しました。\n\n新規登録: 1件（うち重複候補を別顧客として登録: 0件）\n"
                                           "既存をExcel値で更新: 1件\n項目別に更新: 0件\nスキップ: 1件"));
    QCOMPARE(f.app->page, 0);
    QCOMPARE(f.app->customer_tree->topLevelItemCount(), 1);
    QVERIFY(f.app->info_text->toPlainText().contains(QStringLiteral("09011112222")));
    QCOMPARE(f.db().query_text("SELECT phone_mobile FROM students WHERE id=1"), QStringLiteral("09011112222"));
    QCOMPARE(f.db().query_text("SELECT memo FROM students WHERE id=1"), QStringLiteral("旧"));
    QVERIFY(!f.db().in_transaction());
    // The importing flag is cleared once the import ends.
    QVERIFY(!f.app->importing);
}

void TestImportWindow::import_messages_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("unsupported file") << "一覧.txt" << QByteArray("氏名\n山田\n") << "取込エラー"
                                      << "ファイルを読み込めませんでした。\n\n対応形式は .xlsx または .csv です。";
    QTest::newRow("headings only") << "一覧.csv" << QByteArray("氏名,電話\n") << "確認" << "取り込めるデータがありません。";
    // The trigger aborts the insert of 拒否, so the error text comes from the database.
    QTest::newRow("failure while importing") << "一覧.csv" << QByteArray("氏名\n山田\n拒否\n") << "取込エラー"
                                             << "取込中にエラーが発生しました。\n\n拒否される行です";
}

void TestImportWindow::import_messages() {
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, title);
    QFETCH(QString, text);
    test::AppFixture f("{}", [](Database& db) {
        // The trigger rejects a row named 拒否 with its own message, making the import fail midway.
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON students WHEN NEW.name = '拒否' "
                "BEGIN SELECT RAISE(ABORT, '拒否される行です'); END");
    });
    QVERIFY(f.app);
    f.dialogs.clear();
    QVERIFY(test::write_file(f.env.path(file), content));
    f.dialogs.answer_open_file(f.env.path(file));
    // Only a readable file with data reaches the mapping dialog.
    if (text.startsWith(QStringLiteral("取込中")))
        when_open<ExcelImportDialog>([](ExcelImportDialog& mapping) { mapping.on_import(); });
    f.app->import_excel();
    QCOMPARE(f.dialogs.problems(), QString());
    const QList<test::DialogEvent> shown = f.dialogs.events();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[1].title, title);
    QCOMPARE(shown[1].text, text);
    // No customer is stored: 山田, inserted before 拒否 failed, is gone too, so a failure rolls back
    // the whole import.
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM students"), 0);
    QVERIFY(!f.db().in_transaction());
}

QTEST_MAIN(TestImportWindow)
#include "tst_import_window.moc"
