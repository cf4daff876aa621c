#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace kelvora {

// Which installation and which PC a password reset request comes from. The vendor copies the two
// identifiers into the reset token, which binds it to this installation on this PC; the computer
// name only helps the vendor recognise the customer's PC.
struct InstallationIdentity {
    QString installation_id;
    QString pc_id;
    QString computer_name;

    // All fields under their key names ("installation_id", "pc_id", "computer_name"), in this order.
    nlohmann::ordered_json fields() const;
};

inline constexpr char INSTALLATION_ID_KEY[] = "installation_id";
inline constexpr char PC_ID_KEY[] = "pc_id";
inline constexpr char COMPUTER_NAME_KEY[] = "computer_name";

// "installation.json" in the application data folder `app_dir`.
QString installation_file(const QString& app_dir);

// The installation identifier kept in installation_file(app_dir): a random UUID written the first
// time it is asked for, and again only when the file is missing or no longer holds one.
QString installation_id(const QString& app_dir);

// This application's identifier of the PC: HMAC-SHA256 keyed with the machine id over a fixed
// application label, the first 16 bytes as a UUID. Stable for the PC, unlinkable to the machine
// id itself or to other programs' identifiers.
QString pc_id_from_machine_id(const QString& machine_id);

// The identity from `app_dir` and `machine_id`. Throws AppError when there is no machine id, or
// when the installation file cannot be written.
InstallationIdentity installation_identity(const QString& app_dir, const std::optional<QString>& machine_id);
// The same for the application data folder and this PC's machine id.
InstallationIdentity current_installation_identity();

}  // namespace kelvora
