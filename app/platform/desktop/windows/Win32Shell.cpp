/*
 * Thin wrappers over shell, process and file calls that take wide strings and report failure as
 * Win32Error with system_message text. Handle owns a kernel handle, so pipes, files and process
 * handles are closed on every path, including the throw in throw_last_error. The two process
 * starters build the command line from the program followed by its arguments through
 * windows_command_line. start_process returns as soon as the child exists, while run_hidden drains
 * the child's error output and waits for it to end.
 */
#include "platform/desktop/windows/Win32Shell.h"

#include "platform/desktop/WindowsScripts.h"
#include "platform/desktop/windows/Win32Error.h"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

namespace kelvora::win32 {

namespace {

// Treats both null and INVALID_HANDLE_VALUE as empty, because CreatePipe and CreateFileW signal
// failure differently. reset lets a holder give up its handle before scope end.
class Handle {
  public:
    explicit Handle(HANDLE h = nullptr) : handle(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        handle = nullptr;
    }
    HANDLE handle;
};

// Must be called right after the failing call, before anything else can change GetLastError.
[[noreturn]] void throw_last_error() {
    throw Win32Error(system_message(GetLastError()));
}

std::wstring decode(const std::string& bytes, unsigned code_page) {
    if (bytes.empty()) return {};
    // The first call measures and the second converts. If the measuring call fails, the length is
    // 0 and the result is empty.
    const int length = MultiByteToWideChar(code_page, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring text(length, L'\0');
    MultiByteToWideChar(code_page, 0, bytes.data(), int(bytes.size()), text.data(), length);
    return text;
}

}  // namespace

std::wstring shell_folder_path(int csidl) {
    // 32768 characters covers the longest path Windows accepts. The buffer is then cut at the null
    // the call wrote.
    std::wstring buffer(32768, L'\0');
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, buffer.data()))) return {};
    buffer.resize(wcslen(buffer.c_str()));
    return buffer;
}

void notify_assoc_changed() {
    SHChangeNotify(SHCNE_ASSOCCHANGED, 0, nullptr, nullptr);
}

void open_with_default(const std::wstring& path) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // The call returns once the program is started, so the error, if any, is known here.
    info.fMask = SEE_MASK_NOASYNC;
    info.lpFile = path.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) throw_last_error();
}

std::wstring system_program(const std::wstring& relative) {
    std::wstring folder(MAX_PATH, L'\0');
    // When the buffer is too small, GetSystemDirectoryW returns the size it needs including the
    // null; otherwise it returns the copied length without it. A result larger than the buffer
    // therefore means one retry at that size.
    UINT length = GetSystemDirectoryW(folder.data(), UINT(folder.size()));
    if (length > folder.size()) {
        folder.resize(length);
        length = GetSystemDirectoryW(folder.data(), UINT(folder.size()));
    }
    // When the system folder cannot be found, the relative name is returned unchanged.
    if (length == 0) return relative;
    folder.resize(length);
    return folder + L"\\" + relative;
}

std::wstring temp_folder() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    const DWORD length = GetTempPathW(DWORD(buffer.size()), buffer.data());
    // GetTempPathW returns 0 on failure, which leaves the result empty. The trailing separator is
    // stripped so callers can append "\\name".
    buffer.resize(length);
    while (!buffer.empty() && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
    return buffer;
}

void start_process(const std::wstring& program, const std::vector<std::wstring>& arguments,
                   const std::wstring& working_dir, unsigned long creation_flags) {
    // The program itself goes first as argv[0], ahead of the caller's arguments.
    std::vector<std::wstring> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::wstring command_line = windows_command_line(argv);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command-line buffer, hence the non-const local string. An
    // empty working_dir becomes null, so the child starts in the current folder.
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        creation_flags | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        working_dir.empty() ? nullptr : working_dir.c_str(), &startup, &process))
        throw_last_error();
    // Both handles are closed at once: the child keeps running and nothing waits for it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

HiddenRun run_hidden(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    // These attributes are inheritable, so the pipe's write end and the NUL handle can reach the
    // child.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle read_end, write_end;
    if (!CreatePipe(&read_end.handle, &write_end.handle, &inherit, 0)) throw_last_error();
    // Only the parent reads, so the read end is made non-inheritable and the child receives just
    // the write end.
    SetHandleInformation(read_end.handle, HANDLE_FLAG_INHERIT, 0);
    // Standard input and output go to NUL, so the child neither waits for input nor fills a pipe
    // that nobody reads.
    Handle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr));
    if (null_device.handle == INVALID_HANDLE_VALUE) throw_last_error();

    std::vector<std::wstring> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::wstring command_line = windows_command_line(argv);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_device.handle;
    startup.hStdOutput = null_device.handle;
    startup.hStdError = write_end.handle;
    PROCESS_INFORMATION process{};
    // Handle inheritance is on, which passes the pipe's write end and NUL to the child as its
    // standard handles.
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process))
        throw_last_error();
    // Wrapped so that both process handles are closed on every path.
    Handle thread(process.hThread), child(process.hProcess);
    // Only the child may hold the write end now, so reading ends when it does.
    write_end.reset();
    std::string error_bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(read_end.handle, chunk, sizeof chunk, &got, nullptr) && got > 0) error_bytes.append(chunk, got);
    WaitForSingleObject(child.handle, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(child.handle, &exit_code);
    // A console program without a console of its own writes in the OEM code page.
    return {exit_code, decode(error_bytes, CP_OEMCP)};
}

bool file_exists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A folder at the path counts as not existing.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void create_folders(const std::wstring& path) {
    const int status = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    // SHCreateDirectoryExW returns its error code directly, so that code is passed to
    // system_message instead of GetLastError.
    if (status != ERROR_SUCCESS && status != ERROR_ALREADY_EXISTS) throw Win32Error(system_message(status));
}

void write_file(const std::wstring& path, const std::string& bytes) {
    // CREATE_ALWAYS creates or truncates the file. Share mode 0 keeps other openers out until
    // Handle closes it at scope end.
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE) throw_last_error();
    DWORD written = 0;
    // A write shorter than the data counts as a failure too.
    if (!WriteFile(file.handle, bytes.data(), DWORD(bytes.size()), &written, nullptr) || written != bytes.size())
        throw_last_error();
}

bool delete_file(const std::wstring& path) {
    // DeleteFileW returns nonzero on success.
    return DeleteFileW(path.c_str()) != 0;
}

}  // namespace kelvora::win32
