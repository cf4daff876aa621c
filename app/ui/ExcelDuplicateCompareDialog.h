#pragma once

#include "config/ConfigDefaults.h"
#include "io/DuplicateDecision.h"
#include "storage/EnteredCustomer.h"

#include <QDialog>
#include <QMap>

#include <optional>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace kelvora {

// The modal side-by-side view of an import row and an existing customer it may duplicate, with
// the four ways out: skip the row, register it as new, update the customer with the row's
// non-blank values, or update it field by field as chosen in the last column. The close box and
// Escape skip, naming the candidate on screen. `result` is set once the dialog has closed.
class ExcelDuplicateCompareDialog : public QDialog {
    Q_OBJECT

  public:
    ExcelDuplicateCompareDialog(QWidget* parent, std::vector<ImportCandidate> candidates,
                                StandardValues incoming_values, QStringList mapped_keys, ConfigDoc field_defs);

    std::optional<DuplicateDecision> result;

    // Ends the dialog with this action for the candidate on screen.
    void finish(DuplicateAction action);
    // Shows another candidate; every per-field choice returns to its preset.
    void show_candidate(int index);
    // The candidate on screen.
    int current_candidate() const { return current_; }

    // "ID 12  山田太郎  /  090-…" of a candidate.
    static QString candidate_label(const CustomerRow& row);

    // nullptr with a single candidate.
    QComboBox* candidate_combo = nullptr;
    QLabel* reason_label = nullptr;
    QScrollArea* table_area = nullptr;
    // Field key → its choice ("既存"/"Excel") for the candidate on screen; fields whose values are
    // equal have none.
    QMap<QString, QComboBox*> choice_combos;
    QPushButton* skip_button = nullptr;
    QPushButton* new_button = nullptr;
    QPushButton* update_button = nullptr;
    QPushButton* merge_button = nullptr;

  public slots:
    void reject() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build_table();

    std::vector<ImportCandidate> candidates_;
    StandardValues incoming_;
    QStringList mapped_keys_;
    ConfigDoc field_defs_;
    int current_ = 0;
};

}  // namespace kelvora
