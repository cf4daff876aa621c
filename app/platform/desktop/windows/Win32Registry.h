#pragma once

// Windows layer: Win32 only, wide strings, no Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvora::win32 {

struct RegValue {
    std::wstring name;
    std::variant<std::wstring, std::uint32_t> data;  // REG_SZ or REG_DWORD
};

// Keys below HKEY_CURRENT_USER.

// Creates or opens the key and sets the values. Throws Win32Error.
void reg_write_values(const std::wstring& key, const std::vector<RegValue>& values);
// The key's REG_SZ, REG_EXPAND_SZ and REG_DWORD values; nullopt when it cannot be opened.
std::optional<std::vector<RegValue>> reg_read_values(const std::wstring& key);
// RegDeleteKeyW: false when the key does not exist, has subkeys or cannot be deleted.
bool reg_delete_key(const std::wstring& key);

}  // namespace kelvora::win32
