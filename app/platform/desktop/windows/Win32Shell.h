#pragma once

// Windows layer: Win32 only, wide strings, no Qt.

#include <string>
#include <vector>

namespace kelvora::win32 {

// SHGetFolderPathW (no window, no token, flag 0, 32768 characters); "" when it fails.
std::wstring shell_folder_path(int csidl);
// SHChangeNotify(SHCNE_ASSOCCHANGED, 0): desktop and Start menu refresh.
void notify_assoc_changed();
// ShellExecuteExW with the default verb: the file or folder opens as on a double click in
// Explorer. Throws Win32Error when nothing could be started.
void open_with_default(const std::wstring& path);

// A program of the system folder, by its path below it ("cmd.exe"), so that no file of the same
// name in the current or the installer's folder is started instead.
std::wstring system_program(const std::wstring& relative);
// GetTempPathW, without the final separator.
std::wstring temp_folder();

// Starts a process without waiting. `creation_flags` as for CreateProcessW. Throws Win32Error.
void start_process(const std::wstring& program, const std::vector<std::wstring>& arguments,
                   const std::wstring& working_dir, unsigned long creation_flags = 0);

struct HiddenRun {
    unsigned long exit_code = 0;
    std::wstring error_output;  // standard error, in the console's code page
};
// Runs a console program without a window (CREATE_NO_WINDOW), its output discarded and its error
// output captured, and waits for it. Throws Win32Error when it cannot be started.
HiddenRun run_hidden(const std::wstring& program, const std::vector<std::wstring>& arguments);

bool file_exists(const std::wstring& path);
// Creates the folder with its parents; existing is fine. Throws Win32Error.
void create_folders(const std::wstring& path);
// Writes the bytes to a new or truncated file. Throws Win32Error.
void write_file(const std::wstring& path, const std::string& bytes);
// Deletes a file; false when it could not.
bool delete_file(const std::wstring& path);

}  // namespace kelvora::win32
