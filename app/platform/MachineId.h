#pragma once

#include <QString>

#include <optional>

namespace kelvora {

// The operating system's own identifier of this PC, lower case: on Windows the MachineGuid under
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Cryptography (64-bit view), elsewhere /etc/machine-id, else
// /var/lib/dbus/machine-id. nullopt when there is none. Treat it as confidential: it is meant to be
// turned into an application's own identifier, never sent as it is.
std::optional<QString> system_machine_id();

// The identifier in a file of the machine-id form: 32 hexadecimal digits on its first line.
// nullopt for a missing file, another form, or the all-zero value of an unset id.
std::optional<QString> machine_id_from_file(const QString& path);

}  // namespace kelvora
