// Reading a customer list of 100 000 rows × 16 columns of Japanese text, as an .xlsx workbook with
// shared strings and as a CP932 CSV file, side by side with the Python reference reader
// (bench/spreadsheet_reference.py, standard library only): time and peak memory.
//
//   ./build-release/bench/bench_spreadsheet_readers
//
// Two comparisons, each process started afresh per iteration:
// - <format>/cli_json_vs_python: `kelvora-cli table FILE --json` against the script writing the
//   same JSON, run alternately; wall and CPU time and peak resident memory (ru_maxrss) of each
//   whole process. Before timing, both outputs must be byte for byte the same.
// - <format>/kelvora and <format>/python_reference: the readers alone (this program re-run with
//   --read-once), peak memory as the high-water mark the reading process reports itself. Before
//   timing, both readers' tables are compared by digest.
// A mismatch stops the run.
//
// Both files are generated into a temporary folder first. Environment: KELVORA_BENCH_ROWS (default
// 100000), KELVORA_BENCH_PYTHON (default python3). For profiling: `--generate DIR` writes the two
// files and stops; `--read-once FILE` reads one file and prints its peak memory.
// KELVORA_BENCH_SMOKE=1: 200 rows unless KELVORA_BENCH_ROWS says otherwise, one iteration.
#include "io/SpreadsheetReaders.h"

#include "BenchSmoke.h"
#include "ProcessStatus.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// Handed to posix_spawnp, so every child sees this process's environment, including the
// KELVORA_BENCH_* settings.
extern char** environ;

using namespace kelvora;

namespace {

// Must agree with HEADINGS, the "A1:P" dimension and spans="1:16" in generate; P is the sixteenth
// column letter.
constexpr int COLUMNS = 16;

// ---------------------------------------------------------------------------------------------
// Test data

class Random {
  public:
    // Xorshift step with shifts 13, 7 and 17. The seed is fixed and generate makes a fresh Random,
    // so every run produces the same files.
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Returns a value in [0, n); n must be positive.
    int below(int n) { return int(next() % std::uint64_t(n)); }
    template <class T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[std::size_t(below(int(N)))];
    }

  private:
    // Must be nonzero: xorshift maps zero to zero forever.
    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

const std::array<const char*, 16> HEADINGS = {
    "顧客区分", "氏名",     "ふりがな", "会社名", "郵便番号", "住所",       "電話番号",     "携帯電話",
    "メール",   "生年月日", "入会日",   "コース", "状態",     "次回連絡日", "次回連絡内容", "備考"};
const std::array<std::array<const char*, 2>, 20> SURNAMES = {
    {{"山田", "やまだ"},   {"佐藤", "さとう"},   {"鈴木", "すずき"},   {"髙橋", "たかはし"},
     {"田中", "たなか"},   {"伊藤", "いとう"},   {"渡辺", "わたなべ"}, {"中村", "なかむら"},
     {"小林", "こばやし"}, {"加藤", "かとう"},   {"吉田", "よしだ"},   {"山本", "やまもと"},
     {"佐々木", "ささき"}, {"山口", "やまぐち"}, {"松本", "まつもと"}, {"井上", "いのうえ"},
     {"木村", "きむら"},   {"林", "はやし"},     {"斎藤", "さいとう"}, {"清水", "しみず"}}};
const std::array<std::array<const char*, 2>, 20> GIVEN_NAMES = {
    {{"太郎", "たろう"}, {"花子", "はなこ"}, {"一郎", "いちろう"}, {"美咲", "みさき"},   {"健太", "けんた"},
     {"陽菜", "ひな"},   {"翔", "しょう"},   {"結衣", "ゆい"},     {"大輔", "だいすけ"}, {"さくら", "さくら"},
     {"誠", "まこと"},   {"愛", "あい"},     {"拓也", "たくや"},   {"彩", "あや"},       {"直樹", "なおき"},
     {"優子", "ゆうこ"}, {"浩二", "こうじ"}, {"舞", "まい"},       {"隆", "たかし"},     {"恵", "めぐみ"}}};
const std::array<const char*, 12> PREFECTURES = {"東京都", "大阪府", "北海道", "神奈川県",
                                                 "愛知県", "福岡県", "京都府", "兵庫県",
                                                 "埼玉県", "千葉県", "静岡県", "広島県"};
const std::array<const char*, 12> CITIES = {"中央区", "北区",   "南区",   "港区", "緑区", "西区",
                                            "東区",   "青葉区", "若葉町", "桜台", "旭町", "本町"};
const std::array<const char*, 10> COMPANY_WORDS = {"山田", "日本", "東都", "さくら", "みどり",
                                                   "第一", "中央", "光",   "大和",   "富士"};
const std::array<const char*, 6> COMPANY_KINDS = {"商事", "工業", "建設", "不動産", "設計事務所", "サービス"};
const std::array<const char*, 3> CUSTOMER_TYPES = {"個人", "法人", "個人事業主"};
const std::array<const char*, 10> COURSES = {"ピアノ初級",     "ピアノ中級",     "英会話Ⅲ", "書道",
                                             "そろばん",       "プログラミング", "水泳",    "絵画",
                                             "リフォーム相談", "定期点検"};
const std::array<const char*, 3> STATUSES = {"在籍", "休会", "退会"};
const std::array<const char*, 8> NEXT_ACTIONS = {"体験レッスンの案内", "見積書の送付",   "請求書の確認",
                                                 "日程の再調整",       "契約更新の連絡", "資料を郵送",
                                                 "電話で近況確認",     "①の件を確認"};
// to_cp932 ends the program if any generated text has no CP932 form, so new entries here and in
// the other tables must exist in that encoding.
const std::array<const char*, 12> NOTES = {
    "紹介者あり", "駐車場利用", "平日午後希望",   "兄弟で受講",     "請求書は㈱宛",     "アレルギーあり",
    "土日のみ",   "要折り返し", "メール連絡不可", "前回キャンセル", "支払いは口座振替", "担当：髙木"};

// Zero-pads on the left: number(7, 3) is "007". A longer value is kept whole, so number(12345, 4)
// is "12345".
std::string number(std::uint64_t value, int digits) {
    std::string text = std::to_string(value);
    return std::string(std::size_t(std::max(0, digits - int(text.size()))), '0') + text;
}

// Days stop at 28, so every month yields a valid date. date(r, 2025, 2) gives a year of 2025 or
// 2026.
std::string date(Random& random, int first_year, int years) {
    return std::to_string(first_year + random.below(years)) + "-" +
           number(std::uint64_t(1 + random.below(12)), 2) + "-" +
           number(std::uint64_t(1 + random.below(28)), 2);
}

// Row 0 gets both extras, since 0 % 97 and 0 % 389 are both zero. Row 97 gets only the half-width
// comma and row 389 only the line break. The full-width "、" between the two notes does not trigger
// CSV quoting.
std::array<std::string, COLUMNS> customer(Random& random, int row) {
    const auto& surname = random.pick(SURNAMES);
    const auto& given = random.pick(GIVEN_NAMES);
    std::string note = std::string(random.pick(NOTES)) + "、" + random.pick(NOTES);
    if (row % 97 == 0) note += ", 要確認";             // a comma: quoted in the CSV
    if (row % 389 == 0) note += "\n2行目の \"メモ\"";  // a line break and quotes
    // Initializers in a braced list run left to right, so random draws happen in column order.
    // Reordering the fields changes the data of every later row.
    return {random.pick(CUSTOMER_TYPES),
            std::string(surname[0]) + "　" + given[0],
            std::string(surname[1]) + " " + given[1],
            std::string("株式会社") + random.pick(COMPANY_WORDS) + random.pick(COMPANY_KINDS),
            number(random.next() % 1000, 3) + "-" + number(random.next() % 10000, 4),
            std::string(random.pick(PREFECTURES)) + random.pick(CITIES) +
                std::to_string(1 + random.below(9)) + "丁目" + std::to_string(1 + random.below(30)) + "番" +
                std::to_string(1 + random.below(20)) + "号",
            std::string("0") + std::to_string(3 + random.below(6)) + "-" + number(random.next() % 10000, 4) +
                "-" + number(random.next() % 10000, 4),
            std::string("090-") + number(random.next() % 10000, 4) + "-" + number(random.next() % 10000, 4),
            std::string("customer") + std::to_string(row) + "@example.jp",
            date(random, 1950, 60),
            date(random, 2010, 15),
            random.pick(COURSES),
            random.pick(STATUSES),
            date(random, 2025, 2),
            random.pick(NEXT_ACTIONS),
            note};
}

// Bijective base 26: 0 is "A" and 25 is "Z". Tracing 26: n = 27 gives 'A', then n = 1 gives
// another 'A', so the result is "AA".
std::string column_letters(int column) {
    std::string letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), char('A' + (n - 1) % 26));
    return letters;
}

// Escapes only &, < and >; quotes need no escaping because the text goes into element content, not
// attributes.
void append_xml_text(std::string& out, const std::string& text) {
    for (const char ch : text) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += ch;
        }
    }
}

// A field with a comma, quote, CR or LF is wrapped in quotes, with inner quotes doubled: a"b
// becomes "a""b". Any other field is copied as is.
void append_csv_field(std::string& out, const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (const char ch : text) {
        if (ch == '"') out += '"';
        out += ch;
    }
    out += '"';
}

// The output buffer is as long as the input. No CP932 character takes more bytes than its UTF-8
// form: ASCII is one byte either way, and other characters are at least two UTF-8 bytes against at
// most two in CP932. So one iconv call fits everything, and any failure ends the program.
std::string to_cp932(const std::string& utf8) {
    const iconv_t converter = iconv_open("CP932", "UTF-8");
    std::string out(utf8.size(), '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* to = out.data();
    size_t out_left = out.size();
    if (iconv(converter, &in, &in_left, &to, &out_left) == size_t(-1)) {
        std::fprintf(stderr, "test data not representable in CP932\n");
        std::exit(1);
    }
    iconv_close(converter);
    // Cuts the buffer down to the bytes actually written.
    out.resize(out.size() - out_left);
    return out;
}

// Returns false if opening, writing or closing fails. The close result counts because buffered
// bytes are flushed there.
bool write_bytes(const QString& path, const std::string& bytes) {
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// The two file paths, plus sizes that main prints after generation.
struct Workload {
    QString xlsx;
    QString csv;
    std::size_t sheet_xml_bytes = 0;
    std::size_t shared_xml_bytes = 0;
    std::size_t shared_count = 0;
};

// The workbook the way Excel writes it: shared strings, row spans, a style on every cell.
Workload generate(const QString& folder, int rows) {
    Random random;
    // Maps each distinct text to its shared-string index in first-seen order; strings holds
    // pointers to the map's keys in that order.
    std::unordered_map<std::string, int> index_of;
    std::vector<const std::string*> strings;
    const auto shared = [&](const std::string& text) {
        const auto [it, added] = index_of.try_emplace(text, int(strings.size()));
        // Pointers to unordered_map keys stay valid across rehashing because its nodes never move.
        // The first call with a text returns the next index, and repeats return the same index.
        if (added) strings.push_back(&it->first);
        return it->second;
    };

    const char* ns =
        R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
        R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" mc:Ignorable="x14ac" )"
        R"(xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac")";
    // Dimension covers the header plus the data rows: rows = 200 gives "A1:P201".
    std::string sheet = std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") +
                        "\r\n<worksheet " + ns + "><dimension ref=\"A1:P" + std::to_string(rows + 1) +
                        "\"/><sheetFormatPr defaultRowHeight=\"18.75\" x14ac:dyDescent=\"0.4\"/><sheetData>";
    std::string csv;
    // Writes each row into the sheet XML and the CSV in one pass, so both files hold the same
    // cells in the same order. CSV lines end in CRLF.
    const auto add_row = [&](int row_number, const std::array<std::string, COLUMNS>& cells) {
        const std::string r = std::to_string(row_number);
        sheet += "<row r=\"" + r + "\" spans=\"1:16\" x14ac:dyDescent=\"0.4\">";
        for (int c = 0; c < COLUMNS; ++c) {
            // Every cell is a shared-string reference (t="s") with style 1; its value is the index
            // from shared.
            sheet += "<c r=\"" + column_letters(c) + r + "\" s=\"1\" t=\"s\"><v>" +
                     std::to_string(shared(cells[std::size_t(c)])) + "</v></c>";
            if (c > 0) csv += ',';
            append_csv_field(csv, cells[std::size_t(c)]);
        }
        sheet += "</row>";
        csv += "\r\n";
    };
    std::array<std::string, COLUMNS> headings;
    for (int c = 0; c < COLUMNS; ++c)
        headings[std::size_t(c)] = HEADINGS[std::size_t(c)];
    add_row(1, headings);
    // The header is sheet row 1, so data row 0 becomes sheet row 2.
    for (int row = 0; row < rows; ++row)
        add_row(row + 2, customer(random, row));
    sheet +=
        "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
        "footer=\"0.3\"/></worksheet>";

    // count is every cell reference, (rows + 1) × 16, which is 3216 for 200 rows; uniqueCount is
    // the number of distinct texts.
    std::string sst =
        std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") +
        "\r\n<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
        std::to_string((rows + 1) * COLUMNS) + "\" uniqueCount=\"" + std::to_string(strings.size()) + "\">";
    for (const std::string* text : strings) {
        sst += "<si><t>";
        append_xml_text(sst, *text);
        sst += "</t></si>";
    }
    sst += "</sst>";

    const std::string workbook =
        std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\r\n<workbook " + ns +
        "><sheets><sheet name=\"顧客一覧\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const std::string rels =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\r\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
        "</Relationships>";

    Workload workload;
    workload.xlsx = QDir(folder).filePath(QStringLiteral("顧客一覧.xlsx"));
    workload.csv = QDir(folder).filePath(QStringLiteral("顧客一覧.csv"));
    workload.sheet_xml_bytes = sheet.size();
    workload.shared_xml_bytes = sst.size();
    workload.shared_count = strings.size();

    int code = 0;
    // ZIP_TRUNCATE replaces a workbook already at that path, so --generate can be rerun into the
    // same folder.
    zip_t* archive = zip_open(QFile::encodeName(workload.xlsx).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(workload.xlsx));
        std::exit(1);
    }
    // With freep 0, zip_source_buffer only points at these strings and libzip reads them at
    // zip_close. Each string must stay alive until then, which the local scope ensures.
    const std::vector<std::pair<const char*, const std::string*>> parts = {
        {"xl/workbook.xml", &workbook},
        {"xl/_rels/workbook.xml.rels", &rels},
        {"xl/sharedStrings.xml", &sst},
        {"xl/worksheets/sheet1.xml", &sheet}};
    for (const auto& [name, content] : parts) {
        zip_source_t* source = zip_source_buffer(archive, content->data(), content->size(), 0);
        zip_file_add(archive, name, source, 0);
    }
    // The CSV is converted to CP932 as a whole and is written only after the workbook has been
    // closed successfully.
    if (zip_close(archive) != 0 || !write_bytes(workload.csv, to_cp932(csv))) {
        std::fprintf(stderr, "cannot write the test files into %s\n", qPrintable(folder));
        std::exit(1);
    }
    return workload;
}

// ---------------------------------------------------------------------------------------------
// Child processes: the Python reference, and this program re-run to read one file on its own, so
// that both peaks are measured the same way (VmHWM of the reading process).

struct ChildRun {
    double seconds = 0;      // wall clock, from start to exit
    double cpu_seconds = 0;  // user + system
    // Set only when the child prints a "peak_kib" line; otherwise it stays 0.
    double peak_mib = 0;
    std::string output;
};

// Runs argv with its standard output piped back, while standard error is inherited. The clock
// starts before the spawn and stops after the wait. If keep_output is false, output is still read
// and then thrown away. A nonzero exit or a signal ends the whole program.
ChildRun run_child(const std::vector<std::string>& argv, bool keep_output = true) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the pipe's write end becomes standard output and the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawnp searches PATH, so a bare "python3" works as args[0].
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or read() would never see end-of-file after the
    // child exits.
    close(out[1]);
    ChildRun run;
    char buffer[4096];
    // Reads until end-of-file before waiting. Waiting first would leave a child that fills the
    // pipe blocked forever.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        if (keep_output) run.output.append(buffer, std::size_t(n));
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    // wait4 reports CPU times for this one child only.
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // The last line "peak_kib N" is the child's own measure; the rest is compared between readers.
    if (const auto at = run.output.rfind("peak_kib "); at != std::string::npos) {
        // Skips the nine characters of "peak_kib " and converts KiB to MiB: "peak_kib 51200" gives
        // 50.
        run.peak_mib = std::atof(run.output.c_str() + at + 9) / 1024.0;
        // Cutting the peak line off means table comparisons never include memory figures.
        run.output.resize(at);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed:\n%s\n", args[0], run.output.c_str());
        std::exit(1);
    }
    return run;
}

// Hashes the headers and then every cell, with 0x1f between cells and 0x1e after each row. So
// cells "ab","c" and "a","bc" hash differently. The result is "rows width", a newline, the hex
// digest and a newline, which the reference script must match byte for byte.
std::string digest_line(const CompactTable& table) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData((table.headers().join(QChar(0x1f)) + QChar(0x1e)).toUtf8());
    QString line;
    for (qsizetype r = 0; r < table.row_count(); ++r) {
        line.clear();
        for (qsizetype c = 0; c < table.width(); ++c) {
            if (c > 0) line += QChar(0x1f);
            line += table.cell(r, c);
        }
        line += QChar(0x1e);
        hash.addData(line.toUtf8());
    }
    return std::to_string(table.row_count()) + " " + std::to_string(table.width()) + "\n" +
           hash.result().toHex().toStdString() + "\n";
}

// `--read-once FILE [--digest]`: the child side of run_child for this program; prints the same
// lines as the reference script.
int read_once(int argc, char** argv) {
    // Without --digest, the first number printed is the row count; bm_process reads it with atof.
    const CompactTable table = read_excel_or_csv_compact(QString::fromLocal8Bit(argv[2]));
    if (argc > 3 && std::string(argv[3]) == "--digest") {
        std::fputs(digest_line(table).c_str(), stdout);
    } else {
        std::printf("%lld %lld\n", static_cast<long long>(table.row_count()),
                    static_cast<long long>(table.width()));
    }
    // The peak comes from the process's own VmHWM, read through bench::status_kib.
    std::printf("peak_kib %lld\n", static_cast<long long>(bench::status_kib("VmHWM")));
    return 0;
}

// `--measure REPORT PROGRAM ARGS...`: runs PROGRAM as the child of this fresh, small process and
// writes to REPORT its wall time, CPU time and peak resident memory (ru_maxrss, KiB). Spawned
// straight from the benchmark, a child would carry the benchmark's own large high-water mark into
// its exec; from here that floor is this process's few MiB. Standard output passes through.
int measure(int argc, char** argv) {
    // Needs at least REPORT and PROGRAM. A missing argument returns 2; a failed fork, wait or
    // report file returns 1.
    if (argc < 4) return 2;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // argv + 3 is PROGRAM followed by its arguments and the terminating null of argv. Exit
        // code 127 signals that exec failed.
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 1;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    std::FILE* report = std::fopen(argv[2], "w");
    if (!report) return 1;
    // Report line: wall seconds, CPU seconds, then ru_maxrss, which Linux gives in KiB.
    std::fprintf(report, "%.6f %.6f %ld\n", wall, seconds(usage.ru_utime) + seconds(usage.ru_stime),
                 usage.ru_maxrss);
    std::fclose(report);
    // Passes on the child's exit status; a child killed by a signal yields 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::string self_path() {
    // Resolves /proc/self/exe, so it depends on Linux procfs.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toStdString();
}

// The interpreter itself, not a launcher script in front of it (pyenv's shims cost ~0.4 s a start).
std::string python() {
    // Resolved once per process, by asking the launcher for sys.executable. Empty output falls
    // back to the launcher name. A launcher that fails ends the program through run_child.
    static const std::string resolved = [] {
        const char* configured = std::getenv("KELVORA_BENCH_PYTHON");
        const std::string launcher = configured && *configured ? configured : "python3";
        std::string path = run_child({launcher, "-c", "import sys; print(sys.executable)"}).output;
        // Strips the trailing line end that print adds.
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
            path.pop_back();
        return path.empty() ? launcher : path;
    }();
    return resolved;
}

// KELVORA_BENCH_DIR must expand to a string literal, because it is joined to the next literal by
// concatenation.
const std::string REFERENCE = KELVORA_BENCH_DIR "/spreadsheet_reference.py";
const std::string CLI = KELVORA_CLI;

// Like ChildRun, but the peak is ru_maxrss from the --measure report, not the process's own VmHWM.
struct Measured {
    double seconds = 0;
    double cpu_seconds = 0;
    double peak_mib = 0;
    std::string output;
};

// One whole process through --measure; its standard output is read to the end (kept on request).
Measured run_measured(const std::vector<std::string>& argv, const QString& report, bool keep_output) {
    // The output read back is PROGRAM's own standard output, which --measure inherits through
    // fork.
    std::vector<std::string> wrapped{self_path(), "--measure", report.toStdString()};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    Measured measured;
    // run_child's own times include the wrapper, so only its output is kept; the figures come from
    // the report.
    measured.output = run_child(wrapped, keep_output).output;
    // Every call writes the same report file, so calls must not overlap. Each one is read right
    // after run_child has waited for it.
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s left no measurement\n", argv.front().c_str());
        std::exit(1);
    }
    // Expects exactly "wall cpu kib"; anything else ends the program.
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    if (fields.size() != 3) {
        std::fprintf(stderr, "%s: unreadable measurement\n", argv.front().c_str());
        std::exit(1);
    }
    measured.seconds = fields[0].toDouble();
    measured.cpu_seconds = fields[1].toDouble();
    measured.peak_mib = fields[2].toDouble() / 1024.0;
    return measured;
}

// Both commands take the same path and flag, so both write JSON to standard output.
std::vector<std::string> cli_json(const QString& path) {
    return {CLI, "table", path.toStdString(), "--json"};
}

std::vector<std::string> python_json(const QString& path) {
    return {python(), REFERENCE, path.toStdString(), "--json"};
}

// ---------------------------------------------------------------------------------------------
// Benchmarks

struct Result {
    double seconds = 0;
    double cpu_seconds = 0;
    double peak_mib = 0;
};
// Keyed "xlsx/kelvora", "csv/python_reference" and so on. print_summary reads it after every
// benchmark has run; a later run of a key overwrites an earlier one.
std::map<std::string, Result> results;

// One fresh process per iteration, ours and the reference alike: start-up, reading, first touch
// of every page of memory and exit are all counted, as a user would wait for them.
void bm_process(benchmark::State& state, const std::vector<std::string>& argv, const std::string& key) {
    // Times are summed and averaged per iteration, while the peak is the largest of any iteration.
    Result sum;
    for (auto _ : state) {
        const ChildRun run = run_child(argv);
        state.SetIterationTime(run.seconds);
        sum.seconds += run.seconds;
        sum.cpu_seconds += run.cpu_seconds;
        sum.peak_mib = std::max(sum.peak_mib, run.peak_mib);
        // The first number of the output, the row count: "200 16" gives 200.
        state.counters["rows"] = std::atof(run.output.c_str());
    }
    const double n = double(state.iterations());
    state.counters["cpu_s"] = sum.cpu_seconds / n;
    state.counters["peak_MiB"] = sum.peak_mib;
    results[key] = {sum.seconds / n, sum.cpu_seconds / n, sum.peak_mib};
}

// For comparison only: the reader alone inside this process, where the heap is already warm
// (pages freed by the previous iteration are reused, so few first-touch faults).
void bm_in_process(benchmark::State& state, const QString& path) {
    // Only the read call is timed. DoNotOptimize keeps the table from being optimized away.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CompactTable table = read_excel_or_csv_compact(path);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["rows"] = double(table.row_count());
        benchmark::DoNotOptimize(table);
    }
}

struct Pair {
    Result kelvora;
    Result python;
    int runs = 0;
};
// Keyed "xlsx" or "csv". A Pair keeps accumulating over every run of its benchmark, so its
// averages cover all of them.
std::map<std::string, Pair> pairs;

// The command-line tool and the script, alternately, so that both meet the same load.
void bm_cli_vs_python(benchmark::State& state, const QString& path, const QString& report,
                      const std::string& key) {
    Pair& pair = pairs[key];
    const auto add = [](Result& sum, const Measured& run) {
        sum.seconds += run.seconds;
        sum.cpu_seconds += run.cpu_seconds;
        sum.peak_mib = std::max(sum.peak_mib, run.peak_mib);
    };
    for (auto _ : state) {
        const Measured ours = run_measured(cli_json(path), report, false);
        const Measured theirs = run_measured(python_json(path), report, false);
        // The iteration time is the command-line tool's wall time alone; the script's time appears
        // only in the counters and ratios.
        state.SetIterationTime(ours.seconds);
        add(pair.kelvora, ours);
        add(pair.python, theirs);
        ++pair.runs;
    }
    state.counters["python_s"] = pair.python.seconds / pair.runs;
    // Above 1 means kelvora took longer: 1.2 s against 0.6 s gives 2.0.
    state.counters["time_ratio"] = pair.kelvora.seconds / pair.python.seconds;
    state.counters["cpu_ratio"] = pair.kelvora.cpu_seconds / pair.python.cpu_seconds;
    state.counters["peak_MiB"] = pair.kelvora.peak_mib;
    state.counters["python_peak_MiB"] = pair.python.peak_mib;
}

void check_same_json(const Workload& workload, const QString& report) {
    for (const QString& path : {workload.xlsx, workload.csv}) {
        const Measured ours = run_measured(cli_json(path), report, true);
        const Measured theirs = run_measured(python_json(path), report, true);
        // Empty output counts as a mismatch, so two readers that both print nothing cannot pass.
        if (ours.output != theirs.output || ours.output.empty()) {
            std::fprintf(stderr, "kelvora-cli table --json and the script disagree on %s (%zu and %zu bytes)\n",
                         qPrintable(path), ours.output.size(), theirs.output.size());
            std::exit(1);
        }
        std::printf("%s: identical JSON, %zu bytes\n", qPrintable(QFileInfo(path).fileName()),
                    ours.output.size());
    }
}

// Compares row count, width and digest from both readers before any timing. The peak lines are
// already removed by run_child, so memory never causes a mismatch.
void check_same_tables(const Workload& workload) {
    for (const QString& path : {workload.xlsx, workload.csv}) {
        const std::string ours =
            run_child({self_path(), "--read-once", path.toStdString(), "--digest"}).output;
        const std::string reference = run_child({python(), REFERENCE, path.toStdString(), "--digest"}).output;
        std::printf("%s: %s", qPrintable(QFileInfo(path).fileName()), ours.c_str());
        if (ours != reference) {
            std::fprintf(stderr, "the readers disagree on %s:\nkelvora:\n%sreference:\n%s", qPrintable(path),
                         ours.c_str(), reference.c_str());
            std::exit(1);
        }
    }
    std::printf("both readers return identical tables\n");
}

// The first table divides kelvora by python, so above 1 means kelvora was slower. The second
// divides python by kelvora for time, so above 1 means kelvora was faster, while its memory column
// is kelvora over python. Formats with no runs are skipped.
void print_summary() {
    std::printf("\n%-5s %-12s %10s %10s %8s %10s %10s %8s %12s %12s\n", "file", "whole run", "kelvora s",
                "python s", "ratio", "k. cpu s", "py cpu s", "ratio", "kelvora MiB", "python MiB");
    for (const char* format : {"xlsx", "csv"}) {
        const auto found = pairs.find(format);
        if (found == pairs.end() || found->second.runs == 0) continue;
        const Pair& p = found->second;
        const double n = p.runs;
        std::printf("%-5s %-12s %10.3f %10.3f %7.2fx %10.3f %10.3f %7.2fx %12.1f %12.1f\n", format,
                    "table --json", p.kelvora.seconds / n, p.python.seconds / n, p.kelvora.seconds / p.python.seconds,
                    p.kelvora.cpu_seconds / n, p.python.cpu_seconds / n,
                    p.kelvora.cpu_seconds / p.python.cpu_seconds, p.kelvora.peak_mib, p.python.peak_mib);
    }
    std::printf("\n%-5s %10s %10s %8s %10s %10s %8s %12s %12s %7s\n", "file", "kelvora s", "python s",
                "faster", "k. cpu s", "py cpu s", "faster", "kelvora MiB", "python MiB", "memory");
    for (const char* format : {"xlsx", "csv"}) {
        const auto ours = results.find(std::string(format) + "/kelvora");
        const auto theirs = results.find(std::string(format) + "/python_reference");
        if (ours == results.end() || theirs == results.end()) continue;
        const Result& k = ours->second;
        const Result& p = theirs->second;
        std::printf("%-5s %10.3f %10.3f %7.2fx %10.3f %10.3f %7.2fx %12.1f %12.1f %6.2fx\n", format,
                    k.seconds, p.seconds, p.seconds / k.seconds, k.cpu_seconds, p.cpu_seconds,
                    p.cpu_seconds / k.cpu_seconds, k.peak_mib, p.peak_mib, k.peak_mib / p.peak_mib);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Child modes are dispatched first, so those processes never generate files or run benchmarks.
    if (argc >= 3 && std::string(argv[1]) == "--read-once") return read_once(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "--measure") return measure(argc, argv);
    const char* rows_setting = std::getenv("KELVORA_BENCH_ROWS");
    // An empty KELVORA_BENCH_ROWS is treated as unset.
    const int rows = rows_setting && *rows_setting ? std::atoi(rows_setting) : bench::sized(100000, 200);
    if (argc >= 3 && std::string(argv[1]) == "--generate") {
        // Keeps the files, for profiling one reader with --read-once.
        generate(QString::fromLocal8Bit(argv[2]), rows);
        return 0;
    }

    // The temporary folder and both generated files are removed when folder goes out of scope at
    // the end of main.
    QTemporaryDir folder;
    const auto generation_start = std::chrono::steady_clock::now();
    const Workload workload = generate(folder.path(), rows);
    std::printf(
        "generated %d rows in %.1f s: %s %.1f MB (sheet XML %.1f MB, shared strings XML %.1f MB, %zu "
        "strings), %s %.1f MB (CP932)\n",
        rows, std::chrono::duration<double>(std::chrono::steady_clock::now() - generation_start).count(),
        qPrintable(QFileInfo(workload.xlsx).fileName()), double(QFileInfo(workload.xlsx).size()) / 1e6,
        double(workload.sheet_xml_bytes) / 1e6, double(workload.shared_xml_bytes) / 1e6,
        workload.shared_count, qPrintable(QFileInfo(workload.csv).fileName()),
        double(QFileInfo(workload.csv).size()) / 1e6);
    std::printf("python: %s %s", python().c_str(), run_child({python(), "--version"}).output.c_str());
    // Both checks end the program on any mismatch, so no timing runs on readers that disagree.
    check_same_tables(workload);
    const QString report = QDir(folder.path()).filePath(QStringLiteral("measured.txt"));
    check_same_json(workload, report);

    // Registers four benchmarks for each format; they run only in bench::run below.
    for (const auto& [format, path] : {std::pair{"xlsx", workload.xlsx}, std::pair{"csv", workload.csv}}) {
        benchmark::RegisterBenchmark((std::string(format) + "/cli_json_vs_python").c_str(), bm_cli_vs_python,
                                     path, report, std::string(format))
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(bench::iterations(5));
        const std::string ours = std::string(format) + "/kelvora";
        const std::string theirs = std::string(format) + "/python_reference";
        benchmark::RegisterBenchmark(ours.c_str(), bm_process,
                                     std::vector<std::string>{self_path(), "--read-once", path.toStdString()},
                                     ours)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(bench::iterations(3));
        benchmark::RegisterBenchmark(theirs.c_str(), bm_process,
                                     std::vector<std::string>{python(), REFERENCE, path.toStdString()},
                                     theirs)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(bench::iterations(3));
        // This benchmark's figures are not stored in results, so they appear only in the library's
        // own output, not in the summary.
        benchmark::RegisterBenchmark((ours + "_in_process").c_str(), bm_in_process, path)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(bench::iterations(3));
    }
    const int status = bench::run(argc, argv);
    // Runs after bench::run, because pairs and results are filled while the benchmarks run.
    print_summary();
    return status;
}
