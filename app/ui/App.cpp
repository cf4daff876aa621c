#include "ui/App.h"

#include "config/TemplateChoice.h"
#include "platform/desktop/SystemOpener.h"
#include "security/AutoLock.h"
#include "security/EncryptionSelfTest.h"
#include "security/PasswordChanges.h"
#include "security/PasswordRecovery.h"
#include "security/PasswordRecoveryPending.h"
#include "security/StartupLogin.h"
#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/Constants.h"
#include "shell/Locations.h"
#include "shell/StoredDateNormalization.h"
#include "shell/UserDialogs.h"
#include "storage/CustomerSearchIndex.h"
#include "ui/ActivityFilter.h"
#include "ui/StoreMergeDialog.h"
#include "ui/LockedWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

namespace kelvora {

namespace {

qint64 now_seconds() {
    return Clock::current().now().toSecsSinceEpoch();
}

}  // namespace

App::App(UserDialogs& dialogs_) : dialogs(dialogs_) {
    setAttribute(Qt::WA_DeleteOnClose);
    hide();
    setWindowTitle(APP_NAME);
    resize(1260, 760);
    setMinimumSize(1060, 650);
    settings = load_settings();
    storage = std::make_unique<Storage>(settings, dialogs);
    // A close that finds the store written by another PC offers to merge the two.
    storage->set_merge_decider(new StoreMergeDialogDecider(this, dialogs, app_config));
    page_size = PAGE_SIZE;
    last_activity = now_seconds();
    dialogs.set_main_window(this);
    opener = system_opener();
}

App::~App() {
    qApp->removeEventFilter(this);  // installed by build_ui for the wheel routing
    dialogs.set_main_window(nullptr);
}

App* App::create(UserDialogs& dialogs) {
    auto* app = new App(dialogs);
    if (!app->check_encryption_facility() || !app->prepare_data()) {
        delete app;
        return nullptr;
    }
    // Failures from here on are the program's own; they end start-up without a message and
    // leave the local data, the flag and the lock for the crash recovery of the next start.
    try {
        app->start_running();
    } catch (...) {
        delete app;
        throw;
    }
    return app;
}

bool App::check_encryption_facility() {
    if (encryption_facility_available()) return true;
    dialogs.show_error(
        QStringLiteral("初回準備が必要です"),
        QStringLiteral("データベースの暗号化に必要なコンポーネントが見つかりません。\n"
                       "顧客データは暗号化せずには扱えないため、起動できません。\n\n"
                       "セットアップ用のスクリプトを実行してから、もう一度起動してください。"));
    return false;
}

bool App::prepare_data() {
    try {
        decide_configuration();
        authenticate_and_sync();
        open_database();
        return true;
    } catch (const PasswordRecoveryPending&) {
        // The recovery flow has told the user what to do next.
    } catch (const std::exception& e) {
        show_startup_error(error_message(e));
    }
    return false;
}

void App::decide_configuration() {
    // The configuration comes first: the template chooser must not wait behind the password.
    ActiveConfig active = decide_active_config(settings, dialogs);
    app_config = std::move(active.config);
    business_template_id = active.business_template_id;
    setWindowTitle(APP_NAME + QStringLiteral(" Ver.") + APP_VERSION);
}

void App::authenticate_and_sync() {
    adopt(authenticate_startup());
    storage->startup_sync(session_password, auth_data);
}

void App::open_database() {
    storage->open();
    normalize_stored_date_fields();
}

void App::start_running() {
    // The window's contents and the first page of customers.
    build_ui();
    refresh_customers();

    QCoreApplication::instance()->installEventFilter(new ActivityFilter([this] { mark_activity(); }, this));
    auto_lock_timer_ = new QTimer(this);
    auto_lock_timer_->setObjectName(QStringLiteral("auto_lock_timer"));
    auto_lock_timer_->setSingleShot(true);
    connect(auto_lock_timer_, &QTimer::timeout, this, &App::check_auto_lock);
    auto_lock_timer_->start(AUTO_LOCK_CHECK_INTERVAL);

    show();
    // The search's copy and the orders of the list's columns are read once the window is up, off
    // this thread; searches and sorts asked for meanwhile are answered by the database.
    QTimer::singleShot(0, this, [this] {
        if (Database* d = db()) CustomerSearchIndex::of(*d).prepare_in_background(sorted_list_columns(list_field_defs));
    });
}

void App::normalize_stored_date_fields() {
    kelvora::normalize_stored_date_fields(*storage, app_config);
}

void App::change_business_template(QWidget* parent) {
    kelvora::change_business_template(settings, dialogs, business_template_id, parent);
}

void App::show_startup_error(const QString& message) {
    dialogs.show_error(QStringLiteral("起動エラー"),
                       QStringLiteral("データの準備中にエラーが発生しました。\n\n") + message);
}

PasswordAccessContext App::access_context() {
    return PasswordAccessContext{*storage, settings, dialogs};
}

void App::adopt(const SessionAccess& access) {
    auth_data = access.record;
    session_password = access.password;
}

SessionAccess App::authenticate_startup() {
    return kelvora::authenticate_startup(
        access_context(), [this](const AuthRecord& record) { return _forgot_password_flow(record); });
}

RecoveryContext App::recovery_context() {
    return RecoveryContext{*storage, settings, dialogs, this};
}

std::optional<SessionAccess> App::_forgot_password_flow(const AuthRecord& record) {
    RecoveryContext context = recovery_context();
    return forgot_password_flow(context, record);
}

bool App::_create_password_reset_request(const AuthRecord& record) {
    RecoveryContext context = recovery_context();
    return create_password_reset_request(context, record);
}

std::optional<SessionAccess> App::_import_password_reset_file(const AuthRecord& record) {
    RecoveryContext context = recovery_context();
    return import_password_reset_file(context, record);
}

void App::mark_activity() {
    // Presses that answer the program's own boxes while locked or closing are no sign of someone
    // at the window: after a failed save at the lock's exit the hidden window must lock again.
    if (!locked && !closing) last_activity = now_seconds();
}

void App::check_auto_lock() {
    if (closing) return;
    // Also during an import: a comparison window left open must not show two customers for long.
    if (auto_lock_due(settings, auth_data, last_activity, locked, now_seconds())) lock_screen();
    // Re-armed only now, so a second lock cannot start while one is shown; not after a close.
    if (!closing && auto_lock_timer_) auto_lock_timer_->start(AUTO_LOCK_CHECK_INTERVAL);
}

void App::lock_screen() {
    if (locked || closing || !auth_password_enabled(auth_data)) return;
    locked = true;
    LockedWindows windows;
    windows.hide_all(this);
    // The import's transaction is open beneath the prompt; only the import itself may end it.
    const auto exit_refusal = [this] {
        return importing ? QStringLiteral("取込の処理中は終了できません。\n"
                                          "パスワードを入力して再開し、取込を終えてから終了してください。")
                         : QString();
    };
    while (true) {
        if (run_lock_prompt(dialogs, auth_data, nullptr, exit_refusal) == UnlockResult::Unlocked) {
            locked = false;
            last_activity = now_seconds();
            windows.restore();
            return;
        }
        // Nothing open is dropped silently: every dialog and the inline editor settle first, and
        // one the user keeps open brings the prompt back.
        if (windows.cancel_dialogs() && _close_inline_edit_for_exit()) break;
    }
    locked = false;
    on_close();
}

void App::change_password(QWidget* parent) {
    if (auto access = kelvora::change_password(access_context(), {auth_data, session_password}, parent))
        adopt(*access);
}

void App::disable_startup_password(QWidget* parent) {
    if (auto access =
            kelvora::disable_startup_password(access_context(), {auth_data, session_password}, parent))
        adopt(*access);
}

void App::on_close() {
    if (closing || importing || !_close_inline_edit_for_exit()) return;
    closing = true;
    _save_main_splitter();
    try {
        storage->backup_and_sync(session_password, auth_data);
    } catch (const std::exception& e) {
        // The error box still belongs to the close: it is answered before the run goes on.
        dialogs.show_error(
            QStringLiteral("保存エラー"),
            QStringLiteral(
                "OneDriveへの暗号化保存中にエラーが発生しました。\nPC内の未同期データは残しています。\n\n") +
                error_message(e));
        closing = false;
        resume_after_failed_save();
        return;
    }
    close_accepted_ = true;
    // Inside closeEvent the pending event is accepted there; otherwise close now.
    if (!in_close_event_) close();
}

void App::resume_after_failed_save() {
    // A save that stopped after closing the connection leaves a window without a database; the
    // local file is intact, so it is opened again and a later close saves it.
    if (!storage->conn() && QFile::exists(LOCAL_DB())) {
        try {
            storage->open();
        } catch (const std::exception&) {
            // The close can still save the file; only work in the window has to wait.
        }
    }
    // A check that fell into the close stopped the timer for good.
    if (auto_lock_timer_ && !auto_lock_timer_->isActive()) auto_lock_timer_->start(AUTO_LOCK_CHECK_INTERVAL);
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
