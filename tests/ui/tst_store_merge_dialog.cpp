/*
 * Checks that StoreMergeDialog shows both PCs' changes with each conflict's preset side, and that
 * its answer comes back as the chosen sides or as a decline. Both tests build the dialog from the
 * same two-conflict plan and the default configuration. The first reads the dialog's summary
 * labels, buttons, radio groups and group box titles directly. The data-driven test queues one
 * action and then runs the dialog modally. When exec returns, it turns the dialog's result into
 * text such as "other,this".
 */
#include "config/ConfigDefaults.h"
#include "ui/StoreMergeDialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QtTest>

using namespace kelvora;

namespace {

// The plan has one record changed on both PCs, with preset OtherPc, and one payment the other PC
// deleted, with preset ThisPc. Its counts drive the summaries: 2 customers changed and 3 entries
// added on this PC, 1 customer added on the other.
MergePlan plan_with_conflicts() {
    MergePlan plan;
    plan.this_pc.customers_changed = 2;
    plan.this_pc.entries_added = 3;
    plan.other_pc.customers_added = 1;
    MergeConflict memo;
    memo.table = QStringLiteral("students");
    memo.id = memo.customer_id = 1;
    memo.customer_name = QStringLiteral("山田太郎");
    memo.fields = {{QStringLiteral("memo"), QStringLiteral("このPCのメモ"), QStringLiteral("別PCのメモ")},
                   {QStringLiteral("custom:hobby"), QStringLiteral("登山"), QString()}};
    memo.preset = MergeSide::OtherPc;
    MergeConflict deleted;
    deleted.kind = MergeConflict::Kind::OtherPcDeleted;
    deleted.table = QStringLiteral("payments");
    deleted.id = 4;
    deleted.customer_id = 2;
    deleted.customer_name = QStringLiteral("鈴木花子");
    deleted.fields = {{QStringLiteral("amount"), QStringLiteral("5000"), QString()}};
    deleted.preset = MergeSide::ThisPc;
    plan.conflicts = {memo, deleted};
    return plan;
}

// findChildren searches recursively, so labels nested inside group boxes or a scroll area are
// collected too.
QStringList label_texts(const QWidget& w) {
    QStringList out;
    for (const QLabel* l : w.findChildren<QLabel*>())
        out << l->text();
    return out;
}

}  // namespace

class TestStoreMergeDialog : public QObject {
    Q_OBJECT

  private slots:
    void shows_both_sides_with_presets();
    void answers_data();
    void answers();
};

void TestStoreMergeDialog::shows_both_sides_with_presets() {
    StoreMergeDialog dialog(nullptr, plan_with_conflicts(), DEFAULT_CONFIG());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("別PCの変更と統合"));
    QCOMPARE(dialog.this_pc_summary->text(), QStringLiteral("顧客の変更 2件、履歴の追加 3件"));
    QCOMPARE(dialog.other_pc_summary->text(), QStringLiteral("顧客の追加 1件"));
    QCOMPARE(dialog.merge_button->text(), QStringLiteral("統合して保存"));
    QCOMPARE(dialog.decline_button->text(), QStringLiteral("統合しない"));
    QVERIFY(dialog.merge_button->isDefault());
    QCOMPARE(dialog.choices.size(), size_t(2));
    // Ids map to sides as 0 = ThisPc and 1 = OtherPc, the same mapping the answers test uses.
    QCOMPARE(dialog.choices[0]->checkedId(), 1);  // the newer: the other PC's
    QCOMPARE(dialog.choices[1]->checkedId(), 0);  // the change against a deletion
    QStringList texts = label_texts(dialog);
    // Group box titles are not QLabels, so they are added separately; the per-record heading is
    // checked among them.
    for (const QGroupBox* box : dialog.findChildren<QGroupBox*>())
        texts << box->title();
    for (const QString& expected :
         {QStringLiteral("このPCのメモ"), QStringLiteral("別PCのメモ"), QStringLiteral("備考"), QStringLiteral("（削除）"),
          QStringLiteral("顧客 山田太郎（ID 1） — 両方のPCで変更")}) {
        QVERIFY2(texts.contains(expected), qPrintable(expected));
    }
    // Each record names its fields by the configuration's labels.
    QCOMPARE(StoreMergeDialog::field_label_for(DEFAULT_CONFIG(), "payments", "amount"), QStringLiteral("金額"));
    QCOMPARE(StoreMergeDialog::field_label_for(DEFAULT_CONFIG(), "students", "name"), QStringLiteral("氏名・顧客名"));
    // An all-zero count gives the "no change" text instead of an empty string.
    QCOMPARE(StoreMergeDialog::counts_text({}), QStringLiteral("変更なし"));

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The screenshot is saved only when the variable names a folder, so ordinary runs write
    // nothing.
    const QString png = qEnvironmentVariable("KELVORA_SCREENSHOT_DIR");
    if (!png.isEmpty()) QVERIFY(dialog.grab().save(png + "/store_merge_dialog.png"));
}

void TestStoreMergeDialog::answers_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected");  // choices, or "declined"
    // Return activates the default merge button, which keeps both presets in conflict order.
    QTest::newRow("Return merges with the presets") << "return" << "other,this";
    // Clicking id 0 in the first group changes it from OtherPc to ThisPc before merging.
    QTest::newRow("a choice changed") << "first this" << "this,this";
    QTest::newRow("統合しない") << "decline" << "declined";
    // Escape rejects the dialog, so it must answer the same way as the decline button.
    QTest::newRow("Escape declines") << "escape" << "declined";
}

void TestStoreMergeDialog::answers() {
    QFETCH(QString, action);
    QFETCH(QString, expected);
    StoreMergeDialog dialog(nullptr, plan_with_conflicts(), DEFAULT_CONFIG());
    // The zero-delay timer fires only once exec's modal event loop is running, so the action
    // reaches the shown dialog and ends exec.
    QTimer::singleShot(0, &dialog, [&] {
        if (action == "return") QTest::keyClick(&dialog, Qt::Key_Return);
        if (action == "escape") QTest::keyClick(&dialog, Qt::Key_Escape);
        if (action == "decline") dialog.decline_button->click();
        if (action == "first this") {
            dialog.choices[0]->button(0)->click();
            dialog.merge_button->click();
        }
    });
    dialog.exec();
    QString got = QStringLiteral("declined");
    // After a decline the result is empty and "declined" stays; otherwise it is turned into one
    // word per conflict.
    if (dialog.result) {
        QStringList sides;
        for (MergeSide s : *dialog.result)
            sides << (s == MergeSide::ThisPc ? "this" : "other");
        got = sides.join(u',');
    }
    QCOMPARE(got, expected);
}

QTEST_MAIN(TestStoreMergeDialog)
#include "tst_store_merge_dialog.moc"
