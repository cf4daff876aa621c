#pragma once

#include <Qt>

class QAbstractScrollArea;

namespace kelvora {

// Scrolls by whole units, a tenth of the visible height or width each (Tk's canvas unit); negative
// is up or left.
void scroll_area_units(QAbstractScrollArea* area, Qt::Orientation orientation, int units);

}  // namespace kelvora
