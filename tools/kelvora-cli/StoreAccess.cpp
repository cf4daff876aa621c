/*
 * Finds the synced folder a store command works on, reads the run's password and checks it against
 * the folder's authentication record. open_store_access must come first: unlock_store reads the
 * encrypted-file path and record from the folder it returns. read_password takes KELVORA_PASSWORD
 * when that is set and otherwise asks on the terminal without echo, with one implementation for
 * Windows consoles and one for POSIX terminals.
 */
#include "StoreAccess.h"

#include "CliCommand.h"

#include "shell/AppError.h"
#include "storage/AuthFiles.h"

#include <QDir>
#include <QFile>

#include <string>

#ifdef Q_OS_WIN
#include <conio.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace kelvora::cli {

namespace {

// Shown whenever no terminal can be used for the prompt, so that the user learns to set the
// environment variable instead.
const QString kNoTerminal =
    QStringLiteral("パスワードを入力できません。環境変数 KELVORA_PASSWORD にパスワードを設定してください。");

#ifdef Q_OS_WIN
QString prompt_without_echo(const QString& prompt) {
    // Without a console _getwch returns WEOF at once, forever.
    if (!GetConsoleWindow()) throw AppError(kNoTerminal);
    print_err(prompt);
    std::wstring text;
    // Reads one UTF-16 unit at a time until Enter, which can arrive as either CR or LF.
    for (wint_t c = _getwch(); c != L'\r' && c != L'\n'; c = _getwch()) {
        if (c == WEOF) throw AppError(kNoTerminal);
        // Code 3 is Ctrl+C; with echo off it arrives as a character, so it is turned into a cancel
        // here.
        if (c == 3) throw AppError(QStringLiteral("中止しました。"));
        // Backspace removes the last unit typed; on an empty buffer it does nothing.
        if (c == L'\b') {
            if (!text.empty()) text.pop_back();
        } else {
            text.push_back(wchar_t(c));
        }
    }
    print_err(QStringLiteral("\n"));
    return QString::fromStdWString(text);
}
#else
QString prompt_without_echo(const QString& prompt) {
    // Uses /dev/tty rather than stdin, so the prompt still works when standard input or output is
    // redirected.
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) throw AppError(kNoTerminal);
    const int fd = fileno(tty);
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) {
        std::fclose(tty);
        throw AppError(kNoTerminal);
    }
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // ECHONL still echoes the final newline, so the cursor moves to the next line although the
    // password itself stays hidden.
    quiet.c_lflag |= ECHONL;
    const QByteArray prompt_bytes = prompt.toUtf8();
    std::fwrite(prompt_bytes.constData(), 1, size_t(prompt_bytes.size()), tty);
    std::fflush(tty);
    // TCSAFLUSH drops any input typed before the prompt appeared, so it cannot end up in the
    // password.
    tcsetattr(fd, TCSAFLUSH, &quiet);
    std::string line;
    for (int c = std::fgetc(tty); c != EOF && c != '\n'; c = std::fgetc(tty))
        line.push_back(char(c));
    tcsetattr(fd, TCSAFLUSH, &saved);
    std::fclose(tty);
    // Drops a trailing CR for terminals that send CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const QString password = QString::fromStdString(line);
    // Overwrites the plain byte copy once the QString holds the password.
    std::fill(line.begin(), line.end(), '\0');
    return password;
}
#endif

}  // namespace

StoreAccess open_store_access(QStringList& args) {
    const std::optional<QString> data_dir = take_option(args, QStringLiteral("--data-dir"));
    Settings settings = load_settings();
    // Made absolute, so a relative DIR is resolved against the current directory; the override
    // only changes the loaded settings that from_settings reads.
    if (data_dir) settings.set("onedrive_dir", QDir(*data_dir).absolutePath());
    SyncedFolder folder = SyncedFolder::from_settings(settings);
    return {std::move(settings), std::move(folder)};
}

QString read_password() {
    if (qEnvironmentVariableIsSet("KELVORA_PASSWORD")) return qEnvironmentVariable("KELVORA_PASSWORD");
    return prompt_without_echo(QStringLiteral("パスワード: "));
}

Unlocked unlock_store(const StoreAccess& access) {
    if (!QFile::exists(access.folder.enc)) {
        throw AppError(QStringLiteral("暗号化データが見つかりません: %1")
                           .arg(QDir::toNativeSeparators(access.folder.enc)));
    }
    std::optional<AuthRecord> record = select_auth_record(access.folder);
    if (!record) throw AppError(QStringLiteral("認証情報が見つかりません。"));
    Unlocked unlocked{*record, QString()};
    // When the record has no password, the password stays empty and that empty string is what
    // verify_password checks.
    if (auth_password_enabled(*record)) unlocked.password = read_password();
    if (!verify_password(unlocked.password, *record))
        throw AppError(QStringLiteral("パスワードが違います。"));
    return unlocked;
}

}  // namespace kelvora::cli
