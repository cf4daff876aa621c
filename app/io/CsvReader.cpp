#include "io/SpreadsheetReaders.h"
#include "io/TableRules.h"
#include "shell/AppError.h"

#include <QFile>
#include <QStringDecoder>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace kelvora {

namespace {

QByteArray read_whole_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AppError(QStringLiteral("CSV ファイルを開けません: %1（%2）").arg(path, file.errorString()));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw AppError(
            QStringLiteral("CSV ファイルを読み取れません: %1（%2）").arg(path, file.errorString()));
    }
    return bytes;
}

// Strict UTF-8 without a leading byte-order mark; nullopt at the first invalid sequence.
std::optional<QString> decode_utf8(const QByteArray& bytes) {
    QByteArrayView rest(bytes);
    if (rest.startsWith("\xEF\xBB\xBF")) rest = rest.sliced(3);
    QString text(rest.size(), Qt::Uninitialized);
    // Decoded in slices so that a CP932 file is given up on after its first slice, not its end.
    // Each slice ends before a continuation byte, so a stateless decoder sees whole sequences and
    // also reports one cut short by the end of the file.
    constexpr qsizetype SLICE = 1 << 20;
    QChar* out = text.data();
    qsizetype offset = 0;
    while (offset < rest.size()) {
        qsizetype end = std::min(offset + SLICE, rest.size());
        for (int back = 0;
             back < 3 && end < rest.size() && end > offset + 1 && (quint8(rest[end]) & 0xC0) == 0x80;
             ++back) {
            --end;
        }
        // A U+FEFF that happens to open a later slice is text, not a byte-order mark.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        out = decoder.appendToBuffer(out, rest.sliced(offset, end - offset));
        if (decoder.hasError()) return std::nullopt;
        offset = end;
    }
    text.truncate(out - text.constData());
    return text;
}

// CP932 (Windows Shift_JIS with the NEC and IBM extensions) through the system's iconv.
QString decode_cp932(const QByteArray& bytes) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const char* utf16 = "UTF-16LE";
#else
    const char* utf16 = "UTF-16BE";
#endif
    const iconv_t converter = iconv_open(utf16, "CP932");
    if (converter == iconv_t(-1)) {
        throw AppError(QStringLiteral("CSV ファイルを CP932 として読み取れません: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Every CP932 character is one or two bytes and becomes one UTF-16 unit.
    QString text(bytes.size(), Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    size_t in_left = size_t(bytes.size());
    char* out = reinterpret_cast<char*>(text.data());
    size_t out_left = size_t(text.size()) * sizeof(QChar);
    const size_t result = iconv(converter, &in, &in_left, &out, &out_left);
    const int error = errno;
    iconv_close(converter);
    if (result == size_t(-1)) {
        const QString problem = error == EINVAL ? QStringLiteral("文字が途中で終わっています")
                                                : QStringLiteral("変換できない文字があります");
        throw AppError(QStringLiteral("CSV ファイルの文字コードが UTF-8 でも CP932 でもありません（CP932 "
                                      "として %1 バイト目に%2: %3）")
                           .arg(qsizetype(in - bytes.constData()) + 1)
                           .arg(problem, QString::fromLocal8Bit(std::strerror(error))));
    }
    text.truncate((out - reinterpret_cast<char*>(text.data())) / qsizetype(sizeof(QChar)));
    return text;
}

// The common CSV dialect: comma, double quotes, "" for a literal quote, records ended by CR LF,
// LF or CR, line breaks inside quotes kept. Lenient like spreadsheet programs: text after a
// closing quote joins the field, a quote inside an unquoted field is literal, and an unclosed
// quote runs to the end of the file. A blank line is a record without fields.
class CsvParser {
  public:
    explicit CsvParser(QStringView text) : text_(text) {}

    QList<QStringList> records() {
        QList<QStringList> records;
        const qsizetype n = text_.size();
        qsizetype i = 0;
        while (i < n) {
            // At the start of a record.
            const QChar first = text_[i];
            if (first == u'\r' || first == u'\n') {
                i = skip_line_end(i);
                records.append(QStringList());
                continue;
            }
            QStringList record;
            record.reserve(width_hint_);
            for (;;) {
                // Every pass appends one field, so "a," at the very end still gives two.
                i = read_field(i, record);
                if (i >= n) break;
                if (text_[i] == u',') {
                    ++i;
                    continue;
                }
                i = skip_line_end(i);
                break;
            }
            width_hint_ = std::max(width_hint_, record.size());
            records.append(std::move(record));
        }
        return records;
    }

  private:
    qsizetype skip_line_end(qsizetype i) const {
        if (text_[i] == u'\r' && i + 1 < text_.size() && text_[i + 1] == u'\n') return i + 2;
        return i + 1;
    }

    // Reads one field starting at i into `record`; returns the index of the comma, line end or end.
    qsizetype read_field(qsizetype i, QStringList& record) {
        const qsizetype n = text_.size();
        if (i < n && text_[i] == u'"') {
            field_.clear();
            ++i;
            while (i < n) {
                const qsizetype quote = text_.indexOf(u'"', i);
                if (quote < 0) {
                    field_ += text_.sliced(i);
                    i = n;
                    break;
                }
                field_ += text_.sliced(i, quote - i);
                i = quote + 1;
                if (i < n && text_[i] == u'"') {
                    field_ += u'"';
                    ++i;
                    continue;
                }
                // Closed; anything up to the next comma or line end belongs to the field too.
                const qsizetype end = unquoted_end(i);
                field_ += text_.sliced(i, end - i);
                i = end;
                break;
            }
            record.append(QStringView(field_).trimmed().toString());
            return i;
        }
        const qsizetype end = unquoted_end(i);
        record.append(text_.sliced(i, end - i).trimmed().toString());
        return end;
    }

    qsizetype unquoted_end(qsizetype i) const {
        const qsizetype n = text_.size();
        const QChar* data = text_.data();
        while (i < n) {
            const char16_t ch = data[i].unicode();
            if (ch == u',' || ch == u'\n' || ch == u'\r') break;
            ++i;
        }
        return i;
    }

    QStringView text_;
    QString field_;
    qsizetype width_hint_ = 0;
};

SpreadsheetTable table_from_records(QList<QStringList>&& records) {
    SpreadsheetTable table;
    if (records.isEmpty()) return table;
    qsizetype width = 0;
    for (const QStringList& record : records)
        width = std::max(width, record.size());
    table.headers = table_rules::headings(std::move(records.first()), width);
    table.rows.reserve(records.size() - 1);
    for (qsizetype i = 1; i < records.size(); ++i) {
        QStringList& record = records[i];
        if (table_rules::all_empty(record)) continue;
        record.resize(width);
        table.rows.append(std::move(record));
    }
    return table;
}

}  // namespace

SpreadsheetTable read_csv_table(const QString& path) {
    QString text;
    {
        const QByteArray bytes = read_whole_file(path);
        std::optional<QString> utf8 = decode_utf8(bytes);
        text = utf8 ? std::move(*utf8) : decode_cp932(bytes);
    }
    QList<QStringList> records = CsvParser(text).records();
    text = QString();
    return table_from_records(std::move(records));
}

}  // namespace kelvora
