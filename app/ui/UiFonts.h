#pragma once

#include <QFont>
#include <QString>

namespace kelvora {

// The window's typeface is "Yu Gothic UI". Where it is not installed (Linux, older Windows) the
// first installed Japanese UI family takes its place, so that Japanese never falls back to a font
// without the glyphs.
QString ui_font_family();
// That family at a point size; the application's size when `point_size` is 0.
QFont ui_font(qreal point_size = 0, bool bold = false);

}  // namespace kelvora
