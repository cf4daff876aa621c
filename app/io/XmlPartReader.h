#pragma once

#include <libxml/xmlreader.h>

#include <QString>

#include <cstring>
#include <exception>
#include <string>

namespace kelvora {

class ZipPartStream;

// A namespace-aware pull reader over one package part, streamed straight from the archive:
// libxml2's xmlTextReader fed by a ZipPartStream, so a sheet is never held in memory whole.
// Elements are matched by namespace URI and local name; local names are interned atoms of the
// reader's dictionary, so they compare as pointers.
class XmlPartReader {
  public:
    explicit XmlPartReader(ZipPartStream& source);
    ~XmlPartReader();
    XmlPartReader(const XmlPartReader&) = delete;
    XmlPartReader& operator=(const XmlPartReader&) = delete;

    // An interned local name to compare with.
    const xmlChar* atom(const char* name) { return xmlTextReaderConstString(reader_, BAD_CAST name); }

    // Moves to the next node; false at the end of the document. Throws AppError with libxml2's
    // (or the archive's) message when the part is not well-formed XML or cannot be read.
    bool next() {
        const int status = xmlTextReaderRead(reader_);
        if (status == 1 && error_.empty()) return true;
        fail_if_broken(status);
        return false;
    }

    int depth() const { return xmlTextReaderDepth(reader_); }
    int type() const { return xmlTextReaderNodeType(reader_); }

    bool is_text() const {
        const int t = type();
        return t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_CDATA || t == XML_READER_TYPE_WHITESPACE ||
               t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
    }

    // At the start tag of element `local` (an atom) in namespace `ns`.
    bool is_element(const char* ns, const xmlChar* local) const {
        if (type() != XML_READER_TYPE_ELEMENT) return false;
        const xmlNode* node = xmlTextReaderCurrentNode(reader_);
        return node->name == local && node->ns &&
               std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns) == 0;
    }

    bool is_start() const { return type() == XML_READER_TYPE_ELEMENT; }

    // The value of the current element's attribute `local` (an atom) in namespace `ns` (nullptr
    // for an unqualified attribute); nullptr when it has none. Valid until the next move.
    const xmlChar* attribute(const xmlChar* local, const char* ns = nullptr);

    // Calls `visit()` on every node directly inside the current element (start tags, text, end
    // tags of children) and leaves the reader on the element's end. `visit` may consume a child's
    // subtree; deeper nodes it leaves are skipped.
    template <class Visit>
    void for_each_child(Visit&& visit) {
        if (xmlTextReaderIsEmptyElement(reader_)) return;
        const int level = depth();
        while (next()) {
            const int d = depth();
            if (d <= level) return;
            if (d == level + 1) visit();
        }
    }

    // Appends the character data directly inside the current element, up to its end.
    void append_text(std::string& out) {
        for_each_child([&] {
            if (is_text()) {
                if (const xmlChar* value = xmlTextReaderConstValue(reader_))
                    out += reinterpret_cast<const char*>(value);
            }
        });
    }

    // Reads to the end of the document so that malformed XML further on is still reported.
    void drain() {
        while (next()) {
        }
    }

  private:
    static int read_callback(void* context, char* buffer, int length);
    static void error_callback(void* context, xmlErrorPtr error);
    [[noreturn]] void throw_error();
    void fail_if_broken(int status);

    ZipPartStream& source_;
    xmlTextReaderPtr reader_ = nullptr;
    std::string error_;
    int error_line_ = 0;
    std::exception_ptr source_error_;
};

}  // namespace kelvora
