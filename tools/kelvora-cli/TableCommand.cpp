#include "CliCommand.h"

#include "io/SpreadsheetReaders.h"

#include <QStringEncoder>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace kelvora::cli {

namespace {

// Escapes for the bytes of a cell that need one; every other byte is written as it is.
struct JsonEscapes {
    // JSON's: quote, backslash and the control characters; Japanese text stays unescaped.
    static const char* of(unsigned char byte) {
        static const std::array<std::string, 32> control = [] {
            std::array<std::string, 32> escapes;
            for (int c = 0; c < 32; ++c) {
                char text[8];
                std::snprintf(text, sizeof text, "\\u%04x", c);
                escapes[std::size_t(c)] = text;
            }
            escapes['\b'] = "\\b";
            escapes['\f'] = "\\f";
            escapes['\n'] = "\\n";
            escapes['\r'] = "\\r";
            escapes['\t'] = "\\t";
            return escapes;
        }();
        if (byte == '"') return "\\\"";
        if (byte == '\\') return "\\\\";
        return byte < 32 ? control[byte].c_str() : nullptr;
    }
};

// Tabs, line breaks and backslashes, so that every row of the plain form stays on one line.
struct LineEscapes {
    static const char* of(unsigned char byte) {
        switch (byte) {
            case '\\':
                return "\\\\";
            case '\t':
                return "\\t";
            case '\n':
                return "\\n";
            case '\r':
                return "\\r";
            default:
                return nullptr;
        }
    }
};

// UTF-8 written to a stream through one buffer, a cell at a time, so that a large table is never
// held a second time as output.
class Utf8Writer {
  public:
    explicit Utf8Writer(std::FILE* stream) : stream_(stream), buffer_(new char[kSize]) {}
    ~Utf8Writer() { flush(); }
    Utf8Writer(const Utf8Writer&) = delete;
    Utf8Writer& operator=(const Utf8Writer&) = delete;

    void ascii(std::string_view text) {
        if (kSize - used_ < text.size()) flush();
        std::memcpy(buffer_.get() + used_, text.data(), text.size());
        used_ += text.size();
    }

    template <class Escapes>
    void text(QStringView text) {
        // At most three bytes for each UTF-16 unit.
        const std::size_t most = std::size_t(text.size()) * 3;
        if (kSize - used_ < most) flush();
        if (kSize < most) {
            const QByteArray bytes = text.toUtf8();
            write_escaped<Escapes>(bytes.constData(), std::size_t(bytes.size()));
            return;
        }
        char* const start = buffer_.get() + used_;
        char* const end = encoder_.appendToBuffer(start, text);
        const char* p = start;
        while (p < end && !needs_escape<Escapes>(*p))
            ++p;
        used_ = std::size_t(p - buffer_.get());
        // Rare: the rest of the cell again, with its escapes.
        if (p < end) {
            const std::string rest(p, std::size_t(end - p));
            write_escaped<Escapes>(rest.data(), rest.size());
        }
    }

    void flush() {
        if (used_ > 0) std::fwrite(buffer_.get(), 1, used_, stream_);
        used_ = 0;
    }

  private:
    static constexpr std::size_t kSize = std::size_t{1} << 20;

    template <class Escapes>
    static bool needs_escape(char ch) {
        // Only ASCII bytes have escapes; UTF-8 lead and trail bytes are all 0x80 or more.
        const auto byte = static_cast<unsigned char>(ch);
        return byte < 32 || byte == '"' || byte == '\\' ? Escapes::of(byte) != nullptr : false;
    }

    template <class Escapes>
    void write_escaped(const char* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const char* escaped = Escapes::of(static_cast<unsigned char>(bytes[i]));
            ascii(escaped ? std::string_view(escaped) : std::string_view(bytes + i, 1));
        }
    }

    std::FILE* stream_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    QStringEncoder encoder_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};

template <class Cell>
void json_array(Utf8Writer& out, qsizetype size, Cell cell) {
    out.ascii("[");
    for (qsizetype c = 0; c < size; ++c) {
        out.ascii(c == 0 ? "\"" : ",\"");
        out.text<JsonEscapes>(cell(c));
        out.ascii("\"");
    }
    out.ascii("]");
}

// One JSON document, a row per line so that large tables stay readable and diffable.
void write_json(Utf8Writer& out, const CompactTable& table) {
    out.ascii("{\n  \"headers\": ");
    json_array(out, table.width(), [&](qsizetype c) { return QStringView(table.headers().at(c)); });
    out.ascii(",\n  \"rows\": [");
    for (qsizetype r = 0; r < table.row_count(); ++r) {
        out.ascii(r == 0 ? "\n    " : ",\n    ");
        json_array(out, table.width(), [&](qsizetype c) { return table.cell(r, c); });
    }
    out.ascii(table.row_count() == 0 ? "]\n}\n" : "\n  ]\n}\n");
}

// Tab-separated lines, headings first.
void write_lines(Utf8Writer& out, const CompactTable& table) {
    if (table.width() == 0) return;
    const auto line = [&](auto cell) {
        for (qsizetype c = 0; c < table.width(); ++c) {
            if (c > 0) out.ascii("\t");
            out.text<LineEscapes>(cell(c));
        }
        out.ascii("\n");
    };
    line([&](qsizetype c) { return QStringView(table.headers().at(c)); });
    for (qsizetype r = 0; r < table.row_count(); ++r)
        line([&](qsizetype c) { return table.cell(r, c); });
}

}  // namespace

// Shows a spreadsheet exactly as the import reads it.
int run_table(const QStringList& arguments) {
    QStringList args = arguments;
    const bool json = take_flag(args, QStringLiteral("--json"));
    if (args.isEmpty()) throw UsageError("FILE is missing");
    const QString path = args.takeFirst();
    expect_no_more(args);

    const CompactTable table = read_excel_or_csv_compact(path);
    {
        Utf8Writer out(stdout);
        if (json) {
            write_json(out, table);
        } else {
            write_lines(out, table);
        }
    }
    std::fflush(stdout);
    print_err(QStringLiteral("%1 列、データ %2 行\n").arg(table.width()).arg(table.row_count()));
    return 0;
}

}  // namespace kelvora::cli
