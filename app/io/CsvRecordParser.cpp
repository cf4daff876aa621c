/*
 * Splits UTF-16 text that arrives in chunks into CSV records, appending cell text straight into
 * the table builder's text buffer. state_, column_ and field_start_ carry over between feed calls,
 * so a field, a quoted run or a CR LF cut at a chunk boundary continues in the next chunk.
 * end_field records a cell from field_start_ to the current end of the text. end_record closes the
 * row and, after a CR, remembers to swallow a following LF. finish closes any record left open.
 */
#include "io/CsvRecordParser.h"

namespace kelvora {

namespace {

bool is_line_end(char16_t ch) {
    return ch == u'\n' || ch == u'\r';
}

// The end of a run of ordinary characters: the next character in `stops` or the end.
template <class Stop>
qsizetype run_end(QStringView text, qsizetype i, Stop stop) {
    const QChar* data = text.data();
    const qsizetype n = text.size();
    while (i < n && !stop(data[i].unicode()))
        ++i;
    return i;
}

}  // namespace

// Ordinary characters are copied in runs rather than one at a time; the states only handle quotes,
// commas and line ends.
void CsvRecordParser::feed(QStringView text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t ch = text[i].unicode();
        switch (state_) {
            case State::AfterCr:
                state_ = State::StartRecord;
                // A lone CR has already ended the record, so only a following LF is swallowed
                // here.
                if (ch == u'\n') {  // the LF of a CR LF
                    ++i;
                    break;
                }
                [[fallthrough]];
            case State::StartRecord:
                // A line end at the start of a record gives an empty row with no cells.
                if (is_line_end(ch)) {
                    end_record(ch);
                    ++i;
                    break;
                }
                state_ = State::StartField;
                [[fallthrough]];
            case State::StartField:
                if (ch == u'"') {
                    state_ = State::InQuoted;
                    ++i;
                    break;
                }
                state_ = State::InField;
                [[fallthrough]];
            case State::InField: {
                const qsizetype end =
                    run_end(text, i, [](char16_t c) { return c == u',' || c == u'\n' || c == u'\r'; });
                table_.text().append(text.sliced(i, end - i));
                i = end;
                // The chunk ended inside the field, so the state stays InField for the next feed
                // call.
                if (i == n) break;
                end_field();
                if (text[i] == u',') {
                    state_ = State::StartField;
                } else {
                    end_record(text[i].unicode());
                }
                ++i;
                break;
            }
            case State::InQuoted: {
                const qsizetype end = run_end(text, i, [](char16_t c) { return c == u'"'; });
                table_.text().append(text.sliced(i, end - i));
                i = end;
                if (i == n) break;
                state_ = State::QuoteInQuoted;
                ++i;
                break;
            }
            case State::QuoteInQuoted:
                if (ch == u'"') {  // a doubled quote
                    table_.text().append(u'"');
                    state_ = State::InQuoted;
                    ++i;
                } else {
                    // Closed; whatever follows up to the next comma or line end joins the field.
                    state_ = State::InField;
                }
                break;
        }
    }
}

void CsvRecordParser::finish() {
    // A record with no final line end is closed here. For example, "a," ends in StartField and
    // yields the cells "a" and "".
    if (state_ != State::StartRecord && state_ != State::AfterCr) {
        end_field();
        end_record(u'\n');
    }
    state_ = State::StartRecord;
}

void CsvRecordParser::end_field() {
    // The cell covers the text appended since the previous field ended.
    table_.add_cell(column_++, field_start_);
    field_start_ = table_.text().size();
}

void CsvRecordParser::end_record(char16_t line_end) {
    table_.end_row();
    field_start_ = table_.text().size();
    column_ = 0;
    state_ = line_end == u'\r' ? State::AfterCr : State::StartRecord;
}

}  // namespace kelvora
