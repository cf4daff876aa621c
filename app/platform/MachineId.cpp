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
    const QString id = QString::fromLatin1(file.readLine(256)).trimmed().toLower();
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    if (!form.match(id).hasMatch() || id == QString(32, u'0')) return std::nullopt;
    return id;
}

#ifdef _WIN32

std::optional<QString> system_machine_id() {
    wchar_t value[128] = {};
    DWORD size = sizeof(value);
    // RRF_SUBKEY_WOW6464KEY: a 32-bit build must read the same value as a 64-bit one.
    const LSTATUS rc =
        ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                       RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value, &size);
    if (rc != ERROR_SUCCESS) return std::nullopt;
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
