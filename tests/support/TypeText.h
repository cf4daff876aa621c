#pragma once

#include <QString>
#include <QWidget>
#include <QtTest/QTest>

namespace kelvora::test {

// Types any text, Japanese included, one key event per character, as an input method commits it
// (QTest::keyClicks only takes Latin-1).
inline void type_text(QWidget* widget, const QString& text) {
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace kelvora::test
