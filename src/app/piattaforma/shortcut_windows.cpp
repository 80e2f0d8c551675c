/*
 * Makes the Windows desktop shortcut by running PowerShell from the system folder, hidden, with a
 * script that asks WScript.Shell for a .lnk on the desktop and prints its path. run_hidden starts
 * the child suspended inside a job that ends with it, feeds it NUL, and drains its output and
 * error pipes in turn until it ends or the time limit passes, so the child never blocks on a full
 * pipe. create_desktop_shortcut_with turns the outcome into the printed path or an Italian error
 * text. current_exe_path finds the running file, resolves it through final_path and drops the
 * extended-length prefix the system adds.
 */
#include "src/app/piattaforma/shortcut_windows.h"

#include <windows.h>

#include <algorithm>

#include "src/app/piattaforma/wide_text_windows.h"
#include "src/base/text_utf8.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* SHORTCUT_NAME = L"Pelorin";
constexpr const char* SHORTCUT_FAILED = "Impossibile creare il collegamento: ";

// Closes a handle when it goes out of scope.
struct OwnedHandle {
    HANDLE h = nullptr;
    OwnedHandle() = default;
    // INVALID_HANDLE_VALUE is stored as null, so one null test covers both failure values; copies
    // are deleted so each handle is closed once.
    explicit OwnedHandle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }
    void reset() {
        if (h != nullptr) {
            CloseHandle(h);
            h = nullptr;
        }
    }
};

bool starts_with(std::wstring_view text, std::wstring_view prefix) {
    // substr clamps to the text's length, so a text shorter than the prefix compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// The final path of an existing file, links resolved; empty when the
// system cannot tell.
std::wstring final_path(const std::wstring& path) {
    // Access 0 with full sharing opens for queries only, and FILE_FLAG_BACKUP_SEMANTICS lets the
    // same call open a folder.
    OwnedHandle file(CreateFileW(path.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.h == nullptr) {
        return {};
    }
    std::wstring out(MAX_PATH, L'\0');
    // With a short buffer the call returns the size needed, terminator included, so the second try
    // normally fits: a 300-character path gives 301 against 260, then 300.
    for (int tries = 0; tries < 3; ++tries) {
        DWORD n = GetFinalPathNameByHandleW(file.h, out.data(), static_cast<DWORD>(out.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            return {};
        }
        if (n < out.size()) {
            out.resize(n);
            return out;
        }
        out.resize(n);  // n counts the terminator when the buffer was short
    }
    return {};
}

// Moves what the pipe holds now into `into` (up to the limit); false once
// the writing end is closed and nothing is left.
bool drain_pipe(HANDLE pipe, std::string& into, bool& got_some) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
        return false;
    }
    // Reads only what PeekNamedPipe reported, so ReadFile never blocks waiting for more.
    while (available > 0) {
        char buffer[65536];
        DWORD want = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
        DWORD n = 0;
        if (!ReadFile(pipe, buffer, want, &n, nullptr) || n == 0) {
            return false;
        }
        got_some = true;
        available -= n;
        // Bytes past CHILD_OUTPUT_LIMIT are still read, keeping the pipe from filling, but not
        // kept: with 1 MiB already held, room is 0 and the chunk is dropped.
        size_t room = CHILD_OUTPUT_LIMIT - std::min(CHILD_OUTPUT_LIMIT, into.size());
        into.append(buffer, std::min<size_t>(room, n));
    }
    return true;
}

std::string decoded_trimmed(const std::string& bytes) {
    // The script asks for UTF-8 output when the console allows it; the bytes are decoded as UTF-8
    // and trimmed.
    return trim_unicode(encode_utf8(decode_utf8(bytes)));
}

}  // namespace

std::wstring strip_extended_prefix(std::wstring_view path) {
    // The UNC form is tested first because it also starts with the shorter prefix; substr(8) drops
    // "\\?\UNC\" and two backslashes are put back.
    if (starts_with(path, L"\\\\?\\UNC\\")) {
        return L"\\\\" + std::wstring(path.substr(8));
    }
    if (starts_with(path, L"\\\\?\\")) {
        return std::wstring(path.substr(4));
    }
    return std::wstring(path);
}

Result<fs::path> current_exe_path() {
    std::wstring module(MAX_PATH, L'\0');
    for (;;) {
        // A return equal to the buffer size means the name was cut, so the buffer doubles from
        // MAX_PATH up to 32768 characters.
        DWORD n = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
        if (n == 0) {
            return Result<fs::path>::failure("Programma non trovato: " +
                                             system_message(GetLastError()));
        }
        if (n < module.size()) {
            module.resize(n);
            break;
        }
        if (module.size() >= 32768) {
            return Result<fs::path>::failure("Programma non trovato: " +
                                             system_message(ERROR_INSUFFICIENT_BUFFER));
        }
        module.resize(module.size() * 2);
    }
    // final_path gives a name in "\\?\" form, which is stripped; if it fails, the module name is
    // used as it is.
    std::wstring resolved = final_path(module);
    return fs::path(strip_extended_prefix(resolved.empty() ? module : resolved));
}

std::string program_location_text() {
    Result<fs::path> exe = current_exe_path();
    return exe ? lossy_path_text(exe.value()) : std::string();
}

// Example: it's becomes it''s, which PowerShell reads back as it's.
std::wstring powershell_quoted(std::wstring_view text) {
    std::wstring out;
    for (wchar_t c : text) {
        out += c;
        if (c == L'\'' || (c >= 0x2018 && c <= 0x201B)) {
            out += c;
        }
    }
    return out;
}

std::wstring shortcut_script(const fs::path& program) {
    const std::wstring target = powershell_quoted(program.native());
    // A program with no parent path gets an empty working folder.
    const std::wstring folder =
        program.has_parent_path() ? powershell_quoted(program.parent_path().native()) : L"";
    // IconLocation with ",0" takes the program's first icon; the .lnk path is printed last and is
    // what create_desktop_shortcut_with returns on success.
    const std::wstring name = SHORTCUT_NAME;
    // The output encoding may be refused where there is no console; the
    // path then comes back in the local code page, nothing worse.
    return L"$ErrorActionPreference='Stop'; "
           L"try { [Console]::OutputEncoding=[Text.Encoding]::UTF8 } catch {}; "
           L"$d=[Environment]::GetFolderPath('Desktop'); "
           L"$s=(New-Object -ComObject WScript.Shell).CreateShortcut((Join-Path $d '" +
           name + L".lnk')); $s.TargetPath='" + target + L"'; $s.WorkingDirectory='" + folder +
           L"'; $s.IconLocation='" + target +
           L",0'; $s.Description='Pelorin - Quorvane'; $s.Save(); Write-Output (Join-Path $d '" +
           name + L".lnk')";
}

fs::path powershell_path() {
    std::wstring system(MAX_PATH, L'\0');
    UINT n = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
    if (n >= system.size()) {
        system.resize(n);
        n = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
    }
    // A second short answer or a zero result empties the text, and the fixed folder below is used.
    system.resize(n < system.size() ? n : 0);
    if (system.empty()) {
        system = L"C:\\Windows\\System32";
    }
    return fs::path(system) / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
}

std::wstring command_line_argument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        return std::wstring(argument);
    }
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');  // before the closing quote
    out += L'"';
    return out;
}

Result<ChildOutcome> run_hidden(const fs::path& program, const std::vector<std::wstring>& arguments,
                                std::chrono::milliseconds limit) {
    using Failure = Result<ChildOutcome>;
    // Both pipes are made inheritable; the parent's read ends lose that flag below.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
        return Failure::failure(system_message(GetLastError()));
    }
    // Wrapped at once so every early return closes what was made.
    OwnedHandle out_r(out_read), out_w(out_write);
    if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
        return Failure::failure(system_message(GetLastError()));
    }
    OwnedHandle err_r(err_read), err_w(err_write);
    // Only the child's ends are inherited.
    SetHandleInformation(out_r.h, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_r.h, HANDLE_FLAG_INHERIT, 0);
    // NUL as input: a child that reads gets end of file at once; `inherit` makes the handle
    // passable.
    OwnedHandle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr));

    // The quoted program is the first token of the command line, which the child takes as argv[0];
    // program.c_str() decides which file runs.
    std::wstring command_line = command_line_argument(program.native());
    for (const std::wstring& a : arguments) {
        command_line += L' ';
        command_line += command_line_argument(a);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul.h;
    startup.hStdOutput = out_w.h;
    startup.hStdError = err_w.h;
    // bInheritHandles TRUE hands the child the three handles in startup; the null environment and
    // folder give it this process's own.
    PROCESS_INFORMATION info{};
    // Started suspended, so it is in the job before it can start anything.
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        nullptr, &startup, &info)) {
        return Failure::failure(system_message(GetLastError()));
    }
    OwnedHandle process(info.hProcess), thread(info.hThread);
    // With KILL_ON_JOB_CLOSE, closing `job` when run_hidden returns also ends anything the child
    // left running.
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    if (job.h != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits) ||
            !AssignProcessToJobObject(job.h, process.h)) {
            job.reset();  // only the child itself can be ended then
        }
    }
    ResumeThread(thread.h);
    // Our copies of the child's ends, or the pipes would never report their end.
    out_w.reset();
    err_w.reset();
    nul.reset();

    ChildOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool out_open = true, err_open = true, ended = false, timed_out = false;
    // Each round drains both pipes without blocking; only when nothing came does it wait up to 10
    // ms on the process, which also notices its end.
    for (;;) {
        bool got_some = false;
        if (out_open) {
            out_open = drain_pipe(out_r.h, outcome.out, got_some);
        }
        if (err_open) {
            err_open = drain_pipe(err_r.h, outcome.err, got_some);
        }
        if (!out_open && !err_open) {
            break;
        }
        if (ended && !got_some) {
            break;  // ended, and whatever it left behind is read
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        if (!got_some) {
            DWORD wait = static_cast<DWORD>(std::min<long long>(left.count(), 10));
            // ended is set only in a round with no output, so output written just before the end
            // is read in later rounds before the loop leaves.
            ended = WaitForSingleObject(process.h, wait) == WAIT_OBJECT_0;
        }
    }
    // Both pipes can close before the process ends, so its end is still waited for within the same
    // deadline.
    if (!timed_out) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        DWORD wait = static_cast<DWORD>(std::max<long long>(0, left.count()));
        timed_out = WaitForSingleObject(process.h, wait) != WAIT_OBJECT_0;
    }
    if (timed_out) {
        if (job.h != nullptr) {
            TerminateJobObject(job.h, 1);
        } else {
            TerminateProcess(process.h, 1);
        }
        // Up to 5 s for the ending to take effect before the handles close.
        WaitForSingleObject(process.h, 5000);
        // Rounds up to whole seconds: 20000 ms gives 20, 1500 ms gives 2.
        long long seconds = (limit.count() + 999) / 1000;
        return Failure::failure("nessuna risposta entro " + std::to_string(seconds) + " secondi");
    }
    DWORD code = 0;
    // Read only after the process has ended, so the code is its real exit code.
    GetExitCodeProcess(process.h, &code);
    outcome.exit_code = code;
    return outcome;
}

Result<std::string> create_desktop_shortcut_with(const fs::path& powershell,
                                                 const fs::path& program,
                                                 std::chrono::milliseconds limit) {
    // -NoProfile keeps profile scripts out, -NonInteractive stops prompts, and Bypass lets
    // -Command run under any execution policy.
    Result<ChildOutcome> run = run_hidden(powershell,
                                          {L"-NoProfile", L"-NonInteractive", L"-ExecutionPolicy",
                                           L"Bypass", L"-Command", shortcut_script(program)},
                                          limit);
    if (!run) {
        return Result<std::string>::failure(SHORTCUT_FAILED + run.error());
    }
    const ChildOutcome& child = run.value();
    if (child.exit_code != 0) {
        // The error stream carries PowerShell's message; when it is empty, the exit code is given
        // instead.
        std::string reason = decoded_trimmed(child.err);
        if (reason.empty()) {
            reason = "PowerShell è terminato con il codice " + std::to_string(child.exit_code);
        }
        return Result<std::string>::failure(SHORTCUT_FAILED + reason);
    }
    // The printed .lnk path, decoded and trimmed; an empty print still counts as success.
    return decoded_trimmed(child.out);
}

Result<std::string> create_desktop_shortcut() {
    Result<fs::path> program = current_exe_path();
    // Fails with current_exe_path's own text, with no shortcut prefix.
    if (!program) {
        return Result<std::string>::failure(program.error());
    }
    return create_desktop_shortcut_with(powershell_path(), program.value(), SHORTCUT_TIME_LIMIT);
}

bool shortcut_place_known() {
    // The script asks the system for the desktop folder, so nothing is checked beforehand.
    return true;
}

}  // namespace pelorin
