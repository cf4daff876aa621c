/*
 * Tests three pieces of the password UI under Qt Test: the password prompt, the start-up
 * password-mode choice and the guarded yes/no question. Layout tests build a dialog directly, show
 * it and check its texts, geometry, font, palette and window flags. Answer tests first queue a
 * reply with when_shown and then make the blocking call that opens the modal dialog
 * (ask_password_foreground, choose_password_mode or ask_yes_no_guarded); the queued reply runs
 * inside that dialog's event loop, and the test compares the value the call returns. Each test
 * slot fetches one row from its _data slot. The centred_on_screen rule is checked on its own and
 * as the position of both dialogs.
 */
#include "ui/ForegroundPasswordDialog.h"
#include "ui/PasswordModeDialog.h"
#include "ui/QtUserDialogs.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace kelvora;

namespace {

// The texts of the visible buttons from left to right.
QStringList buttons_left_to_right(const QDialog& dialog) {
    // findChildren returns buttons in child order, not screen order, so sorting by x gives the
    // order a user reads across the row.
    QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    QStringList texts;
    for (const QPushButton* b : buttons)
        texts << b->text();
    return texts;
}

// Matches the whole text exactly and returns the first such label, or nullptr so that callers can
// wrap the call in QVERIFY.
QLabel* label_with_text(const QDialog& dialog, const QString& text) {
    for (QLabel* l : dialog.findChildren<QLabel*>()) {
        if (l->text() == text) return l;
    }
    return nullptr;
}

// Types any text, Japanese included, one key event per character.
void type_text(QWidget* widget, const QString& text) {
    // Sends Qt::Key_unknown with the character as the event text; a line edit inserts that text,
    // so characters with no key code of their own still arrive.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Runs `act` on the modal dialog of type T once it is up.
template <typename T>
void when_shown(std::function<void(T*)> act) {
    // A zero-delay single shot fires once control reaches an event loop, which is the modal
    // dialog's own loop started by the blocking call. when_shown must therefore be called before
    // that call, or the dialog would wait forever.
    QTimer::singleShot(0, [act] {
        // qobject_cast yields null when the modal widget on top is of another type, and the
        // QVERIFY below then fails.
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // A QVERIFY or QCOMPARE inside act returns from act only, not from the test slot, so the
        // reject below still runs after a failed check.
        act(dialog);
        // A failed check above must not leave the test waiting on an open dialog.
        if (dialog->isVisible()) dialog->reject();
    });
}

}  // namespace

// Each private slot is one test; a slot ending in _data supplies the rows that the slot of the
// same name without that suffix runs once per row.
class TestPasswordDialogs : public QObject {
    Q_OBJECT

  private slots:
    void prompt_layout_data();
    void prompt_layout();
    void prompt_answers_data();
    void prompt_answers();
    void prompt_comes_to_front_with_focus_in_entry();
    void prompt_belongs_only_to_visible_window();
    void centring_on_screen_data();
    void centring_on_screen();
    void mode_choice_layout();
    void mode_choice_answers_data();
    void mode_choice_answers();
    void mode_choice_placement();
    void guarded_question_keys_data();
    void guarded_question_keys();
};

void TestPasswordDialogs::prompt_layout_data() {
    QTest::addColumn<bool>("forgot");
    QTest::addColumn<QStringList>("buttons");
    // Only the login prompt has the forgot button, which stands left of OK; the lock prompt has
    // just OK and cancel.
    QTest::newRow("login") << true << QStringList{"パスワードを忘れた場合", "OK", "キャンセル"};
    QTest::newRow("lock") << false << QStringList{"OK", "キャンセル"};
}

void TestPasswordDialogs::prompt_layout() {
    QFETCH(bool, forgot);
    QFETCH(QStringList, buttons);
    ForegroundPasswordDialog dialog(nullptr, QStringLiteral("MURELO 顧客管理 - ログイン"),
                                    QStringLiteral("パスワードを入力してください"), forgot);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("MURELO 顧客管理 - ログイン"));
    QCOMPARE(buttons_left_to_right(dialog), buttons);
    QCOMPARE(dialog.forgot_button() != nullptr, forgot);
    // Left and right margins are 18 px, top 16 and bottom 14; the right margin of 18 is checked
    // again below.
    QCOMPARE(dialog.layout()->contentsMargins(), QMargins(18, 16, 18, 14));
    QVERIFY(label_with_text(dialog, QStringLiteral("パスワードを入力してください")));
    // 8 pixels between OK and cancel; the row ends at the right margin.
    QCOMPARE(dialog.cancel_button()->x() - dialog.ok_button()->geometry().right() - 1, 8);
    // QRect::right() is left + width - 1, so right() + 1 is the first pixel past the button; for a
    // 400 px wide dialog that must be 382.
    QCOMPARE(dialog.cancel_button()->geometry().right() + 1, dialog.width() - 18);
    // Masked with "*", room for 34 characters.
    QCOMPARE(dialog.entry()->echoMode(), QLineEdit::Password);
    type_text(dialog.entry(), QStringLiteral("ひみつ12"));
    // The five characters of the typed text give five asterisks, one per character, whatever the
    // script.
    QCOMPARE(dialog.entry()->displayText(), QStringLiteral("*****"));
    // Thirty-four zeros measured in the entry's own font set the smallest allowed entry width.
    QVERIFY(dialog.entry()->width() >= dialog.entry()->fontMetrics().horizontalAdvance(QString(34, u'0')));
    // On top, holding all input, not resizable.
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
}

void TestPasswordDialogs::prompt_answers_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("action");  // return, ok, cancel, escape, close, forgot
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    // The enum values are carried through the table as int and compared as int in prompt_answers.
    const int entered = int(PasswordAnswer::Kind::Entered);
    const int cancelled = int(PasswordAnswer::Kind::Cancelled);
    QTest::newRow("return") << "秘密の合言葉"
                            << "return" << entered << "秘密の合言葉";
    QTest::newRow("ok button") << "abc def"
                               << "ok" << entered << "abc def";
    // Return on an empty entry still gives Entered with empty text, not Cancelled.
    QTest::newRow("empty return") << ""
                                  << "return" << entered << "";
    // Every cancelling action returns empty text even though "abc" was typed.
    QTest::newRow("cancel button") << "abc"
                                   << "cancel" << cancelled << "";
    QTest::newRow("escape") << "abc"
                            << "escape" << cancelled << "";
    QTest::newRow("close request") << "abc"
                                   << "close" << cancelled << "";
    QTest::newRow("forgot button") << "abc"
                                   << "forgot" << int(PasswordAnswer::Kind::Forgot) << "";
}

void TestPasswordDialogs::prompt_answers() {
    QFETCH(QString, typed);
    QFETCH(QString, action);
    QFETCH(int, kind);
    QFETCH(QString, text);
    // typed and action are captured by value because the lambda runs later, from the dialog's
    // event loop; each action matches exactly one of the ifs.
    when_shown<ForegroundPasswordDialog>([typed, action](ForegroundPasswordDialog* dialog) {
        type_text(dialog->entry(), typed);
        if (action == "return") QTest::keyClick(dialog->entry(), Qt::Key_Return);
        if (action == "ok") QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
        if (action == "cancel") QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
        if (action == "escape") QTest::keyClick(dialog->entry(), Qt::Key_Escape);
        if (action == "close") dialog->close();
        if (action == "forgot") QTest::mouseClick(dialog->forgot_button(), Qt::LeftButton);
    });
    // Blocks until the dialog closes; the final true asks for the forgot button, which the
    // "forgot" row clicks.
    const PasswordAnswer answer =
        ask_password_foreground(nullptr, QStringLiteral("t"), QStringLiteral("p"), true);
    QCOMPARE(int(answer.kind), kind);
    QCOMPARE(answer.text, text);
    // Once the call returns, no modal dialog may remain open.
    QVERIFY(!QApplication::activeModalWidget());
}

// At start-up other windows may be in front: the prompt takes the front and the keyboard, and
// gets the focus back into the entry even when something took it right after it opened.
void TestPasswordDialogs::prompt_comes_to_front_with_focus_in_entry() {
    // Another top-level window is made active first, so the prompt has to take the activation away
    // from it.
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    bool checked = false;
    when_shown<ForegroundPasswordDialog>([&checked](ForegroundPasswordDialog* dialog) {
        // Moving the focus to OK stands for something taking the focus just after the prompt
        // opened; QTRY_COMPARE then polls until the entry has the focus again or the timeout
        // expires.
        dialog->ok_button()->setFocus();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(dialog));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->entry()));
        // The prompt is centred on the screen even though it has a parent.
        QCOMPARE(dialog->pos(), centred_on_screen(dialog->size()));
        // Set only after every check has passed; a failed check leaves it false, and the QVERIFY
        // after the call then fails.
        checked = true;
        QTest::keyClicks(dialog->entry(), QStringLiteral("typed"));
        QTest::keyClick(dialog->entry(), Qt::Key_Return);
    });
    const PasswordAnswer answer = ask_password_foreground(&other, QStringLiteral("t"), QStringLiteral("p"));
    QVERIFY(checked);
    QCOMPARE(answer.text, QStringLiteral("typed"));
}

// seen_parent starts as &main, so the first check passes only if the prompt really had no parent.
void TestPasswordDialogs::prompt_belongs_only_to_visible_window() {
    QtUserDialogs dialogs;
    QMainWindow main;
    dialogs.set_main_window(&main);
    QWidget* seen_parent = &main;
    // answer() only queues the reply, so it is called again before each ask_password.
    auto answer = [&seen_parent] {
        when_shown<ForegroundPasswordDialog>([&seen_parent](ForegroundPasswordDialog* dialog) {
            seen_parent = dialog->parentWidget();
            QTest::keyClick(dialog->entry(), Qt::Key_Escape);
        });
    };
    // The main window is hidden (start-up, lock): the prompt stands alone.
    answer();
    // Escape gives Cancelled; the third argument false asks for no forgot button.
    QCOMPARE(int(dialogs.ask_password("t", "p", false).kind), int(PasswordAnswer::Kind::Cancelled));
    QCOMPARE(seen_parent, nullptr);

    // Once the main window is visible, the prompt takes it as its parent.
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    answer();
    dialogs.ask_password("t", "p", false);
    QCOMPARE(seen_parent, &main);
}

void TestPasswordDialogs::centring_on_screen_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("offset");  // from the screen's top-left corner; -1 for half the difference
    // A -1 offset expects half the difference: a 300x200 window on a 1920x1080 screen is offset by
    // (810, 440).
    QTest::newRow("small window") << QSize(300, 200) << QPoint(-1, -1);
    // A window 100000 wide makes the difference negative, so the left edge is held at the screen's
    // left (offset 0) while the top is still centred.
    QTest::newRow("wider than the screen") << QSize(100000, 200) << QPoint(0, -1);
    QTest::newRow("taller than the screen") << QSize(300, 100000) << QPoint(-1, 0);
}

// Left edge at the larger of 0 and half the difference of screen and window width; top likewise.
void TestPasswordDialogs::centring_on_screen() {
    QFETCH(QSize, size);
    QFETCH(QPoint, offset);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Computes the expected offset the same way for both axes; rows with an explicit 0 cover the
    // clamp.
    const QPoint expected(offset.x() < 0 ? (screen.width() - size.width()) / 2 : offset.x(),
                          offset.y() < 0 ? (screen.height() - size.height()) / 2 : offset.y());
    // The expected point is relative to the primary screen's top-left, so a screen not placed at
    // the origin is covered too.
    QCOMPARE(centred_on_screen(size), screen.topLeft() + expected);
}

void TestPasswordDialogs::mode_choice_layout() {
    PasswordModeDialog dialog(nullptr, QStringLiteral("初回起動設定"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("初回起動設定"));
    // The mode dialog has an 18 px margin on all four sides.
    QCOMPARE(dialog.layout()->contentsMargins(), QMargins(18, 18, 18, 18));

    QLabel* heading = label_with_text(dialog, QStringLiteral("起動方法を選択してください"));
    QVERIFY(heading);
    QVERIFY(heading->font().bold());
    QCOMPARE(heading->font().pointSize(), 12);
    QCOMPARE(heading->font().families().value(0), QStringLiteral("Yu Gothic UI"));
    // More than one family means a fallback family is listed after the first.
    QVERIFY(heading->font().families().size() > 1);  // a Japanese font where that one is missing
    QVERIFY(
        label_with_text(dialog, QStringLiteral("顧客データ自体は、どちらを選んでも暗号化して保存されます。\n"
                                               "起動時に本人確認を行うかどうかだけを選択します。")));
    // All three notes must draw their text in this grey through the WindowText palette role.
    const QColor grey(QStringLiteral("#555555"));
    QLabel* notes[] = {
        label_with_text(dialog, QStringLiteral("共有PC・複数人が操作するPCではこちらを推奨します。")),
        label_with_text(
            dialog, QStringLiteral("次回からパスワード入力なしで起動します。自動ロックも無効になります。")),
        label_with_text(dialog,
                        QStringLiteral("※ 後から設定画面でパスワードの設定・変更・無効化ができます。")),
    };
    // Each note is verified before use, so a missing label fails the test instead of being
    // dereferenced as null.
    for (QLabel* note : notes) {
        QVERIFY(note);
        QCOMPARE(note->palette().color(QPalette::WindowText), grey);
    }

    // Two equal, full-width choices, each with its note right below; cancel alone at the right.
    QPushButton* with = dialog.with_password_button();
    QPushButton* without = dialog.without_password_button();
    QCOMPARE(with->text(), QStringLiteral("パスワードを設定して使用する"));
    QCOMPARE(without->text(), QStringLiteral("パスワードなしで使用する"));
    QCOMPARE(with->size(), without->size());
    // 36 is twice the 18 px side margin, so both choice buttons span the whole inner width.
    QCOMPARE(with->width(), dialog.width() - 36);
    QVERIFY(with->width() >= with->fontMetrics().horizontalAdvance(QString(34, u'0')));
    QVERIFY(with->height() >= with->sizeHint().height());
    // Vertical order from top: the with-password button, its note, the without-password button,
    // its note.
    QVERIFY(with->y() < notes[0]->y() && notes[0]->y() < without->y() && without->y() < notes[1]->y());
    QVERIFY(dialog.findChild<QFrame*>());
    QCOMPARE(dialog.cancel_button()->text(), QStringLiteral("キャンセル"));
    // The cancel button ends exactly at the right margin, and the check below puts it under the
    // last note.
    QCOMPARE(dialog.cancel_button()->geometry().right() + 1, dialog.width() - 18);
    QVERIFY(dialog.cancel_button()->y() > notes[2]->y());
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
}

// Cancel, Escape and a close request all map to Cancelled.
void TestPasswordDialogs::mode_choice_answers_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("choice");
    QTest::newRow("with password") << "with" << int(PasswordModeChoice::WithPassword);
    QTest::newRow("without password") << "without" << int(PasswordModeChoice::WithoutPassword);
    QTest::newRow("cancel") << "cancel" << int(PasswordModeChoice::Cancelled);
    QTest::newRow("escape") << "escape" << int(PasswordModeChoice::Cancelled);
    QTest::newRow("close request") << "close" << int(PasswordModeChoice::Cancelled);
}

void TestPasswordDialogs::mode_choice_answers() {
    QFETCH(QString, action);
    QFETCH(int, choice);
    QtUserDialogs dialogs;
    when_shown<PasswordModeDialog>([action](PasswordModeDialog* dialog) {
        if (action == "with") QTest::mouseClick(dialog->with_password_button(), Qt::LeftButton);
        if (action == "without") QTest::mouseClick(dialog->without_password_button(), Qt::LeftButton);
        if (action == "cancel") QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
        // Escape goes to the dialog itself rather than to a child widget.
        if (action == "escape") QTest::keyClick(dialog, Qt::Key_Escape);
        if (action == "close") dialog->close();
    });
    // choose_password_mode blocks until the queued action closes the dialog; its result is
    // compared as int.
    QCOMPARE(int(dialogs.choose_password_mode(QStringLiteral("起動パスワード設定"))), choice);
}

void TestPasswordDialogs::mode_choice_placement() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The parent is not shown during the first block.
    QWidget parent;
    // Hidden parent: alone, in the middle of the screen.
    {
        PasswordModeDialog dialog(&parent, QStringLiteral("t"));
        // With a hidden parent the dialog gets no parent at all and is placed by
        // centred_on_screen.
        QCOMPARE(dialog.parentWidget(), nullptr);
        QCOMPARE(dialog.pos(), centred_on_screen(dialog.size()));
    }
    // A large visible parent: centred over it.
    parent.setGeometry(screen.left() + 40, screen.top() + 40, 1000, 700);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    {
        PasswordModeDialog dialog(&parent, QStringLiteral("t"));
        QCOMPARE(dialog.parentWidget(), &parent);
        // Centre of the dialog (frame top-left plus half the widget size) minus the centre of the
        // parent's frame; up to 1 px either way is allowed for rounding.
        const QPoint offset = dialog.frameGeometry().topLeft() +
                              QPoint(dialog.width() / 2, dialog.height() / 2) -
                              parent.frameGeometry().center();
        // On failure the message reports the offset as "x,y".
        QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    }
    // A parent smaller than the dialog: never left of or above its corner.
    parent.setGeometry(screen.left() + 40, screen.top() + 40, 120, 80);
    {
        // A 120x80 parent is smaller than the dialog, so centring over it would put the dialog
        // left of and above the parent; it is pinned to the parent's frame corner.
        PasswordModeDialog dialog(&parent, QStringLiteral("t"));
        QCOMPARE(dialog.pos(), parent.frameGeometry().topLeft());
    }
}

// clang-format off
void TestPasswordDialogs::guarded_question_keys_data() {
    // default_yes chooses which answer Return gives; on_escape chooses what Escape and the close
    // button give, and -1 stands for nullopt.
    QTest::addColumn<bool>("default_yes");
    QTest::addColumn<int>("on_escape");  // -1: neither answer
    QTest::addColumn<QString>("action");
    // An expected answer of -1 means the call returns nullopt.
    QTest::addColumn<int>("answer");     // -1: dismissed
    // Either answer changes data: Return takes the default, Escape and the close button nothing.
    QTest::newRow("dismissable: Return") << true << -1 << "Return" << 1;
    QTest::newRow("dismissable: Escape") << true << -1 << "Escape" << -1;
    QTest::newRow("dismissable: close button") << true << -1 << "close" << -1;
    // A row whose action is a button text clicks the button with that text.
    QTest::newRow("dismissable: いいえ") << true << -1 << "いいえ" << 0;
    // "いいえ" is the safe answer: the default and what Escape and the close button give.
    QTest::newRow("safe no: Return") << false << 0 << "Return" << 0;
    QTest::newRow("safe no: Escape") << false << 0 << "Escape" << 0;
    QTest::newRow("safe no: close button") << false << 0 << "close" << 0;
    QTest::newRow("safe no: はい") << false << 0 << "はい" << 1;
}
// clang-format on

void TestPasswordDialogs::guarded_question_keys() {
    QFETCH(bool, default_yes);
    QFETCH(int, on_escape);
    QFETCH(QString, action);
    QFETCH(int, answer);
    QtUserDialogs dialogs;
    QStringList buttons;
    QString title;
    // Captures by reference: title and buttons are filled while the box is open and read after the
    // blocking call returns.
    when_shown<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        for (QAbstractButton* b : box->buttons()) {
            // Only visible buttons are recorded, so the box must show exactly the two answer
            // buttons.
            if (b->isVisible()) buttons << b->text();
        }
        if (action == "Return") QTest::keyClick(box, Qt::Key_Return);
        if (action == "Escape") QTest::keyClick(box, Qt::Key_Escape);
        if (action == "close") box->close();
        // Only the button rows match here, because no button text equals "Return", "Escape" or
        // "close".
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == action) QTest::mouseClick(b, Qt::LeftButton);
        }
    });
    const std::optional<bool> got =
        dialogs.ask_yes_no_guarded(QStringLiteral("確認"), QStringLiteral("続けますか？"), default_yes,
                                   on_escape < 0 ? std::nullopt : std::optional<bool>(on_escape == 1));
    QCOMPARE(got, answer < 0 ? std::nullopt : std::optional<bool>(answer == 1));
    // Sorted so that only which buttons appear is compared, not their order.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"いいえ", "はい"}));
    QCOMPARE(title, QStringLiteral("確認"));
}

// Creates the QApplication the widgets need, then runs every test slot with each of its data rows.
QTEST_MAIN(TestPasswordDialogs)
#include "tst_password_dialogs.moc"
