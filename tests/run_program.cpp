#include "run_program.hpp"

#include "read_file.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#endif
#include <cstring>
extern char** environ;
#endif

namespace {

std::string scratch_file(const char* what) {
    // Tests run programs from several threads at once.
    static std::atomic<int> counter{0};
    return (std::filesystem::temp_directory_path() /
            ("facefold-" + std::string(what) + "-" + std::to_string(process_id()) + "-" +
             std::to_string(++counter)))
        .string();
}

} // namespace

std::filesystem::path test_folder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) {
        return {};
    }
    return std::filesystem::temp_directory_path() /
           ("facefold-" + std::to_string(process_id()) + "-" + info->test_suite_name() + "-" +
            info->name());
}

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) {
        return std::wstring();
    }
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
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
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

bool runs_are_shut_in() {
    return false;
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
    const bool started = CreateProcessW(widen(program).c_str(), &command[0], nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &process);
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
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

namespace {

// The most a run may write into one file: more than any test's map, far
// less than a disk, so that a build that writes without end is stopped.
constexpr rlim_t largest_file = rlim_t{256} << 20;

[[noreturn]] void fail_in_child(const char* step) {
    const char prefix[] = "run_program: ";
    (void)!write(2, prefix, sizeof prefix - 1);
    (void)!write(2, step, std::strlen(step));
    (void)!write(2, "\n", 1);
    _exit(126);
}

bool open_as(const char* path, int flags, int descriptor) {
    const int fd = open(path, flags, 0600);
    if (fd < 0) {
        return false;
    }
    if (fd != descriptor) {
        const bool moved = dup2(fd, descriptor) == descriptor;
        close(fd);
        return moved;
    }
    return true;
}

#ifdef __linux__

// What a child needs to shut itself into a mount namespace of its own,
// made before the fork: after it, only system calls are safe.
struct sandbox_plan {
    bool own_users = false; // not root: a user namespace gives the right to mount
    std::string uid_map;
    std::string gid_map;
    std::string writable;                     // the test's folder, "" for none
    std::vector<std::string> writable_mounts; // it and the writable mounts in it
    std::vector<std::string> other_mounts;    // for a kernel without mount_setattr
    std::string working_folder;               // found anew once the folder is bound
};

bool write_whole(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

constexpr std::uint64_t mount_read_only = 1; // MOUNT_ATTR_RDONLY

int set_mount_attributes(const char* path, unsigned flags, std::uint64_t set, std::uint64_t clear) {
#ifndef SYS_mount_setattr
    constexpr long SYS_mount_setattr = 442;
#endif
    struct {
        std::uint64_t attr_set, attr_clr, propagation, userns_fd;
    } attributes{set, clear, 0, 0};
    return static_cast<int>(
        syscall(SYS_mount_setattr, AT_FDCWD, path, flags, &attributes, sizeof attributes));
}

// A kernel before mount_setattr: one mount at a time, repeating the flags
// that a remount keeps. A mount point gone since the plan was made (another
// test's) is passed over.
bool remount_read_only(const char* mount_point) {
    struct statvfs facts;
    if (statvfs(mount_point, &facts) != 0) {
        return errno == ENOENT;
    }
    unsigned long kept = 0;
    for (const auto& [from, to] : {std::pair<unsigned long, unsigned long>{ST_NOSUID, MS_NOSUID},
                                   {ST_NODEV, MS_NODEV},
                                   {ST_NOEXEC, MS_NOEXEC},
                                   {ST_NOATIME, MS_NOATIME},
                                   {ST_NODIRATIME, MS_NODIRATIME},
                                   {ST_RELATIME, MS_RELATIME}}) {
        kept |= (facts.f_flag & from) != 0 ? to : 0;
    }
    return mount(nullptr, mount_point, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | kept, nullptr) ==
               0 ||
           errno == EINVAL;
}

// In the child: every file system but the test's folder becomes read-only,
// /dev included, so that a faulty build can write no file outside the folder
// (devices, /dev/null or a terminal, are still written; descriptors already
// open stay as they are). Null on success, else the step that failed.
const char* enter_sandbox(const sandbox_plan& plan) {
    if (plan.own_users) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return "unshare(CLONE_NEWUSER | CLONE_NEWNS)";
        }
        if (!write_whole("/proc/self/setgroups", "deny") ||
            !write_whole("/proc/self/uid_map", plan.uid_map) ||
            !write_whole("/proc/self/gid_map", plan.gid_map)) {
            return "mapping the user into its namespace";
        }
    } else if (unshare(CLONE_NEWNS) != 0) {
        return "unshare(CLONE_NEWNS)";
    }
    // Nothing done here reaches the test's own mounts.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "making the mounts private";
    }
    // The folder bound onto itself is a mount of its own, which the
    // read-only remount of the one it lies in leaves alone.
    if (!plan.writable.empty() && mount(plan.writable.c_str(), plan.writable.c_str(), nullptr,
                                        MS_BIND | MS_REC, nullptr) != 0) {
        return "binding the test's folder";
    }
    if (set_mount_attributes("/", AT_RECURSIVE, mount_read_only, 0) == 0) {
        for (const std::string& mount_point : plan.writable_mounts) {
            if (set_mount_attributes(mount_point.c_str(), 0, 0, mount_read_only) != 0) {
                return "making the test's folder writable";
            }
        }
    } else if (errno != ENOSYS) {
        return "making the mounts read-only";
    } else {
        for (const std::string& mount_point : plan.other_mounts) {
            if (!remount_read_only(mount_point.c_str())) {
                return "making a mount read-only";
            }
        }
    }
    if (!plan.working_folder.empty() && chdir(plan.working_folder.c_str()) != 0) {
        return "entering the working folder";
    }
    return nullptr;
}

// A mount point as /proc/self/mountinfo writes it, octal escapes undone.
std::string unescaped(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

bool is_within(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

sandbox_plan plan_for(const std::filesystem::path& folder) {
    sandbox_plan plan;
    plan.own_users = geteuid() != 0;
    plan.uid_map = std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1";
    plan.gid_map = std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1";
    std::error_code error;
    if (!folder.empty() && std::filesystem::is_directory(folder, error)) {
        plan.writable = std::filesystem::canonical(folder, error).string();
        plan.writable_mounts.push_back(plan.writable);
    }
    plan.working_folder = std::filesystem::current_path(error).string();
    // id, parent, device, root, mount point, its options: the test's own
    // mounts in its folder stay as writable as it made them.
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string skipped, mount_point, options;
        fields >> skipped >> skipped >> skipped >> skipped >> mount_point >> options;
        const std::string where = unescaped(mount_point);
        if (!is_within(where, plan.writable)) {
            plan.other_mounts.push_back(where);
        } else if (where != plan.writable && options.compare(0, 2, "rw") == 0) {
            plan.writable_mounts.push_back(where);
        }
    }
    return plan;
}

} // namespace

// A kernel or a container may refuse namespaces: said once, as a note.
bool runs_are_shut_in() {
    static const bool works = [] {
        const sandbox_plan plan = plan_for({});
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(enter_sandbox(plan) == nullptr ? 0 : 1);
        }
        int status = 0;
        const bool entered = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                             WEXITSTATUS(status) == 0;
        if (!entered) {
            std::fprintf(stderr, "note: no private mount namespace can be made here, so the "
                                 "program runs with the test's rights on the whole machine\n");
        }
        return entered;
    }();
    return works;
}

#else

} // namespace

bool runs_are_shut_in() {
    return false;
}

#endif

namespace {

// Everything the child needs, made before the fork.
struct child_plan {
    std::vector<char*> argv;
    long memory_limit_kb = 0;
#ifdef __linux__
    bool sandboxed = false;
    sandbox_plan sandbox;
#endif
};

child_plan plan_child(const std::string& program, const std::vector<std::string>& arguments,
                      long memory_limit_kb) {
    child_plan plan;
    plan.argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) {
        plan.argv.push_back(const_cast<char*>(a.c_str()));
    }
    plan.argv.push_back(nullptr);
    plan.memory_limit_kb = memory_limit_kb;
#ifdef __linux__
    plan.sandboxed = runs_are_shut_in();
    if (plan.sandboxed) {
        plan.sandbox = plan_for(test_folder());
    }
#endif
    return plan;
}

// In the child, once its standard streams are in place.
[[noreturn]] void become_program(const child_plan& plan) {
#ifdef __linux__
    if (plan.sandboxed) {
        if (const char* failed = enter_sandbox(plan.sandbox)) {
            fail_in_child(failed);
        }
    }
#endif
    const struct rlimit file_size = {largest_file, largest_file};
    if (setrlimit(RLIMIT_FSIZE, &file_size) != 0) {
        fail_in_child("setrlimit(RLIMIT_FSIZE)");
    }
    if (plan.memory_limit_kb > 0) {
        const rlim_t bytes = static_cast<rlim_t>(plan.memory_limit_kb) * 1024;
        const struct rlimit address_space = {bytes, bytes};
        if (setrlimit(RLIMIT_AS, &address_space) != 0) {
            fail_in_child("setrlimit(RLIMIT_AS)");
        }
    }
    execve(plan.argv[0], plan.argv.data(), environ);
    _exit(127);
}

} // namespace

program_run run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input, long memory_limit_kb) {
    const std::string out_path = scratch_file("out");
    const std::string err_path = scratch_file("err");
    const std::string in_path = input.empty() ? "/dev/null" : input;
    const child_plan plan = plan_child(program, arguments, memory_limit_kb);
    program_run run;
    const pid_t pid = fork();
    if (pid == 0) {
        if (!open_as(in_path.c_str(), O_RDONLY, 0) ||
            !open_as(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 1) ||
            !open_as(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 2)) {
            _exit(127);
        }
        become_program(plan);
    }
    if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.process_id = static_cast<unsigned long>(pid);
    }
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return run;
}

long start_program(const std::string& program, const std::vector<std::string>& arguments,
                   int output) {
    const child_plan plan = plan_child(program, arguments, 0);
    const pid_t pid = fork();
    if (pid == 0) {
        if (dup2(output, 1) != 1 || dup2(output, 2) != 2) {
            _exit(127);
        }
        become_program(plan);
    }
    return static_cast<long>(pid);
}

#endif
