#pragma once

#include "config/ConfigDefaults.h"

#include <QTabWidget>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;

namespace kelvora {

class FittedImageLabel;

// The notebook of the detail pane: "基本情報" always, then the contact, lesson and payment
// histories and "画像・資料", each only with its feature. Members of a missing tab stay nullptr.
class HistoryTabs : public QTabWidget {
    Q_OBJECT

  public:
    HistoryTabs(const ConfigDoc& config, bool image_library, QWidget* parent = nullptr);

    QWidget* info_tab = nullptr;
    // Inline editing (customer records) swaps its content for the editor.
    QWidget* info_left_container = nullptr;
    QFrame* info_view_frame = nullptr;
    QPlainTextEdit* info_text = nullptr;

    QWidget* contact_tab = nullptr;
    QTreeWidget* contact_tree = nullptr;

    QWidget* lesson_tab = nullptr;
    QTreeWidget* lesson_tree = nullptr;
    QPushButton* lesson_edit_button = nullptr;
    QPushButton* lesson_delete_button = nullptr;

    QWidget* payment_tab = nullptr;
    QTreeWidget* payment_tree = nullptr;
    QPushButton* payment_edit_button = nullptr;
    QPushButton* payment_delete_button = nullptr;

    QWidget* image_tab = nullptr;
    QTreeWidget* image_tree = nullptr;
    FittedImageLabel* image_preview = nullptr;
    QSplitter* image_splitter = nullptr;
    QPushButton* image_add_button = nullptr;
    QPushButton* image_open_button = nullptr;
    QPushButton* image_delete_button = nullptr;
};

// The column keys of each history list, in column order.
QStringList contact_columns();
QStringList lesson_columns();
QStringList payment_columns();

}  // namespace kelvora
