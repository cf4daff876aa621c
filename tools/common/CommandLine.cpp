/*
 * Small command-line helpers shared by the tools. The option functions consume matching entries
 * from the argument list in place, so a command takes its options and flags first and then calls
 * expect_no_more to reject whatever is left. Output goes through fwrite as raw UTF-8 bytes. On
 * Windows, use_utf8_output also switches the streams to binary and the console to UTF-8, restoring
 * the old code page at exit.
 */
#include "CommandLine.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace kelvora::cli {

std::optional<QString> take_option(QStringList& args, const QString& name) {
    const qsizetype i = args.indexOf(name);
    if (i < 0) return std::nullopt;
    // A name given as the last argument has no value after it and is a usage error.
    if (i + 1 >= args.size()) throw UsageError(QStringLiteral("%1 needs a value").arg(name).toStdString());
    const QString value = args.at(i + 1);
    // The name and its value are both removed, so neither is reported later as unexpected.
    args.remove(i, 2);
    return value;
}

QString require_option(QStringList& args, const QString& name) {
    std::optional<QString> value = take_option(args, name);
    // An empty value counts as missing.
    if (!value || value->isEmpty())
        throw UsageError(QStringLiteral("%1 is required").arg(name).toStdString());
    return *value;
}

bool take_flag(QStringList& args, const QString& name) {
    // Every occurrence is removed, so a repeated flag is accepted as one.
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

#ifdef _WIN32
namespace {

UINT console_code_page = 0;

void restore_console_code_page() {
    SetConsoleOutputCP(console_code_page);
}

}  // namespace

void use_utf8_output() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The console belongs to the shell that started the tool: its code page goes back at exit.
    if (const UINT current = GetConsoleOutputCP(); current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        // The old code page is recorded only when the switch succeeded, so the exit handler
        // restores a real change.
        console_code_page = current;
        std::atexit(restore_console_code_page);
    }
}
#else
void use_utf8_output() {}
#endif

}  // namespace kelvora::cli
