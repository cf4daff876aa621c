/*
 * Produces the sh cleanup script, with each path passed through sh_quote so that the shell reads
 * none of its characters.
 */
#include "platform/desktop/linux/CleanupShScript.h"

namespace kelvora {

QString sh_quote(const QString& text) {
    QString quoted = text;
    // Example: it's becomes 'it'\''s', which sh joins back into one word.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString cleanup_sh_script(const QString& program, const QString& install_dir) {
    return QStringLiteral("#!/bin/sh\n"
                          "sleep 2\n"
                          "rm -f -- %1 >/dev/null 2>&1\n"
                          "rm -rf -- %2 >/dev/null 2>&1\n"
                          "rm -f -- \"$0\" >/dev/null 2>&1\n")
        .arg(sh_quote(program), sh_quote(install_dir));
}

}  // namespace kelvora
