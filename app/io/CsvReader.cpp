#include "io/CsvRecordParser.h"
#include "io/SpreadsheetReaders.h"
#include "io/TableRules.h"
#include "shell/AppError.h"

#include <QFile>
#include <QStringDecoder>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvora {

namespace {

// Text is decoded and parsed a slice at a time, so the file is never held as UTF-16 whole.
constexpr qsizetype SLICE_CHARS = qsizetype{1} << 16;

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

// UTF-8 already checked to be valid, without its byte-order mark.
void parse_utf8(QByteArrayView bytes, CsvRecordParser& parser) {
    // Only the one mark is removed; a second U+FEFF is text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString buffer(SLICE_CHARS + 4, Qt::Uninitialized);
    for (qsizetype offset = 0; offset < bytes.size(); offset += SLICE_CHARS) {
        const QChar* end = decoder.appendToBuffer(
            buffer.data(), bytes.sliced(offset, std::min(SLICE_CHARS, bytes.size() - offset)));
        parser.feed(QStringView(buffer.constData(), end));
    }
}

// CP932 (Windows Shift_JIS with the NEC and IBM extensions) through the system's iconv.
void parse_cp932(QByteArrayView bytes, CsvRecordParser& parser) {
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
    QString buffer(SLICE_CHARS, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = size_t(bytes.size());
    while (in_left > 0) {
        char* out = reinterpret_cast<char*>(buffer.data());
        size_t out_left = size_t(buffer.size()) * sizeof(QChar);
        const size_t result = iconv(converter, &in, &in_left, &out, &out_left);
        const int error = errno;
        parser.feed(QStringView(buffer.constData(), (out - reinterpret_cast<char*>(buffer.data())) / 2));
        if (result == size_t(-1) && error != E2BIG) {
            iconv_close(converter);
            const QString problem = error == EINVAL ? QStringLiteral("文字が途中で終わっています")
                                                    : QStringLiteral("変換できない文字があります");
            throw AppError(QStringLiteral("CSV ファイルの文字コードが UTF-8 でも CP932 でもありません（CP932 "
                                          "として %1 バイト目に%2: %3）")
                               .arg(qsizetype(in - bytes.data()) + 1)
                               .arg(problem, QString::fromLocal8Bit(std::strerror(error))));
        }
    }
    iconv_close(converter);
}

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
    const QByteArray bytes = read_whole_file(path);
    QByteArrayView text(bytes);
    if (text.startsWith("\xEF\xBB\xBF")) text = text.sliced(3);
    CsvRecordParser parser;
    // UTF-8 first; the check stops at the first byte that is not UTF-8, so a CP932 file costs
    // next to nothing there. A file that is not CP932 either fails with iconv's error.
    if (text.isValidUtf8()) {
        parse_utf8(text, parser);
    } else {
        parse_cp932(QByteArrayView(bytes), parser);
    }
    parser.finish();
    return table_from_records(parser.take_records());
}

}  // namespace kelvora
