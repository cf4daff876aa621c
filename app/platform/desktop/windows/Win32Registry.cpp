/*
 * Reads, writes and deletes values below HKEY_CURRENT_USER with the raw registry API. Key closes
 * the opened handle on every return and throw. Writes stop at the first value that fails, with a
 * Win32Error. Reads skip values that cannot be fetched or whose type is not a string or a 4-byte
 * number.
 */
#include "platform/desktop/windows/Win32Registry.h"

#include "platform/desktop/windows/Win32Error.h"

#include <windows.h>

namespace kelvora::win32 {

namespace {

// Owns an opened key handle. It is non-copyable, so only one object closes a given handle.
class Key {
  public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (handle) RegCloseKey(handle);
    }
    HKEY handle = nullptr;
};

}  // namespace

void reg_write_values(const std::wstring& key, const std::vector<RegValue>& values) {
    Key k;
    // Creates the key if it is missing, otherwise opens it, asking only for the right to set
    // values.
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &k.handle, nullptr);
    if (status != ERROR_SUCCESS) throw Win32Error(system_message(status));
    for (const RegValue& value : values) {
        if (const auto* text = std::get_if<std::wstring>(&value.data)) {
            // The byte count includes the terminating null. For example, "abcde" passes (5 + 1) *
            // 2 = 12 bytes.
            status = RegSetValueExW(k.handle, value.name.c_str(), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(text->c_str()),
                                    DWORD((text->size() + 1) * sizeof(wchar_t)));
        } else {
            // A value that does not hold text holds the number, so this get cannot throw.
            const DWORD number = std::get<std::uint32_t>(value.data);
            status = RegSetValueExW(k.handle, value.name.c_str(), 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&number), sizeof number);
        }
        if (status != ERROR_SUCCESS) throw Win32Error(system_message(status));
    }
}

std::optional<std::vector<RegValue>> reg_read_values(const std::wstring& key) {
    Key k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &k.handle) != ERROR_SUCCESS)
        return std::nullopt;
    // The name length is in characters without the null, and the data length is in bytes. Both
    // buffers are sized once from these lengths and reused for every value.
    DWORD count = 0, longest_name = 0, longest_data = 0;
    if (RegQueryInfoKeyW(k.handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest_name,
                         &longest_data, nullptr, nullptr) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<RegValue> values;
    std::vector<wchar_t> name(longest_name + 1);
    std::vector<BYTE> data(longest_data + sizeof(wchar_t));
    for (DWORD i = 0; i < count; ++i) {
        // Both lengths are reset on each pass because RegEnumValueW overwrites them with the
        // lengths it actually wrote.
        DWORD name_length = DWORD(name.size());
        DWORD data_length = DWORD(data.size());
        DWORD type = 0;
        // A value that cannot be fetched is skipped, and the remaining indexes are still read.
        if (RegEnumValueW(k.handle, i, name.data(), &name_length, nullptr, &type, data.data(), &data_length) !=
            ERROR_SUCCESS)
            continue;
        RegValue value{std::wstring(name.data(), name_length), std::uint32_t(0)};
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            // The byte length is halved to get characters, then stored nulls are trimmed, so
            // "abc\0" becomes "abc". REG_EXPAND_SZ text is kept unexpanded.
            std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data_length / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') text.pop_back();
            value.data = text;
        } else if (type == REG_DWORD && data_length == sizeof(DWORD)) {
            DWORD number = 0;
            memcpy(&number, data.data(), sizeof number);
            value.data = std::uint32_t(number);
        } else {
            // Other types, and REG_DWORD data whose size is not 4 bytes, are left out of the
            // result.
            continue;
        }
        values.push_back(std::move(value));
    }
    // A key with no usable values gives an empty list, not nullopt.
    return values;
}

bool reg_delete_key(const std::wstring& key) {
    return RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str()) == ERROR_SUCCESS;
}

}  // namespace kelvora::win32
