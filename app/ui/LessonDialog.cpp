/*
 * Lays out the lesson history entry: date, subject, progress, next plan and a memo. Each is
 * prefilled through stored_text from the stored row, and the date falls back to today's when there
 * is no row.
 */
#include "ui/LessonDialog.h"

namespace kelvora {

LessonDialog::LessonDialog(QWidget* parent, const std::optional<SqlRow>& initial, const ConfigDoc& labels,
                           const QString& section_title, UserDialogs& dialogs)
    : HistoryEntryDialog(parent, HistorySection::Lessons, labels, section_title, initial.has_value(), dialogs) {
    add_entry(QStringLiteral("lesson_date"), "date", 42, initial ? stored_text(initial, "lesson_date") : today_text());
    add_entry(QStringLiteral("subject"), "subject", 42, stored_text(initial, "subject"));
    add_entry(QStringLiteral("progress"), "progress", 42, stored_text(initial, "progress"));
    add_entry(QStringLiteral("next_plan"), "next", 42, stored_text(initial, "next_plan"));
    add_memo(42, 5, stored_text(initial, "memo"));
    finish_rows();
}

}  // namespace kelvora
