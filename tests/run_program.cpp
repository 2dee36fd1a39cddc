/*
 * Starts a program with its standard streams tied to files, waits for it to end and returns its
 * exit status, process id and output. The output goes through two temporary files instead of
 * pipes, so the program can't stall on a full pipe while this side waits; they are read after it
 * has ended and then removed. Windows and POSIX have their own versions, which share only the
 * naming of those files. If the program can't be started, the status stays -1 and the id 0.
 */
#include "run_program.hpp"

#include "read_file.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves this declaration to the program. Passing it on gives the child this process's
// environment.
extern char** environ;
#endif

namespace {

// Only makes up a name. The process id keeps test processes apart and the counter keeps calls
// within one apart, as in "facefold-out-4711-1".
std::string scratch_file(const char* what) {
    // Tests run programs from several threads at once.
    static std::atomic<int> counter{0};
    return (std::filesystem::temp_directory_path() /
            ("facefold-" + std::string(what) + "-" + std::to_string(process_id()) + "-" +
             std::to_string(++counter)))
        .string();
}

} // namespace

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) {
        return std::wstring();
    }
    // The first call only measures. With the length passed in, no terminator is counted. A length
    // of 0 would be an error, hence the early return for empty text.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

// Quotes one argument so that the C runtime's parser gives it back unchanged.
std::wstring quoted(const std::wstring& argument) {
    std::wstring q = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: \" becomes \\\" (2 * 1 + 1 backslashes),
        // while a\b stays as it is.
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
    // Trailing backslashes stand before the closing quote, so they are doubled to keep it a
    // closing quote.
    q.append(2 * backslashes, L'\\');
    return q + L"\"";
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Console text on Windows ends its lines with CR LF; the tests expect LF.
std::string without_crs(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before LF goes: "a\r\nb\r" becomes "a\nb\r".
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
        }
    }
    return out;
}

} // namespace

unsigned long process_id() {
    return GetCurrentProcessId();
}

program_run run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input, long) {
    const std::string out_path = scratch_file("out");
    const std::string err_path = scratch_file("err");
    // Every inheritable handle open at CreateProcess goes to the child, so
    // runs from other threads must not see these ones.
    static std::mutex spawning;
    std::unique_lock<std::mutex> lock(spawning);
    HANDLE in = inheritable(input.empty() ? "NUL" : input, GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS);

    std::wstring command = quoted(widen(program));
    for (const std::string& a : arguments) {
        command += L" " + quoted(widen(a));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    program_run run;
    // CreateProcessW may write to the command line, so it gets the string's own buffer.
    const bool started = CreateProcessW(widen(program).c_str(), &command[0], nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &process);
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    // This process's copies are closed before the lock is released, so no other run can pass them
    // on. Waiting happens outside the lock, which lets programs run side by side.
    lock.unlock();
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exit_status = static_cast<int>(code);
        run.process_id = process.dwProcessId;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    run.out = without_crs(read_file(out_path));
    run.err = without_crs(read_file(err_path));
    std::filesystem::remove(widen(out_path));
    std::filesystem::remove(widen(err_path));
    return run;
}

#else

unsigned long process_id() {
    return static_cast<unsigned long>(getpid());
}

program_run run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input, long memory_limit_kb) {
    const std::string out_path = scratch_file("out");
    const std::string err_path = scratch_file("err");
    // These actions take place in the child, so this process's own streams stay untouched.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);

    std::vector<char*> argv;
    const std::string shell = "/bin/sh";
    // The shell sets the limit and then replaces itself with the program, which keeps both the
    // limit and the process id. After "-c" and the script, the next argument is $0, here the
    // program, and the rest are "$@", so nothing needs quoting.
    const std::string limited =
        "ulimit -v " + std::to_string(memory_limit_kb) + " && exec \"$0\" \"$@\"";
    if (memory_limit_kb > 0) {
        argv.push_back(const_cast<char*>(shell.c_str()));
        argv.push_back(const_cast<char*>("-c"));
        argv.push_back(const_cast<char*>(limited.c_str()));
    }
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    program_run run;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A program ended by a signal gets 128 plus its number, as in shells: signal 9 gives 137.
        run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.process_id = static_cast<unsigned long>(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return run;
}

#endif
