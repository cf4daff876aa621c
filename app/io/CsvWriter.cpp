/*
 * Serialises records into one growing UTF-8 buffer: every field method calls separate, which puts
 * a comma before each field but the first of a record, and end_record appends CR LF and may hand
 * the buffer to the sink. finish hands over whatever is left. record_started_ is the only state
 * carried from field to field.
 */
#include "io/CsvWriter.h"

#include <QStringEncoder>

#include <algorithm>

namespace kelvora {

namespace {

bool special(char16_t c) {
    return c == u',' || c == u'"' || c == u'\n' || c == u'\r';
}

// Checking the encoded bytes is enough, because every byte of a multi-byte UTF-8 sequence is 0x80
// or above, so only the ASCII specials themselves can match.
bool needs_quotes(QByteArrayView utf8) {
    return std::any_of(utf8.begin(), utf8.end(), [](char c) { return special(char16_t(uchar(c))); });
}

}  // namespace

CsvWriter::CsvWriter(Sink sink, qsizetype flush_bytes) : sink_(std::move(sink)), flush_bytes_(flush_bytes) {
    buffer_.reserve(flush_bytes_ + 4096);
}

void CsvWriter::write_bom() {
    buffer_.append("\xEF\xBB\xBF");
}

void CsvWriter::append_field(QByteArray& out, QByteArrayView utf8) {
    if (!needs_quotes(utf8)) {
        out.append(utf8);
        return;
    }
    out.append('"');
    for (char c : utf8) {
        if (c == '"') out.append('"');
        out.append(c);
    }
    out.append('"');
}

void CsvWriter::append_field(QByteArray& out, QStringView text) {
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return special(c.unicode()); })) {
        append_field(out, QByteArrayView(text.toUtf8()));
        return;
    }
    // Most fields need no quotes: encoded in place, without a temporary array per field.
    thread_local QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const qsizetype start = out.size();
    out.resize(start + encoder.requiredSpace(text.size()));
    const char* end = encoder.appendToBuffer(out.data() + start, text);
    out.truncate(end - out.constData());
}

void CsvWriter::separate() {
    if (record_started_) buffer_.append(',');
    record_started_ = true;
}

void CsvWriter::field(QStringView text) {
    separate();
    append_field(buffer_, text);
}

void CsvWriter::utf8_field(QByteArrayView utf8) {
    separate();
    append_field(buffer_, utf8);
}

void CsvWriter::encoded_fields(QByteArrayView encoded, qsizetype count) {
    if (count <= 0) return;
    separate();
    buffer_.append(encoded);
}

void CsvWriter::end_record() {
    buffer_.append("\r\n");
    record_started_ = false;
    flush_if_full();
}

void CsvWriter::flush_if_full() {
    // This runs only after end_record, so each piece ends at a record boundary. The buffer may
    // pass flush_bytes by up to one record first.
    if (buffer_.size() < flush_bytes_) return;
    sink_(buffer_);
    buffer_.resize(0);  // keeps the allocation for the next piece
}

void CsvWriter::finish() {
    if (!buffer_.isEmpty()) sink_(buffer_);
    buffer_.resize(0);
}

}  // namespace kelvora
