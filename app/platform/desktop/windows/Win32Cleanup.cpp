#include "platform/desktop/windows/Win32Cleanup.h"

#include "platform/desktop/WindowsScripts.h"
#include "platform/desktop/windows/Win32Shell.h"

#include <windows.h>

namespace kelvora::win32 {

namespace {

std::string utf8_bytes(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

// Sets the variable for the programs started from here on; removes it again when it ends.
class ScopedVariable {
  public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const wchar_t* name_;
};

}  // namespace

std::string ansi_bytes(const std::wstring& text) {
    // With the system-wide UTF-8 option the ANSI code page is UTF-8, which takes no "defaulted"
    // flag, and every character fits.
    if (GetACP() == CP_UTF8) return utf8_bytes(text);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // One character at a time, a surrogate pair as one, so that only the unmappable ones go.
        const int units = (IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size()) ? 2 : 1;
        char buffer[8];
        BOOL defaulted = FALSE;
        const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &text[i], units, buffer,
                                               sizeof buffer, nullptr, &defaulted);
        if (length > 0 && !defaulted) out.append(buffer, length);
        i += units - 1;
    }
    return out;
}

bool fits_ansi(const std::wstring& text) {
    if (GetACP() == CP_UTF8 || text.empty()) return true;
    BOOL defaulted = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), int(text.size()), nullptr, 0,
                                           nullptr, &defaulted);
    return length > 0 && !defaulted;
}

void start_cleanup_script(const std::wstring& script, const std::wstring& program, const std::wstring& install_dir) {
    const std::wstring cmd = system_program(L"cmd.exe");
    if (fits_ansi(program) && fits_ansi(install_dir)) {
        write_file(script, ansi_bytes(cleanup_cmd_script(program, install_dir)));
        start_process(cmd, {L"/c", script}, L"", CREATE_NO_WINDOW);
        return;
    }
    write_file(script, ansi_bytes(cleanup_cmd_script_from_environment()));
    // cmd.exe copies this environment when it starts.
    const ScopedVariable program_variable(kCleanupProgramVariable, program);
    const ScopedVariable folder_variable(kCleanupFolderVariable, install_dir);
    start_process(cmd, {L"/c", script}, L"", CREATE_NO_WINDOW);
}

}  // namespace kelvora::win32
