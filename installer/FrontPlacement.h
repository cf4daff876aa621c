#pragma once

#include <QString>

#include <chrono>

class QLabel;
class QWidget;

namespace kelvora::installer {

// The installer's windows have an invisible owner, so each one places and focuses itself: at its
// natural size, centred on the screen and never at negative coordinates.
void center_on_screen(QWidget* window);
// Shows, raises and focuses the window, and focuses it again after `again` if it is still open
// (a window manager may still have been mapping it the first time).
void bring_to_front(QWidget* window, std::chrono::milliseconds again = std::chrono::milliseconds(120));

// A label that wraps its text at `width` pixels and is no wider than its longest line.
QLabel* wrapped_label(const QString& text, int width, QWidget* parent);

}  // namespace kelvora::installer
