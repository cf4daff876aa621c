/*
 * Bridges the Qt-typed registry interface to the win32 registry helpers, converting QString and
 * quint32 to wide strings and uint32 and back. Writes report failure as AppError. Reads return
 * nullopt for a key that cannot be opened. Deletes pass on the helper's true or false.
 */
#include "platform/desktop/windows/WindowsUserRegistry.h"

#include "platform/desktop/windows/Win32Error.h"
#include "platform/desktop/windows/Win32Registry.h"
#include "shell/AppError.h"

namespace kelvora {

void WindowsUserRegistry::write_values(const QString& key, const QList<RegistryValue>& values) {
    std::vector<win32::RegValue> converted;
    for (const RegistryValue& value : values) {
        // A value that does not hold text holds a quint32, so the get in the else branch cannot
        // throw.
        if (const auto* text = std::get_if<QString>(&value.data)) {
            converted.push_back({value.name.toStdWString(), text->toStdWString()});
        } else {
            converted.push_back({value.name.toStdWString(), std::uint32_t(std::get<quint32>(value.data))});
        }
    }
    try {
        win32::reg_write_values(key.toStdWString(), converted);
    } catch (const win32::Win32Error& e) {
        throw AppError(QString::fromStdWString(e.message()));
    }
}

std::optional<QList<RegistryValue>> WindowsUserRegistry::read_values(const QString& key) const {
    const auto values = win32::reg_read_values(key.toStdWString());
    if (!values) return std::nullopt;
    QList<RegistryValue> out;
    for (const win32::RegValue& value : *values) {
        const QString name = QString::fromStdWString(value.name);
        // The helper returns only text or numbers, and REG_EXPAND_SZ values arrive as plain,
        // unexpanded text.
        if (const auto* text = std::get_if<std::wstring>(&value.data)) {
            out.append({name, QString::fromStdWString(*text)});
        } else {
            out.append({name, quint32(std::get<std::uint32_t>(value.data))});
        }
    }
    return out;
}

bool WindowsUserRegistry::delete_key(const QString& key) {
    return win32::reg_delete_key(key.toStdWString());
}

std::unique_ptr<UserRegistry> system_user_registry() {
    return std::make_unique<WindowsUserRegistry>();
}

}  // namespace kelvora
