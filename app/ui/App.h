#pragma once

#include "config/ConfigDefaults.h"
#include "security/PasswordAccessContext.h"
#include "security/PasswordRecovery.h"
#include "security/SessionAccess.h"
#include "shell/Settings.h"
#include "storage/CustomValues.h"
#include "storage/CustomerListQuery.h"
#include "storage/EnteredCustomer.h"
#include "storage/SqlRow.h"
#include "storage/Storage.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QTreeWidget;

namespace kelvora {

class CustomerListPane;
class DetailPane;
class DetailScrollArea;
class InlineCustomerEditor;
class MainToolbar;
class SystemOpener;
class UserDialogs;

// The main window and the state of the run. Construction runs the start-up sequence; the window
// is shown only once everything it needs is ready. The state is kept in plain public fields
// because every command of the application reads and updates it.
class App : public QMainWindow {
    Q_OBJECT

  public:
    // Runs the start-up sequence. Returns the shown window, which deletes itself when closed, or
    // nullptr when start-up ended (any message has been shown and the window destroyed). A fault
    // while building the window, after the data was prepared, propagates (window destroyed).
    static App* create(UserDialogs& dialogs);
    ~App() override;

    // The open database; nullptr while it is closed.
    Database* db() const { return storage ? storage->conn() : nullptr; }

    // The close sequence: the backup and the encrypted store are written, then the window goes.
    // A failed save is shown and the window stays. A second request while one runs is ignored.
    void on_close();

    // Start-up authentication: the record in force and the password of the run.
    SessionAccess authenticate_startup();
    // The password recovery behind the login prompt's forgot button, and its two halves: new
    // access, or nothing to return to the prompt. May throw PasswordRecoveryPending.
    std::optional<SessionAccess> _forgot_password_flow(const AuthRecord& record);
    bool _create_password_reset_request(const AuthRecord& record);
    std::optional<SessionAccess> _import_password_reset_file(const AuthRecord& record);
    // A key or mouse-button press somewhere in the application.
    void mark_activity();
    // Locks the idle window when due; re-arms itself every 30 s until the close.
    void check_auto_lock();
    // Hides the window until the password is given again, or closes on request.
    void lock_screen();
    // Password commands of the settings dialog, which passes itself as parent.
    void change_password(QWidget* parent);
    void disable_startup_password(QWidget* parent);

    // The once-only rewrite of dates stored by older versions; commits.
    void normalize_stored_date_fields();
    // The template-change command of the settings dialog; takes effect at the next start.
    void change_business_template(QWidget* parent);

    UserDialogs& dialogs;
    Settings settings;
    std::unique_ptr<Storage> storage;
    QString business_template_id;
    nlohmann::ordered_json app_config = nlohmann::ordered_json::object();
    nlohmann::ordered_json auth_data;
    QString session_password;
    // Seconds since the epoch, wall clock.
    qint64 last_activity = 0;
    bool locked = false;
    bool closing = false;
    // An import's transaction is open: the close may not run meanwhile, nor the lock prompt's exit.
    bool importing = false;
    std::optional<qint64> selected_customer_id;
    int page = 0;
    int page_size = 0;
    qint64 total_count = 0;
    std::optional<QString> sort_field_key;
    bool sort_desc = false;
    // Pending delayed search; nullptr when none is pending.
    QTimer* search_after_id = nullptr;
    QPixmap main_preview_photo;
    std::array<QPixmap, 4> main_preview_photos;
    QPixmap image_preview_photo;

    // ---- Main window layout ----
    // Builds the window's contents from app_config; called once, after the database is open.
    void build_ui();
    // Sets the splitter from main_split_ratio (run 150 ms after build_ui).
    void _restore_main_splitter();
    // Stores the splitter position in main_split_ratio and writes the settings file; errors are
    // ignored.
    void _save_main_splitter();
    // Whether a screen position lies in the detail pane's visible area.
    bool _pointer_inside_right_canvas(const QPoint& global_pos) const;
    // Wheel turns over the detail pane scroll it, except over lists and multi-line texts, which
    // scroll themselves. True when the turn was used (consumed).
    bool _right_mousewheel(QWidget* event_widget, const QPoint& global_pos, int delta);
    // Shift + wheel scrolls the pane sideways, over any widget in it.
    bool _right_shift_mousewheel(const QPoint& global_pos, int delta);

    // ---- Customer list ----
    void schedule_search();
    void reset_and_refresh();
    void on_customer_select();
    // The row of selected_customer_id; nullopt when none is selected or it no longer exists.
    std::optional<CustomerRow> get_selected_customer();
    void refresh_customers();
    void prev_page();
    void next_page();
    void sort_customers_by(const QString& field_key);
    void _update_customer_sort_headings();
    std::optional<ConfigDoc> _list_field_def(const QString& field_key) const;
    SqlClause _customer_where() const;
    SqlClause _customer_order_by() const;
    QHash<qint64, CustomValues> _batch_custom_values(const QList<qint64>& ids, const QStringList& keys);
    QString _field_display_value(const CustomerRow& row, const ConfigDoc& field,
                                 const CustomValues& custom_values) const;

    // ---- Detail panel ----
    void refresh_detail();
    // No current customer, and the pane shows none: header prompt, empty texts and lists, every
    // photo slot empty. For when the shown customer is gone (deleted, or a backup restored).
    void clear_detail();
    void refresh_contacts();
    void refresh_lessons();
    void refresh_payments();
    void refresh_images();
    // Every stored custom value of one customer; {} for no id.
    CustomValues get_custom_values(std::optional<qint64> customer_id);

    // ---- Customer records ----
    // 新規顧客: the form, the duplicate question, then one transaction; the new customer is current.
    void add_customer();
    // Its part after the form: the question, the write, the list and details; false when not stored.
    bool _store_new_customer(const EnteredCustomer& record);
    // 基本情報を編集: the in-place editor of the current customer; once at a time.
    void edit_customer();
    // Writes the customer the editor was opened for; the editor stays open after any refusal.
    void save_inline_edit();
    void cancel_inline_edit();
    void _finish_inline_edit();
    // Before a close: unsaved edits are saved or dropped as the user says; false to stay open.
    bool _close_inline_edit_for_exit();
    // 顧客を削除: after its question, the customer with histories, values and files.
    void delete_customer();
    // Configured keys only; the caller commits.
    void save_custom_values(qint64 customer_id, const CustomValues& values);
    std::vector<CustomerRow> find_duplicates(const StandardValues& data, std::optional<qint64> exclude_id);
    // True when saving may go on: no candidate, or the user said yes.
    bool confirm_duplicates(const StandardValues& data, std::optional<qint64> exclude_id);
    // Excel取込: the file, the column mapping, the run with its progress and duplicate comparisons
    // in one transaction, then the first page and the counts.
    void import_excel();
    // 取込履歴: the recorded imports, reverting one, the rows one did not take. Returns at once.
    void open_import_history();
    // The open inline editor, which keeps the row it was opened for; nullptr while viewing.
    QPointer<InlineCustomerEditor> inline_editor;

    // ---- History entries (each statement names the entry and the current customer) ----
    void add_contact();
    void add_lesson();
    void add_payment();
    void edit_selected_lesson();
    void edit_selected_payment();
    void delete_selected_lesson();
    void delete_selected_payment();
    // The selected entry's id; nullopt, after asking "{label}を選択してください。", when none is.
    std::optional<qint64> _selected_history_id(QTreeWidget* tree, const QString& label);

    // ---- Photos, attachments and the work folder ----
    void set_profile_photo(int slot);
    void delete_profile_photo(int slot);
    void show_profile_photo_large(int slot);
    void refresh_main_preview();
    // The image scaled down into the box; null when there is nothing to show.
    QPixmap load_preview(const QString& path, QSize box = QSize(430, 330));
    void add_image();
    std::optional<SqlRow> get_selected_image_row();
    std::optional<QString> image_path_from_row(const std::optional<SqlRow>& row) const;
    void open_selected_image();
    void delete_selected_image();
    void refresh_image_preview();
    void open_work_folder();
    // Opens files and folders with the system's handlers; tests put their own in.
    std::unique_ptr<SystemOpener> opener;

    // ---- Commands on the whole database ----
    // The customers, histories and image list as CSV files beside a name the user picks.
    void export_csv();
    // The modal settings and backup windows; both return at once.
    void open_settings();
    void open_backup_manager();

    // Window elements (nullptr until build_ui, and for parts the configuration switches off).
    QLineEdit* search_var = nullptr;
    // The type filter's value; "すべて" also when the filter is not shown.
    QString filter_var = QStringLiteral("すべて");
    QComboBox* filter_combo = nullptr;
    QTreeWidget* customer_tree = nullptr;
    std::vector<ConfigDoc> list_field_defs;
    QPushButton* prev_btn = nullptr;
    QPushButton* next_btn = nullptr;
    QLabel* page_var = nullptr;
    QLabel* header_name = nullptr;
    QLabel* header_type = nullptr;
    QPushButton* edit_info_button = nullptr;
    QTabWidget* notebook = nullptr;
    QWidget* info_tab = nullptr;
    QWidget* contact_tab = nullptr;
    QWidget* lesson_tab = nullptr;
    QWidget* payment_tab = nullptr;
    QWidget* image_tab = nullptr;
    QFrame* info_view_frame = nullptr;
    QPlainTextEdit* info_text = nullptr;
    QWidget* info_left_container = nullptr;
    QTreeWidget* contact_tree = nullptr;
    QTreeWidget* lesson_tree = nullptr;
    QTreeWidget* payment_tree = nullptr;
    QTreeWidget* image_tree = nullptr;
    QLabel* image_preview = nullptr;
    // The photo slot labels in slot order, and the first of them.
    QList<QLabel*> main_previews;
    QLabel* main_preview = nullptr;
    QSplitter* main_paned = nullptr;
    QLabel* status_var = nullptr;
    // Inline editing of the basic information (customer records); idle after build_ui.
    bool inline_editing = false;
    // The areas of the window, whose remaining buttons the record, import and backup commands wire.
    MainToolbar* toolbar = nullptr;
    CustomerListPane* list_pane = nullptr;
    DetailScrollArea* detail_host = nullptr;
    DetailPane* detail_pane = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit App(UserDialogs& dialogs);

    // Start-up, in order. Each returns false when start-up must end (the message has been shown).
    bool check_encryption_facility();
    bool prepare_data();
    // The parts of prepare_data; they throw.
    void decide_configuration();
    void authenticate_and_sync();
    void open_database();
    // The window's contents, the activity bindings and the auto-lock timer, then the window.
    void start_running();

    void show_startup_error(const QString& message);
    // The buttons and keyboard shortcuts of the customer records.
    void _bind_record_commands();
    // Those of the histories, photos and attachments.
    void _bind_entry_commands();
    // Shortcuts act only on the unlocked window with no modal dialog open.
    bool _shortcut_allowed() const;
    PasswordAccessContext access_context();
    RecoveryContext recovery_context();
    void adopt(const SessionAccess& access);
    // After a failed save: the database back in use and the auto-lock running again.
    void resume_after_failed_save();

    QTimer* auto_lock_timer_ = nullptr;
    bool close_accepted_ = false;
    bool in_close_event_ = false;
    // The one timer behind search_after_id.
    QTimer* search_timer_ = nullptr;
};

}  // namespace kelvora
