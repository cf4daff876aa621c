#pragma once

#include "io/CompactTable.h"

#include <QStringView>

namespace kelvora {

// Splits CSV text, fed in pieces of any size, into records whose fields go straight into a
// table's text buffer.
//
// The common dialect: comma, double quotes, "" for a literal quote, records ended by CR LF, LF or
// CR, line breaks inside quotes kept. Lenient like spreadsheet programs: text after a closing
// quote joins the field, a quote inside an unquoted field is literal, and an unclosed quote runs
// to the end. A blank line is a record without fields.
class CsvRecordParser {
  public:
    explicit CsvRecordParser(CompactTableBuilder& table) : table_(table) {}
    void feed(QStringView text);
    // Ends the last record; call once after the last piece.
    void finish();

  private:
    enum class State { StartRecord, StartField, InField, InQuoted, QuoteInQuoted, AfterCr };

    void end_field();
    void end_record(char16_t line_end);

    CompactTableBuilder& table_;
    State state_ = State::StartRecord;
    // Where the current field's text begins in the table's buffer.
    qsizetype field_start_ = 0;
    qsizetype column_ = 0;
};

}  // namespace kelvora
