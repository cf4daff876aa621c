// Every labelled input of the program's windows announces its label to assistive tools: its
// accessible name is the label's text without the required mark " *", and so is the name a screen
// reader reads — also for the inner edit that holds the focus of an editable combo box or a spin
// box. A read-only combo box is read by its value on Linux (Qt's design); there the label reaches
// the reader through the label relation. The label comes before its input in the window's tree.
#include "config/ConfigQueries.h"
#include "io/DuplicateDecision.h"
#include "ui/App.h"
#include "ui/ContactDialog.h"
#include "ui/CustomerDialog.h"
#include "ui/ExcelDuplicateCompareDialog.h"
#include "ui/ExcelImportDialog.h"
#include "ui/ForegroundPasswordDialog.h"
#include "ui/InlineCustomerEditor.h"
#include "ui/LessonDialog.h"
#include "ui/PaymentDialog.h"
#include "ui/SettingsDialog.h"

#include "AppFixture.h"
#include "SeedCustomers.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QtTest>

using namespace kelvora;

namespace {

// Custom fields of every kind, one of them required.
const char* const kDocument = R"({"custom_fields": [
  {"key": "custom_no", "label": "会員番号", "type": "text", "required": true},
  {"key": "custom_kind", "label": "会員種別", "type": "select", "options": ["一般", "特別"]},
  {"key": "custom_day", "label": "入会日", "type": "date"},
  {"key": "custom_note", "label": "申し送り", "type": "multiline"},
  {"key": "custom_dm", "label": "DM可", "type": "checkbox"},
  {"key": "custom_dir", "label": "資料フォルダー", "type": "folder"}
]})";

QString spoken_name(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

bool labelled_by(QWidget* widget, QLabel* label) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face) return false;
    for (const auto& [other, relation] : face->relations(QAccessible::Label))
        if (other->object() == label) return true;
    return false;
}

// The line edit inside an editable combo box or a spin box, which holds the focus for it.
QLineEdit* inner_edit(QWidget* input) {
    if (auto* box = qobject_cast<QComboBox*>(input)) return box->lineEdit();
    if (qobject_cast<QAbstractSpinBox*>(input))
        return input->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    return nullptr;
}

bool is_input(QWidget* widget, bool labelled) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // An inner edit is checked with its box.
        QWidget* parent = edit->parentWidget();
        return !edit->isReadOnly() && !qobject_cast<QComboBox*>(parent) && !qobject_cast<QAbstractSpinBox*>(parent);
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) return !text->isReadOnly();
    // A check box carries its own text; one beside a label is named by the label.
    if (qobject_cast<QCheckBox*>(widget)) return labelled;
    return qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget);
}

// What is wrong with the names of the window's inputs; `checked` counts the inputs seen.
QStringList naming_problems(QWidget* window, int& checked) {
    QHash<QWidget*, QLabel*> label_of;
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy()) label_of.insert(label->buddy(), label);
    QStringList problems;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        QLabel* label = label_of.value(widget);
        if (!widget->isVisibleTo(window) || !is_input(widget, label)) continue;
        ++checked;
        const QString what = QStringLiteral("%1 %2").arg(widget->metaObject()->className(), widget->objectName());
        auto* box = qobject_cast<QComboBox*>(widget);
        const bool read_only_box = box && !box->isEditable();
        if (widget->accessibleName().isEmpty()) problems << what + QStringLiteral(": no name");
        // What a reader says when the input takes the focus: an editable box's focus is its edit.
        QLineEdit* inner = inner_edit(widget);
        const QString name = read_only_box ? widget->accessibleName()
                             : box         ? (inner ? spoken_name(inner) : QString())
                                           : spoken_name(widget);
        if (label) {
            const QString expected = QString(label->text()).remove(QStringLiteral(" *"));
            if (widget->accessibleName() != expected || name != expected)
                problems << QStringLiteral("%1: named '%2', labelled '%3'").arg(what, name, expected);
            if (read_only_box && !labelled_by(widget, label))
                problems << what + QStringLiteral(": not related to its label");
            const QObjectList siblings = widget->parentWidget()->children();
            if (label->parentWidget() == widget->parentWidget() && siblings.indexOf(label) > siblings.indexOf(widget))
                problems << what + QStringLiteral(": comes before its label");
        }
        if (inner && spoken_name(inner) != name)
            problems << QStringLiteral("%1: its edit is named '%2'").arg(what, spoken_name(inner));
    }
    return problems;
}

}  // namespace

class TestInputNames : public QObject {
    Q_OBJECT

  private slots:
    void every_input_is_named_by_its_label();
};

void TestInputNames::every_input_is_named_by_its_label() {
    qint64 id = 0;
    test::AppFixture f(kDocument, [&](Database& db) { id = test::insert_customer(db, {{"name", "佐藤"}}); });
    QVERIFY(f.app);
    App& app = *f.app;
    const std::optional<CustomerRow> row = [&] {
        app.selected_customer_id = id;
        return app.get_selected_customer();
    }();
    QVERIFY(row);
    app.edit_customer();
    QVERIFY(app.inline_editor);

    const auto labels = [&](const char* section) { return history_labels(app.app_config, section); };
    CustomerDialog form(&app, QStringLiteral("新規顧客"), app.settings, app.app_config, f.dialogs);
    ContactDialog contact(&app, labels("contacts"), QStringLiteral("連絡履歴"), f.dialogs);
    LessonDialog lesson(&app, std::nullopt, labels("lessons"), QStringLiteral("受講履歴"), f.dialogs);
    PaymentDialog payment(&app, std::nullopt, labels("payments"), QStringLiteral("入出金履歴"), f.dialogs);
    SettingsDialog settings(app);
    ExcelImportDialog mapping(&app, {QStringLiteral("氏名"), QStringLiteral("電話")}, 2, app.app_config, f.dialogs);
    const std::vector<ImportCandidate> candidates{{*row, {}, {QStringLiteral("電話")}},
                                                  {*row, {}, {QStringLiteral("メール")}}};
    ExcelDuplicateCompareDialog compare(&app, candidates, {{QStringLiteral("name"), QStringLiteral("佐藤")}},
                                        {QStringLiteral("name")}, field_map(app.app_config));
    ForegroundPasswordDialog password(nullptr, QStringLiteral("MURELO 顧客管理 - ログイン"),
                                      QStringLiteral("パスワードを入力してください"));

    // At least the inputs each window is known to have.
    const QList<std::tuple<const char*, QWidget*, int>> windows{
        {"main window and inline editor", &app, 10}, {"customer form", &form, 10},
        {"contact", &contact, 3},                    {"lesson", &lesson, 3},
        {"payment", &payment, 5},                    {"settings", &settings, 4},
        {"import mapping", &mapping, 3},             {"duplicate comparison", &compare, 1},
        {"password", &password, 1}};
    for (const auto& [title, window, at_least] : windows) {
        int checked = 0;
        QCOMPARE(naming_problems(window, checked).join(u'\n'), QString());
        QVERIFY2(checked >= at_least, title);
    }
    app.cancel_inline_edit();
}

QTEST_MAIN(TestInputNames)
#include "tst_input_names.moc"
