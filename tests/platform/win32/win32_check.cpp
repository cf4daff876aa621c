// The Windows side of the desktop services, run on Windows or under wine:
//   scripts/check-windows-platform.sh
// Exits non-zero when a check fails. Uses the current user's registry under a key of its own,
// which it removes again, and the temporary folder.
#include "platform/desktop/WindowsScripts.h"
#include "platform/desktop/windows/Win32Cleanup.h"
#include "platform/desktop/windows/Win32Error.h"
#include "platform/desktop/windows/Win32Registry.h"
#include "platform/desktop/windows/Win32Shell.h"
#include "platform/desktop/windows/Win32Shortcut.h"

#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <string>

using namespace kelvora::win32;

namespace {

// Number of failed checks across all sections; check raises it and wmain turns it into the exit
// code.
int failures = 0;

// Prints "ok  " or "FAIL", both four characters wide so the names line up, then the check's name
// and, if given, ": " and the detail; a failure only counts, so the run goes on to the next check.
void check(bool ok, const char* what, const std::wstring& detail = {}) {
    std::wprintf(L"%ls %hs%ls%ls\n", ok ? L"ok  " : L"FAIL", what, detail.empty() ? L"" : L": ", detail.c_str());
    if (!ok) ++failures;
}

// GetFileAttributesW gives INVALID_FILE_ATTRIBUTES for a path that does not exist, so a missing
// path counts as not a folder.
bool is_folder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Uses a fixed key of its own below Software: it writes, partly rewrites, reads back, then deletes
// from the leaf up, so the parent keys are removed even after failed checks.
void registry() {
    const std::wstring parent = L"Software\\KelvoraWin32Check";
    const std::wstring key = parent + L"\\Uninstall\\MURELOKelvora";
    reg_write_values(key, {{L"DisplayName", std::wstring(L"MURELO 顧客管理")},
                           {L"UninstallString", std::wstring(L"\"C:\\Users\\o'neil\\Kelvora_Uninstall.exe\" --uninstall")},
                           {L"EstimatedSize", std::uint32_t(1234)},
                           {L"NoModify", std::uint32_t(1)}});
    // This write names one value only; reading back four values shows a write keeps the values it
    // does not mention.
    reg_write_values(key, {{L"NoModify", std::uint32_t(0)}});  // one value changed, the others kept
    const auto values = reg_read_values(key);
    check(values && values->size() == 4, "registry: four values read back");
    if (values) {
        for (const RegValue& value : *values) {
            if (value.name == L"DisplayName")
                check(std::get<std::wstring>(value.data) == L"MURELO 顧客管理", "registry: REG_SZ round trip");
            if (value.name == L"EstimatedSize")
                check(std::get<std::uint32_t>(value.data) == 1234, "registry: REG_DWORD round trip");
            if (value.name == L"NoModify")
                check(std::get<std::uint32_t>(value.data) == 0, "registry: a rewritten value changes");
        }
    }
    // A key that still has subkeys must be refused, so deletion runs leaf first, then Uninstall,
    // then the parent.
    check(!reg_delete_key(parent + L"\\Uninstall"), "registry: a key with subkeys is not deleted");
    check(reg_delete_key(key), "registry: key deleted");
    check(!reg_read_values(key), "registry: deleted key is gone");
    // Deleting a key that is already gone reports false instead of throwing.
    check(!reg_delete_key(key), "registry: deleting a missing key reports false");
    reg_delete_key(parent + L"\\Uninstall");
    reg_delete_key(parent);
}

void shell_folders() {
    const std::wstring desktop = shell_folder_path(CSIDL_DESKTOPDIRECTORY);
    const std::wstring programs = shell_folder_path(CSIDL_PROGRAMS);
    // More than three characters rules out an empty result and a bare drive root such as "C:\".
    check(desktop.size() > 3, "shell folder 16 (desktop)", desktop);
    check(programs.find(L"Programs") != std::wstring::npos, "shell folder 2 (Start menu Programs)", programs);
    // A folder id with no folder behind it must give an empty path, not an error.
    check(shell_folder_path(0x7FFF).empty(), "an unknown shell folder gives nothing");
    notify_assoc_changed();
}

void scripts() {
    const std::wstring script = powershell_shortcut_script(L"C:\\Users\\o'neil\\Desktop\\MURELO 顧客管理.lnk",
                                                           L"C:\\Users\\o'neil\\Kelvora.exe", L"C:\\Users\\o'neil",
                                                           L"", L"MURELO 顧客管理");
    // Inside a single-quoted PowerShell string a quote is written twice, so the path's o'neil must
    // appear as o''neil.
    check(script.find(L"$s = $ws.CreateShortcut('C:\\Users\\o''neil\\Desktop\\MURELO 顧客管理.lnk')\n") !=
              std::wstring::npos,
          "PowerShell script doubles single quotes");
    // Three characters make six UTF-16LE bytes, which Base64 writes as eight characters, the
    // length of the expected text.
    check(powershell_encoded_command(L"dir") == L"ZABpAHIA", "-EncodedCommand is Base64 of UTF-16LE",
          powershell_encoded_command(L"dir"));
    // U+1F600 lies outside the Basic Multilingual Plane, so it takes two UTF-16 code units, each
    // written low byte first: four bytes in all.
    check(utf16le_bytes(L"\U0001F600") == std::string("\x3D\xD8\x00\xDE", 4), "UTF-16LE of a surrogate pair");
    // U+10348 has no form in the ANSI code page, so only a, b and c remain.
    check(ansi_bytes(L"ab\U00010348c") == "abc", "ANSI text drops what the code page lacks");
}

void processes() {
    const std::wstring cmd = system_program(L"cmd.exe");
    check(file_exists(cmd), "system cmd.exe", cmd);
    // cmd writes "oops" to standard error and exits with 3, so both the exit code and the captured
    // error output can be checked.
    const HiddenRun run = run_hidden(cmd, {L"/c", L"echo oops 1>&2 & exit 3"});
    check(run.exit_code == 3, "hidden run: exit code");
    check(run.error_output.find(L"oops") != std::wstring::npos, "hidden run: error output captured", run.error_output);
    // start_process must throw Win32Error for a missing program; if it returns, check(false)
    // records the failure.
    try {
        start_process(L"C:\\no\\such\\program.exe", {}, L"");
        check(false, "starting a missing program fails");
    } catch (const Win32Error& e) {
        check(!e.message().empty(), "starting a missing program fails", e.message());
    }
}

// Either the link exists afterwards or the thrown error carries a message; either way the
// temporary VBScript for this process must be gone.
void shortcut() {
    const std::wstring folder = temp_folder() + L"\\kelvora win32 check";
    create_folders(folder);
    const std::wstring link = folder + L"\\MURELO 顧客管理.lnk";
    // Path of the fallback's script, keyed by this process id; it must not exist once
    // make_shortcut has returned or thrown.
    const std::wstring vbs = temp_folder() + L"\\murelo_shortcut_" + std::to_wstring(GetCurrentProcessId()) + L".vbs";
    try {
        make_shortcut(link, system_program(L"cmd.exe"), folder, L"/c exit", L"MURELO 顧客管理");
        check(file_exists(link), "shortcut created");
    } catch (const Win32Error& e) {
        // Wine lacks PowerShell and the shell link object; what must hold is the failure report.
        check(!e.message().empty(), "shortcut failure carries the fallback's text", e.message());
    }
    check(!file_exists(vbs), "the fallback's script is deleted");
    // Results are ignored, since after a failure neither the link nor the folder may exist.
    delete_file(link);
    RemoveDirectoryW(folder.c_str());
}

void cleanup_script() {
    // One name needs cmd.exe to keep "%" and spaces literal; the other has Japanese and an emoji
    // that no ANSI code page holds.
    for (const std::wstring name : {L"kelvora check install 100%", L"顧客管理 \U0001F600 install"}) {
        const std::wstring install = temp_folder() + L"\\" + name;
        create_folders(install + L"\\platforms");
        const std::wstring program = install + L"\\Kelvora_Uninstall.exe";
        write_file(program, "stand-in");
        write_file(install + L"\\platforms\\qwindows.dll", "held while the uninstaller ran");
        const std::wstring script = temp_folder() + L"\\kelvora_uninstall_cleanup.cmd";
        // The script runs on its own; the loop then waits up to 40 × 250 ms, 10 seconds, for it to
        // delete itself before checking what it removed.
        start_cleanup_script(script, program, install);
        check(file_exists(script), "cleanup script written");
        for (int i = 0; i < 40 && file_exists(script); ++i) Sleep(250);
        check(!file_exists(program), "cleanup deleted the uninstaller", name);
        check(!is_folder(install), "cleanup removed the install folder with what was left", name);
        check(!file_exists(script), "cleanup deleted itself");
    }
    // An emoji must never fit an ANSI code page and plain ASCII must always fit.
    check(!fits_ansi(L"\U0001F600") && fits_ansi(L"abc"), "no ANSI code page has an emoji");
}

}  // namespace

// Sections run in this order; a Win32Error escaping one counts as a single failure and skips the
// sections after it. The exit code is 0 only with no failures.
int wmain() {
    try {
        registry();
        shell_folders();
        scripts();
        processes();
        shortcut();
        cleanup_script();
    } catch (const Win32Error& e) {
        check(false, "unexpected failure", e.message());
    }
    std::wprintf(L"%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
