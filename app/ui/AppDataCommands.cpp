// App: the commands on the whole database — CSV export, settings and backups.
#include "ui/App.h"

#include "io/CsvExport.h"
#include "shell/Clock.h"
#include "shell/UserDialogs.h"
#include "ui/BackupManagerDialog.h"
#include "ui/BusyCursor.h"
#include "ui/SettingsDialog.h"

#include <QStandardPaths>

namespace kelvora {

// Suggests a date-based file name in the Documents folder; an empty choice means the user
// cancelled. with_csv_extension adjusts the chosen name before writing, and the busy cursor lives
// only inside the try block around the write. A failure shows the error, and success reports
// result.files.
void App::export_csv() {
    Database* d = db();
    if (!d) return;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString chosen =
        dialogs.save_file(CSV_EXPORT_CHOOSER_TITLE, CSV_EXPORT_FILTER, documents,
                          csv_export_suggested_name(Clock::current().now().date()), this);
    if (chosen.isEmpty()) return;
    CsvExportResult result;
    try {
        BusyCursor busy;
        result = write_csv_export({*d, app_config, settings, storage->remote_dir()}, with_csv_extension(chosen));
    } catch (const std::exception& e) {
        dialogs.show_error(QStringLiteral("CSV出力エラー"), error_message(e), this);
        return;
    }
    dialogs.show_info(QStringLiteral("完了"), csv_export_done_message(result.files), this);
}

// WA_DeleteOnClose frees the modeless dialog when it closes, so App keeps no pointer to it.
void App::open_settings() {
    auto* dialog = new SettingsDialog(*this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

// Owned the same way as the settings dialog; reload fills it after it is shown.
void App::open_backup_manager() {
    auto* dialog = new BackupManagerDialog(*this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->reload();
}

}  // namespace kelvora
