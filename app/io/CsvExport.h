#pragma once

#include "config/ConfigDefaults.h"
#include "shell/AppError.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvora {

class Database;
class Settings;

// Texts of the export's chooser.
inline const QString CSV_EXPORT_CHOOSER_TITLE = QStringLiteral("CSV出力（顧客一覧＋履歴）");
inline const QString CSV_EXPORT_FILTER = QStringLiteral("CSVファイル (*.csv)");

// "MURELO顧客データ_YYYYMMDD.csv".
QString csv_export_suggested_name(const QDate& today);
// The chosen name with ".csv" added when it has no extension, as the chooser's default extension.
QString with_csv_extension(const QString& path);

enum class CsvExportKind { Customers, Contacts, Lessons, Payments, Images };

struct CsvExportFile {
    CsvExportKind kind;
    QString path;
};

// The files an export to `chosen` writes, in writing order: the customers under the chosen name,
// then each enabled history and the image list beside it, named from the chosen name's stem.
std::vector<CsvExportFile> csv_export_files(const ConfigDoc& config, const QString& chosen);

// What the export reads: the database, the active configuration, the settings (for work-folder
// links) and the data folder that photo and attachment paths are relative to.
struct CsvExportSource {
    Database& db;
    const ConfigDoc& config;
    const Settings& settings;
    QString data_dir;
};

struct CsvExportResult {
    // Full paths, in writing order.
    QStringList files;
    qint64 customers = 0;
};

// A file that could not be written (or whose rows could not be read): its path, the files written
// before it (which stay) and the reason. The message says all three.
class CsvExportError : public AppError {
  public:
    CsvExportError(const QString& failed_file, const QStringList& written_files, const QString& reason);

    const QString& failed_file() const { return failed_file_; }
    const QStringList& written_files() const { return written_files_; }

  private:
    QString failed_file_;
    QStringList written_files_;
};

// Writes every file of csv_export_files. Rows are streamed to the files; each file goes through a
// temporary sibling and replaces an existing file of its name only once complete, so a failure
// never leaves a half-written file under a chosen name. Reads the database only. Throws
// CsvExportError at the first failure; the remaining files are not written.
CsvExportResult write_csv_export(const CsvExportSource& source, const QString& chosen);

// "CSVを出力しました。" and one "・name" line per written file.
QString csv_export_done_message(const QStringList& files);

}  // namespace kelvora
