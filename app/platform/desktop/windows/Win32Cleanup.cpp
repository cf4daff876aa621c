#include "platform/desktop/windows/Win32Cleanup.h"

#include "platform/desktop/WindowsScripts.h"
#include "platform/desktop/windows/Win32Shell.h"

#include <windows.h>

namespace kelvora::win32 {

std::string ansi_bytes(const std::wstring& text) {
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

void start_cleanup_script(const std::wstring& script, const std::wstring& program, const std::wstring& install_dir) {
    write_file(script, ansi_bytes(cleanup_cmd_script(program, install_dir)));
    start_process(system_program(L"cmd.exe"), {L"/c", script}, L"", CREATE_NO_WINDOW);
}

}  // namespace kelvora::win32
