/*
 * Builds the new-customer form: a scrolling area whose body holds a grid that CustomerFieldRows
 * fills from the sanitized configuration's visible fields, followed by a save and cancel row on
 * the next free grid row. Standard fields start from the initial row when one is given, else from
 * the new-customer defaults; custom fields start only from the pre-filled custom values. on_save
 * reads the rows, runs check_customer_form and closes only when it returns a customer. An event
 * filter on the dialog and each child lets the wheel scroll the form.
 */
#include "ui/CustomerDialog.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "storage/CustomerFormRules.h"
#include "ui/CustomerFieldRows.h"
#include "ui/WheelScroll.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace kelvora {

namespace {

constexpr int kButtonGap = 8;

// A custom field's starting text comes only from a pre-fill, unchanged.
CustomValues visible_custom_start(const std::vector<ConfigDoc>& fields, const CustomValues& prefilled) {
    CustomValues start;
    for (const ConfigDoc& fd : fields) {
        if (!fd.value("custom", false)) continue;
        const QString key = config_text(fd.value("key", ConfigDoc()));
        start.insert(key, prefilled.value(key));
    }
    return start;
}

}  // namespace

CustomerDialog::CustomerDialog(QWidget* parent, const QString& title, const Settings& settings,
                               const ConfigDoc& app_config, UserDialogs& dialogs,
                               const std::optional<CustomerRow>& initial,
                               const std::optional<CustomValues>& custom_values)
    : QDialog(parent),
      settings_(settings),
      dialogs_(dialogs),
      config_(sanitize_config(app_config)),
      prefilled_custom_(custom_values.value_or(CustomValues())) {
    setWindowTitle(title);
    setModal(true);
    resize(610, 720);
    setMinimumSize(570, 560);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    canvas = new QScrollArea(this);
    canvas->setFrameShape(QFrame::NoFrame);
    canvas->setWidgetResizable(true);
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(canvas);

    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(4, 2, 10, 8);
    const std::vector<ConfigDoc> fields = visible_fields(config_);
    const StandardValues start =
        initial ? prefilled_customer_values(config_, *initial, settings) : new_customer_values(config_);
    rows = new CustomerFieldRows(body, grid, config_, fields, start,
                                 visible_custom_start(fields, prefilled_custom_), dialogs, this);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 14, 0, 4);
    buttons->setSpacing(kButtonGap);
    buttons->addStretch(1);
    save_button = new QPushButton(QStringLiteral("保存"), body);
    cancel_button = new QPushButton(QStringLiteral("キャンセル"), body);
    // Enter in an entry must not save half a form; saving is a click or Ctrl+S.
    save_button->setAutoDefault(false);
    cancel_button->setAutoDefault(false);
    buttons->addWidget(save_button);
    buttons->addWidget(cancel_button);
    // The buttons go on the first grid row after the fields, and the stretch on the row below
    // keeps the form at the top when it is shorter than the viewport.
    grid->addLayout(buttons, rows->next_row(), 0, 1, 2);
    grid->setRowStretch(rows->next_row() + 1, 1);
    canvas->setWidget(body);

    connect(save_button, &QPushButton::clicked, this, &CustomerDialog::on_save);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    auto* save_key = new QShortcut(QKeySequence::Save, this);
    connect(save_key, &QShortcut::activated, this, &CustomerDialog::on_save);

    // The wheel scrolls the form wherever the pointer is, the inputs included.
    installEventFilter(this);
    // Runs after the rows are built, so their inputs are among the children that get the filter.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

void CustomerDialog::on_save() {
    // The pre-fill goes in as custom_base alongside what was typed.
    const CustomerFormInput input = rows->input(prefilled_custom_);
    std::optional<EnteredCustomer> checked = check_customer_form(input, config_, settings_, dialogs_, this);
    // On a failed check the dialog stays open with its input; the check reports to the user
    // itself.
    if (!checked) return;
    result = std::move(checked);
    accept();
}

bool CustomerDialog::eventFilter(QObject* watched, QEvent* event) {
    // The wheel helper gets first say on every filtered event; whatever it does not consume goes
    // to the base filter.
    if (scroll_window_by_wheel(this, canvas, watched, event)) return true;
    return QDialog::eventFilter(watched, event);
}

void CustomerDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    activateWindow();
    // A new customer starts with the name.
    if (QWidget* name = rows->input_widget(QStringLiteral("name"))) name->setFocus(Qt::OtherFocusReason);
}

}  // namespace kelvora
