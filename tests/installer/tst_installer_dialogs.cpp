/*
 * Exercises the installer's dialogs inside the test process. Each test first arms answer_next,
 * which starts a single-shot timer, and then makes the blocking dialog call. The timer fires
 * inside the dialog's own modal loop, records the active modal window into an Answer, and clicks,
 * closes or sends keys to it. Once the call returns, the test compares that Answer and the
 * returned value with the data row. The arming must come before the call, because the test body
 * does not run again until the modal loop ends.
 */
#include "QtInstallerDialogs.h"
#include "TopmostMessageDialog.h"
#include "UninstallOptionsDialog.h"
#include "UninstallProgress.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtTest>

using namespace kelvora::installer;

namespace {

// Searches every descendant of the window and returns the first button whose text matches exactly,
// or nullptr. The topmost test dereferences the result directly, so those buttons must exist.
QAbstractButton* button(QWidget* window, const QString& text) {
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (b->text() == text) return b;
    }
    return nullptr;
}

// Once the next modal dialog runs: clicks its buttons with these texts in order, closes it when
// the text is "close", or presses Return or Escape in it for "Return" and "Escape". Records the window's title and the texts of its labels.
struct Answer {
    QString title;
    QStringList labels;
    // True when the window carried Qt::WindowStaysOnTopHint at the moment the timer fired.
    bool on_top = false;
    // Stays false when no modal widget was active at the 50 ms mark, so each test checks it before
    // trusting the other fields.
    bool found = false;
};

// The clicks are copied into the lambda, but seen is held by pointer, so it must outlive the
// dialog call that follows.
void answer_next(QStringList clicks, Answer* seen) {
    // The 50 ms delay gives the following blocking call time to open its modal loop, and the
    // lambda then runs inside that loop.
    QTimer::singleShot(50, [clicks, seen] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window) return;
        seen->found = true;
        seen->title = window->windowTitle();
        seen->on_top = window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        // Collects every QLabel child, including ones that are not visible, in findChildren order.
        for (const QLabel* label : window->findChildren<QLabel*>()) seen->labels << label->text();
        // Actions run in list order. For example, {data, "アンインストール"} first toggles the checkbox
        // that carries the data text and then presses the confirm button.
        for (const QString& click : clicks) {
            if (click == QStringLiteral("close")) {
                window->close();
            } else if (click == QStringLiteral("Return") || click == QStringLiteral("Escape")) {
                // A key goes to the focused widget when it lies inside the dialog, so the default
                // or focused button gets Return. Otherwise the key goes to the dialog itself.
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus && window->isAncestorOf(focus) ? focus : window,
                                click == QStringLiteral("Return") ? Qt::Key_Return : Qt::Key_Escape);
            } else if (QAbstractButton* b = button(window, click)) {
                b->click();
            }
        }
    });
}

// Example: a 400×200 window at (100,100) has its centre at (300,200), which lies inside a
// 1920×1080 primary screen, so the function returns true. Any negative x or y fails, even when the
// centre is on screen.
bool inside_screen(const QWidget& window) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return window.x() >= 0 && window.y() >= 0 && screen.contains(window.geometry().center());
}

}  // namespace

class TestInstallerDialogs : public QObject {
    Q_OBJECT

  private slots:
    void options_data();
    void options();
    void topmost_data();
    void topmost();
    void install_boxes_data();
    void install_boxes();
    void progress_window();
    void uninstall_root();
};

// The clicks start from the dialog's initial checkbox states, which the "as offered" row shows:
// state removal on and data deletion off. Clicking the state text therefore turns removal off.
void TestInstallerDialogs::options_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("remove_state");
    QTest::addColumn<bool>("delete_data");
    const QString state = QStringLiteral("このPCの設定・起動パスワード関連・認証情報を削除する");
    const QString data = QStringLiteral("顧客データ・バックアップ・写真・資料も完全に削除する");
    QTest::newRow("as offered") << QStringList{"アンインストール"} << true << true << false;
    QTest::newRow("data too") << QStringList{data, "アンインストール"} << true << true << true;
    QTest::newRow("neither") << QStringList{state, "アンインストール"} << true << false << false;
    // Cancelling or closing the window yields no options, so remove_state and delete_data are not
    // read for these rows.
    QTest::newRow("cancel") << QStringList{data, "キャンセル"} << false << false << false;
    QTest::newRow("close box") << QStringList{"close"} << false << false << false;
}

void TestInstallerDialogs::options() {
    QFETCH(QStringList, clicks);
    QFETCH(bool, chosen);
    QWidget root;
    QtInstallerDialogs dialogs(&root);
    Answer seen;
    answer_next(clicks, &seen);
    // The path is passed with forward slashes, and the label assertion below expects it converted
    // by QDir::toNativeSeparators.
    const std::optional<UninstallOptions> options = dialogs.ask_uninstall_options(QStringLiteral("/data/顧客管理"));
    QVERIFY(seen.found);
    QCOMPARE(seen.title, QStringLiteral("MURELO 顧客管理 - アンインストール"));
    QVERIFY(seen.on_top);
    QVERIFY(seen.labels.contains(QStringLiteral("MURELO 顧客管理をアンインストールします")));
    // Shown as the system writes paths (backslashes on Windows).
    QVERIFY(seen.labels.contains(QStringLiteral("現在のデータ保存先：") + QDir::toNativeSeparators("/data/顧客管理")));
    QVERIFY(seen.labels.contains(
        QStringLiteral("注意：この項目を選ぶと元に戻せません。OneDrive等の保存先にあるMURELOデータも削除します。")));
    QCOMPARE(options.has_value(), chosen);
    if (chosen) {
        // Fetched only when a choice was made, because options is empty otherwise.
        QFETCH(bool, remove_state);
        QFETCH(bool, delete_data);
        QCOMPARE(options->remove_state, remove_state);
        QCOMPARE(options->delete_data, delete_data);
    }
}

// question selects a yes/no pair instead of a single OK button, warning selects the symbol and
// colour, and default_no makes keys and closing count as no. In the "message closed" row, closing
// an OK-only box still yields true.
void TestInstallerDialogs::topmost_data() {
    QTest::addColumn<bool>("question");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<bool>("default_no");
    QTest::addColumn<QString>("click");
    QTest::addColumn<bool>("result");
    QTest::newRow("yes") << true << true << false << "はい" << true;
    QTest::newRow("no") << true << false << false << "いいえ" << false;
    QTest::newRow("question closed") << true << false << false << "close" << false;
    QTest::newRow("Return at a question") << true << false << false << "Return" << true;
    QTest::newRow("Escape at a question") << true << false << false << "Escape" << false;
    // The deletion question: only a click says yes.
    QTest::newRow("guarded yes") << true << true << true << "はい" << true;
    QTest::newRow("guarded Return") << true << true << true << "Return" << false;
    QTest::newRow("guarded Escape") << true << true << true << "Escape" << false;
    QTest::newRow("guarded closed") << true << true << true << "close" << false;
    QTest::newRow("ok") << false << false << false << "OK" << true;
    QTest::newRow("message closed") << false << true << false << "close" << true;
}

void TestInstallerDialogs::topmost() {
    QFETCH(bool, question);
    QFETCH(bool, warning);
    QFETCH(bool, default_no);
    QFETCH(QString, click);
    QFETCH(bool, result);
    QWidget root;
    TopmostMessageDialog dialog(&root, QStringLiteral("確認"), QStringLiteral("一行目\n二行目"), question, warning,
                                default_no);
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Relies on the symbol being the first QLabel created. value(0) gives nullptr when the dialog
    // has no labels, and the QVERIFY below catches that.
    const QLabel* symbol = dialog.findChildren<QLabel*>().value(0);
    QVERIFY(symbol);
    QCOMPARE(symbol->text(), warning ? QStringLiteral("⚠") : QStringLiteral("i"));
    QVERIFY(symbol->styleSheet().contains(warning ? "#b05a00" : "#1f5a94"));
    if (question) {
        // いいえ stands outermost.
        dialog.show();
        QVERIFY(button(&dialog, "はい")->x() < button(&dialog, "いいえ")->x());
        QVERIFY(inside_screen(dialog));
        dialog.hide();
    } else {
        QVERIFY(!button(&dialog, "いいえ"));
    }
    Answer seen;
    answer_next({click}, &seen);
    dialog.exec();
    QVERIFY(seen.found);
    // result_value() is read after exec() has returned, whether the dialog ended by a click, a key
    // or a close.
    QCOMPARE(dialog.result_value(), result);
}

void TestInstallerDialogs::install_boxes_data() {
    QTest::addColumn<QString>("click");
    QTest::addColumn<bool>("yes");
    QTest::newRow("はい") << "はい" << true;
    QTest::newRow("いいえ") << "いいえ" << false;
    QTest::newRow("closed") << "close" << false;
}

// Two dialogs open one after the other, and each needs its own answer_next armed just before its
// call, because one single-shot timer serves only one dialog.
void TestInstallerDialogs::install_boxes() {
    QFETCH(QString, click);
    QFETCH(bool, yes);
    QWidget root;  // hidden, as in install mode
    QtInstallerDialogs dialogs(&root);
    Answer seen;
    answer_next({click}, &seen);
    QCOMPARE(dialogs.ask_yes_no(QStringLiteral("顧客管理システム セットアップ"), QStringLiteral("インストールしますか？")), yes);
    QVERIFY(seen.found);
    QCOMPARE(seen.title, QStringLiteral("顧客管理システム セットアップ"));
    QVERIFY(seen.on_top);
    Answer ok;
    answer_next({"OK"}, &ok);
    dialogs.show_error(QStringLiteral("インストールエラー"), QStringLiteral("失敗"));
    QVERIFY(ok.found);
    QVERIFY(ok.labels.contains(QStringLiteral("失敗")));
}

// Construction alone must show the window: no show() call is made here.
void TestInstallerDialogs::progress_window() {
    QWidget root;
    UninstallProgress progress(&root);
    QVERIFY(progress.isVisible());
    QVERIFY(inside_screen(progress));
    QCOMPARE(progress.windowTitle(), QStringLiteral("MURELO 顧客管理 - アンインストール"));
    QCOMPARE(progress.text(), QStringLiteral("アンインストールを開始しています…"));
    progress.set_text(QStringLiteral("プログラム本体を削除しています…"));
    QCOMPARE(progress.text(), QStringLiteral("プログラム本体を削除しています…"));
    QVERIFY(progress.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    // In front only for its first moments; it must not cover what the user turns to meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), 3000);
    QVERIFY(progress.isVisible());
}

// prepare_uninstall_root must turn the given widget into a visible, frameless 1×1 Tool window
// placed at (-30000,-30000) and titled like the uninstaller's other windows.
void TestInstallerDialogs::uninstall_root() {
    QWidget root;
    prepare_uninstall_root(root);
    QVERIFY(root.isVisible());
    QCOMPARE(root.windowTitle(), QStringLiteral("MURELO 顧客管理 - アンインストール"));
    QCOMPARE(root.geometry(), QRect(-30000, -30000, 1, 1));
    QVERIFY(root.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(root.windowType(), Qt::Tool);
}

// QTEST_MAIN creates a full QApplication here, which the widget dialogs need.
QTEST_MAIN(TestInstallerDialogs)
#include "tst_installer_dialogs.moc"
