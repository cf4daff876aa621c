#include "ui/App.h"

#include "config/TemplateChoice.h"
#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/Constants.h"
#include "shell/StoredDateNormalization.h"
#include "shell/UserDialogs.h"

#include <QApplication>
#include <QCloseEvent>

namespace kelvora {

App::App(UserDialogs& dialogs_) : dialogs(dialogs_) {
    setAttribute(Qt::WA_DeleteOnClose);
    hide();
    setWindowTitle(APP_NAME);
    resize(1260, 760);
    setMinimumSize(1060, 650);
    settings = load_settings();
    storage = std::make_unique<Storage>(settings, dialogs);
    page_size = PAGE_SIZE;
    last_activity = Clock::current().now().toSecsSinceEpoch();
    dialogs.set_main_window(this);
}

App::~App() {
    qApp->removeEventFilter(this);  // installed by build_ui for the wheel routing
    dialogs.set_main_window(nullptr);
}

App* App::create(UserDialogs& dialogs) {
    auto* app = new App(dialogs);
    if (!app->prepare_data()) {
        delete app;
        return nullptr;
    }
    try {
        app->build_ui();
        app->refresh_customers();
    } catch (const std::exception&) {
        // A window that cannot be built ends start-up without a message; the local data stay for
        // the crash recovery of the next start.
        delete app;
        return nullptr;
    }
    app->show();
    return app;
}

bool App::prepare_data() {
    try {
        // The configuration comes first: the template chooser must not wait behind the password.
        ActiveConfig active = decide_active_config(settings, dialogs);
        app_config = std::move(active.config);
        business_template_id = active.business_template_id;
        setWindowTitle(APP_NAME + QStringLiteral(" Ver.") + APP_VERSION);
        storage->open();
        normalize_stored_date_fields();
        return true;
    } catch (const std::exception& e) {
        show_startup_error(error_message(e));
    }
    return false;
}

void App::normalize_stored_date_fields() { kelvora::normalize_stored_date_fields(*storage, app_config); }

void App::change_business_template(QWidget* parent) {
    kelvora::change_business_template(settings, dialogs, business_template_id, parent);
}

void App::show_startup_error(const QString& message) {
    dialogs.show_error(QStringLiteral("起動エラー"),
                       QStringLiteral("データの準備中にエラーが発生しました。\n\n") + message);
}

void App::on_close() {
    if (closing) return;
    closing = true;
    _save_main_splitter();
    try {
        storage->close();
    } catch (const std::exception& e) {
        closing = false;
        dialogs.show_error(
            QStringLiteral("保存エラー"),
            QStringLiteral(
                "OneDriveへの暗号化保存中にエラーが発生しました。\nPC内の未同期データは残しています。\n\n") +
                error_message(e));
        return;
    }
    close_accepted_ = true;
    // Inside closeEvent the pending event is accepted there; otherwise close now.
    if (!in_close_event_) close();
}

void App::closeEvent(QCloseEvent* event) {
    if (close_accepted_) {
        event->accept();
        return;
    }
    event->ignore();
    in_close_event_ = true;
    on_close();
    in_close_event_ = false;
    if (close_accepted_) event->accept();
}

}  // namespace kelvora
