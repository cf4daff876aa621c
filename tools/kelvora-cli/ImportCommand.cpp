// kelvora-cli import: the customer import of the application without its windows. The file is
// read and mapped as the application reads and presets it, every row is prepared and looked up
// for duplicates by the same rules, and a fixed policy answers each duplicate. The store is opened
// as the application's start-up opens it and saved as its close saves it, so the run is one
// transaction between the two.
#include "CliCommand.h"
#include "CliConfig.h"
#include "StoreAccess.h"
#include "StoreSession.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "config/TemplateChoice.h"
#include "io/FixedDuplicatePolicy.h"
#include "io/ImportProgress.h"
#include "io/ImportJournal.h"
#include "io/ImportRun.h"
#include "io/SpreadsheetReaders.h"
#include "shell/AppError.h"
#include "shell/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace kelvora::cli {

namespace {

using Json = nlohmann::ordered_json;

// Used both to check mapping-file keys and to look up mapping entries, so the same key text is
// compared everywhere.
QString key_of(const ConfigDoc& field) {
    return config_text(field.value("key", ConfigDoc()));
}

// The mapping file: field key → heading or "（なし）"; keys it leaves out keep their preset.
void apply_mapping_file(const QString& path, const std::vector<ConfigDoc>& targets, const QStringList& headers,
                        ImportMapping& mapping) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("対応表を読み込めませんでした: %1\n%2").arg(path, file.errorString()));
    Json document;
    // Parse errors from the JSON library become an AppError naming the file, so a bad mapping file
    // exits as an application error, not a usage error.
    try {
        document = Json::parse(file.readAll().toStdString());
    } catch (const std::exception& e) {
        throw AppError(QStringLiteral("対応表を読み込めませんでした: %1\n%2").arg(path, QString::fromUtf8(e.what())));
    }
    if (!document.is_object())
        throw AppError(QStringLiteral("対応表は、項目キーから列見出しへの JSON オブジェクトで指定してください。"));
    // The allowed keys are exactly those of the import targets; any other key stops the run and
    // lists the allowed ones.
    QStringList keys;
    for (const ConfigDoc& field : targets)
        keys << key_of(field);
    for (auto it = document.begin(); it != document.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (!keys.contains(key)) {
            throw AppError(QStringLiteral("対応表の『%1』は取込先の項目ではありません。取込先: %2")
                               .arg(key, keys.join(QStringLiteral(", "))));
        }
        if (!it->is_string())
            throw AppError(QStringLiteral("対応表の『%1』には列見出しを文字列で指定してください。").arg(key));
        const QString heading = QString::fromStdString(it->get<std::string>());
        // NO_COLUMN is accepted although no such heading exists, so a field can be mapped to
        // nothing; any other heading must match one of the file's headings exactly.
        if (heading != NO_COLUMN && !headers.contains(heading))
            throw AppError(QStringLiteral("対応表の『%1』の列『%2』がファイルにありません。").arg(key, heading));
        // Overwrites the preset for this key only; keys the file does not name keep what
        // preset_mapping chose.
        mapping[key] = heading;
    }
}

QString default_type_of(const std::optional<QString>& requested, const ConfigDoc& config) {
    // With no customer types configured, the single fallback type is used. For example, types [A,
    // B] give A when nothing is requested, and a request for C throws, listing A, B.
    QStringList types = to_text_list(config.value("customer_types", ConfigDoc::array()));
    if (types.isEmpty()) types << QStringLiteral("その他");
    if (!requested) return types.first();
    if (!types.contains(*requested)) {
        throw AppError(QStringLiteral("顧客区分『%1』は設定にありません。設定されている区分: %2")
                           .arg(*requested, types.join(QStringLiteral(", "))));
    }
    return *requested;
}

using AmbiguousRows = std::vector<FixedDuplicatePolicy::AmbiguousRow>;

Json config_json(const CliConfig& used) {
    // A file path when an outside document is in force, else the template id, as in the export
    // command's config object.
    if (!used.file.isEmpty()) return {{"file", QDir::toNativeSeparators(used.file).toStdString()}};
    return {{"business_template", used.active.business_template_id.toStdString()}};
}

QString output_text(const ImportCounts& counts, const AmbiguousRows& ambiguous, const std::vector<ConfigDoc>& targets,
                    const ImportMapping& mapping, bool dry_run, const CliConfig& used) {
    QString text;
    if (dry_run) text += QStringLiteral("（--dry-run: 保存していません。保存すると次のとおりです。）\n");
    text += import_summary_text(counts) + u'\n';
    if (!ambiguous.empty()) {
        // Each ambiguous row is listed with its row number, name and every candidate id.
        text += QStringLiteral("\n重複候補が複数あり、どれを更新するか決められないためスキップした行: %1件\n")
                    .arg(ambiguous.size());
        for (const FixedDuplicatePolicy::AmbiguousRow& row : ambiguous) {
            QStringList ids;
            for (qint64 id : row.candidates)
                ids << QString::number(id);
            text += QStringLiteral("  %1行目 %2（候補の顧客ID: %3）\n").arg(row.row).arg(row.name, ids.join(QStringLiteral(", ")));
        }
    }
    text += QStringLiteral("\n%1\n列の対応:\n").arg(used.description());
    // Every target field is listed in target order, with the heading it takes from the mapping.
    for (const ConfigDoc& field : targets)
        text += QStringLiteral("  %1 ← %2\n").arg(field_label(field), mapping.value(key_of(field)));
    return text;
}

QString output_json(const ImportCounts& counts, const AmbiguousRows& ambiguous, const std::vector<ConfigDoc>& targets,
                    const ImportMapping& mapping, bool dry_run, const CliConfig& used) {
    Json out = Json::object();
    out["imported"] = counts.imported;
    out["duplicate_as_new"] = counts.duplicate_as_new;
    out["updated"] = counts.updated;
    out["merged"] = counts.merged;
    out["skipped"] = counts.skipped;
    // The count and the rows of ambiguous duplicates come from the decider, not from the run's
    // counts.
    out["ambiguous"] = ambiguous.size();
    out["updated_ids"] = counts.updated_ids;
    Json rows = Json::array();
    for (const FixedDuplicatePolicy::AmbiguousRow& row : ambiguous)
        rows.push_back({{"row", row.row}, {"name", row.name.toStdString()}, {"candidates", row.candidates}});
    out["ambiguous_rows"] = std::move(rows);
    Json columns = Json::object();
    for (const ConfigDoc& field : targets) {
        const QString key = key_of(field);
        columns[key.toStdString()] = mapping.value(key).toStdString();
    }
    out["mapping"] = std::move(columns);
    out["config"] = config_json(used);
    // dry_run appears only when set, so a saved run's output has no such key.
    if (dry_run) out["dry_run"] = true;
    // Indented by two spaces; invalid UTF-8 in names or headings is replaced instead of making
    // dump throw.
    return QString::fromStdString(out.dump(2, ' ', false, Json::error_handler_t::replace)) + u'\n';
}

// Tells the policy which row it decides on; halfway through, the kill test may stop the run.
class HalfwayProgress : public ImportProgress {
  public:
    explicit HalfwayProgress(FixedDuplicatePolicy& policy) : policy_(policy) {}
    bool row_reached(int done, int total, const QString& name) override {
        // Integer division picks the point: with 9 rows it is reached when done is 4. The kill
        // point comes before the policy is told of the row.
        if (done == total / 2) StoreSession::kill_point("import_half");
        // The policy's answer is passed back unchanged.
        return policy_.row_reached(done, total, name);
    }

  private:
    FixedDuplicatePolicy& policy_;
};

}  // namespace

int run_import(const QStringList& arguments) {
    QStringList args = arguments;
    // All of this command's options and flags are taken before open_store_access and
    // cli_active_config take theirs, so what remains can be checked for stray options and the
    // single FILE.
    const std::optional<QString> mapping_path = take_option(args, QStringLiteral("--mapping"));
    const bool no_duplicate_check = take_flag(args, QStringLiteral("--no-duplicate-check"));
    // Without --on-duplicate, duplicates are skipped; an unknown value is a usage error, exit 2.
    const QString policy_name = take_option(args, QStringLiteral("--on-duplicate")).value_or(QStringLiteral("skip"));
    const std::optional<QString> requested_type = take_option(args, QStringLiteral("--default-type"));
    const bool dry_run = take_flag(args, QStringLiteral("--dry-run"));
    const bool json = take_flag(args, QStringLiteral("--json"));
    const bool force = take_flag(args, QStringLiteral("--force"));
    const std::optional<DuplicateAction> policy = FixedDuplicatePolicy::parse(policy_name);
    if (!policy) throw UsageError("--on-duplicate takes skip, new or update");
    StoreAccess access = open_store_access(args);
    // With --force the two store-opening questions answer yes; cli_active_config also gets this
    // object, so a missing template reaches its chooser, which throws.
    CliDialogs no_window(force);
    const CliConfig used = cli_active_config(args, access.settings, &no_window);
    // An argument still starting with -- was taken by no step above, such as a misspelt flag, and
    // is rejected before it could be read as FILE.
    for (const QString& arg : args) {
        if (arg.startsWith(QLatin1String("--")))
            throw UsageError(QStringLiteral("unexpected argument: %1").arg(arg).toStdString());
    }
    if (args.size() != 1) throw UsageError(args.isEmpty() ? "FILE is required" : "exactly one FILE is expected");
    const QString path = args.first();

    CompactTable table;
    try {
        // Any reading error, from a missing file to an unreadable spreadsheet, becomes an AppError
        // carrying the reader's message.
        table = read_excel_or_csv_compact(path);
    } catch (const std::exception& e) {
        throw AppError(QStringLiteral("ファイルを読み込めませんでした。\n\n") + error_message(e));
    }
    // Stops before the store is locked or opened when there is nothing to import.
    if (import_row_count(table) == 0)
        throw AppError(QStringLiteral("取り込めるデータがありません。"));

    const ConfigDoc& config = used.active.config;
    const std::vector<ConfigDoc> targets = import_targets(config);
    ImportOptions options;
    // Preset first, mapping file second, then one check of the combined result, so a mapping file
    // only needs the keys it changes.
    options.mapping = preset_mapping(targets, table.headers());
    if (mapping_path) apply_mapping_file(*mapping_path, targets, table.headers(), options.mapping);
    if (const std::optional<QString> problem = mapping_problem(targets, options.mapping)) throw AppError(*problem);
    options.default_type = default_type_of(requested_type, config);
    options.check_duplicates = !no_duplicate_check;

    // The in-use check runs before unlock_store and the session, so a refused run does not open
    // the store.
    StoreSession::check_free(access, force);
    StoreSession session(access, unlock_store(access), config, force);
    FixedDuplicatePolicy decider(*policy);
    HalfwayProgress progress(decider);
    // Held in an optional because the run lives in the inner block, and its counts must outlive
    // it.
    std::optional<ImportCounts> counts;
    {
        // The run and its journal hold prepared statements: they end before the session closes the
        // database, or the connection stays open and Windows keeps the file it should delete.
        ImportRun run(session.db(), config, table, options, decider, now_iso_seconds());
        run.set_progress(&progress);
        ImportJournal journal(session.db(), QFileInfo(path).fileName());
        run.set_journal(&journal);
        try {
            // The argument is false for --dry-run; that session is then discarded below instead of
            // saved.
            counts = run.run(!dry_run);
        } catch (const std::exception& e) {
            throw AppError(QStringLiteral("取込中にエラーが発生しました。\n\n") + error_message(e));
        }
    }
    if (dry_run) {
        session.discard();
    } else {
        try {
            session.save();
        } catch (const std::exception& e) {
            // Tells apart a save failure after --force kept this PC's data, where the import is
            // already committed locally, from one where nothing was kept.
            if (session.on_local_data()) {
                // The import is committed into the data --force kept; only the store lacks it.
                throw AppError(QStringLiteral("OneDriveへの暗号化保存中にエラーが発生しました。"
                                              "取込はこのPC内のデータには保存されていますが、OneDriveへは保存されていません。\n"
                                              "同じファイルをもう一度取り込まないでください（重複して登録されます）。"
                                              "次に顧客管理を起動すると『前回の異常終了を検出』と表示されます。"
                                              "［はい］（PC内データを優先）を選ぶと取込を含むデータが開かれ、"
                                              "終了時にOneDriveへ保存されます。\n\n") +
                               error_message(e));
            }
            throw AppError(QStringLiteral("OneDriveへの暗号化保存中にエラーが発生しました。取込は保存していません。\n\n") +
                           error_message(e));
        }
    }
    // counts is set here, since a failing run threw above.
    print_out(json ? output_json(*counts, decider.ambiguous(), targets, options.mapping, dry_run, used)
                   : output_text(*counts, decider.ambiguous(), targets, options.mapping, dry_run, used));
    return 0;
}

}  // namespace kelvora::cli
