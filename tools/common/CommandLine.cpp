#include "CommandLine.h"

#include <cstdio>

namespace kelvora::cli {

std::optional<QString> take_option(QStringList& args, const QString& name) {
    const qsizetype i = args.indexOf(name);
    if (i < 0) return std::nullopt;
    if (i + 1 >= args.size()) throw UsageError(QStringLiteral("%1 needs a value").arg(name).toStdString());
    const QString value = args.at(i + 1);
    args.remove(i, 2);
    return value;
}

QString require_option(QStringList& args, const QString& name) {
    std::optional<QString> value = take_option(args, name);
    if (!value || value->isEmpty())
        throw UsageError(QStringLiteral("%1 is required").arg(name).toStdString());
    return *value;
}

bool take_flag(QStringList& args, const QString& name) {
    return args.removeAll(name) > 0;
}

void expect_no_more(const QStringList& args) {
    if (!args.isEmpty())
        throw UsageError(QStringLiteral("unexpected argument: %1").arg(args.first()).toStdString());
}

namespace {

void write_utf8(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

}  // namespace

void print_out(const QString& text) {
    write_utf8(stdout, text);
}

void print_err(const QString& text) {
    write_utf8(stderr, text);
}

}  // namespace kelvora::cli
