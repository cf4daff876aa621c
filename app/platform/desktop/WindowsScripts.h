#pragma once

// The texts Windows runs to make shortcuts and to clean up after an uninstaller. Pure functions
// without Windows or Qt types, so that every system builds and tests them.

#include <string>
#include <vector>

namespace kelvora::win32 {

// A value inside a PowerShell single-quoted string: every single quote doubled, the typographic
// ones (which PowerShell also takes as quotes) included.
std::wstring powershell_quote(const std::wstring& value);

// The PowerShell script that makes a shortcut through WScript.Shell and fails when no link file
// exists afterwards.
std::wstring powershell_shortcut_script(const std::wstring& link, const std::wstring& target,
                                        const std::wstring& working_dir, const std::wstring& arguments,
                                        const std::wstring& description);

// A text as UTF-16LE bytes, the encoding of -EncodedCommand (before Base64) and of .vbs files.
std::string utf16le_bytes(const std::wstring& text);

// A value inside a VBScript string: every double quote doubled.
std::wstring vbs_escape(const std::wstring& value);

// The script host's fallback for the same shortcut: lines joined by CR LF, no final line break.
std::wstring vbs_shortcut_script(const std::wstring& link, const std::wstring& target,
                                 const std::wstring& working_dir, const std::wstring& arguments,
                                 const std::wstring& description);

// The batch file that waits two seconds, deletes the finished uninstaller `program` (trying again
// each second while it is still running, at most 10 times), removes `install_dir` with what is
// left in it (the DLLs the uninstaller held while it ran) and deletes itself: lines joined by
// CR LF, no final line break.
std::wstring cleanup_cmd_script(const std::wstring& program, const std::wstring& install_dir);

// cmd.exe reads a batch file in the ANSI code page, so a path the code page cannot carry reaches
// the script through these environment variables instead, which cmd.exe expands in UTF-16.
inline constexpr wchar_t kCleanupProgramVariable[] = L"KELVORA_CLEANUP_PROGRAM";
inline constexpr wchar_t kCleanupFolderVariable[] = L"KELVORA_CLEANUP_FOLDER";

// The same batch file with the two paths taken from those variables: plain ASCII.
std::wstring cleanup_cmd_script_from_environment();

// A command line that CommandLineToArgvW and the C runtime split back into exactly `argv`.
std::wstring windows_command_line(const std::vector<std::wstring>& argv);

}  // namespace kelvora::win32
