#pragma once

#include "config/ConfigDefaults.h"
#include "storage/CustomerFormRules.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace kelvora {

class UserDialogs;

// The input rows of a customer, shared by the customer form and the inline editor: a label and an
// input per visible field, chosen by one rule table, and the age row after the birth date. The
// inputs hold the values; a standard key without an input (hidden field) keeps its starting value.
class CustomerFieldRows : public QObject {
    Q_OBJECT

  public:
    // Fills `grid` of `body` from row 0. `folder_parent` owns the folder chooser (nullptr: the main
    // window).
    CustomerFieldRows(QWidget* body, QGridLayout* grid, const ConfigDoc& config,
                      std::vector<ConfigDoc> fields, const StandardValues& start,
                      const CustomValues& custom_start, UserDialogs& dialogs, QWidget* folder_parent);

    // The first grid row after the fields.
    int next_row() const { return next_row_; }

    // The input of one field in column 1 of `row` (label and buddy are set by the caller).
    QWidget* _make_field_widget(QWidget* parent, int row, const QString& key, const ConfigDoc& fd,
                                bool is_custom);
    // The folder chooser of a folder field; a chosen folder replaces the entry's text.
    void choose_folder(const QString& key);

    // Current values, trimmed: a text area's content, an entry's or combo box's text, a check box
    // as "1"/"0"; a hidden standard field's starting value.
    QString _std_value(const QString& key) const;
    QString _custom_value(const QString& key, const ConfigDoc& fd) const;
    // Everything "保存" checks; `custom_base` goes into the result first.
    CustomerFormInput input(const CustomValues& custom_base) const;

    // The input of a visible field by key (nullptr when not shown); the age row's value.
    QWidget* input_widget(const QString& key) const { return inputs_.value(key); }
    QLabel* age_value() const { return age_value_; }
    const std::vector<ConfigDoc>& fields() const { return fields_; }

  private:
    void update_age();

    UserDialogs& dialogs_;
    QPointer<QWidget> folder_parent_;
    ConfigDoc config_;
    std::vector<ConfigDoc> fields_;
    StandardValues start_;
    CustomValues custom_start_;
    QGridLayout* grid_;
    // Standard and custom keys never collide (custom keys begin with "custom_").
    QHash<QString, QWidget*> inputs_;
    QLineEdit* birthdate_ = nullptr;
    QLabel* age_value_ = nullptr;
    int next_row_ = 0;
};

// The text of an input as the form reads it (untrimmed).
QString input_text(const QWidget* input);

}  // namespace kelvora
