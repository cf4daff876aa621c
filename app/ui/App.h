#pragma once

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
    // nullptr when start-up ended (any message has been shown and the window destroyed).
    static App* create(UserDialogs& dialogs);
    ~App() override;

    // The open database; nullptr while it is closed.
    Database* db() const { return storage ? storage->conn() : nullptr; }

    // The close sequence. A second request while one runs is ignored.
    void on_close();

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

    // Steps that may fail with a message; false when start-up must end.
    bool prepare_data();
    void show_startup_error(const QString& message);

    bool close_accepted_ = false;
    bool in_close_event_ = false;
};

}  // namespace kelvora
