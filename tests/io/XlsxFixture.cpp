/*
 * Builds XLSX files for tests from a list of (part name, content) pairs. `workbook_parts` lays out
 * a one-sheet package, and `set_part` and `remove_part` edit the list so a test can break or vary
 * one part. `write_zip` then packs the list with libzip. `patch_declared_size` edits the finished
 * archive's bytes so that the central directory records a different uncompressed size for one
 * entry than it holds.
 */
#include "XlsxFixture.h"

#include <QFile>
#include <QtEndian>

#include <zip.h>

namespace kelvora::test {

bool write_zip(const QString& path, const ZipParts& parts, const QStringList& stored) {
    // Any earlier file is removed first; ZIP_TRUNCATE also discards an existing archive's
    // contents.
    QFile::remove(path);
    int code = 0;
#ifdef _WIN32
    // libzip takes UTF-8 names on Windows, as the reader does; encodeName gives the ANSI code page.
    const QByteArray name = path.toUtf8();
#else
    const QByteArray name = QFile::encodeName(path);
#endif
    // On failure, code receives libzip's error code, but only the null result is acted on.
    zip_t* archive = zip_open(name.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) return false;
    for (const auto& [name, content] : parts) {
        // libzip reads the buffers when the archive is closed; the QByteArrays outlive that.
        zip_source_t* source =
            zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
        // A failed buffer source yields index -1, so both failures take the same exit below.
        const zip_int64_t index = source ? zip_file_add(archive, name.toUtf8().constData(), source, 0) : -1;
        if (index < 0) {
            // zip_file_add does not take the source on failure, so it is freed here; zip_discard
            // then closes the archive without writing anything.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        // Parts are deflated by default; only names listed in `stored` are switched to no
        // compression.
        if (stored.contains(name)) zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    // The file is written only here; a nonzero result means the archive was not written.
    return zip_close(archive) == 0;
}

QByteArray worksheet_xml(const QByteArray& sheet_data) {
    // The dimension is always A1, whatever `sheet_data` contains.
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      "\n<worksheet xmlns=\"") +
           MAIN_NS + "\" xmlns:r=\"" + DOC_REL_NS + "\"><dimension ref=\"A1\"/><sheetData>" + sheet_data +
           "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\"/></worksheet>";
}

ZipParts workbook_parts(const QByteArray& sheet_data, const std::optional<QByteArray>& shared_items) {
    const QByteArray declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                   "\n";
    ZipParts parts;
    // The content-types part declares only a default for the .xml extension.
    parts.append({QStringLiteral("[Content_Types].xml"),
                  declaration +
                      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                      R"(<Default Extension="xml" ContentType="application/xml"/></Types>)"});
    parts.append({QStringLiteral("xl/workbook.xml"), declaration + "<workbook xmlns=\"" + MAIN_NS +
                                                         "\" xmlns:r=\"" + DOC_REL_NS +
                                                         "\"><sheets><sheet name=\"顧客\" sheetId=\"1\" "
                                                         "r:id=\"rId1\"/></sheets></workbook>"});
    // The sheet is linked from the workbook as rId1, matching the r:id on the sheet element above.
    parts.append(
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         declaration + "<Relationships xmlns=\"" + PKG_REL_NS +
             "\"><Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
             "relationships/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
             "Target=\"worksheets/sheet1.xml\"/></Relationships>"});
    parts.append({QStringLiteral("xl/worksheets/sheet1.xml"), worksheet_xml(sheet_data)});
    // The shared-strings part is written only when items are given, so a test can omit it with
    // nullopt.
    if (shared_items) {
        parts.append({QStringLiteral("xl/sharedStrings.xml"),
                      declaration + "<sst xmlns=\"" + MAIN_NS + "\">" + *shared_items + "</sst>"});
    }
    return parts;
}

void set_part(ZipParts& parts, const QString& name, const QByteArray& content) {
    // The first part with that name is replaced in place, keeping the part order; otherwise the
    // new part is appended at the end.
    for (auto& part : parts) {
        if (part.first == name) {
            part.second = content;
            return;
        }
    }
    parts.append({name, content});
}

void remove_part(ZipParts& parts, const QString& name) {
    // Removes every part with that name; nothing happens if there is none.
    parts.removeIf([&](const auto& part) { return part.first == name; });
}

bool patch_declared_size(QByteArray& archive, const QByteArray& name, quint32 size) {
    constexpr char CENTRAL_SIGNATURE[] = "PK\x01\x02";
    // Scans for each central directory header signature, stepping past the last signature found.
    for (qsizetype at = archive.indexOf(CENTRAL_SIGNATURE); at >= 0;
         at = archive.indexOf(CENTRAL_SIGNATURE, at + 4)) {
        // A central header is 46 bytes before its file name; a shorter remainder ends the search
        // with false.
        if (at + 46 > archive.size()) return false;
        const auto* header = reinterpret_cast<const uchar*>(archive.constData() + at);
        // The file name length is a little-endian 16-bit field at offset 28; the name follows the
        // fixed header.
        const quint16 name_length = qFromLittleEndian<quint16>(header + 28);
        if (archive.mid(at + 46, name_length) == name) {
            // Offset 24 holds the uncompressed size, written little-endian; the local header and
            // the data stay unchanged.
            qToLittleEndian<quint32>(size, archive.data() + at + 24);
            return true;
        }
    }
    return false;
}

}  // namespace kelvora::test
