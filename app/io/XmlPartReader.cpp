/*
 * Pulls XML out of one archive part through libxml2's text reader. The constructor wires
 * read_callback to the ZipPartStream and error_callback to the reader, and the header's next()
 * drives the parse. Neither callback lets anything escape into libxml2: an archive exception is
 * parked in source_error_ and the first error message in error_. fail_if_broken turns these into
 * exceptions after the libxml2 call has returned, archive failures first.
 */
#include "io/XmlPartReader.h"

#include "io/ZipPackage.h"
#include "shell/AppError.h"

#include <mutex>

namespace kelvora {

XmlPartReader::XmlPartReader(ZipPartStream& source) : source_(source) {
    static std::once_flag init;
    // xmlInitParser runs once per process, even when readers are built on several threads at once.
    std::call_once(init, [] { xmlInitParser(); });
    const QByteArray url = source.part().toUtf8();
    // No network, no external DTD, no entity substitution: a part is data, never a fetch.
    reader_ = xmlReaderForIO(&XmlPartReader::read_callback, nullptr, this, url.constData(), nullptr,
                             XML_PARSE_NONET | XML_PARSE_COMPACT);
    if (!reader_) {
        throw AppError(QStringLiteral("Excel ファイルの %1 を読み取れません: XML パーサーを準備できません")
                           .arg(source.part()));
    }
    // Routes this reader's libxml2 errors into error_callback, with the reader itself as context.
    xmlTextReaderSetStructuredErrorHandler(reader_, &XmlPartReader::error_callback, this);
}

XmlPartReader::~XmlPartReader() {
    xmlFreeTextReader(reader_);
}

const xmlChar* XmlPartReader::attribute(const xmlChar* local, const char* ns) {
    const xmlChar* found = nullptr;
    // Returns nullptr at once when there are no attributes, as for a text node or an empty `<c/>`.
    if (xmlTextReaderMoveToFirstAttribute(reader_) != 1) return nullptr;
    do {
        // Local names come from the same dictionary as the atom, so pointer equality stands for
        // string equality.
        if (xmlTextReaderConstLocalName(reader_) != local) continue;
        const xmlChar* uri = xmlTextReaderConstNamespaceUri(reader_);
        const bool same_ns =
            ns ? uri && std::strcmp(reinterpret_cast<const char*>(uri), ns) == 0 : uri == nullptr;
        if (same_ns) {
            found = xmlTextReaderConstValue(reader_);
            break;
        }
    } while (xmlTextReaderMoveToNextAttribute(reader_) == 1);
    // Moves back onto the element, so depth(), type() and for_each_child see the element and not
    // the last attribute visited.
    xmlTextReaderMoveToElement(reader_);
    return found;
}

int XmlPartReader::read_callback(void* context, char* buffer, int length) {
    auto* self = static_cast<XmlPartReader*>(context);
    // Nothing may be thrown through libxml2; the error is raised again once the reader returns.
    try {
        return int(self->source_.read(buffer, length));
    } catch (...) {
        self->source_error_ = std::current_exception();
        // -1 makes libxml2 fail the read. fail_if_broken then rethrows the stored exception
        // instead of libxml2's message.
        return -1;
    }
}

void XmlPartReader::error_callback(void* context, xmlErrorPtr error) {
    auto* self = static_cast<XmlPartReader*>(context);
    // Warnings are ignored, and only the first error is kept; later ones never overwrite it.
    if (!error || error->level < XML_ERR_ERROR || !self->error_.empty()) return;
    self->error_ = error->message ? error->message : "unknown error";
    // Trailing newlines and spaces are trimmed; a message made only of them becomes "unknown
    // error".
    while (!self->error_.empty() && (self->error_.back() == '\n' || self->error_.back() == ' ')) {
        self->error_.pop_back();
    }
    if (self->error_.empty()) self->error_ = "unknown error";
    self->error_line_ = error->line;
}

void XmlPartReader::fail_if_broken(int status) {
    // Checked first because, once reading the archive failed, any XML error comes from the cut-off
    // input.
    if (source_error_) std::rethrow_exception(source_error_);
    // A negative status with no recorded message still throws, with "unknown error".
    if (status < 0 || !error_.empty()) throw_error();
}

void XmlPartReader::throw_error() {
    const QString detail =
        error_.empty() ? QStringLiteral("unknown error") : QString::fromUtf8(error_.c_str());
    // A line of 0 means libxml2 gave none, and then no line is named.
    const QString where = error_line_ > 0 ? QStringLiteral("（%1 行目）").arg(error_line_) : QString();
    throw AppError(QStringLiteral("Excel ファイルの %1 を XML として読み取れません%2: %3")
                       .arg(source_.part(), where, detail));
}

}  // namespace kelvora
