#pragma once

#include "storage/StoreMergePlan.h"

#include <optional>
#include <vector>

namespace kelvora {

// Asks the user whether the close merges this PC's changes with the other PC's store: the
// dialog "別PCの変更と統合" in the window, a script in tests. The command line has none and so never
// merges.
class StoreMergeDecider {
  public:
    virtual ~StoreMergeDecider() = default;

    // One choice per conflict of `plan`, in order, for "統合して保存"; nullopt for "統合しない".
    virtual std::optional<std::vector<MergeSide>> decide(const MergePlan& plan) = 0;
};

}  // namespace kelvora
