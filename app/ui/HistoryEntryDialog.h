#pragma once

#include "config/ConfigDefaults.h"
#include "storage/HistoryEntries.h"

#include <QDialog>
#include <QHash>

#include <optional>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kelvora {

class UserDialogs;

// What the contact, lesson and payment dialogs share: a fixed-size modal window titled
// "{section}を追加" or "{section}を編集", labelled rows with the section's labels, and "保存" and
// "キャンセル". "保存" runs the section's checks; an error is shown in a box owned by the dialog,
// which stays open with its input. Cancel and the close box give no result; Escape does nothing,
// so a stray key never throws a typed entry away.
class HistoryEntryDialog : public QDialog {
    Q_OBJECT

  public:
    // Set only by a successful "保存".
    std::optional<HistoryEntry> result;

    void save();

    HistorySection section() const { return section_; }
    // The input of a column (history_entry_columns); nullptr for another name.
    QWidget* input(const QString& column) const { return inputs_.value(column); }
    QPushButton* save_button = nullptr;
    QPushButton* cancel_button = nullptr;

  protected:
    // `labels` and `section_title` as the configuration gives them; blanks take the defaults.
    HistoryEntryDialog(QWidget* parent, HistorySection section, const ConfigDoc& labels,
                       const QString& section_title, bool editing, UserDialogs& dialogs);

    // Rows in order, each labelled by its label key. Widths are in characters.
    QLineEdit* add_entry(const QString& column, const char* label_key, int width, const QString& start);
    // An editable box accepts any text besides the offered ones; a read-only one keeps a starting
    // value it does not offer as an extra first choice, so saving unchanged keeps it.
    QComboBox* add_choice(const QString& column, const char* label_key, int width, const QStringList& offered,
                          const QString& start, bool editable);
    QPlainTextEdit* add_memo(int columns, int lines, const QString& start);
    // The button row; call after the last row.
    void finish_rows();

    void keyPressEvent(QKeyEvent* event) override;

  private:
    QString label_text(const char* key) const;
    void add_row(const QString& column, const char* label_key, QWidget* input, Qt::Alignment label_alignment);

    HistorySection section_;
    ConfigDoc labels_;
    UserDialogs& dialogs_;
    QGridLayout* grid_ = nullptr;
    int next_row_ = 0;
    QHash<QString, QWidget*> inputs_;
};

// Today's local date as "YYYY-MM-DD", where new entries start.
QString today_text();
// A stored value as a dialog starts from it: NULL as "", whole numbers without a fraction.
QString stored_text(const std::optional<SqlRow>& row, const char* column);

}  // namespace kelvora
