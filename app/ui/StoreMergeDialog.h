#pragma once

#include "config/ConfigDefaults.h"
#include "shell/UserDialogs.h"
#include "storage/StoreMergeDecider.h"
#include "storage/StoreMergePlan.h"

#include <QDialog>
#include <QPointer>

#include <optional>
#include <vector>

class QButtonGroup;
class QLabel;
class QPushButton;
class QScrollArea;

namespace kelvora {

// "別PCの変更と統合": what each PC changed since this run started, each record both changed (or one
// changed and the other deleted) side by side with the fields that differ and a choice of version,
// and "統合して保存" (default) or "統合しない" (also Escape and the close box).
class StoreMergeDialog : public QDialog {
    Q_OBJECT

  public:
    StoreMergeDialog(QWidget* parent, MergePlan plan, ConfigDoc config);

    // One choice per conflict after "統合して保存"; nullopt otherwise.
    std::optional<std::vector<MergeSide>> result;

    // "顧客の追加 1件、履歴の追加 3件" or "変更なし".
    static QString counts_text(const MergeCounts& counts);
    // The label of a field key of a conflict's table under the configuration.
    static QString field_label_for(const ConfigDoc& config, const QString& table, const QString& key);

    QLabel* this_pc_summary = nullptr;
    QLabel* other_pc_summary = nullptr;
    QScrollArea* conflict_area = nullptr;
    // One group per conflict: id 0 "このPCの内容", id 1 "別PCの内容".
    std::vector<QButtonGroup*> choices;
    QPushButton* merge_button = nullptr;
    QPushButton* decline_button = nullptr;

  private:
    MergePlan plan_;
};

// Asks through StoreMergeDialog, owned by `parent`; a child of `parent`, which keeps `config`.
// Asks through the user dialogs, so that tests script the answer like any other question.
class StoreMergeDialogDecider : public QObject, public StoreMergeDecider {
  public:
    StoreMergeDialogDecider(QWidget* parent, UserDialogs& dialogs, const ConfigDoc& config)
        : QObject(parent), parent_(parent), dialogs_(dialogs), config_(config) {}
    std::optional<std::vector<MergeSide>> decide(const MergePlan& plan) override;

  private:
    QPointer<QWidget> parent_;
    UserDialogs& dialogs_;
    const ConfigDoc& config_;
};

}  // namespace kelvora
