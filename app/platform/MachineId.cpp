/*
 * Reads the operating system's own machine identifier. On Windows it comes from the registry's
 * MachineGuid value. Elsewhere it comes from the first of two files that holds an id of the right
 * form, checked by the same function. Each path returns the id trimmed and in lower case, or
 * nullopt when nothing usable is found.
 */
#include "platform/MachineId.h"

#include <QFile>
#include <QRegularExpression>

#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
#endif

namespace kelvora {

std::optional<QString> machine_id_from_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Only the first line, up to 256 bytes, is read. Trimming drops its line break, so "ABC…\n"
    // becomes "abc…" before the form check.
    const QString id = QString::fromLatin1(file.readLine(256)).trimmed().toLower();
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    if (!form.match(id).hasMatch() || id == QString(32, u'0')) return std::nullopt;
    return id;
}

#ifdef _WIN32

std::optional<QString> system_machine_id() {
    HKEY key = nullptr;
    // KEY_WOW64_64KEY: a 32-bit build must read the same value as a 64-bit one.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0,
                        KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    wchar_t value[128] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);  // room for the terminating zero
    DWORD type = 0;
    const LSTATUS rc =
        ::RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    ::RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    const QString id = QString::fromWCharArray(value).trimmed().toLower();
    if (id.isEmpty()) return std::nullopt;
    return id;
}

#else

std::optional<QString> system_machine_id() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (std::optional<QString> id = machine_id_from_file(QString::fromLatin1(path))) return id;
    }
    return std::nullopt;
}

#endif

}  // namespace kelvora
