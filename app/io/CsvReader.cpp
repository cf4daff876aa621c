#include "io/CsvRecordParser.h"
#include "io/FileBlocks.h"
#include "io/SpreadsheetReaders.h"
#include "shell/AppError.h"

#include <QStringDecoder>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace kelvora {

namespace {

constexpr QByteArrayView BOM("\xEF\xBB\xBF");
const QString WHAT = QStringLiteral("CSV ファイル");

// The length of `bytes` without a UTF-8 sequence cut off at its end.
qsizetype whole_utf8_prefix(QByteArrayView bytes) {
    qsizetype start = bytes.size();
    for (int back = 0; back < 3 && start > 0 && (quint8(bytes[start - 1]) & 0xC0) == 0x80; ++back)
        --start;
    if (start == 0) return bytes.size();
    const quint8 lead = quint8(bytes[start - 1]);
    const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return start - 1 + length > bytes.size() ? start - 1 : bytes.size();
}

// Strict UTF-8 (after a leading byte-order mark). Stops at the first block with a byte that is not
// UTF-8, so a CP932 file costs next to nothing here.
bool is_utf8(FileBlocks& file) {
    qsizetype carry = 0;
    for (bool first = true;; first = false) {
        QByteArrayView block = file.next(carry);
        if (first && block.startsWith(BOM)) block = block.sliced(BOM.size());
        const qsizetype whole = file.at_end() ? block.size() : whole_utf8_prefix(block);
        if (!block.first(whole).isValidUtf8()) return false;
        if (file.at_end()) return true;
        carry = block.size() - whole;
    }
}

// Decoding to UTF-16 goes a block at a time into one reused buffer, straight into the parser.
void parse_utf8(FileBlocks& file, CsvRecordParser& parser) {
    // Only the one mark is removed; a second U+FEFF is text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString buffer;
    for (bool first = true; !file.at_end(); first = false) {
        QByteArrayView block = file.next();
        if (first && block.startsWith(BOM)) block = block.sliced(BOM.size());
        if (buffer.size() < block.size() + 4) buffer.resize(block.size() + 4);
        const QChar* end = decoder.appendToBuffer(buffer.data(), block);
        parser.feed(QStringView(buffer.constData(), end));
    }
}

// Single bytes that Windows' code page 932 decodes and iconv's CP932 (and wine's strict decoding)
// refuse. At a character boundary none of them can start a two-byte character.
std::optional<QChar> windows_only_single_byte(quint8 byte) {
    switch (byte) {
        case 0x80:
            return QChar(0x0080);
        case 0xA0:
            return QChar(0xF8F0);
        case 0xFD:
        case 0xFE:
        case 0xFF:
            return QChar(0xF8F1 + (byte - 0xFD));
        default:
            return std::nullopt;
    }
}

#ifdef _WIN32

// CP932 through the system's own code page. Blocks are cut after a whole character; a block that
// does not decode at once is decoded a character at a time.
void parse_cp932(FileBlocks& file, CsvRecordParser& parser) {
    QString buffer;
    qsizetype carry = 0;
    while (!file.at_end()) {
        const QByteArrayView block = file.next(carry);
        const auto bytes = reinterpret_cast<const unsigned char*>(block.data());
        qsizetype whole = 0;
        while (whole < block.size()) {
            const qsizetype length = IsDBCSLeadByteEx(932, bytes[whole]) ? 2 : 1;
            if (whole + length > block.size()) break;
            whole += length;
        }
        carry = block.size() - whole;
        if (carry > 0 && file.at_end()) {
            throw AppError(QStringLiteral("CSV ファイルの文字コードが UTF-8 でも CP932 でもありません（CP932 "
                                          "として %1 バイト目に文字が途中で終わっています）")
                               .arg(file.offset() + whole + 1));
        }
        if (whole == 0) continue;
        if (buffer.size() < whole) buffer.resize(whole);
        const int decoded = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, block.data(), int(whole),
                                                reinterpret_cast<wchar_t*>(buffer.data()), int(buffer.size()));
        if (decoded > 0) {
            parser.feed(QStringView(buffer.constData(), decoded));
            continue;
        }
        // A character at a time, with the single bytes the strict decoding may refuse.
        for (qsizetype at = 0, length = 1; at < whole; at += length) {
            length = IsDBCSLeadByteEx(932, bytes[at]) ? 2 : 1;
            wchar_t unit = 0;
            if (MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, block.data() + at, int(length), &unit, 1) == 1) {
                const QChar c{char16_t(unit)};
                parser.feed(QStringView(&c, 1));
            } else if (const std::optional<QChar> c = length == 1 ? windows_only_single_byte(bytes[at]) : std::nullopt) {
                parser.feed(QStringView(&*c, 1));
            } else {
                throw AppError(QStringLiteral("CSV ファイルの文字コードが UTF-8 でも CP932 でもありません（CP932 "
                                              "として %1 バイト目に変換できない文字があります）")
                                   .arg(file.offset() + at + 1));
            }
        }
    }
}

#else

// CP932 (Windows Shift_JIS with the NEC and IBM extensions) through the system's iconv, with the
// few single bytes it lacks decoded here as Windows does.
void parse_cp932(FileBlocks& file, CsvRecordParser& parser) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const char* utf16 = "UTF-16LE";
#else
    const char* utf16 = "UTF-16BE";
#endif
    const iconv_t opened = iconv_open(utf16, "CP932");
    if (opened == iconv_t(-1)) {
        throw AppError(QStringLiteral("CSV ファイルを CP932 として読み取れません: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    const std::unique_ptr<void, int (*)(iconv_t)> converter(opened, &iconv_close);
    const auto fail = [&](const char* at, const char* block, int error) {
        const QString problem = error == EINVAL ? QStringLiteral("文字が途中で終わっています")
                                                : QStringLiteral("変換できない文字があります");
        throw AppError(QStringLiteral("CSV ファイルの文字コードが UTF-8 でも CP932 でもありません（CP932 "
                                      "として %1 バイト目に%2: %3）")
                           .arg(file.offset() + (at - block) + 1)
                           .arg(problem, QString::fromLocal8Bit(std::strerror(error))));
    };
    // Every CP932 character is one or two bytes and becomes one UTF-16 unit.
    QString buffer;
    size_t carry = 0;
    while (!file.at_end()) {
        const QByteArrayView block = file.next(qsizetype(carry));
        if (buffer.size() < block.size()) buffer.resize(block.size());
        char* in = const_cast<char*>(block.data());
        size_t in_left = size_t(block.size());
        carry = 0;
        while (in_left > 0) {
            char* out = reinterpret_cast<char*>(buffer.data());
            size_t out_left = size_t(buffer.size()) * sizeof(QChar);
            const size_t result = iconv(converter.get(), &in, &in_left, &out, &out_left);
            const int error = errno;
            parser.feed(QStringView(buffer.constData(), (out - reinterpret_cast<char*>(buffer.data())) / 2));
            if (result != size_t(-1)) break;
            if (error == EILSEQ) {
                if (const std::optional<QChar> c = windows_only_single_byte(quint8(*in))) {
                    parser.feed(QStringView(&*c, 1));
                    ++in;
                    --in_left;
                    continue;
                }
            }
            // A character cut by the end of the block is finished with the next one.
            if (error != EINVAL || file.at_end()) fail(in, block.data(), error);
            carry = in_left;
            break;
        }
    }
}

#endif

}  // namespace

CompactTable read_csv_table_compact(const QString& path) {
    FileBlocks file(path, WHAT);
    CompactTableBuilder table;
    CsvRecordParser parser(table);
    // UTF-8 first, else CP932. A file that is neither fails with iconv's error.
    const bool utf8 = is_utf8(file);
    file.rewind();
    if (utf8) {
        parse_utf8(file, parser);
    } else {
        parse_cp932(file, parser);
    }
    parser.finish();
    return table.finish();
}

}  // namespace kelvora
