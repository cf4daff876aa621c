#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace kelvora::test {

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
    QDir().mkpath(dir_.filePath(QStringLiteral("home")));
}

TestEnvironment::~TestEnvironment() {
    for (auto it = saved_.begin(); it != saved_.end(); ++it) {
        if (it.value()) {
            qputenv(it.key().constData(), *it.value());
        } else {
            qunsetenv(it.key().constData());
        }
    }
}

QString TestEnvironment::onedrive_root() const {
    return dir_.filePath(QStringLiteral("OneDrive"));
}

QString TestEnvironment::synced_dir() const {
    return QDir(onedrive_root()).filePath(QStringLiteral("顧客管理"));
}

void TestEnvironment::set(const char* name, const std::optional<QString>& value) {
    const QByteArray key(name);
    if (!saved_.contains(key)) {
        saved_.insert(
            key, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
    }
    if (value) {
        qputenv(name, value->toUtf8());
    } else {
        qunsetenv(name);
    }
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace kelvora::test
