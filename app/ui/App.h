#pragma once

#include "security/PasswordAccessContext.h"
#include "security/SessionAccess.h"
#include "shell/Settings.h"
#include "storage/Storage.h"

#include <QMainWindow>
#include <QPixmap>

#include <array>
#include <memory>
#include <optional>

class QTimer;

namespace kelvora {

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
    // The password recovery behind the login prompt's forgot button: new access, or nothing to
    // return to the prompt. May throw PasswordRecoveryPending.
    std::optional<SessionAccess> _forgot_password_flow(const AuthRecord& record);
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
    QList<QPixmap> main_previews;
    QPixmap image_preview_photo;

  protected:
    void closeEvent(QCloseEvent* event) override;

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
    PasswordAccessContext access_context();
    void adopt(const SessionAccess& access);
    // After a failed save: the database back in use and the auto-lock running again.
    void resume_after_failed_save();

    QTimer* auto_lock_timer_ = nullptr;
    bool close_accepted_ = false;
    bool in_close_event_ = false;
};

}  // namespace kelvora
