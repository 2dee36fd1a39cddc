#include "convert/platform.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace facefold {
namespace {

// Temporary names: [.]NAME.facefold-PID-N.tmp beside the destination NAME,
// hidden where a leading dot hides. The process id tells a later run
// whether the file's writer still runs.
#ifdef _WIN32
constexpr std::string_view hidden_mark = "";
#else
constexpr std::string_view hidden_mark = ".";
#endif
constexpr std::string_view temporary_marker = ".facefold-";
constexpr std::string_view temporary_suffix = ".tmp";
// Room for the process id, a dash and the counter, each number at its
// longest, so that the part taken from NAME depends on NAME alone.
constexpr std::size_t number_room = 10 + 1 + 10;

bool is_utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// How long the file system counts a name: in bytes on POSIX systems, in
// UTF-16 units on Windows.
std::size_t name_units(std::string_view name) {
#ifdef _WIN32
    std::size_t units = 0;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        units += is_utf8_continuation(c) ? 0 : (byte >= 0xF0 ? 2 : 1);
    }
    return units;
#else
    return name.size();
#endif
}

// The start of every temporary name for a destination called `name` in a
// folder whose names hold at most `limit` units: `name` is cut, a whole
// character at a time, until the longest temporary name fits.
std::string temporary_prefix(std::string_view name, std::size_t limit) {
    const std::size_t fixed =
        hidden_mark.size() + temporary_marker.size() + number_room + temporary_suffix.size();
    while (!name.empty() && fixed + name_units(name) > limit) {
        while (!name.empty() && is_utf8_continuation(name.back())) {
            name.remove_suffix(1);
        }
        if (!name.empty()) {
            name.remove_suffix(1);
        }
    }
    std::string prefix(hidden_mark);
    prefix += name;
    prefix += temporary_marker;
    return prefix;
}

std::string temporary_name(const std::string& prefix, unsigned long process, unsigned count) {
    return prefix + std::to_string(process) + "-" + std::to_string(count) +
           std::string(temporary_suffix);
}

// The process id in a temporary name that starts with `prefix`; 0 for any
// other name.
unsigned long temporary_owner(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) != prefix ||
        name.size() < prefix.size() + temporary_suffix.size() ||
        name.substr(name.size() - temporary_suffix.size()) != temporary_suffix) {
        return 0;
    }
    name = name.substr(prefix.size(), name.size() - prefix.size() - temporary_suffix.size());
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || dash + 1 == name.size()) {
        return 0;
    }
    unsigned long process = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i == dash) {
            continue;
        }
        if (name[i] < '0' || name[i] > '9') {
            return 0;
        }
        if (i < dash) {
            process = process * 10 + static_cast<unsigned long>(name[i] - '0');
        }
    }
    return process <= 0x7FFFFFFFul ? process : 0;
}

// Numbers the temporary files of this process.
std::atomic<unsigned> temporary_count{0};

} // namespace

bool is_path_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

std::pair<std::string, std::string> split_folder(const std::string& path) {
    std::size_t name = path.size();
    while (name > 0 && !is_path_separator(path[name - 1])) {
        --name;
    }
    return {path.substr(0, name), path.substr(name)};
}

#ifdef _WIN32

namespace {

// Paths from MAX_PATH (260) characters on need the \\?\ form, which
// takes only a full path with backslashes; a little below it already,
// since a folder's path must leave room for a file name (248).
constexpr std::size_t long_path_from = 240;

std::wstring long_path_form(const std::wstring& path) {
    if (path.size() < long_path_from || path.rfind(L"\\\\?\\", 0) == 0) {
        return path;
    }
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) {
        return path;
    }
    std::wstring full(n, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
    if (written == 0 || written >= n) {
        return path;
    }
    full.resize(written);
    if (full.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2); // \\server\share\...
    }
    return L"\\\\?\\" + full;
}

// A UTF-8 path as Windows takes it; "" when it is not UTF-8.
std::wstring widen(const char* utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, &wide[0], n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return long_path_form(wide);
}

std::FILE* open_wide(const char* path, const wchar_t* mode) {
    const std::wstring wide = widen(path);
    if (wide.empty()) {
        errno = *path == '\0' ? ENOENT : EINVAL; // empty, or not UTF-8
        return nullptr;
    }
    return _wfopen(wide.c_str(), mode);
}

// Opening with no access rights still identifies the file, even a locked
// one, and follows links.
HANDLE open_for_information(const std::wstring& wide) {
    if (wide.empty()) {
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

std::FILE* open_for_reading(const char* path) {
    return open_wide(path, L"rb");
}
std::FILE* open_for_writing(const char* path) {
    return open_wide(path, L"wb");
}

bool describe_open_file(std::FILE* file, file_facts& facts) {
    struct _stat64 st;
    if (_fstat64(_fileno(file), &st) != 0) {
        return false;
    }
    facts.is_directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
    facts.is_regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    facts.size = facts.is_regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    return true;
}

bool names_same_file(std::FILE* file, const char* path) {
    HANDLE other = open_for_information(widen(path));
    if (other == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    const HANDLE own = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    const bool same = GetFileInformationByHandle(own, &a) &&
                      GetFileInformationByHandle(other, &b) &&
                      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

bool prepare_console(std::FILE* file) {
    DWORD mode = 0;
    if (GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), &mode) == 0) {
        return false;
    }
    SetConsoleOutputCP(CP_UTF8);
    return true;
}

bool describe_path(const char* path, path_facts& facts) {
    HANDLE h = open_for_information(widen(path));
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    facts.regular = disk && known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    facts.writable = known && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    facts.links = known ? info.nNumberOfLinks : 1;
    return true;
}

std::string resolve_links(const char* path) {
    const std::wstring wide = widen(path);
    const DWORD attributes =
        wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return path;
    }
    HANDLE h = open_for_information(wide);
    if (h == INVALID_HANDLE_VALUE) {
        return path;
    }
    wchar_t final_path[32768];
    const DWORD n = GetFinalPathNameByHandleW(h, final_path, 32768, FILE_NAME_NORMALIZED);
    CloseHandle(h);
    if (n == 0 || n >= 32768) {
        return path;
    }
    return utf8_from_wide(final_path);
}

int descriptor_named(const char*) {
    return -1;
}

std::FILE* open_descriptor_for_writing(int) {
    errno = EBADF;
    return nullptr;
}

// NTFS and FAT both admit names of up to 255 UTF-16 units.
constexpr std::size_t windows_name_limit = 255;

std::FILE* create_temporary_beside(const std::string& target, const path_facts*,
                                   temporary_file& temporary) {
    const auto [folder, name] = split_folder(target);
    temporary = temporary_file();
    const std::string prefix = temporary_prefix(name, windows_name_limit);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary.path = folder + temporary_name(prefix, GetCurrentProcessId(), temporary_count++);
        const std::wstring wide = widen(temporary.path.c_str());
        // Sharing deletion lets an interruption remove the file while it is open.
        HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            temporary.path.clear();
            return nullptr;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
        std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
        if (file == nullptr) {
            if (fd < 0) {
                CloseHandle(h);
            } else {
                _close(fd);
            }
            DeleteFileW(wide.c_str());
            temporary.path.clear();
        }
        return file;
    }
    temporary.path.clear();
    return nullptr;
}

// Windows has no unnamed files: the file was named when it was made.
bool name_temporary(const std::string&, std::FILE*, temporary_file& temporary) {
    return !temporary.path.empty();
}

namespace {

bool process_runs(unsigned long id) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) {
        // Any other answer (access denied, say) is a process that exists.
        return GetLastError() != ERROR_INVALID_PARAMETER;
    }
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(process, &code) != 0 && code != STILL_ACTIVE;
    CloseHandle(process);
    return !ended;
}

} // namespace

void remove_leftover_temporaries(const std::string& target) {
    const auto [folder, name] = split_folder(target);
    const std::string prefix = temporary_prefix(name, windows_name_limit);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(widen((folder + prefix + "*").c_str()).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::string file = utf8_from_wide(found.cFileName);
        const unsigned long owner = temporary_owner(file, prefix);
        if (owner != 0 && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            !process_runs(owner)) {
            DeleteFileW(widen((folder + file).c_str()).c_str());
        }
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
}

bool replace_file(const std::string& from, const std::string& to) {
    const std::wstring wide_from = widen(from.c_str());
    const std::wstring wide_to = widen(to.c_str());
    // Another program that has the destination open for a moment (a second
    // run, a virus scanner) makes the move fail; it is tried for a while.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
            return true;
        }
        const DWORD error = GetLastError();
        if (attempt == 40 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
            SetLastError(error);
            return false;
        }
        Sleep(25);
    }
}

bool remove_file(const std::string& path) {
    return DeleteFileW(widen(path.c_str()).c_str()) != 0;
}

std::FILE* open_for_updating(const char* path) {
    return open_wide(path, L"r+b");
}

bool empty_open_file(std::FILE* file) {
    return _chsize_s(_fileno(file), 0) == 0;
}

void start_writing_out(std::FILE*, std::uint64_t, std::uint64_t) {}

system_error library_error() {
    return {errno, false};
}

system_error system_call_error() {
    return {static_cast<int>(GetLastError()), true};
}

std::string error_text(const system_error& error) {
    if (!error.windows) {
        return std::strerror(error.code);
    }
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error.code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n == 0 ? "error " + std::to_string(error.code) : utf8_from_wide(text);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

bool is_permission_error(const system_error& error) {
    return error.windows ? error.code == ERROR_ACCESS_DENIED || error.code == ERROR_WRITE_PROTECT
                         : error.code == EACCES;
}

bool is_unresolvable_name(const system_error& error) {
    return error.windows ? error.code == ERROR_CANT_RESOLVE_FILENAME : error.code == ELOOP;
}

bool is_folder(const char* path) {
    const std::wstring wide = widen(path);
    const DWORD attributes =
        wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool identify_file(const char* path, file_id& id) {
    HANDLE h = open_for_information(widen(path));
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return known;
}

namespace {

std::atomic<const wchar_t*> guarded_temporary{nullptr};

// Runs on a thread of its own; returning FALSE lets the default handler end
// the process as Ctrl+C or a closed console always does.
BOOL WINAPI remove_temporary_on_interrupt(DWORD) {
    if (const wchar_t* path = guarded_temporary.load()) {
        DeleteFileW(path);
    }
    return FALSE;
}

} // namespace

void guard_temporary(const char* path) {
    // The wide name lives until the next guard, which is after the release.
    static std::wstring wide;
    guarded_temporary.store(nullptr);
    wide = widen(path);
    guarded_temporary.store(wide.c_str());
    SetConsoleCtrlHandler(remove_temporary_on_interrupt, TRUE);
}

void release_temporary() {
    guarded_temporary.store(nullptr);
}

// The console's handler runs on a thread of its own; the window between
// making the file and guarding it is left open there.
held_interruptions hold_interruptions() {
    return {};
}
void allow_interruptions(const held_interruptions&) {}

void ignore_broken_pipes() {}

void ensure_standard_streams() {}

std::vector<std::string> expand_wildcards(const std::string& argument) {
    const auto [folder, name] = split_folder(argument);
    if (name.find_first_of("*?") == std::string::npos) {
        return {argument};
    }
    // The system's own matching, as the command prompt's `dir` shows it;
    // folders are left out, since only files are maps.
    std::vector<std::wstring> names;
    const std::wstring pattern = widen(argument.c_str());
    WIN32_FIND_DATAW found;
    HANDLE search = pattern.empty() ? INVALID_HANDLE_VALUE
                                    : FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                                       FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                names.emplace_back(found.cFileName);
            }
        } while (FindNextFileW(search, &found) != 0);
        FindClose(search);
    }
    // Name order as Windows shows it: letters without regard to case.
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        const int order = CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE);
        return order != CSTR_EQUAL ? order == CSTR_LESS_THAN : a < b;
    });
    std::vector<std::string> files;
    for (const std::wstring& n : names) {
        files.push_back(folder + utf8_from_wide(n.c_str()));
    }
    return files;
}

bool make_folder(const char* path) {
    const std::wstring wide = widen(path);
    if (wide.empty()) {
        SetLastError(ERROR_INVALID_NAME); // empty, or not UTF-8
        return false;
    }
    if (CreateDirectoryW(wide.c_str(), nullptr) != 0) {
        return true;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (is_folder(path)) {
            return true;
        }
        SetLastError(ERROR_DIRECTORY);
    }
    return false;
}

bool console_closes_at_exit() {
    // Input and output are the console itself, and no other process (a
    // command prompt) shares it: Windows made the console for this program
    // alone and closes it when the program ends.
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) == 0 ||
        GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0) {
        return false;
    }
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

std::string utf8_from_wide(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return std::string();
    }
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], n, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(n - 1));
    return utf8;
}

#else

std::FILE* open_for_reading(const char* path) {
    return std::fopen(path, "rb");
}
std::FILE* open_for_writing(const char* path) {
    return std::fopen(path, "wb");
}

bool describe_open_file(std::FILE* file, file_facts& facts) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0) {
        return false;
    }
    facts.is_directory = S_ISDIR(st.st_mode);
    facts.is_regular = S_ISREG(st.st_mode);
    facts.size = facts.is_regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    return true;
}

bool names_same_file(std::FILE* file, const char* path) {
    struct stat own;
    struct stat other;
    return fstat(fileno(file), &own) == 0 && stat(path, &other) == 0 &&
           own.st_dev == other.st_dev && own.st_ino == other.st_ino;
}

bool prepare_console(std::FILE* file) {
    return isatty(fileno(file)) != 0;
}

bool describe_path(const char* path, path_facts& facts) {
    struct stat st;
    if (stat(path, &st) != 0) {
        return false;
    }
    facts.regular = S_ISREG(st.st_mode);
    facts.writable = access(path, W_OK) == 0;
    facts.links = static_cast<std::uint64_t>(st.st_nlink);
    facts.permissions = static_cast<unsigned>(st.st_mode & 07777);
    facts.owner = st.st_uid;
    facts.group = st.st_gid;
    return true;
}

std::string resolve_links(const char* path) {
    std::string current = path;
    // As many links as the system itself follows before it gives up.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        // The size lstat gives may be short (links under /proc say 64).
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
        ssize_t n = 0;
        while ((n = readlink(current.c_str(), &link[0], link.size())) >= 0 &&
               static_cast<std::size_t>(n) == link.size()) {
            link.resize(link.size() * 2);
        }
        if (n <= 0) {
            return current;
        }
        link.resize(static_cast<std::size_t>(n));
        current = link[0] == '/' ? link : split_folder(current).first + link;
    }
    return current;
}

namespace {

// The folder of `target` as a path to open, and the name limit there.
std::string folder_to_open(const std::string& folder) {
    return folder.empty() ? "." : folder;
}
std::size_t name_limit_in(const std::string& folder) {
    const long limit = pathconf(folder_to_open(folder).c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// Creates a file under a new temporary name; -1 on failure.
int create_named(const std::string& folder, const std::string& prefix, mode_t mode,
                 std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folder +
               temporary_name(prefix, static_cast<unsigned long>(getpid()), temporary_count++);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0) {
                path.clear();
            }
            return fd;
        }
    }
    path.clear();
    return -1;
}

} // namespace

int descriptor_named(const char* path) {
    const std::string_view p = path;
    int descriptor = -1;
    if (p == "/dev/stdin") {
        descriptor = 0;
    } else if (p == "/dev/stdout") {
        descriptor = 1;
    } else if (p == "/dev/stderr") {
        descriptor = 2;
    } else {
        for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
            const std::string_view number =
                p.substr(0, folder.size()) == folder ? p.substr(folder.size()) : std::string_view();
            if (number.empty() || number.size() > 9 || (number[0] == '0' && number.size() > 1)) {
                continue;
            }
            int n = 0;
            for (const char c : number) {
                n = c >= '0' && c <= '9' && n >= 0 ? n * 10 + (c - '0') : -1;
            }
            descriptor = n;
        }
    }
    return descriptor >= 0 && fcntl(descriptor, F_GETFD) != -1 ? descriptor : -1;
}

std::FILE* open_descriptor_for_writing(int descriptor) {
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags == -1) {
        return nullptr;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return nullptr;
    }
    const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) {
        return nullptr;
    }
    // fdopen neither empties the file nor moves the position, nor (in "w"
    // mode) changes the flags the descriptor shares with the shell.
    std::FILE* file = fdopen(copy, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(copy);
        errno = error;
    }
    return file;
}

std::FILE* create_temporary_beside(const std::string& target, const path_facts* replaced,
                                   temporary_file& temporary) {
    const auto [folder, name] = split_folder(target);
    temporary = temporary_file();
    // A new file gets 0666 less the umask, as any created file does.
    const mode_t mode = replaced != nullptr ? 0600 : 0666;
    int fd = -1;
#ifdef O_TMPFILE
    // The name is given through /proc when the map is complete.
    if (access("/proc/self/fd", X_OK) == 0) {
        fd = open(folder_to_open(folder).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    }
#endif
    if (fd < 0) {
        // Not every file system makes unnamed files; the named file is
        // what a later run cleans up if this one is killed.
        fd = create_named(folder, temporary_prefix(name, name_limit_in(folder)), mode,
                          temporary.path);
        if (fd < 0) {
            return nullptr;
        }
    }
    if (replaced != nullptr) {
        // Owner first: changing it may clear the set-id bits.
        if (fchown(fd, static_cast<uid_t>(replaced->owner), static_cast<gid_t>(replaced->group)) !=
            0) {
            // Only the superuser may give a file away; keeping ours is fine.
        }
        if (fchmod(fd, static_cast<mode_t>(replaced->permissions)) != 0) {
            // The file stays 0600: narrower, never wider, than the old one.
        }
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        if (!temporary.path.empty()) {
            unlink(temporary.path.c_str());
            temporary.path.clear();
        }
        errno = error;
    }
    return file;
}

bool name_temporary(const std::string& target, std::FILE* file, temporary_file& temporary) {
    if (!temporary.path.empty()) {
        return true;
    }
    const auto [folder, name] = split_folder(target);
    const std::string prefix = temporary_prefix(name, name_limit_in(folder));
    const std::string open_file = "/proc/self/fd/" + std::to_string(fileno(file));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path =
            folder +
            temporary_name(prefix, static_cast<unsigned long>(getpid()), temporary_count++);
        if (linkat(AT_FDCWD, open_file.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary.path = path;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

void remove_leftover_temporaries(const std::string& target) {
    const auto [folder, name] = split_folder(target);
    const std::string prefix = temporary_prefix(name, name_limit_in(folder));
    DIR* listing = opendir(folder_to_open(folder).c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const unsigned long owner = temporary_owner(entry->d_name, prefix);
        // A process of another user answers EPERM: it runs.
        if (owner == 0 || kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) {
            continue;
        }
        const std::string path = folder + entry->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            unlink(path.c_str());
        }
    }
    closedir(listing);
}

bool replace_file(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

std::FILE* open_for_updating(const char* path) {
    return std::fopen(path, "r+b");
}

bool empty_open_file(std::FILE* file) {
    return ftruncate(fileno(file), 0) == 0;
}

void start_writing_out(std::FILE* file, std::uint64_t offset, std::uint64_t length) {
#ifdef __linux__
    // A hint: a failure (a pipe, a device) changes nothing.
    (void)sync_file_range(fileno(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
    (void)offset;
    (void)length;
#endif
}

system_error library_error() {
    return {errno, false};
}

system_error system_call_error() {
    return {errno, false};
}

std::string error_text(const system_error& error) {
    return std::strerror(error.code);
}

bool is_permission_error(const system_error& error) {
    return error.code == EACCES || error.code == EPERM || error.code == EROFS;
}

bool is_unresolvable_name(const system_error& error) {
    return error.code == ELOOP;
}

bool is_folder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> expand_wildcards(const std::string& argument) {
    return {argument};
}

bool make_folder(const char* path) {
    if (mkdir(path, 0777) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        if (is_folder(path)) {
            return true;
        }
        errno = ENOTDIR;
    }
    return false;
}

bool console_closes_at_exit() {
    return false; // a terminal stays open when its programs end
}

bool identify_file(const char* path, file_id& id) {
    struct stat st;
    if (stat(path, &st) != 0) {
        return false;
    }
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

namespace {

// Read by the signal handler; lock-free, so that reading it there is safe.
std::atomic<const char*> guarded_temporary{nullptr};

extern "C" void remove_temporary_and_end(int signal_number) {
    if (const char* path = guarded_temporary.load()) {
        unlink(path);
    }
    // The handler was reset on entry: the signal now ends the program.
    raise(signal_number);
}

} // namespace

void guard_temporary(const char* path) {
    guarded_temporary.store(path);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
            continue; // started under nohup or the like: stays ignored
        }
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = remove_temporary_and_end;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

void release_temporary() {
    guarded_temporary.store(nullptr);
}

held_interruptions hold_interruptions() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    held_interruptions held;
    sigprocmask(SIG_BLOCK, &set, &held.previous);
    return held;
}

void allow_interruptions(const held_interruptions& held) {
    sigprocmask(SIG_SETMASK, &held.previous, nullptr);
}

void ignore_broken_pipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

void ensure_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free number is this one.
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        }
    }
}

#endif

} // namespace facefold
