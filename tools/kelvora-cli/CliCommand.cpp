/*
 * Helpers for command handlers. Options and flags are taken out of the argument list in place, and
 * leftovers are rejected with UsageError. Text goes to standard output or error as UTF-8 bytes.
 */
#include "CliCommand.h"

#include <cstdio>

namespace kelvora::cli {

std::optional<QString> take_option(QStringList& args, const QString& name) {
    const qsizetype i = args.indexOf(name);
    if (i < 0) return std::nullopt;
    if (i + 1 >= args.size()) throw UsageError(QStringLiteral("%1 needs a value").arg(name).toStdString());
    const QString value = args.at(i + 1);
    // Removes the name and its value together; only the first occurrence is taken, so a repeated
    // option stays in args.
    args.remove(i, 2);
    return value;
}

bool take_flag(QStringList& args, const QString& name) { return args.removeAll(name) > 0; }

void expect_no_more(const QStringList& args) {
    if (!args.isEmpty()) {
        throw UsageError(QStringLiteral("unexpected argument: %1").arg(args.first()).toStdString());
    }
}

void print_out(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void print_err(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

}  // namespace kelvora::cli
