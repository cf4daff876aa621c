/*
 * Drives the business template chooser offscreen and checks its layout, which choice starts
 * selected, what each way of leaving returns, focus and centring, and which window owns it. Two
 * data-driven pairs feed rows through QFETCH: one checks the state the constructor sets up, where
 * first_run decides the preselection and the button set; the other clicks a radio and then
 * dismisses the dialog by confirm, cancel, close or Escape. The helpers find widgets by their
 * visible text, so the assertions check what a user sees. The last test goes through QtUserDialogs
 * and answers the chooser from a zero-delay timer while the call is still waiting.
 */
#include "ui/BusinessTemplateDialog.h"
#include "ui/QtUserDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

using namespace kelvora;

namespace {

// The expected lists compare in order, so the order of the buttons matters as well as their texts.
QStringList button_texts(const QDialog& dialog) {
    QStringList texts;
    for (const QPushButton* b : dialog.findChildren<QPushButton*>())
        texts << b->text();
    return texts;
}

// A click on the radio button's indicator, where a user aims.
void pick(QRadioButton* radio) {
    // Clicks at x = 8, half-way down, near the left edge where the indicator sits, instead of at
    // the widget centre that QTest uses by default.
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
}

// Returns the first label whose text matches exactly, or nullptr, so each caller checks the result
// before using it.
QLabel* label_with_text(const QDialog& dialog, const QString& text) {
    for (QLabel* l : dialog.findChildren<QLabel*>()) {
        if (l->text() == text) return l;
    }
    return nullptr;
}

}  // namespace

class TestBusinessTemplateDialog : public QObject {
    Q_OBJECT

  private slots:
    void layout_and_preselection_data();
    void layout_and_preselection();
    void results_data();
    void results();
    void description_click_selects();
    void on_top_focused_and_centred();
    void owned_only_by_a_visible_window();
};

// clang-format off
void TestBusinessTemplateDialog::layout_and_preselection_data() {
    // Each row gives the stored id, whether this is the first run, the id expected to be selected,
    // and the expected buttons in order.
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("first_run");
    QTest::addColumn<QString>("preselected");
    QTest::addColumn<QStringList>("buttons");
    const QStringList start{"このテンプレートで開始"};
    const QStringList change{"このテンプレートに変更", "キャンセル"};
    QTest::newRow("first run, nothing stored") << "" << true << "general" << start;
    // An id that matches no template is handled like an empty one: general is preselected.
    QTest::newRow("first run, misspelt id") << "shop" << true << "general" << start;
    // When changing, the current template is preselected and a cancel button follows the confirm
    // button.
    QTest::newRow("change, current salon") << "salon" << false << "salon" << change;
    QTest::newRow("change, current corporate sales")
        << "corporate_sales" << false << "corporate_sales" << change;
}
// clang-format on

void TestBusinessTemplateDialog::layout_and_preselection() {
    QFETCH(QString, current);
    QFETCH(bool, first_run);
    QFETCH(QString, preselected);
    QFETCH(QStringList, buttons);
    // The constructor alone sets the selection; the dialog is not shown yet when the first checks
    // run.
    BusinessTemplateDialog dialog(current, first_run);
    QCOMPARE(dialog.selected_id(), preselected);
    QCOMPARE(button_texts(dialog), buttons);
    // Only the change dialog has a cancel button; on first run cancel_button gives nullptr.
    QCOMPARE(dialog.cancel_button() != nullptr, !first_run);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("業種テンプレートの選択"));

    QStringList names;
    for (const QRadioButton* r : dialog.findChildren<QRadioButton*>())
        names << r->text();
    // The same five choices appear in the same order on every row, whatever is stored.
    QCOMPARE(names,
             QStringList({"標準・一般企業", "教室・スクール", "美容室・サロン", "施工・修理", "法人営業"}));
    QLabel* heading =
        label_with_text(dialog, QStringLiteral("業種・用途に合わせてテンプレートを選択してください"));
    QVERIFY(heading);
    QVERIFY(heading->font().bold());
    QCOMPARE(heading->font().pointSize(), 12);
    QVERIFY(label_with_text(
        dialog, QStringLiteral("選択したテンプレートに合わせて、表示項目や履歴名を切り替えます。\n"
                               "テンプレートを変更しても登録済みデータは削除されません。")));
    QLabel* description = label_with_text(
        dialog, QStringLiteral("受講生、コース、入会日、受講履歴、入金などを管理する構成です。"));
    QVERIFY(description);
    QVERIFY(description->wordWrap());
    // Descriptions are grey, wrap, and are indented 25 pixels on the left.
    QCOMPARE(description->palette().color(QPalette::WindowText), QColor(QStringLiteral("#555555")));
    QCOMPARE(description->contentsMargins().left(), 25);

    QVERIFY(dialog.isModal());
    // Modality and stay-on-top are set before showing; the fixed size is checked only after the
    // window is exposed.
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Not resizable.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
}

// clang-format off
void TestBusinessTemplateDialog::results_data() {
    QTest::addColumn<bool>("first_run");
    QTest::addColumn<QString>("choice");  // radio to check before the action; "" none
    QTest::addColumn<QString>("action");  // confirm, cancel, close, escape
    QTest::addColumn<QString>("result");  // "<none>" for nothing
    // On first run every way out yields a template, so the caller always gets an id.
    QTest::newRow("first run: start with the preselection") << true << "" << "confirm" << "general";
    QTest::newRow("first run: start with school") << true << "school" << "confirm" << "school";
    // Closing or Escape on first run ignore the salon that was picked and give general.
    QTest::newRow("first run: close gives general") << true << "salon" << "close" << "general";
    QTest::newRow("first run: escape gives general") << true << "salon" << "escape" << "general";
    QTest::newRow("change: confirm construction") << false << "construction" << "confirm" << "construction";
    // In change mode cancel, close and Escape all leave chosen_id empty, even after another radio
    // was picked.
    QTest::newRow("change: cancel gives nothing") << false << "construction" << "cancel" << "<none>";
    QTest::newRow("change: close gives nothing") << false << "construction" << "close" << "<none>";
    QTest::newRow("change: escape gives nothing") << false << "school" << "escape" << "<none>";
}
// clang-format on

void TestBusinessTemplateDialog::results() {
    QFETCH(bool, first_run);
    QFETCH(QString, choice);
    QFETCH(QString, action);
    QFETCH(QString, result);
    BusinessTemplateDialog dialog(QStringLiteral("general"), first_run);
    // open() shows the dialog without blocking, so the test can go on driving it.
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (!choice.isEmpty()) {
        pick(dialog.choice(choice));
        // selected_id follows the checked radio at once, before any confirmation.
        QCOMPARE(dialog.selected_id(), choice);
    }
    if (action == "confirm") QTest::mouseClick(dialog.confirm_button(), Qt::LeftButton);
    if (action == "cancel") QTest::mouseClick(dialog.cancel_button(), Qt::LeftButton);
    // close() returns true only when the close was accepted, so a dialog that refused to close
    // fails here.
    if (action == "close") QVERIFY(dialog.close());
    if (action == "escape") QTest::keyClick(&dialog, Qt::Key_Escape);
    // QTRY because hiding after a click or key press may take a turn of the event loop.
    QTRY_VERIFY(!dialog.isVisible());
    // chosen_id is an optional; value_or maps an empty result to the sentinel used in the data
    // rows.
    QCOMPARE(dialog.chosen_id().value_or(QStringLiteral("<none>")), result);
}

// Clicking the text below a choice selects that choice: here construction, from a start of
// general.
void TestBusinessTemplateDialog::description_click_selects() {
    BusinessTemplateDialog dialog(QStringLiteral("general"), false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLabel* description = label_with_text(
        dialog, QStringLiteral("依頼内容、現場住所、作業履歴、写真・資料、入出金を管理する構成です。"));
    QVERIFY(description);
    QTest::mouseClick(description, Qt::LeftButton);
    QCOMPARE(dialog.selected_id(), QStringLiteral("construction"));
}

void TestBusinessTemplateDialog::on_top_focused_and_centred() {
    // Another top-level window has the focus, as at start-up when other programs are in front.
    QWidget other;
    // Another active window makes the dialog compete for activation, as at start-up behind other
    // programs.
    other.show();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    BusinessTemplateDialog dialog(QStringLiteral("school"), true);
    dialog.open();
    // Whatever had the focus when it opened, shortly afterwards the preselected choice has it.
    dialog.confirm_button()->setFocus();
    // The focus was moved to confirm just before, so reaching the preselected radio proves the
    // dialog moves it there itself.
    QTRY_COMPARE(QApplication::activeWindow(), &dialog);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.choice("school")));
    // Centred means the frame centre lies within 2 pixels of the centre of the primary screen's
    // available area, which allows for rounding.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint offset = dialog.frameGeometry().center() - screen.center();
    QVERIFY2(qAbs(offset.x()) <= 2 && qAbs(offset.y()) <= 2,
             qPrintable(QStringLiteral("offset %1,%2").arg(offset.x()).arg(offset.y())));
    dialog.close();
}

void TestBusinessTemplateDialog::owned_only_by_a_visible_window() {
    QtUserDialogs dialogs;
    QMainWindow main;
    dialogs.set_main_window(&main);
    // asked and seen_parent are captured by reference; seen_parent starts at main, so an answer
    // that never ran cannot pass the nullptr check.
    bool asked = false;
    QWidget* seen_parent = &main;
    auto answer_with = [&](const QString& id) {
        asked = false;
        // The zero-delay timer fires while choose_business_template is still waiting, so the
        // dialog is found as the active modal widget and answered like a user would answer it.
        QTimer::singleShot(0, [&, id] {
            auto* dialog = qobject_cast<BusinessTemplateDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            asked = true;
            seen_parent = dialog->parentWidget();
            pick(dialog->choice(id));
            QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
        });
    };
    // The main window is hidden (start-up): the chooser stands alone.
    answer_with(QStringLiteral("salon"));
    // With main hidden the chooser has no parent, so it is not tied to an invisible window.
    QCOMPARE(dialogs.choose_business_template(QStringLiteral("general"), true),
             std::optional<QString>("salon"));
    QVERIFY(asked);
    QCOMPARE(seen_parent, nullptr);

    // Once main is shown, the next chooser is parented to it.
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    answer_with(QStringLiteral("school"));
    QCOMPARE(dialogs.choose_business_template(QStringLiteral("general"), false),
             std::optional<QString>("school"));
    QVERIFY(asked);
    QCOMPARE(seen_parent, &main);
}

QTEST_MAIN(TestBusinessTemplateDialog)
#include "tst_business_template_dialog.moc"
