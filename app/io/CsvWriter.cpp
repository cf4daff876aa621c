#include "io/CsvWriter.h"

#include <algorithm>

namespace kelvora {

namespace {

bool needs_quotes(QByteArrayView utf8) {
    return std::any_of(utf8.begin(), utf8.end(),
                       [](char c) { return c == ',' || c == '"' || c == '\n' || c == '\r'; });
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

void CsvWriter::separate() {
    if (record_started_) buffer_.append(',');
    record_started_ = true;
}

void CsvWriter::field(QStringView text) {
    utf8_field(text.toUtf8());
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
    if (buffer_.size() < flush_bytes_) return;
    sink_(buffer_);
    buffer_.resize(0);  // keeps the allocation for the next piece
}

void CsvWriter::finish() {
    if (!buffer_.isEmpty()) sink_(buffer_);
    buffer_.resize(0);
}

}  // namespace kelvora
