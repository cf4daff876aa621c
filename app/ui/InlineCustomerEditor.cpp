/*
 * Builds the inline customer editor: a scroll area whose body holds the customer's field rows,
 * laid out in a grid by CustomerFieldRows, followed by save and cancel buttons that only emit
 * signals. The rows' values are read once after construction and kept, and has_unsaved_changes
 * compares the current reading against them. An event filter on the viewport, the body and every
 * child outside a plain text area turns wheel turns into scrolling of the whole editor, horizontal
 * with Shift.
 */
#include "ui/InlineCustomerEditor.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "shell/DateText.h"
#include "storage/CustomerFormRules.h"
#include "ui/CustomerFieldRows.h"
#include "ui/SplitterRatio.h"
#include "ui/WheelScroll.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWheelEvent>

namespace kelvora {

namespace {

// Custom fields start at the stored value, a date in its normalised form.
CustomValues custom_start(const std::vector<ConfigDoc>& fields, const CustomValues& stored) {
    // Only fields marked custom are taken; date-typed ones go through normalize_date_text, and
    // other types keep the stored text.
    CustomValues start;
    for (const ConfigDoc& fd : fields) {
        if (!fd.value("custom", false)) continue;
        const QString key = config_text(fd.value("key", ConfigDoc()));
        const QString value = stored.value(key);
        start.insert(key, config_text(fd.value("type", ConfigDoc())) == QLatin1String("date")
                              ? normalize_date_text(value)
                              : value);
    }
    return start;
}

// Walks up the parents, so a widget inside a QPlainTextEdit, such as its viewport, counts as
// inside; a null widget gives false.
bool inside_text_area(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const QPlainTextEdit*>(w)) return true;
    }
    return false;
}

}  // namespace

InlineCustomerEditor::InlineCustomerEditor(QWidget* parent, const ConfigDoc& app_config,
                                           const CustomerRow& row_, const CustomValues& custom_values,
                                           const Settings& settings, UserDialogs& dialogs)
    : QScrollArea(parent), row(row_), custom_at_start(custom_values) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* body = new QWidget;
    body->setMinimumWidth(kMinimumBodyWidth);
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(4, 2, 10, 8);
    const std::vector<ConfigDoc> fields = visible_fields(app_config);
    rows = new CustomerFieldRows(body, grid, app_config, fields,
                                 stored_customer_values(app_config, row, settings),
                                 custom_start(fields, custom_at_start), dialogs, nullptr);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 14, 0, 4);
    buttons->setSpacing(8);
    save_button = new QPushButton(QStringLiteral("変更を保存"), body);
    cancel_button = new QPushButton(QStringLiteral("キャンセル"), body);
    buttons->addWidget(save_button);
    buttons->addWidget(cancel_button);
    buttons->addStretch(1);
    // The buttons take the next free grid row across both columns; the row after it gets the
    // stretch, so extra height goes below the buttons and the rows stay at the top.
    grid->addLayout(buttons, rows->next_row(), 0, 1, 2);
    grid->setRowStretch(rows->next_row() + 1, 1);
    setWidget(body);

    connect(save_button, &QPushButton::clicked, this, &InlineCustomerEditor::save_requested);
    connect(cancel_button, &QPushButton::clicked, this, &InlineCustomerEditor::cancel_requested);

    // Read from the built rows, not from the stored values, so a value the rows normalise (a date,
    // for one) does not count as a change at once.
    const CustomerFormInput opening = rows->input(custom_at_start);
    standard_at_opening_ = opening.standard;
    custom_at_opening_ = opening.custom;

    // Bound once every row exists. Text areas keep their own scrolling.
    viewport()->installEventFilter(this);
    body->installEventFilter(this);
    for (QWidget* child : body->findChildren<QWidget*>()) {
        if (!inside_text_area(child)) child->installEventFilter(this);
    }
}

bool InlineCustomerEditor::has_unsaved_changes() const {
    const CustomerFormInput now = rows->input(custom_at_start);
    return now.standard != standard_at_opening_ || now.custom != custom_at_opening_;
}

bool InlineCustomerEditor::eventFilter(QObject* watched, QEvent* event) {
    // An open choice list is a window of its own and scrolls itself.
    const auto* widget = qobject_cast<QWidget*>(watched);
    // Events that are not wheel turns, watched objects that are not widgets, and widgets in
    // another window go to the base class.
    if (event->type() != QEvent::Wheel || !widget || widget->window() != window())
        return QScrollArea::eventFilter(watched, event);
    auto* wheel = static_cast<QWheelEvent*>(event);
    // A turn a text area passed on at its end stops here rather than scrolling the editor.
    if (inside_text_area(QApplication::widgetAt(wheel->globalPosition().toPoint()))) return true;
    const QPoint angle = wheel->angleDelta();
    if (wheel->modifiers() & Qt::ShiftModifier) {
        // With Shift, a vertical turn scrolls sideways; if only the x delta is set, that one is
        // used.
        const int delta = angle.y() != 0 ? angle.y() : angle.x();
        if (delta != 0) scroll_area_units(this, Qt::Horizontal, wheel_units(delta));
    } else if (angle.y() != 0) {
        scroll_area_units(this, Qt::Vertical, wheel_units(angle.y()));
    }
    // The turn is always consumed, so a combo box or spin box under the cursor never changes its
    // value from the wheel.
    return true;
}

}  // namespace kelvora
