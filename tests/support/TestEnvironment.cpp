/*
 * Points environment variables at a private temporary folder for the life of a TestEnvironment and
 * restores them afterwards. set remembers each variable's first earlier value, or its absence,
 * before changing it, and the destructor writes those back. write_file and read_file are small
 * file helpers for tests.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#ifdef _WIN32
#include <stdlib.h>
#endif

namespace kelvora::test {

namespace {

// Windows keeps the environment in UTF-16; qputenv would pass the bytes through the ANSI code
// page and garble "受付PC".
void put_variable(const char* name, const std::optional<QString>& value) {
#ifdef _WIN32
    // An empty value removes the variable with _wputenv_s, so nullopt unsets it on Windows as
    // qunsetenv does elsewhere.
    _wputenv_s(QString::fromLatin1(name).toStdWString().c_str(), value ? value->toStdWString().c_str() : L"");
#else
    if (value) {
        qputenv(name, value->toUtf8());
    } else {
        qunsetenv(name);
    }
#endif
}

}  // namespace

TestEnvironment::TestEnvironment() {
    // Without its own folder every location would fall back to the real ones of this user.
    if (!dir_.isValid()) qFatal("cannot create a temporary folder: %s", qPrintable(dir_.errorString()));
    set("HOME", dir_.filePath(QStringLiteral("home")));
    set("LOCALAPPDATA", dir_.filePath(QStringLiteral("local")));
    set("XDG_DATA_HOME", std::nullopt);
    set("OneDriveCommercial", std::nullopt);
    set("OneDriveConsumer", std::nullopt);
    set("OneDrive", onedrive_root());
    set("COMPUTERNAME", QStringLiteral("TESTPC"));
    // Only the home folder is created here; the local and OneDrive paths exist only once something
    // makes them.
    QDir().mkpath(dir_.filePath(QStringLiteral("home")));
}

TestEnvironment::~TestEnvironment() {
    for (auto it = saved_.begin(); it != saved_.end(); ++it) put_variable(it.key().constData(), it.value());
}

QString TestEnvironment::onedrive_root() const {
    return dir_.filePath(QStringLiteral("OneDrive"));
}

QString TestEnvironment::synced_dir() const {
    return QDir(onedrive_root()).filePath(QStringLiteral("顧客管理"));
}

void TestEnvironment::set(const char* name, const std::optional<QString>& value) {
    const QByteArray key(name);
    // Only the first call for a name saves, so setting a variable twice still restores the value
    // from before the environment.
    if (!saved_.contains(key)) {
        saved_.insert(key, qEnvironmentVariableIsSet(name) ? std::optional<QString>(qEnvironmentVariable(name))
                                                          : std::nullopt);
    }
    put_variable(name, value);
}

bool write_file(const QString& path, const QByteArray& bytes) {
    // Parent folders are created first. The result is false when the file cannot be opened or
    // fewer bytes were written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    // A missing or unreadable file gives an empty array, which cannot be told apart from an empty
    // file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace kelvora::test
