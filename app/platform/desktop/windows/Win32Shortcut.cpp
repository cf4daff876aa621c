/*
 * Creates .lnk shortcuts by running scripts built elsewhere (powershell_shortcut_script,
 * vbs_shortcut_script) in hidden child processes through run_hidden. make_shortcut tries
 * PowerShell twice, pausing after a thrown failure, then falls back to a UTF-16 .vbs file run by
 * wscript.exe. A run counts as done only when the link file exists afterwards. A non-zero exit
 * becomes a Win32Error whose text includes the program's error output.
 */
#include "platform/desktop/windows/Win32Shortcut.h"

#include "platform/desktop/WindowsScripts.h"
#include "platform/desktop/windows/Win32Error.h"
#include "platform/desktop/windows/Win32Shell.h"

#include <windows.h>

#include <wincrypt.h>

#include <optional>

namespace kelvora::win32 {

namespace {

// Pause in milliseconds before the second PowerShell attempt, taken only when the first one threw.
constexpr DWORD kRetryDelayMs = 350;

std::wstring base64(const std::string& bytes) {
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD length = 0;
    // The first call, with no buffer, yields the needed length in characters. The second call
    // fills the buffer and updates the length.
    if (!CryptBinaryToStringW(data, DWORD(bytes.size()), flags, nullptr, &length))
        throw Win32Error(system_message(GetLastError()));
    std::wstring text(length, L'\0');
    if (!CryptBinaryToStringW(data, DWORD(bytes.size()), flags, text.data(), &length))
        throw Win32Error(system_message(GetLastError()));
    // The result is cut to the length the second call reported, and any trailing nulls are trimmed
    // as well.
    text.resize(length);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

std::wstring folder_of(const std::wstring& path) {
    // Both separators count. A path without either gives "", so create_link_folder creates
    // nothing.
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

void create_link_folder(const std::wstring& link) {
    const std::wstring folder = folder_of(link);
    if (!folder.empty()) create_folders(folder);
}

std::wstring exit_text(const wchar_t* program, const HiddenRun& run) {
    // For example, "powershell.exe exited with code 1:\n" followed by the captured error text.
    std::wstring text = std::wstring(program) + L" exited with code " + std::to_wstring(run.exit_code);
    if (!run.error_output.empty()) text += L":\n" + run.error_output;
    return text;
}

}  // namespace

std::wstring powershell_encoded_command(const std::wstring& script) {
    // The script is turned into UTF-16LE bytes, then into Base64, the form -EncodedCommand takes,
    // so its characters need no command-line quoting.
    return base64(utf16le_bytes(script));
}

void run_powershell(const std::wstring& script) {
    // -NoProfile skips user profiles, -NonInteractive makes a prompt fail instead of waiting, and
    // -ExecutionPolicy Bypass keeps the local policy from blocking the script.
    const HiddenRun run = run_hidden(system_program(L"WindowsPowerShell\\v1.0\\powershell.exe"),
                                     {L"-NoProfile", L"-NonInteractive", L"-ExecutionPolicy", L"Bypass",
                                      L"-EncodedCommand", powershell_encoded_command(script)});
    if (run.exit_code != 0) throw Win32Error(exit_text(L"powershell.exe", run));
}

void make_shortcut_vbs(const std::wstring& link, const std::wstring& target, const std::wstring& working_dir,
                       const std::wstring& arguments, const std::wstring& description) {
    create_link_folder(link);
    // The process id in the name keeps two running instances from sharing one script file.
    const std::wstring script =
        temp_folder() + L"\\murelo_shortcut_" + std::to_wstring(GetCurrentProcessId()) + L".vbs";
    // The failure is held rather than thrown, so the script file is deleted on every path before
    // the error leaves.
    std::optional<Win32Error> failure;
    try {
        // The FF FE byte order mark marks the file as UTF-16LE for wscript.exe, so paths outside
        // the ANSI code page survive.
        write_file(script, "\xFF\xFE" + utf16le_bytes(vbs_shortcut_script(link, target, working_dir, arguments,
                                                                            description)));
        // //B runs in batch mode without prompts or message boxes, and //NoLogo drops the banner.
        const HiddenRun run = run_hidden(system_program(L"wscript.exe"), {L"//B", L"//NoLogo", script});
        if (run.exit_code != 0) failure = Win32Error(exit_text(L"wscript.exe", run));
    } catch (const Win32Error& e) {
        failure = e;
    }
    delete_file(script);
    if (failure) throw *failure;
    // An exit code of 0 alone is not taken as proof; the link file must exist.
    if (!file_exists(link)) throw Win32Error(L"Shortcut was not created by WScript.");
}

void make_shortcut(const std::wstring& link, const std::wstring& target, const std::wstring& working_dir,
                   const std::wstring& arguments, const std::wstring& description) {
    create_link_folder(link);
    const std::wstring script = powershell_shortcut_script(link, target, working_dir, arguments, description);
    // A PowerShell run that exits with 0 but leaves no link file also goes on to the next attempt.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        try {
            run_powershell(script);
            if (file_exists(link)) return;
        } catch (const Win32Error&) {
            if (attempt < 2) Sleep(kRetryDelayMs);
        }
    }
    // Only the script host's error reaches the caller; PowerShell's errors are dropped. An empty
    // message is replaced with a generic text.
    try {
        make_shortcut_vbs(link, target, working_dir, arguments, description);
    } catch (const Win32Error& e) {
        throw Win32Error(e.message().empty() ? L"Shortcut creation failed." : e.message());
    }
}

}  // namespace kelvora::win32
