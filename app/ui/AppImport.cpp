// App: importing customers from an Excel workbook or a CSV file.
#include "ui/App.h"

#include "io/ImportJournal.h"
#include "io/ImportRun.h"
#include "io/SpreadsheetReaders.h"
#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/UserDialogs.h"
#include "ui/CompareDialogDecider.h"
#include "ui/ExcelImportDialog.h"
#include "ui/ImportHistoryDialog.h"
#include "ui/ImportProgressDialog.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace kelvora {

void App::import_excel() {
    // Returns while an import is running, so a second import cannot start while the first one's
    // work is still open.
    if (!db() || importing) return;
    const QString path = dialogs.open_file(
        QStringLiteral("既存の顧客データを取り込む"),
        QStringLiteral("Excel / CSV (*.xlsx *.csv);;Excel (*.xlsx);;CSV (*.csv)"),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // An empty path means no file was chosen.
    if (path.isEmpty()) return;

    CompactTable table;
    try {
        table = read_excel_or_csv_compact(path);
    } catch (const std::exception& e) {
        dialogs.show_error(QStringLiteral("取込エラー"),
                           QStringLiteral("ファイルを読み込めませんでした。\n\n") + error_message(e));
        return;
    }
    // A file without importable rows stops here, before the column mapping is shown.
    const int rows = import_row_count(table);
    if (rows == 0) {
        dialogs.show_info(QStringLiteral("確認"), QStringLiteral("取り込めるデータがありません。"));
        return;
    }

    ExcelImportDialog mapping(this, table.headers(), rows, app_config, dialogs);
    mapping.exec();
    // No mapping result means the mapping dialog was closed without confirming.
    if (!mapping.result) return;

    // The transaction stays open through the comparison dialogs and the progress; nothing that
    // commits or closes the database may run before it ends.
    importing = true;
    // Stays empty when the run is cancelled; a thrown error returns before it is read.
    std::optional<ImportCounts> counts;
    try {
        CompareDialogDecider decider(this);
        ImportProgressDialog progress(this);
        ImportRun run(*db(), app_config, table, *mapping.result, decider, now_iso_seconds());
        run.set_progress(&progress);
        ImportJournal journal(*db(), QFileInfo(path).fileName());
        run.set_journal(&journal);
        counts = run.run();
    } catch (const std::exception& e) {
        // Cleared on both paths, so a failed run does not keep the import commands blocked.
        importing = false;
        dialogs.show_error(QStringLiteral("取込エラー"),
                           QStringLiteral("取込中にエラーが発生しました。\n\n") + error_message(e));
        return;
    }
    importing = false;
    if (!counts) {
        dialogs.show_info(QStringLiteral("取込中止"),
                          QStringLiteral("取込を中止しました。\nこの取込で登録・更新した内容はすべて取り消し、"
                                         "データは取込前の状態のままです。"));
        return;
    }
    // Back to the first page, since the import can add or change customers on any page.
    page = 0;
    refresh_customers();
    // The shown customer may have been updated from the file, also when it is not on that page.
    if (selected_customer_id) refresh_detail();
    dialogs.show_info(QStringLiteral("取込完了"), import_summary_text(*counts));
}

// Opened modeless and deleted on close; when it reports changed customers, the list and any shown
// customer are redrawn the same way as after an import.
void App::open_import_history() {
    if (!db() || importing) return;
    auto* dialog = new ImportHistoryDialog(this, *db(), dialogs);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ImportHistoryDialog::customers_changed, this, [this] {
        refresh_customers();
        if (selected_customer_id) refresh_detail();
    });
    dialog->show();
}

}  // namespace kelvora
