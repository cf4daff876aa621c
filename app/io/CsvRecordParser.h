#pragma once

#include "io/ColumnTextPool.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace kelvora {

// Splits CSV text, fed in pieces of any size, into records of trimmed fields.
//
// The common dialect: comma, double quotes, "" for a literal quote, records ended by CR LF, LF or
// CR, line breaks inside quotes kept. Lenient like spreadsheet programs: text after a closing
// quote joins the field, a quote inside an unquoted field is literal, and an unclosed quote runs
// to the end. A blank line is a record without fields.
class CsvRecordParser {
  public:
    void feed(QStringView text);
    // Ends the last record; call once after the last piece.
    void finish();
    QList<QStringList> take_records() { return std::move(records_); }

  private:
    enum class State { StartRecord, StartField, InField, InQuoted, QuoteInQuoted, AfterCr };

    void end_field();
    void end_record(char16_t line_end);

    State state_ = State::StartRecord;
    QString field_;
    QStringList record_;
    QList<QStringList> records_;
    qsizetype widest_ = 0;
    ColumnTextPool pool_;
};

}  // namespace kelvora
