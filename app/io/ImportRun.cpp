/*
 * Imports the rows of a CompactTable as customers inside one transaction. The constructor works
 * out once the targets, the mapped keys, the column index of each mapped key, and the split into
 * standard targets and typed custom targets; it also fixes the defaults for type and status.
 * prepare_row turns one table row into trimmed, normalised values. run walks the rows in order: it
 * reports progress, looks for duplicates and asks the decider, then skips, updates, merges or
 * inserts, telling the optional journal about each row. It returns the counts, or nullopt when the
 * progress callback stops it, and commits only when asked.
 */
#include "io/ImportRun.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "io/DuplicateDecider.h"
#include "io/DuplicateFinder.h"
#include "io/ImportJournal.h"
#include "io/ImportProgress.h"
#include "io/ImportUpdate.h"
#include "shell/DateText.h"
#include "storage/CustomValues.h"
#include "storage/CustomerFormRules.h"
#include "storage/CustomerWriter.h"
#include "storage/Database.h"
#include "storage/TextNormalizers.h"
#include "storage/Transaction.h"

namespace kelvora {

namespace {

const QString kName = QStringLiteral("name");

QString key_of(const ConfigDoc& field) {
    return config_text(field.value("key", ConfigDoc()));
}

// The template lets the custom values of each candidate come from the database or from the writer
// inside the open transaction. No candidates, or a decider with no answer, gives a default
// DuplicateDecision.
template <class CustomOf>
DuplicateDecision decide_duplicate(const std::vector<CustomerRow>& rows, const StandardValues& incoming_values,
                                   const QStringList& mapped_keys, const ConfigDoc& field_defs,
                                   DuplicateDecider& decider, CustomOf custom_of) {
    std::vector<ImportCandidate> candidates;
    candidates.reserve(rows.size());
    for (const CustomerRow& row : rows)
        candidates.push_back({row, custom_of(row.id()), duplicate_match_reasons(incoming_values, row)});
    if (candidates.empty()) return {};
    return decider.decide(candidates, incoming_values, mapped_keys, field_defs).value_or(DuplicateDecision{});
}

}  // namespace

int import_row_count(const CompactTable& table) {
    // A table without headings counts as empty, whatever its row count.
    return table.headers().isEmpty() ? 0 : int(table.row_count());
}

QString import_summary_text(const ImportCounts& counts) {
    return QStringLiteral(
               "Excel / CSV の取込が完了しました。\n\n新規登録: %1件（うち重複候補を別顧客として登録: %2件）\n"
               "既存をExcel値で更新: %3件\n項目別に更新: %4件\nスキップ: %5件")
        .arg(counts.imported)
        .arg(counts.duplicate_as_new)
        .arg(counts.updated)
        .arg(counts.merged)
        .arg(counts.skipped);
}

QString import_checkbox_value(const QString& cell) {
    const QString text = cell.trimmed().toLower();
    // A blank cell stays empty, leaving the checkbox unset instead of false.
    if (text.isEmpty()) return QString();
    static const QStringList ticked = {QStringLiteral("1"),  QStringLiteral("true"), QStringLiteral("yes"),
                                       QStringLiteral("on"), QStringLiteral("はい"), QStringLiteral("○"),
                                       QStringLiteral("〇")};
    // Any other non-blank text, such as "no" or "×", counts as unticked.
    return ticked.contains(text) ? QStringLiteral("1") : QStringLiteral("0");
}

QString import_postal_code(const QString& cell) {
    const QString digits = normalize_phone(cell);
    // Only a normalised result of exactly seven characters is reformatted, e.g. 1234567 becomes
    // 123-4567. Anything else keeps the cell as it was.
    if (digits.size() != 7) return cell;
    return digits.left(3) + u'-' + digits.mid(3);
}

DuplicateDecision compare_import_duplicate(Database& db, const std::vector<CustomerRow>& rows,
                                           const StandardValues& incoming_values, const QStringList& mapped_keys,
                                           const ConfigDoc& field_defs, DuplicateDecider& decider) {
    // Here the candidates' custom values are read straight from the database with
    // get_custom_values.
    return decide_duplicate(rows, incoming_values, mapped_keys, field_defs, decider,
                            [&](qint64 id) { return get_custom_values(db, id); });
}

ImportRun::ImportRun(Database& db, const ConfigDoc& config, const CompactTable& table, ImportOptions options,
                     DuplicateDecider& decider, QString now)
    : db_(db),
      config_(config),
      table_(table),
      options_(std::move(options)),
      decider_(decider),
      now_(std::move(now)),
      targets_(import_targets(config_)),
      mapped_keys_(kelvora::mapped_keys(targets_, options_.mapping)),
      field_defs_(field_map(config_)) {
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < table_.width(); ++i)
        position[table_.headers()[i]] = i;  // the last of equal headings wins
    for (const ConfigDoc& field : targets_) {
        const QString key = key_of(field);
        if (field.value("custom", false)) {
            // A custom target keeps its field type, which chooses how prepare_row converts the
            // cell.
            custom_types_.emplace_back(key, config_text(field.value("type", ConfigDoc())));
        } else {
            standard_targets_ << key;
        }
        const auto it = position.constFind(options_.mapping.value(key));
        // A key gets a column only when it is mapped and its heading exists in the table; for any
        // other key, cell() returns an empty string.
        if (mapped_keys_.contains(key) && it != position.cend()) column_of_.insert(key, *it);
    }
    for (const QString& key : std::as_const(standard_targets_)) {
        // Standard targets outside customer_standard_keys would otherwise never be read, so
        // prepare_row reads them separately.
        if (!customer_standard_keys().contains(key)) other_targets_ << key;
    }
    const StandardValues fresh = new_customer_values(config_);
    default_type_ =
        options_.default_type.isEmpty() ? fresh.value(QStringLiteral("customer_type")) : options_.default_type;
    default_status_ = fresh.value(QStringLiteral("status"));
}

QString ImportRun::cell(qsizetype row, const QString& key) const {
    const auto it = column_of_.constFind(key);
    if (it == column_of_.cend()) return QString();
    return table_.cell(row, *it).trimmed().toString();
}

std::optional<PreparedImportRow> ImportRun::prepare_row(qsizetype index) const {
    PreparedImportRow row;
    // Every standard key, empty unless its column is imported (cell() is empty for the others).
    for (const QString& key : customer_standard_keys())
        row.standard.insert(key, cell(index, key));
    for (const QString& key : other_targets_)
        row.standard.insert(key, cell(index, key));
    // A row whose name cell is blank after trimming is not prepared, and run counts it as skipped.
    if (row.standard.value(kName).isEmpty()) return std::nullopt;
    for (const char* key : {"birthdate", "join_date", "next_contact_date"}) {
        QString& value = row.standard[QString::fromLatin1(key)];
        // Every date key is normalised, including those left empty because their column is not
        // imported.
        value = normalize_date_text(value);
    }
    QString& postal = row.standard[QStringLiteral("postal_code")];
    postal = import_postal_code(postal);
    for (const auto& [key, type] : custom_types_) {
        const QString value = cell(index, key);
        if (type == QLatin1String("date")) {
            row.custom.insert(key, normalize_date_text(value));
        } else if (type == QLatin1String("checkbox")) {
            row.custom.insert(key, import_checkbox_value(value));
        } else {
            row.custom.insert(key, value);
        }
    }
    return row;
}

std::optional<ImportCounts> ImportRun::run(bool commit) {
    ImportCounts counts;
    // Declared first, so the statements below are finalised before a rollback.
    Transaction transaction(db_);
    DuplicateFinder finder(db_);
    CustomerWriter writer(db_, config_);
    if (journal_) journal_->start(now_);
    const int total = import_row_count(table_);
    for (int i = 0; i < total; ++i) {
        std::optional<PreparedImportRow> row = prepare_row(i);
        // Progress is reported before a nameless row is skipped, with i rows done. A false answer
        // returns at once, and the uncommitted transaction then rolls back.
        if (progress_ && !progress_->row_reached(i, total, row ? row->standard.value(kName) : QString()))
            return std::nullopt;
        if (!row) {
            ++counts.skipped;
            if (journal_) journal_->skipped(i, QString(), ImportSkipReason::NoName);
            continue;
        }

        const std::vector<CustomerRow> candidates =
            options_.check_duplicates ? finder.find(row->standard) : std::vector<CustomerRow>();
        if (!candidates.empty()) {
            // The custom values join the standard ones for the decider; a custom key with the same
            // name overwrites the standard value.
            StandardValues incoming = row->standard;
            for (auto it = row->custom.cbegin(); it != row->custom.cend(); ++it)
                incoming.insert(it.key(), it.value());
            const DuplicateDecision decision =
                decide_duplicate(candidates, incoming, mapped_keys_, field_defs_, decider_,
                                 [&](qint64 id) { return writer.stored_custom_values(id); });
            if (decision.action == DuplicateAction::Skip) {
                ++counts.skipped;
                if (journal_)
                    journal_->skipped(i, row->standard.value(kName),
                                      decision.ambiguous ? ImportSkipReason::Ambiguous
                                                         : ImportSkipReason::DuplicateSkipped);
                continue;
            }
            if (decision.action == DuplicateAction::UpdateExcel || decision.action == DuplicateAction::Merge) {
                const bool merge = decision.action == DuplicateAction::Merge;
                ImportUpdateOptions update;
                // UpdateExcel writes only the non-blank cells, while a merge follows the choices
                // in the decision.
                update.nonblank_only = !merge;
                if (merge) update.choices = decision.choices;
                ImportChanges changes;
                // A decision without a customer id, or an update that changes nothing, counts as
                // skipped (NothingChanged).
                const bool written =
                    decision.customer_id &&
                    update_customer_from_import(writer, *decision.customer_id, row->standard, row->custom,
                                                mapped_keys_, update, journal_ ? &changes : nullptr);
                if (journal_) {
                    if (written) {
                        journal_->updated(i, *decision.customer_id, row->standard.value(kName), changes);
                    } else {
                        journal_->skipped(i, row->standard.value(kName), ImportSkipReason::NothingChanged);
                    }
                }
                if (!written) {
                    ++counts.skipped;
                } else if (merge) {
                    ++counts.merged;
                } else {
                    ++counts.updated;
                    // Only plain updates record their customer ids; merged customers are not
                    // listed.
                    counts.updated_ids.push_back(*decision.customer_id);
                }
                continue;
            }
            // Any other action falls through to the insert below, so these rows are counted in
            // imported as well. That matches the summary's "うち".
            ++counts.duplicate_as_new;
        }

        EnteredCustomer record{std::move(row->standard), std::move(row->custom)};
        QString& type = record.standard[QStringLiteral("customer_type")];
        // Blank type and status cells get the defaults fixed in the constructor.
        if (type.isEmpty()) type = default_type_;
        QString& status = record.standard[QStringLiteral("status")];
        if (status.isEmpty()) status = default_status_;
        const qint64 id = writer.insert(record, now_);
        // The customer row and its custom values get the same time stamp, now_.
        writer.save_custom_values(id, record.custom_values, now_);
        if (journal_) journal_->inserted(i, id);
        ++counts.imported;
    }
    // A final report of total of total lets the user still cancel after the last row, which
    // discards the whole import.
    if (progress_ && !progress_->row_reached(total, total, QString())) return std::nullopt;
    if (journal_) journal_->finish(counts);
    // Without commit, the whole import is rolled back and the counts serve as a preview.
    if (commit) transaction.commit();
    return counts;
}

}  // namespace kelvora
