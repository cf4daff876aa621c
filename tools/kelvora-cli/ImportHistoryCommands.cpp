// kelvora-cli imports / revert-import: the import history of the store and reverting one import,
// with the application's rules. Both open the store as the import command does, so a revert is
// one transaction between the opening and the save.
#include "CliCommand.h"
#include "StoreAccess.h"
#include "StoreCommands.h"
#include "StoreSession.h"

#include "config/TemplateChoice.h"
#include "io/ImportHistory.h"
#include "io/ImportRevert.h"
#include "shell/AppError.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

namespace kelvora::cli {

namespace {

using Json = nlohmann::ordered_json;

// The whole store access of both commands, shaped as the import command's: refused while the
// store is in use (unless --force), opened as the application's start-up opens it, `work` run on
// its database, then saved as the close saves it when `save` is set, else discarded.
void on_store(StoreAccess& access, bool force, bool save, const std::function<void(Database&)>& work) {
    CliDialogs no_window(force);
    // This object's template chooser throws, so both commands need a template already chosen in
    // the application; --config is not taken here, and only the config is used.
    const ConfigDoc config = decide_active_config(access.settings, no_window).config;
    // Same order as the import command: the in-use check before unlocking, the work inside the
    // session, then a save or a discard.
    StoreSession::check_free(access, force);
    StoreSession session(access, unlock_store(access), config, force);
    work(session.db());
    // Listing and dry runs end here with a discard instead of a save.
    if (!save) {
        session.discard();
        return;
    }
    try {
        session.save();
    } catch (const std::exception& e) {
        throw AppError(
            QStringLiteral("OneDriveへの暗号化保存中にエラーが発生しました。取込の取り消しは保存していません。\n\n") +
            error_message(e));
    }
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

Json import_json(const ImportRecord& record) {
    Json out = Json::object();
    out["id"] = record.id;
    out["imported_at"] = utf8(record.imported_at);
    out["file_name"] = utf8(record.file_name);
    out["imported"] = record.counts.imported;
    out["duplicate_as_new"] = record.counts.duplicate_as_new;
    out["updated"] = record.counts.updated;
    out["merged"] = record.counts.merged;
    out["skipped"] = record.counts.skipped;
    // A revertable record gets null; any other gets its revert time.
    out["reverted_at"] = record.revertable() ? Json() : Json(utf8(record.reverted_at));
    out["revertable"] = record.revertable();
    return out;
}

QString dump(const Json& json) {
    // Same dump settings as the import command: two-space indent, with invalid UTF-8 replaced.
    return QString::fromStdString(json.dump(2, ' ', false, Json::error_handler_t::replace)) + u'\n';
}

}  // namespace

int run_imports(const QStringList& arguments) {
    QStringList args = arguments;
    const bool json = take_flag(args, QStringLiteral("--json"));
    const bool force = take_flag(args, QStringLiteral("--force"));
    // open_store_access takes its own options out of args before expect_no_more checks the rest.
    StoreAccess access = open_store_access(args);
    expect_no_more(args);

    std::vector<ImportRecord> imports;
    // The records are copied out inside the session, so printing happens only after on_store has
    // closed the store.
    on_store(access, force, false, [&](Database& db) { imports = list_imports(db); });
    // JSON output always has the imports key, an empty history giving an empty array; only the
    // text output has a message for no records.
    if (json) {
        Json list = Json::array();
        for (const ImportRecord& record : imports)
            list.push_back(import_json(record));
        print_out(dump(Json{{"imports", std::move(list)}}));
        return 0;
    }
    if (imports.empty()) {
        print_out(QStringLiteral("取込の記録はありません。\n"));
        return 0;
    }
    QString text;
    for (const ImportRecord& record : imports) {
        text += QStringLiteral("ID %1  %2  %3\n  新規登録 %4件（うち重複候補を別顧客 %5件） / Excel値で更新 %6件 / "
                               "項目別に更新 %7件 / スキップ %8件  %9\n")
                    .arg(record.id)
                    .arg(import_time_text(record.imported_at), record.file_name)
                    .arg(record.counts.imported)
                    .arg(record.counts.duplicate_as_new)
                    .arg(record.counts.updated)
                    .arg(record.counts.merged)
                    .arg(record.counts.skipped)
                    .arg(record.revertable()
                             ? QStringLiteral("元に戻せます")
                             : QStringLiteral("元に戻し済み（%1）").arg(import_time_text(record.reverted_at)));
    }
    print_out(text);
    return 0;
}

int run_revert_import(const QStringList& arguments) {
    QStringList args = arguments;
    const bool dry_run = take_flag(args, QStringLiteral("--dry-run"));
    const bool json = take_flag(args, QStringLiteral("--json"));
    const bool force = take_flag(args, QStringLiteral("--force"));
    StoreAccess access = open_store_access(args);
    // Stray options are rejected before ID is parsed, so a misspelt flag gets its own message
    // rather than the ID message.
    for (const QString& arg : args) {
        if (arg.startsWith(QLatin1String("--")))
            throw UsageError(QStringLiteral("unexpected argument: %1").arg(arg).toStdString());
    }
    if (args.size() != 1) throw UsageError(args.isEmpty() ? "ID is required" : "exactly one ID is expected");
    bool number = false;
    // Text such as "12a" or an out-of-range value leaves number false; zero and negatives are
    // refused too.
    const qint64 id = args.first().toLongLong(&number);
    if (!number || id <= 0) throw UsageError("ID is the number that `kelvora-cli imports` lists");

    RevertOutcome outcome;
    // save is !dry_run, so a dry run's revert goes through ImportRevert, but its changes go with
    // the discarded session.
    on_store(access, force, !dry_run, [&](Database& db) {
        try {
            outcome = ImportRevert(db, id).run(!dry_run);
        } catch (const AppError&) {
            throw;
        } catch (const std::exception& e) {
            throw AppError(QStringLiteral("取込を元に戻せませんでした。データは変更していません。\n\n") +
                           error_message(e));
        }
    });

    if (json) {
        Json out = Json::object();
        out["import"] = import_json(outcome.import);
        out["deleted"] = outcome.deleted;
        out["restored"] = outcome.restored;
        out["gone"] = outcome.gone;
        Json kept = Json::array();
        for (const KeptCustomer& customer : outcome.kept) {
            kept.push_back(Json{{"id", customer.id},
                                {"name", utf8(customer.name)},
                                {"inserted", customer.inserted},
                                {"reason", utf8(customer.reason)}});
        }
        out["kept"] = std::move(kept);
        if (dry_run) out["dry_run"] = true;
        print_out(dump(out));
        return 0;
    }
    print_out(QStringLiteral("ID %1  %2の取込（%3）\n")
                  .arg(outcome.import.id)
                  .arg(import_time_text(outcome.import.imported_at), outcome.import.file_name) +
              revert_result_text(outcome, std::numeric_limits<int>::max(), dry_run) + u'\n');
    return 0;
}

}  // namespace kelvora::cli
