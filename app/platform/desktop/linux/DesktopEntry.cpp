/*
 * Builds freedesktop desktop entry text in two escaping layers. Each Exec argument is first quoted
 * by the Exec line's own rules. Then the whole Exec value, like every other value, is escaped as a
 * desktop-entry string. Readers undo the string escaping first and the Exec quoting after it, so
 * the layers must be applied in this order.
 */
#include "platform/desktop/linux/DesktopEntry.h"

namespace kelvora {

QString desktop_entry_value(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c == u' ' && i == 0) {
            // Readers drop the blanks after "=".
            out += QStringLiteral("\\s");
        } else {
            out += c;
        }
    }
    return out;
}

QString desktop_exec_argument(const QString& argument) {
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        // Example: a"b becomes "a\"b", and 50% becomes "50%%".
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') out += u'\\';
        if (c == u'%') out += u'%';
        out += c;
    }
    out += u'"';
    return out;
}

QString desktop_entry_text(const QString& name, const QString& comment, const QString& target,
                           const QString& working_dir, const QString& arguments) {
    QString exec = desktop_exec_argument(target);
    // All of `arguments` becomes one quoted argument, so "a b" reaches the program as a single
    // argument, not two.
    if (!arguments.isEmpty()) exec += u' ' + desktop_exec_argument(arguments);
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Comment=%2\n"
                          "Exec=%3\n"
                          "Path=%4\n"
                          "Terminal=false\n"
                          "Categories=Office;\n")
        .arg(desktop_entry_value(name), desktop_entry_value(comment), desktop_entry_value(exec),
             desktop_entry_value(working_dir));
}

}  // namespace kelvora
