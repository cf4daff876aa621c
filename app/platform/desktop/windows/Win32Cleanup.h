#pragma once

// Windows layer: Win32 only, wide strings, no Qt.

#include <string>

namespace kelvora::win32 {

// The text in the system's ANSI code page; characters it cannot represent are dropped.
std::string ansi_bytes(const std::wstring& text);

// True when the ANSI code page represents every character of `text`.
bool fits_ansi(const std::wstring& text);

// Writes the cleanup batch file to `script` and starts "cmd.exe /c script" without a window and
// without waiting. Paths the ANSI code page cannot carry go to the script through the environment
// rather than its text. Throws Win32Error.
void start_cleanup_script(const std::wstring& script, const std::wstring& program, const std::wstring& install_dir);

}  // namespace kelvora::win32
