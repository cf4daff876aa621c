#pragma once

// Windows layer: Win32 only, wide strings, no Qt.

#include <string>

namespace kelvora::win32 {

// The -EncodedCommand form of a script: its UTF-16LE bytes in Base64.
std::wstring powershell_encoded_command(const std::wstring& script);

// Runs a PowerShell script as -EncodedCommand (UTF-16LE, Base64) without a window. Throws
// Win32Error when PowerShell cannot be started or ends with a non-zero exit code.
void run_powershell(const std::wstring& script);

// The script host's way: a .vbs script in the temporary folder, run by wscript.exe and deleted
// afterwards. Throws Win32Error when it fails or leaves no link file.
void make_shortcut_vbs(const std::wstring& link, const std::wstring& target, const std::wstring& working_dir,
                       const std::wstring& arguments, const std::wstring& description);

// A .lnk shortcut: up to two attempts through PowerShell, then the script host. Throws Win32Error
// with the script host's failure when no way made the link.
void make_shortcut(const std::wstring& link, const std::wstring& target, const std::wstring& working_dir,
                   const std::wstring& arguments, const std::wstring& description);

}  // namespace kelvora::win32
