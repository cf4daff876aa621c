/*
 * Builds, as plain wide strings, the texts Windows runs to make a shortcut and to clean up after
 * an uninstaller, together with the quoting each language needs. One escaping rule, doubled,
 * serves PowerShell, VBScript and batch: it repeats each character of a given set. The cleanup
 * batch file comes from a single template. That template is filled either with escaped literal
 * paths or with environment-variable references.
 */
#include "platform/desktop/WindowsScripts.h"

namespace kelvora::win32 {

namespace {

// Each listed character is written twice, so with the set "'" the value it's becomes it''s; other
// characters pass unchanged.
std::wstring doubled(const std::wstring& value, const std::wstring& quotes) {
    std::wstring out;
    out.reserve(value.size());
    for (wchar_t c : value) {
        out += c;
        if (quotes.find(c) != std::wstring::npos) out += c;
    }
    return out;
}

// No separator follows the last line, so {"a","b"} with CR LF gives "a\r\nb" and an empty list
// gives "".
std::wstring joined(const std::vector<std::wstring>& lines, const std::wstring& separator) {
    std::wstring out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += separator;
        out += lines[i];
    }
    return out;
}

void append_utf16le(std::string& out, char32_t unit) {
    out += char(unit & 0xFF);
    out += char((unit >> 8) & 0xFF);
}

// A path inside a batch file: "%" would start a variable.
std::wstring batch_literal(const std::wstring& value) {
    return doubled(value, L"%");
}

// `program` and `install_dir` as they stand in the batch file, inside double quotes.
std::wstring cleanup_lines(const std::wstring& program, const std::wstring& install_dir) {
    // The paths arrive already escaped or as %VAR% references. Each line puts them inside double
    // quotes, so blanks in them need no further escaping.
    return joined(
        {
            L"@echo off",
            L"timeout /t 2 /nobreak >nul",
            L"set /a kelvora_tries=0",
            L":delete",
            L"del /f /q \"" + program + L"\" >nul 2>&1",
            // Windows keeps a running program's file: while it is there the uninstaller has not
            // ended yet (a slow exit, or no "timeout" as under wine). A second per try, at most 10.
            L"if exist \"" + program + L"\" if %kelvora_tries% lss 10 "
            L"(set /a kelvora_tries+=1 & ping -n 2 127.0.0.1 >nul & goto delete)",
            // /s: the DLLs and plugins the uninstaller had loaded could not go while it ran.
            L"rmdir /s /q \"" + install_dir + L"\" >nul 2>&1",
            L"del /f /q \"%~f0\" >nul 2>&1",
        },
        L"\r\n");
}

}  // namespace

std::wstring powershell_quote(const std::wstring& value) {
    return doubled(value, L"'\u2018\u2019\u201A\u201B");
}

std::wstring powershell_shortcut_script(const std::wstring& link, const std::wstring& target,
                                        const std::wstring& working_dir, const std::wstring& arguments,
                                        const std::wstring& description) {
    const std::wstring l = powershell_quote(link);
    const std::wstring t = powershell_quote(target);
    // Every value sits in a single-quoted PowerShell string, where nothing is expanded once
    // powershell_quote has doubled its quotes. The link and target are quoted once and reused.
    const std::vector<std::wstring> lines = {
        L"$ErrorActionPreference = 'Stop'",
        L"$ws = New-Object -ComObject WScript.Shell",
        L"$s = $ws.CreateShortcut('" + l + L"')",
        L"$s.TargetPath = '" + t + L"'",
        L"$s.Arguments = '" + powershell_quote(arguments) + L"'",
        L"$s.WorkingDirectory = '" + powershell_quote(working_dir) + L"'",
        L"$s.IconLocation = '" + t + L",0'",
        L"$s.Description = '" + powershell_quote(description) + L"'",
        L"$s.Save()",
        L"if (-not (Test-Path -LiteralPath '" + l + L"')) { throw 'Shortcut was not created.' }",
    };
    std::wstring script = L"\n";
    for (const std::wstring& line : lines) script += line + L"\n";
    return script;
}

std::string utf16le_bytes(const std::wstring& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (wchar_t c : text) {
        const auto code = char32_t(c);
        if (code > 0xFFFF) {  // a 32-bit wchar_t: write the surrogate pair
            // Example: U+1F600 gives v = 0xF600. Then v >> 10 = 0x3D yields 0xD83D, and v & 0x3FF
            // = 0x200 yields 0xDE00.
            const char32_t v = code - 0x10000;
            append_utf16le(out, 0xD800 + (v >> 10));
            append_utf16le(out, 0xDC00 + (v & 0x3FF));
        } else {
            append_utf16le(out, code);
        }
    }
    return out;
}

std::wstring vbs_escape(const std::wstring& value) {
    return doubled(value, L"\"");
}

std::wstring vbs_shortcut_script(const std::wstring& link, const std::wstring& target,
                                 const std::wstring& working_dir, const std::wstring& arguments,
                                 const std::wstring& description) {
    // The icon is the target's first icon, "target,0", quoted as a single string.
    const auto quoted = [](const std::wstring& value) { return L"\"" + vbs_escape(value) + L"\""; };
    return joined(
        {
            L"Set ws = CreateObject(\"WScript.Shell\")",
            L"Set s = ws.CreateShortcut(" + quoted(link) + L")",
            L"s.TargetPath = " + quoted(target),
            L"s.Arguments = " + quoted(arguments),
            L"s.WorkingDirectory = " + quoted(working_dir),
            L"s.IconLocation = " + quoted(target + L",0"),
            L"s.Description = " + quoted(description),
            L"s.Save",
        },
        L"\r\n");
}

std::wstring cleanup_cmd_script(const std::wstring& program, const std::wstring& install_dir) {
    // "%" is doubled first, since a single "%" would start a variable even inside quotes.
    return cleanup_lines(batch_literal(program), batch_literal(install_dir));
}

std::wstring cleanup_cmd_script_from_environment() {
    // The lines then hold %KELVORA_CLEANUP_PROGRAM% and %KELVORA_CLEANUP_FOLDER%, which cmd.exe
    // expands as each line runs. Whoever starts the script must set both variables.
    return cleanup_lines(L"%" + std::wstring(kCleanupProgramVariable) + L"%",
                         L"%" + std::wstring(kCleanupFolderVariable) + L"%");
}

std::wstring windows_command_line(const std::vector<std::wstring>& argv) {
    std::wstring line;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i > 0) line += L' ';
        const std::wstring& arg = argv[i];
        // An argument without blank, tab, line break or quote is written bare. An empty one still
        // gets quotes, or the split would drop it.
        if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += arg;
            continue;
        }
        // Backslashes are literal except before a quote, where they escape in pairs.
        line += L'"';
        size_t backslashes = 0;
        for (wchar_t c : arg) {
            if (c == L'\\') {
                ++backslashes;
            } else if (c == L'"') {
                // Before a quote, n backslashes become 2n+1 so the quote stays literal: a\"b is
                // written a\\\"b.
                line.append(backslashes * 2 + 1, L'\\');
                line += c;
                backslashes = 0;
            } else {
                line.append(backslashes, L'\\');
                line += c;
                backslashes = 0;
            }
        }
        line.append(backslashes * 2, L'\\');
        line += L'"';
    }
    return line;
}

}  // namespace kelvora::win32
