#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <functional>

namespace kelvora {

// Writes CSV the way spreadsheet programs open it directly: UTF-8 (with a byte-order mark, so
// that Japanese text is recognised), comma separated, a field quoted only when it holds a comma,
// a double quote or a line break (quotes inside doubled), every record ended by CR LF.
//
// Records are collected in a buffer that goes to the sink whenever it grows past `flush_bytes`
// and at finish(), so a file of any size is written in pieces.
class CsvWriter {
  public:
    using Sink = std::function<void(const QByteArray& bytes)>;

    explicit CsvWriter(Sink sink, qsizetype flush_bytes = 1 << 20);

    void write_bom();
    void field(QStringView text);
    void utf8_field(QByteArrayView utf8);
    // `count` whole fields already encoded by append_field and joined by commas (a customer's
    // columns, repeated on every history row of that customer).
    void encoded_fields(QByteArrayView encoded, qsizetype count);
    void end_record();
    // Hands everything still buffered to the sink.
    void finish();

    // Appends one field, quoted when needed, to `out`.
    static void append_field(QByteArray& out, QByteArrayView utf8);
    // The same from UTF-16, encoded straight into `out`.
    static void append_field(QByteArray& out, QStringView text);

  private:
    void separate();
    void flush_if_full();

    Sink sink_;
    qsizetype flush_bytes_;
    QByteArray buffer_;
    bool record_started_ = false;
};

}  // namespace kelvora
