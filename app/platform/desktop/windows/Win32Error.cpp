/*
 * Turns a Windows error code into the text that Win32Error carries, always prefixed with the
 * number, so the code is still visible when the system has no message for it.
 */
#include "platform/desktop/windows/Win32Error.h"

#include <windows.h>

namespace kelvora::win32 {

std::wstring system_message(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // A length of 0 means the system has no text for the code, so only the "[WinError n] " prefix
    // is returned.
    std::wstring text = length ? std::wstring(buffer, length) : L"";
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return L"[WinError " + std::to_wstring(code) + L"] " + text;
}

}  // namespace kelvora::win32
