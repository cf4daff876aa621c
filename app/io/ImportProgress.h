#pragma once

#include <QString>

namespace kelvora {

// Told between the rows of an import, so that a window can show how far it is and let the user
// stop it. Runs on the importing thread; the import waits for each call.
class ImportProgress {
  public:
    virtual ~ImportProgress() = default;

    // `done` of `total` rows are handled; `name` is the name of the row handled next ("" at the
    // end or for a row without one). False stops the import, which is then rolled back.
    virtual bool row_reached(int done, int total, const QString& name) = 0;
};

}  // namespace kelvora
