#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace kelvora::test {

using ZipParts = QList<QPair<QString, QByteArray>>;

inline constexpr const char* MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* DOC_REL_NS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";

// Writes a ZIP archive with libzip; `stored` parts are not compressed. Returns false on error.
bool write_zip(const QString& path, const ZipParts& parts, const QStringList& stored = {});

// The parts of a one-sheet workbook as Excel lays it out: the sheet at xl/worksheets/sheet1.xml,
// `sheet_data` inside its <sheetData>, and `shared_items` (the <si> elements) in
// xl/sharedStrings.xml unless nullopt.
ZipParts workbook_parts(const QByteArray& sheet_data, const std::optional<QByteArray>& shared_items);

// A whole worksheet part around `sheet_data`.
QByteArray worksheet_xml(const QByteArray& sheet_data);

// Replaces the part named `name` (or adds it).
void set_part(ZipParts& parts, const QString& name, const QByteArray& content);
void remove_part(ZipParts& parts, const QString& name);

// Sets the uncompressed size that the central directory of `archive` records for `name`.
bool patch_declared_size(QByteArray& archive, const QByteArray& name, quint32 size);

}  // namespace kelvora::test
