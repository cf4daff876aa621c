#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace kelvora::test {

// Points every location the program uses at a fresh temporary folder: LOCALAPPDATA, HOME, the
// OneDrive variables (only OneDrive set), COMPUTERNAME. Restores the environment when destroyed.
class TestEnvironment {
  public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    QString root() const { return dir_.path(); }
    QString path(const QString& relative) const { return dir_.filePath(relative); }
    // The OneDrive root and the default synced folder inside it.
    QString onedrive_root() const;
    QString synced_dir() const;

    // Sets (or with an empty optional, unsets) a variable until destruction.
    void set(const char* name, const std::optional<QString>& value);

  private:
    QTemporaryDir dir_;
    QMap<QByteArray, std::optional<QString>> saved_;
};

// Writes bytes to a file, creating its folder; false on error.
bool write_file(const QString& path, const QByteArray& bytes);
QByteArray read_file(const QString& path);

}  // namespace kelvora::test
