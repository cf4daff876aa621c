// App: building the main window, the splitter position and the wheel routing of the detail pane.
#include "ui/App.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "ui/CustomerListPane.h"
#include "ui/DetailPane.h"
#include "ui/DetailScrollArea.h"
#include "ui/HistoryTabs.h"
#include "ui/InlineCustomerEditor.h"
#include "ui/MainToolbar.h"
#include "ui/PhotoCard.h"
#include "ui/SplitterRatio.h"
#include "ui/UiFonts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <chrono>
#include <cmath>

namespace kelvora {

namespace {

using namespace std::chrono_literals;

// Delay before the stored splitter ratio is applied, giving the window time to be laid out at its
// real size.
constexpr auto kSplitterRestoreDelay = 150ms;
// Pause after typing before the list is searched again.
constexpr auto kSearchDelay = 250ms;

// Photos and previews need JPEG and PNG decoding; without them the window says so.
bool image_library_available() {
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    return formats.contains("jpeg") && formats.contains("png");
}

// Lists and multi-line texts scroll themselves.
bool scrolls_itself(QWidget* widget, const QWidget* stop) {
    for (QWidget* w = widget; w && w != stop; w = w->parentWidget()) {
        if (qobject_cast<QAbstractItemView*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
            qobject_cast<QTextEdit*>(w))
            return true;
    }
    return false;
}

}  // namespace

void App::build_ui() {
    setFont(ui_font());
    // Passed to the detail pane, which is built with or without image support accordingly.
    const bool images_ok = image_library_available();

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    toolbar = new MainToolbar(app_config, central);
    search_var = toolbar->search_entry;
    filter_combo = toolbar->type_filter;
    filter_var = QStringLiteral("すべて");
    column->addWidget(toolbar);

    main_paned = new QSplitter(Qt::Horizontal, central);
    // Neither side can be dragged down to zero width.
    main_paned->setChildrenCollapsible(false);
    auto* paned_host = new QVBoxLayout;
    // These ten-pixel side margins are the 20 subtracted from the window width below.
    paned_host->setContentsMargins(10, 0, 10, 10);
    paned_host->addWidget(main_paned);
    column->addLayout(paned_host, 1);

    list_field_defs = list_fields(app_config);
    list_pane = new CustomerListPane(list_field_defs, page_size, main_paned);
    customer_tree = list_pane->tree;
    prev_btn = list_pane->prev_button;
    next_btn = list_pane->next_button;
    page_var = list_pane->page_label;

    detail_host = new DetailScrollArea(main_paned);
    detail_pane = new DetailPane(app_config, images_ok);
    detail_host->set_content(detail_pane);
    main_paned->addWidget(list_pane);
    main_paned->addWidget(detail_host);
    main_paned->setStretchFactor(0, 3);
    main_paned->setStretchFactor(1, 2);
    // The list takes three fifths, but the detail pane starts wide enough for its content (the
    // width it is laid out at) while the window allows.
    const int inner = std::max(2, width() - 20 - main_paned->handleWidth());
    const int right =
        std::min(std::max(inner * 2 / 5, DetailScrollArea::kMinimumContentWidth), inner * 3 / 5);
    main_paned->setSizes({inner - right, right});
    // Mouse releases on the handle reach eventFilter, which stores the new ratio.
    main_paned->handle(1)->installEventFilter(this);

    header_name = detail_pane->header_name;
    header_type = detail_pane->header_type;
    edit_info_button = detail_pane->edit_info_button;
    HistoryTabs* tabs = detail_pane->tabs;
    notebook = tabs;
    info_tab = tabs->info_tab;
    contact_tab = tabs->contact_tab;
    lesson_tab = tabs->lesson_tab;
    payment_tab = tabs->payment_tab;
    image_tab = tabs->image_tab;
    info_view_frame = tabs->info_view_frame;
    info_text = tabs->info_text;
    info_left_container = tabs->info_left_container;
    contact_tree = tabs->contact_tree;
    lesson_tree = tabs->lesson_tree;
    payment_tree = tabs->payment_tree;
    image_tree = tabs->image_tree;
    image_preview = tabs->image_preview;
    // Without a photo card there are no previews and main_preview is null.
    main_previews = detail_pane->photo_card ? detail_pane->photo_card->photo_slots : QList<QLabel*>();
    main_preview = main_previews.isEmpty() ? nullptr : main_previews.first();
    inline_editing = false;

    setCentralWidget(central);

    status_var = new QLabel(this);
    status_var->setContentsMargins(10, 4, 10, 4);
    status_var->setText(QStringLiteral("OneDrive保存先: ") + settings.text("onedrive_dir") +
                        QStringLiteral(" / MURELO設定: ") +
                        config_text(app_config.value("config_version", ConfigDoc(1))));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(status_var, 1);

    // Single-shot, so each timeout runs one refresh rather than repeating.
    search_timer_ = new QTimer(this);
    search_timer_->setSingleShot(true);
    search_timer_->setInterval(kSearchDelay);
    connect(search_timer_, &QTimer::timeout, this, [this] {
        search_after_id = nullptr;
        reset_and_refresh();
    });
    connect(toolbar, &MainToolbar::search_key_released, this, &App::schedule_search);
    // Text committed by an input method arrives without key releases; it narrows the list too.
    connect(search_var, &QLineEdit::textEdited, this, &App::schedule_search);
    if (filter_combo) {
        // Choosing a type stores it and refreshes the list at once, without the search delay.
        connect(filter_combo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
            filter_var = text;
            reset_and_refresh();
        });
    }
    connect(list_pane, &CustomerListPane::heading_clicked, this, &App::sort_customers_by);
    connect(customer_tree, &QTreeWidget::itemSelectionChanged, this, &App::on_customer_select);
    connect(prev_btn, &QPushButton::clicked, this, &App::prev_page);
    connect(next_btn, &QPushButton::clicked, this, &App::next_page);
    if (toolbar->export_button) connect(toolbar->export_button, &QPushButton::clicked, this, &App::export_csv);
    connect(toolbar->backup_button, &QPushButton::clicked, this, &App::open_backup_manager);
    connect(toolbar->settings_button, &QPushButton::clicked, this, &App::open_settings);
    _update_customer_sort_headings();
    _bind_record_commands();

    // Installed application-wide, so wheel events from every widget pass through eventFilter.
    qApp->installEventFilter(this);
    // Deferred so the splitter has its final width when the stored ratio is applied.
    QTimer::singleShot(kSplitterRestoreDelay, this, &App::_restore_main_splitter);
}

void App::_restore_main_splitter() {
    try {
        if (!main_paned) return;
        const int width = main_paned->width();
        const std::optional<double> ratio = stored_split_ratio(settings);
        // Nothing stored, or a width of 0 or 1 meaning the splitter is not laid out yet, keeps the
        // sizes set in build_ui.
        if (!ratio || width <= 1) return;
        const int position = split_position(*ratio, width);
        // The right side gets what remains after the left side and the handle, never less than
        // zero.
        main_paned->setSizes({position, std::max(0, width - position - main_paned->handleWidth())});
    } catch (const std::exception&) {
        // A position that cannot be restored leaves the splitter where it is.
    }
}

void App::_save_main_splitter() {
    try {
        if (!main_paned || main_paned->sizes().isEmpty()) return;
        // Stores the left side's share of the splitter width; when split_ratio_to_store gives
        // nothing, nothing is saved.
        const std::optional<double> ratio =
            split_ratio_to_store(main_paned->sizes().first(), main_paned->width());
        if (!ratio) return;
        settings.set("main_split_ratio", *ratio);
        save_settings(settings);
    } catch (const std::exception&) {
        // Losing the position only costs the user a drag at the next start.
    }
}

// Compares in screen coordinates, since wheel events arrive here for widgets anywhere in the
// window.
bool App::_pointer_inside_right_canvas(const QPoint& global_pos) const {
    if (!detail_host || !detail_host->isVisible()) return false;
    const QWidget* canvas = detail_host->viewport();
    return QRect(canvas->mapToGlobal(QPoint(0, 0)), canvas->size()).contains(global_pos);
}

// Returns true only when the detail pane scrolled, which tells eventFilter to consume the event.
bool App::_right_mousewheel(QWidget* event_widget, const QPoint& global_pos, int delta) {
    if (!_pointer_inside_right_canvas(global_pos)) return false;
    // Lists and text editors inside the pane keep the turn for themselves.
    if (scrolls_itself(event_widget, detail_host)) return false;
    detail_host->scroll_units(Qt::Vertical, wheel_units(delta));
    return true;
}

// Shift-scrolling moves the detail pane sideways, even over lists and text editors.
bool App::_right_shift_mousewheel(const QPoint& global_pos, int delta) {
    if (!_pointer_inside_right_canvas(global_pos)) return false;
    detail_host->scroll_units(Qt::Horizontal, wheel_units(delta));
    return true;
}

bool App::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && main_paned && watched == main_paned->handle(1) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        _save_main_splitter();
    } else if (event->type() == QEvent::Wheel && detail_host) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Widgets in other windows, such as dialogs, keep their normal wheel handling.
        if (!widget || widget->window() != this) return QMainWindow::eventFilter(watched, event);
        // The inline editor scrolls itself.
        if (inline_editor && (widget == inline_editor || inline_editor->isAncestorOf(widget)))
            return QMainWindow::eventFilter(watched, event);
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint global = wheel->globalPosition().toPoint();
        const QPoint angle = wheel->angleDelta();
        // A turn a list declined travels up to its parents: judge it by the widget under the
        // pointer, not by the parent it has reached.
        QWidget* under = widget->childAt(widget->mapFromGlobal(global));
        QWidget* event_widget = under ? under : widget;
        if (wheel->modifiers() & Qt::ShiftModifier) {
            // When a Shift turn has no vertical component, its horizontal one is used instead.
            const int delta = angle.y() != 0 ? angle.y() : angle.x();
            if (delta != 0 && _right_shift_mousewheel(global, delta)) return true;
        } else if (angle.y() != 0 && _right_mousewheel(event_widget, global, angle.y())) {
            return true;
        }
    }
    // Everything not consumed above continues to its widget as usual.
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace kelvora
