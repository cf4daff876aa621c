/*
 * Builds the detail pane's tab widget in a fixed order. The info tab comes first, holding a
 * read-only wrapped text view inside a container and a frame. After it comes one tab per enabled
 * feature among contacts, lessons, payments and images. Helpers make each tab with its vertical
 * layout, each list with preset column widths, and each button row above its list. List headings
 * come from the section's configured labels. The widgets are public members for the owner to fill
 * and connect; this constructor connects none of them.
 */
#include "ui/HistoryTabs.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "ui/UiFonts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <initializer_list>

namespace kelvora {

namespace {

// layout is an out-parameter. Each call repoints the caller's variable to the new tab's layout, so
// the constructor's following addWidget calls land in the tab just made.
QWidget* new_tab(QTabWidget* tabs, const QString& title, QVBoxLayout*& layout) {
    auto* tab = new QWidget(tabs);
    layout = new QVBoxLayout(tab);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    tabs->addTab(tab, title);
    return tab;
}

// Sorting is off and the headers cannot be clicked, so rows stay in insertion order. Widths apply
// from column 0 in order; columns beyond the list keep the default width. The last column is not
// stretched, so the given widths hold.
QTreeWidget* new_list(QWidget* parent, const QStringList& headings, std::initializer_list<int> widths,
                      bool selectable) {
    auto* tree = new QTreeWidget(parent);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setItemsExpandable(false);
    tree->setSortingEnabled(false);
    tree->setAllColumnsShowFocus(true);
    tree->setSelectionMode(selectable ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
    tree->setColumnCount(int(headings.size()));
    tree->setHeaderLabels(headings);
    tree->header()->setSectionsClickable(false);
    tree->header()->setStretchLastSection(false);
    tree->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    int column = 0;
    for (int width : widths)
        tree->setColumnWidth(column++, width);
    return tree;
}

// A key the section's labels lack falls back to a document holding the key itself.
QStringList headings(const ConfigDoc& config, const QString& section, const QStringList& keys) {
    const ConfigDoc labels = history_labels(config, section);
    QStringList out;
    for (const QString& key : keys)
        out << config_text(labels.value(key.toStdString(), ConfigDoc(key.toStdString())));
    return out;
}

// Buttons and texts pair by position, so texts needs at least as many entries as there are
// buttons. Each new button is written through its member's address. The trailing stretch keeps the
// buttons left-aligned. The row is returned so that a caller can append to it.
QHBoxLayout* button_row(QWidget* parent, QVBoxLayout* layout, std::initializer_list<QPushButton**> buttons,
                        const QStringList& texts) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    int i = 0;
    for (QPushButton** button : buttons) {
        *button = new QPushButton(texts[i++], parent);
        row->addWidget(*button);
    }
    row->addStretch(1);
    layout->addLayout(row);
    return row;
}

}  // namespace

// Headings and the constructor's widths follow this order, e.g. contacts' 100, 90, 220 and 320 go
// to date, type, summary and memo.
QStringList contact_columns() {
    return {QStringLiteral("date"), QStringLiteral("type"), QStringLiteral("summary"),
            QStringLiteral("memo")};
}

QStringList lesson_columns() {
    return {QStringLiteral("date"), QStringLiteral("subject"), QStringLiteral("progress"),
            QStringLiteral("next"), QStringLiteral("memo")};
}

QStringList payment_columns() {
    return {QStringLiteral("date"),     QStringLiteral("direction"), QStringLiteral("amount"),
            QStringLiteral("category"), QStringLiteral("method"),    QStringLiteral("memo")};
}

// image_library only decides whether the image tab shows its notice about previews.
HistoryTabs::HistoryTabs(const ConfigDoc& config, bool image_library, QWidget* parent) : QTabWidget(parent) {
    QVBoxLayout* layout = nullptr;

    info_tab = new_tab(this, QStringLiteral("基本情報"), layout);
    info_left_container = new QWidget(info_tab);
    auto* container_layout = new QVBoxLayout(info_left_container);
    container_layout->setContentsMargins(0, 0, 0, 0);
    info_view_frame = new QFrame(info_left_container);
    auto* frame_layout = new QVBoxLayout(info_view_frame);
    frame_layout->setContentsMargins(0, 0, 0, 0);
    info_text = new QPlainTextEdit(info_view_frame);
    info_text->setReadOnly(true);
    info_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    info_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    info_text->setFont(ui_font(11));
    frame_layout->addWidget(info_text);
    container_layout->addWidget(info_view_frame);
    layout->addWidget(info_left_container);

    // A disabled feature adds no tab and leaves that tab's members nullptr, so later tabs move up
    // in index.
    if (feature_enabled(config, QStringLiteral("contacts"))) {
        contact_tab = new_tab(this, history_section_label(config, QStringLiteral("contacts")), layout);
        contact_tree = new_list(contact_tab, headings(config, QStringLiteral("contacts"), contact_columns()),
                                {100, 90, 220, 320}, true);
        // The contact tab has no edit or delete buttons, unlike the lesson and payment tabs.
        layout->addWidget(contact_tree);
    }
    if (feature_enabled(config, QStringLiteral("lessons"))) {
        lesson_tab = new_tab(this, history_section_label(config, QStringLiteral("lessons")), layout);
        button_row(lesson_tab, layout, {&lesson_edit_button, &lesson_delete_button},
                   {QStringLiteral("編集"), QStringLiteral("削除")});
        lesson_tree = new_list(lesson_tab, headings(config, QStringLiteral("lessons"), lesson_columns()),
                               {100, 180, 200, 190, 180}, true);
        layout->addWidget(lesson_tree);
    }
    if (feature_enabled(config, QStringLiteral("payments"))) {
        payment_tab = new_tab(this, history_section_label(config, QStringLiteral("payments")), layout);
        button_row(payment_tab, layout, {&payment_edit_button, &payment_delete_button},
                   {QStringLiteral("編集"), QStringLiteral("削除")});
        payment_tree = new_list(payment_tab, headings(config, QStringLiteral("payments"), payment_columns()),
                                {100, 70, 100, 100, 100, 220}, true);
        layout->addWidget(payment_tree);
    }
    if (feature_enabled(config, QStringLiteral("images"))) {
        image_tab = new_tab(this, QStringLiteral("画像・資料"), layout);
        QHBoxLayout* row = button_row(
            image_tab, layout, {&image_add_button, &image_open_button, &image_delete_button},
            {QStringLiteral("画像を追加"), QStringLiteral("画像を開く"), QStringLiteral("画像を削除")});
        if (!image_library) {
            // Added after the stretch, the notice sits at the right end of the button row.
            row->addWidget(
                new QLabel(QStringLiteral("JPG/PNGのプレビュー表示には画像ライブラリが必要です"), image_tab),
                0, Qt::AlignRight);
        }
        image_splitter = new QSplitter(Qt::Horizontal, image_tab);
        image_tree = new_list(image_splitter, {QStringLiteral("ファイル名"), QStringLiteral("説明")},
                              {180, 170}, true);
        auto* preview_host = new QWidget(image_splitter);
        auto* preview_layout = new QVBoxLayout(preview_host);
        preview_layout->setContentsMargins(10, 0, 0, 0);
        // The preview starts with placeholder text and never shrinks below 120×90.
        image_preview = new QLabel(QStringLiteral("画像を選択してください"), preview_host);
        image_preview->setAlignment(Qt::AlignCenter);
        image_preview->setMinimumSize(120, 90);
        preview_layout->addWidget(image_preview);
        image_splitter->addWidget(image_tree);
        image_splitter->addWidget(preview_host);
        // Extra width is shared 2:3, e.g. 500 spare pixels give about 200 to the list and 300 to
        // the preview.
        image_splitter->setStretchFactor(0, 2);
        image_splitter->setStretchFactor(1, 3);
        // Stretch 1 lets the splitter take the tab's remaining height below the buttons.
        layout->addWidget(image_splitter, 1);
    }
}

}  // namespace kelvora
