// The customer form driven offscreen as a user would: its rows by the rule table, the age row, the
// folder chooser, saving with errors and questions (the form stays open with its input), cancel and
// Escape, Ctrl+S, and the wheel.
#include "config/ConfigSanitizer.h"
#include "shell/Settings.h"
#include "ui/CustomerDialog.h"
#include "ui/CustomerFieldRows.h"

#include "FakeClock.h"
#include "ScriptedDialogs.h"
#include "TestEnvironment.h"
#include "TypeText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace kelvora;

namespace {

// A config that uses every custom field type, makes the built-in kana required and hides company.
// The select offers two options and the check box is required; several tests rely on these keys
// and labels.
const char* const kEveryType = R"({
  "fields": {"kana": {"required": true}, "company": {"visible": false}},
  "custom_fields": [
    {"key": "custom_site", "label": "サイト", "type": "url"},
    {"key": "custom_visit", "label": "来店日", "type": "date"},
    {"key": "custom_code", "label": "会員コード", "type": "text"},
    {"key": "custom_mail", "label": "連絡用メール", "type": "email"},
    {"key": "custom_tel", "label": "緊急連絡先", "type": "phone"},
    {"key": "custom_points", "label": "ポイント", "type": "number"},
    {"key": "custom_plan", "label": "プラン", "type": "select", "options": ["松", "竹"]},
    {"key": "custom_dm", "label": "DM可", "type": "checkbox", "required": true},
    {"key": "custom_note", "label": "申し送り", "type": "multiline"}
  ]
})";

// A form on its own folders, shown offscreen.
struct Form {
    // Declaration order matters: env and dialogs exist before settings are loaded, and all three
    // exist before the dialog built in the body uses them.
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    Settings settings = load_settings();
    // Held in a unique_ptr so the body can build it after the other members; as the last member it
    // is also destroyed first.
    std::unique_ptr<CustomerDialog> dialog;

    explicit Form(const QByteArray& config = "{}") {
        // parse takes a byte range; the default "{}" gives only the built-in rows.
        dialog = std::make_unique<CustomerDialog>(nullptr, QStringLiteral("新規顧客"), settings,
                                                  ConfigDoc::parse(config.begin(), config.end()), dialogs);
        dialog->show();
    }
    // Null when the key has no row, as for a hidden field.
    QWidget* input(const char* key) const { return dialog->rows->input_widget(QString::fromLatin1(key)); }
    QLineEdit* entry(const char* key) const { return qobject_cast<QLineEdit*>(input(key)); }
    // The label in column 0 of the row that holds `widget` in column 1.
    QString label_of(QWidget* widget) const {
        // Rows sit in a grid inside the scroll area's widget: the label in column 0, the input or
        // a widget holding it in column 1.
        auto* grid = qobject_cast<QGridLayout*>(dialog->canvas->widget()->layout());
        for (int row = 0; row < grid->rowCount(); ++row) {
            QLayoutItem* cell = grid->itemAtPosition(row, 1);
            // isAncestorOf also matches an input placed inside a container in column 1.
            if (cell && cell->widget() && (cell->widget() == widget || cell->widget()->isAncestorOf(widget)))
                return qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget())->text();
        }
        // A sentinel rather than an empty string, so a missing row cannot match an empty expected
        // label.
        return QStringLiteral("<none>");
    }
    // Clicks the button as a user would, so validation, questions and acceptance all run.
    void save() { QTest::mouseClick(dialog->save_button, Qt::LeftButton); }
};

}  // namespace

class TestCustomerForm : public QObject {
    Q_OBJECT

  private slots:
    void window_and_buttons();
    void rows_follow_the_rule_table_data();
    void rows_follow_the_rule_table();
    void age_row_follows_the_birth_date_data();
    void age_row_follows_the_birth_date();
    void errors_and_no_keep_the_input();
    void saving_gives_the_entered_record();
    void cancel_escape_and_close_give_nothing();
    void folder_chooser();
    void wheel_scrolls_whole_notches_only();
    void prefill_supplies_the_start();
};

void TestCustomerForm::window_and_buttons() {
    Form f;
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("新規顧客"));
    QVERIFY(f.dialog->isModal());
    // The form opens at 610×720 and cannot shrink below 570×560.
    QCOMPARE(f.dialog->size(), QSize(610, 720));
    QCOMPARE(f.dialog->minimumSize(), QSize(570, 560));
    // The buttons scroll with the rows, "保存" left of "キャンセル".
    QWidget* body = f.dialog->canvas->widget();
    QVERIFY(body->isAncestorOf(f.dialog->save_button) && body->isAncestorOf(f.dialog->cancel_button));
    QVERIFY(f.dialog->save_button->x() < f.dialog->cancel_button->x());
    // The name entry has the focus when the form opens.
    QCOMPARE(f.dialog->focusWidget(), f.input("name"));
}

// clang-format off
void TestCustomerForm::rows_follow_the_rule_table_data() {
    // kind is the exact Qt class name of the input; an empty kind means the field has no row.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("choices");  // of a combo box
    QTest::newRow("customer type") << "customer_type" << "QComboBox" << "顧客区分"
        << QStringList{"受講生", "ホームページ制作", "チラシ・印刷物", "PCサポート", "その他"};
    QTest::newRow("name") << "name" << "QLineEdit" << "氏名・顧客名 *" << QStringList{};
    QTest::newRow("required kana") << "kana" << "QLineEdit" << "ふりがな *" << QStringList{};
    // company is hidden by kEveryType, so it has no input at all.
    QTest::newRow("hidden company") << "company" << "" << "" << QStringList{};
    QTest::newRow("postal") << "postal_code" << "QLineEdit" << "郵便番号" << QStringList{};
    QTest::newRow("status") << "status" << "QComboBox" << "状態"
        << QStringList{"継続", "受講中", "制作中", "完了", "休会", "休止", "退会"};
    QTest::newRow("work folder") << "work_folder" << "QLineEdit" << "作成物フォルダー" << QStringList{};
    QTest::newRow("memo") << "memo" << "QPlainTextEdit" << "備考" << QStringList{};
    QTest::newRow("url") << "custom_site" << "QLineEdit" << "サイト" << QStringList{};
    QTest::newRow("custom date") << "custom_visit" << "QLineEdit" << "来店日" << QStringList{};
    QTest::newRow("number") << "custom_points" << "QLineEdit" << "ポイント" << QStringList{};
    // A select gets an empty first item, so nothing is chosen at the start.
    QTest::newRow("select starts empty") << "custom_plan" << "QComboBox" << "プラン" << QStringList{"", "松", "竹"};
    // Required adds " *" to the label; the check box also carries its own text, checked below.
    QTest::newRow("required check box") << "custom_dm" << "QCheckBox" << "DM可 *" << QStringList{};
    QTest::newRow("multiline") << "custom_note" << "QPlainTextEdit" << "申し送り" << QStringList{};
}
// clang-format on

void TestCustomerForm::rows_follow_the_rule_table() {
    QFETCH(QString, key);
    QFETCH(QString, kind);
    QFETCH(QString, label);
    QFETCH(QStringList, choices);
    Form f(kEveryType);
    QWidget* input = f.dialog->rows->input_widget(key);
    // A hidden field stops the row here.
    if (kind.isEmpty()) {
        QVERIFY(!input);
        return;
    }
    QVERIFY(input);
    // className gives the most-derived class, so a subclass of the expected widget would fail the
    // match.
    QCOMPARE(QString::fromLatin1(input->metaObject()->className()), kind);
    QCOMPARE(f.label_of(input), label);
    // Every input must carry an accessible name.
    QVERIFY(!input->accessibleName().isEmpty());
    if (auto* box = qobject_cast<QComboBox*>(input)) {
        // Combo boxes are fixed lists, not editable, and start on item 0.
        QVERIFY(!box->isEditable());
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        QCOMPARE(items, choices);
        QCOMPARE(box->currentIndex(), 0);
    }
    if (auto* check = qobject_cast<QCheckBox*>(input)) QCOMPARE(check->text(), QStringLiteral("はい"));
    if (key == QLatin1String("work_folder"))
        QVERIFY(f.dialog->findChild<QPushButton*>(QStringLiteral("work_folder_browse")));
}

// clang-format off
void TestCustomerForm::age_row_follows_the_birth_date_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("age");
    // With the clock at 2026-08-26, a birthday falling today already counts: 2026 − 2000 = 26.
    QTest::newRow("birthday today") << "2000-08-26" << "26歳";
    // One day short of the birthday gives 25; slashes and unpadded parts are read as a date too.
    QTest::newRow("typed another way") << "2000/8/27" << "25歳";
    // A future date or text that is not a date leaves the placeholder.
    QTest::newRow("future") << "2030-01-01" << "（生年月日から自動計算）";
    QTest::newRow("unreadable") << "昭和" << "（生年月日から自動計算）";
}
// clang-format on

void TestCustomerForm::age_row_follows_the_birth_date() {
    QFETCH(QString, typed);
    QFETCH(QString, age);
    // The clock is fixed before the form is built, so the age uses that date.
    test::FakeClock clock(QDateTime(QDate(2026, 8, 26), QTime(9, 0)));
    Form f;
    QLabel* value = f.dialog->rows->age_value();
    QVERIFY(value);
    QCOMPARE(value->text(), QStringLiteral("（生年月日から自動計算）"));
    QCOMPARE(f.label_of(value), QStringLiteral("現在の年齢"));
    test::type_text(f.entry("birthdate"), typed);
    // The age updates as the entry changes, with no save.
    QCOMPARE(value->text(), age);
    // Without a visible birth date there is no age row.
    Form hidden(R"({"fields": {"birthdate": {"visible": false}}})");
    QVERIFY(!hidden.dialog->rows->age_value());
}

// Save stops in two ways here, an error box for a missing required field and a question answered
// no; in both the form stays open with the typed text.
void TestCustomerForm::errors_and_no_keep_the_input() {
    Form f(kEveryType);
    test::type_text(f.entry("kana"), QStringLiteral("やまだ"));
    test::type_text(f.entry("email"), QStringLiteral("yamada.example.jp"));
    // The name is still empty and the email has no @.
    f.save();
    // The name comes first in display order.
    QCOMPARE(f.dialogs.events().size(), 1);
    QCOMPARE(f.dialogs.events().last().title, QStringLiteral("入力エラー"));
    QCOMPARE(f.dialogs.events().last().text, QStringLiteral("氏名・顧客名を入力してください。"));
    test::type_text(f.entry("name"), QStringLiteral("山田"));
    // The answer is queued before saving; no to the email question cancels the save.
    f.dialogs.answer_yes_no(false);
    f.save();
    QCOMPARE(f.dialogs.events().last().title, QStringLiteral("メールアドレス確認"));
    QVERIFY(f.dialog->isVisible());
    // result stays empty while the form is open.
    QVERIFY(!f.dialog->result);
    QCOMPARE(f.entry("kana")->text(), QStringLiteral("やまだ"));
    QCOMPARE(f.entry("email")->text(), QStringLiteral("yamada.example.jp"));
    QCOMPARE(f.dialogs.problems(), QString());
}

void TestCustomerForm::saving_gives_the_entered_record() {
    Form f(kEveryType);
    // Leading and trailing ASCII spaces are trimmed; the full-width space inside the name is kept.
    test::type_text(f.entry("name"), QStringLiteral("  山田　太郎 "));
    test::type_text(f.entry("kana"), QStringLiteral("やまだ"));
    // Full-width digits become ASCII with a hyphen after the third: 1234567 becomes 123-4567.
    test::type_text(f.entry("postal_code"), QStringLiteral("１２３４５６７"));
    // A custom date typed as 2024/1/5 is saved as 2024-01-05.
    test::type_text(f.entry("custom_visit"), QStringLiteral("2024/1/5"));
    qobject_cast<QComboBox*>(f.input("status"))->setCurrentText(QStringLiteral("完了"));
    qobject_cast<QComboBox*>(f.input("custom_plan"))->setCurrentText(QStringLiteral("竹"));
    qobject_cast<QPlainTextEdit*>(f.input("memo"))->setPlainText(QStringLiteral("一行目\n二行目\n"));
    // Ctrl+S saves as "保存" does.
    QVERIFY(QTest::qWaitForWindowActive(f.dialog.get()));
    QTest::keyClick(f.dialog.get(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!f.dialog->isVisible());
    // QDialog::result is named in full because the dialog's own result member hides the method.
    QCOMPARE(f.dialog->QDialog::result(), int(QDialog::Accepted));
    QVERIFY(f.dialog->result);
    const EnteredCustomer& record = *f.dialog->result;
    QCOMPARE(record.value("name"), QStringLiteral("山田　太郎"));
    QCOMPARE(record.value("postal_code"), QStringLiteral("123-4567"));
    QCOMPARE(record.value("status"), QStringLiteral("完了"));
    // customer_type was never changed, so its first item is saved.
    QCOMPARE(record.value("customer_type"), QStringLiteral("受講生"));
    // The trailing newline of the memo is dropped.
    QCOMPARE(record.value("memo"), QStringLiteral("一行目\n二行目"));
    QCOMPARE(record.value("company"), QString());  // hidden: its (empty) start
    // Every custom field appears: untouched ones as "", the unchecked check box as "0".
    const CustomValues custom = {
        {"custom_site", ""}, {"custom_visit", "2024-01-05"}, {"custom_code", ""},   {"custom_mail", ""},
        {"custom_tel", ""},  {"custom_points", ""},          {"custom_plan", "竹"}, {"custom_dm", "0"},
        {"custom_note", ""}};
    QCOMPARE(record.custom_values, custom);
    // No box or question was shown along the way.
    QCOMPARE(f.dialogs.events().size(), 0);
}

void TestCustomerForm::cancel_escape_and_close_give_nothing() {
    // Way 0 is the cancel button, 1 Escape inside the name entry, 2 closing the window; each way
    // gets a fresh form with typed text.
    for (int way = 0; way < 3; ++way) {
        Form f;
        test::type_text(f.entry("name"), QStringLiteral("山田"));
        if (way == 0) QTest::mouseClick(f.dialog->cancel_button, Qt::LeftButton);
        // Escape pressed inside an entry still reaches the dialog and rejects it.
        if (way == 1) QTest::keyClick(f.entry("name"), Qt::Key_Escape);
        if (way == 2) f.dialog->close();
        QVERIFY2(!f.dialog->isVisible(), qPrintable(QString::number(way)));
        QCOMPARE(f.dialog->QDialog::result(), int(QDialog::Rejected));
        QVERIFY(!f.dialog->result);
    }
}

void TestCustomerForm::folder_chooser() {
    // A relabelled work folder: the chooser's title uses the configured label.
    Form f(R"({"fields": {"work_folder": {"label": "案件フォルダ"}}})");
    auto* browse = f.dialog->findChild<QPushButton*>(QStringLiteral("work_folder_browse"));
    const QString chosen = f.env.path(QStringLiteral("home/案件/山田"));
    QVERIFY(QDir().mkpath(chosen));
    // Queues the folder that the scripted chooser will return.
    f.dialogs.answer_folder(chosen);
    QTest::mouseClick(browse, Qt::LeftButton);
    // The chosen path is written with native separators.
    QCOMPARE(f.entry("work_folder")->text(), QDir::toNativeSeparators(chosen));
    // From an existing typed folder the chooser starts there; cancelling changes nothing.
    f.dialogs.answer_folder(QString());
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(f.entry("work_folder")->text(), QDir::toNativeSeparators(chosen));
    // Each chooser call is recorded with its start folder as the text: home while the entry is
    // empty, then the typed folder.
    const auto asked = f.dialogs.events_of(QStringLiteral("folder"));
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0].title, QStringLiteral("この顧客の案件フォルダを選択"));
    QCOMPARE(asked[0].text, QDir::homePath());
    QCOMPARE(asked[1].text, QDir::toNativeSeparators(chosen));
}

void TestCustomerForm::wheel_scrolls_whole_notches_only() {
    // Builds 20 text custom fields so that the rows overflow and the scroll bar gets a range.
    QByteArray many = R"({"custom_fields": [)";
    for (int i = 0; i < 20; ++i)
        many +=
            (i ? "," : "") + QStringLiteral(R"({"key": "custom_f%1", "label": "項目%1"})").arg(i).toUtf8();
    many += "]}";
    Form f(many);
    QScrollBar* bar = f.dialog->canvas->verticalScrollBar();
    // QTRY waits for the layout to give the bar a maximum.
    QTRY_VERIFY(bar->maximum() > 0);
    // Over an input too: the form scrolls, the combo box keeps its value.
    auto* box = qobject_cast<QComboBox*>(f.input("status"));
    const auto turn = [&](QWidget* target, int delta) {
        const QPoint local = target->rect().center();
        // A wheel event with angleDelta y = delta: 120 is one notch, and a negative value scrolls
        // down.
        QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    };
    // Half a notch (−60) moves nothing.
    turn(box, -60);
    QCOMPARE(bar->value(), 0);
    // One full notch moves one unit; that unit measures the later turns.
    turn(box, -120);
    const int unit = bar->value();
    QVERIFY(unit > 0);
    // The combo box under the cursor did not take the wheel.
    QCOMPARE(box->currentIndex(), 0);
    // Two notches over a button add two units: 1 + 2 = 3 units in all, capped at the maximum.
    turn(f.dialog->save_button, -240);
    QCOMPARE(bar->value(), std::min(bar->maximum(), 3 * unit));
    // One notch up over the memo scrolls the form back one unit instead of scrolling the memo's
    // text.
    turn(f.input("memo"), 120);
    QCOMPARE(bar->value(), std::min(bar->maximum(), 3 * unit) - unit);
}

void TestCustomerForm::prefill_supplies_the_start() {
    // Built by hand instead of with Form because it passes a pre-filled row and custom values.
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    Settings settings = load_settings();
    CustomerRow initial;
    initial.set(QStringLiteral("name"), QStringLiteral("佐藤"));
    // Typed as 2000/1/2, the birth date shows as 2000-01-02 when the form opens.
    initial.set(QStringLiteral("birthdate"), QStringLiteral("2000/1/2"));
    // company is hidden by the config, but its pre-filled value is kept on save.
    initial.set(QStringLiteral("company"), QStringLiteral("佐藤商店"));
    const ConfigDoc config = ConfigDoc::parse(
        R"({"fields": {"company": {"visible": false}},
            "custom_fields": [{"key": "custom_visit", "label": "来店日", "type": "date"}]})");
    CustomerDialog dialog(nullptr, QStringLiteral("顧客"), settings, config, dialogs, initial,
                          CustomValues{{"custom_visit", "2024/1/5"}, {"custom_hidden", "残す"}});
    dialog.show();
    QCOMPARE(qobject_cast<QLineEdit*>(dialog.rows->input_widget("birthdate"))->text(),
             QStringLiteral("2000-01-02"));
    // A custom value from the pre-fill starts as given.
    QCOMPARE(qobject_cast<QLineEdit*>(dialog.rows->input_widget("custom_visit"))->text(),
             QStringLiteral("2024/1/5"));
    // on_save is called directly, without a click.
    dialog.on_save();
    QVERIFY(dialog.result);
    QCOMPARE(dialog.result->value("company"), QStringLiteral("佐藤商店"));
    // custom_visit started as typed and is normalised only on save.
    QCOMPARE(dialog.result->custom_values,
             (CustomValues{{"custom_visit", "2024-01-05"}, {"custom_hidden", "残す"}}));
}

QTEST_MAIN(TestCustomerForm)
#include "tst_customer_form.moc"
