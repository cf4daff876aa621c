#include "CliCommand.h"

#include "io/SpreadsheetReaders.h"

#include <nlohmann/json.hpp>

namespace kelvora::cli {

namespace {

nlohmann::json json_texts(const QStringList& texts) {
    nlohmann::json array = nlohmann::json::array();
    for (const QString& text : texts)
        array.push_back(text.toStdString());
    return array;
}

std::string dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One JSON document, a row per line so that large tables stay readable and diffable.
QString table_json(const SpreadsheetTable& table) {
    std::string out = "{\n  \"headers\": " + dump(json_texts(table.headers)) + ",\n  \"rows\": [";
    for (qsizetype i = 0; i < table.rows.size(); ++i) {
        out += i == 0 ? "\n    " : ",\n    ";
        out += dump(json_texts(table.rows.at(i)));
    }
    out += table.rows.isEmpty() ? "]\n}\n" : "\n  ]\n}\n";
    return QString::fromStdString(out);
}

// Tab-separated lines; tabs, line breaks and backslashes inside a cell are written as \t, \n,
// \r and \\ so that every row stays on one line.
QString table_text(const SpreadsheetTable& table) {
    const auto line = [](const QStringList& cells) {
        QStringList escaped;
        escaped.reserve(cells.size());
        for (QString cell : cells) {
            cell.replace(u'\\', QLatin1String("\\\\"))
                .replace(u'\t', QLatin1String("\\t"))
                .replace(u'\n', QLatin1String("\\n"))
                .replace(u'\r', QLatin1String("\\r"));
            escaped.append(cell);
        }
        return escaped.join(u'\t') + u'\n';
    };
    QString out;
    if (table.headers.isEmpty()) return out;
    out += line(table.headers);
    for (const QStringList& row : table.rows)
        out += line(row);
    return out;
}

}  // namespace

// Shows a spreadsheet exactly as the import reads it.
int run_table(const QStringList& arguments) {
    QStringList args = arguments;
    const bool json = take_flag(args, QStringLiteral("--json"));
    if (args.isEmpty()) throw UsageError("FILE is missing");
    const QString path = args.takeFirst();
    expect_no_more(args);

    const SpreadsheetTable table = read_excel_or_csv(path);
    print_out(json ? table_json(table) : table_text(table));
    print_err(QStringLiteral("%1 列、データ %2 行\n").arg(table.headers.size()).arg(table.rows.size()));
    return 0;
}

}  // namespace kelvora::cli
