#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>

namespace kelvora::table_rules {

// Rules both readers share.

// The heading of a column whose heading cell is empty: "列" and the 1-based column number.
inline QString default_heading(qsizetype column) {
    return QStringLiteral("列%1").arg(column + 1);
}

inline bool all_empty(const QStringList& cells) {
    return std::all_of(cells.cbegin(), cells.cend(), [](const QString& cell) { return cell.isEmpty(); });
}

// Pads or fills the heading row to `width` columns with the 列n rule.
inline QStringList headings(QStringList cells, qsizetype width) {
    cells.resize(width);
    for (qsizetype i = 0; i < width; ++i) {
        if (cells.at(i).isEmpty()) cells[i] = default_heading(i);
    }
    return cells;
}

}  // namespace kelvora::table_rules
