#pragma once

#include "config/ConfigDefaults.h"

#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace kelvora {

// The left pane: the customer list, one column per list field (column id = field key), and the
// pager row under it.
class CustomerListPane : public QWidget {
    Q_OBJECT

  public:
    CustomerListPane(const std::vector<ConfigDoc>& list_field_defs, int page_size, QWidget* parent = nullptr);

    // The field key of a column, and the column of a key (-1 when none).
    QString column_key(int column) const;
    int column_of(const QString& key) const;

    QTreeWidget* tree = nullptr;
    QPushButton* prev_button = nullptr;
    QLabel* page_label = nullptr;
    QPushButton* next_button = nullptr;

  signals:
    void heading_clicked(const QString& key);

  private:
    QStringList keys_;
};

// Column width in the list by field type and key.
int list_column_width(const ConfigDoc& field);

}  // namespace kelvora
