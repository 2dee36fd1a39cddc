// The platform's answers on Windows (see platform.hpp); the POSIX ones are
// in platform_posix.cpp.
#ifdef _WIN32

#include "platform/platform.hpp"
#include "platform/temporary_names.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace facefold {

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

namespace {

bool identify_handle(HANDLE h, file_id& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || GetFileInformationByHandle(h, &info) == 0) {
        return false;
    }
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

HANDLE handle_of(int descriptor) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

} // namespace

namespace {

constexpr DWORD whole_file_low = MAXDWORD;
constexpr DWORD whole_file_high = MAXDWORD;

lock_outcome lock_handle(HANDLE h) {
    OVERLAPPED from_start{};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, whole_file_low,
                   whole_file_high, &from_start) != 0) {
        return lock_outcome::locked;
    }
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION
               ? lock_outcome::held_elsewhere
               : lock_outcome::unsupported;
}

} // namespace

bool identify_descriptor(int descriptor, file_id& id) {
    const HANDLE h = handle_of(descriptor);
    // Consoles and pipes have no file number; only disk files are told apart.
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK && identify_handle(h, id);
}

bool is_unidentifiable_file(int descriptor) {
    const HANDLE h = handle_of(descriptor);
    file_id id;
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK && !identify_handle(h, id);
}

std::FILE* open_descriptor_for_writing(int descriptor) {
    const int copy = _dup(descriptor);
    if (copy < 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(copy, "wb");
    if (file == nullptr) {
        const int error = errno;
        _close(copy);
        errno = error;
        return nullptr;
    }
    _setmode(copy, _O_BINARY);
    return file;
}

std::ptrdiff_t read_at_descriptor_position(int descriptor, const char* path, char* buffer,
                                           std::size_t limit) {
    const HANDLE h = handle_of(descriptor);
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK) {
        return 0;
    }
    LARGE_INTEGER position{};
    LARGE_INTEGER zero{};
    if (SetFilePointerEx(h, zero, &position, FILE_CURRENT) == 0) {
        return 0;
    }
    std::FILE* reader = open_wide(path, L"rb");
    if (reader == nullptr) {
        return errno == EACCES ? -1 : 0;
    }
    std::size_t size = 0;
    if (_fseeki64(reader, position.QuadPart, SEEK_SET) == 0) {
        size = std::fread(buffer, 1, limit, reader);
    }
    std::fclose(reader);
    return static_cast<std::ptrdiff_t>(size);
}

// NTFS and FAT both admit names of up to 255 UTF-16 units.
constexpr std::size_t windows_name_limit = 255;

std::FILE* create_temporary_beside(const std::string& target, const path_facts*,
                                   temporary_file& temporary) {
    const auto [folder, name] = split_folder(target);
    temporary = temporary_file();
    const std::string prefix = temporary_prefix(name, windows_name_limit);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary.path = folder + temporary_name(prefix, GetCurrentProcessId());
        const std::wstring wide = widen(temporary.path.c_str());
        // Sharing deletion lets an interruption remove the file while it is
        // open, and lets it take the destination's name; sharing nothing
        // else keeps a later run's look for leftovers out from the start.
        // Readable, so that the map can be copied through the lock's handle
        // where it cannot take the destination's name.
        HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            temporary.path.clear();
            return nullptr;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_RDWR);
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

// As on other systems, an empty file made in the last minute is left to the
// run that may just have made it.
bool just_made_and_empty(const BY_HANDLE_FILE_INFORMATION& info) {
    if (info.nFileSizeLow != 0 || info.nFileSizeHigh != 0) {
        return false;
    }
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    constexpr std::uint64_t minute = 60ull * 10'000'000ull; // in 100-nanosecond ticks
    return ticks(now) < ticks(info.ftLastWriteTime) + minute;
}

// Removes the leftover `path` when no run has it open or locked; the file
// is deleted through the handle that proved it, never by its name alone.
void remove_if_unlocked(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return; // a live run shares no reading of its temporary file
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info) != 0 &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        lock_handle(h) == lock_outcome::locked && !just_made_and_empty(info)) {
        FILE_DISPOSITION_INFO remove{};
        remove.DeleteFile = TRUE;
        SetFileInformationByHandle(h, FileDispositionInfo, &remove, sizeof remove);
    }
    CloseHandle(h);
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
        if (is_temporary_name(file, prefix) &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            remove_if_unlocked(widen((folder + file).c_str()));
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
        // Written through: the move has reached the disk when it returns.
        if (MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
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

bool is_refused_replacement(const system_error& error) {
    // A file another program has open without sharing its deletion, a
    // read-only attribute on the folder's side, another volume.
    return error.windows &&
           (error.code == ERROR_ACCESS_DENIED || error.code == ERROR_SHARING_VIOLATION ||
            error.code == ERROR_LOCK_VIOLATION || error.code == ERROR_NOT_SAME_DEVICE ||
            error.code == ERROR_USER_MAPPED_FILE);
}

// MOVEFILE_WRITE_THROUGH has written the folder's entry already.
void flush_folder_entry(const std::string&) {}

bool flush_to_device(std::FILE* file) {
    const HANDLE h = handle_of(_fileno(file));
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK) {
        return true;
    }
    if (FlushFileBuffers(h) != 0) {
        return true;
    }
    const DWORD error = GetLastError();
    return error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_HANDLE;
}

bool copy_held_file(const file_lock& held, std::FILE* to) {
    const HANDLE from = reinterpret_cast<HANDLE>(held.holder);
    const HANDLE out = handle_of(_fileno(to));
    std::vector<char> buffer(256 * 1024);
    std::uint64_t offset = 0;
    for (;;) {
        // Read at an offset of its own: the handle's position is the
        // stream's, which was closed.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        if (ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &n, &at) == 0) {
            if (GetLastError() == ERROR_HANDLE_EOF) {
                return true;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        DWORD written = 0;
        if (WriteFile(out, buffer.data(), n, &written, nullptr) == 0 || written != n) {
            return false;
        }
        offset += n;
    }
}

std::FILE* open_for_updating(const char* path) {
    return open_wide(path, L"r+b");
}

bool empty_open_file(std::FILE* file) {
    return _chsize_s(_fileno(file), 0) == 0;
}

void start_writing_out(std::FILE*, std::uint64_t, std::uint64_t) {}

std::size_t write_without_pipe_signal(std::FILE* file, const char* data, std::size_t size) {
    return std::fwrite(data, 1, size, file); // Windows raises no signal for a closed pipe
}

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
    const bool known = identify_handle(h, id);
    CloseHandle(h);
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

standard_streams ensure_standard_streams() {
    return {};
}

lock_outcome lock_file(std::FILE* file, file_lock& lock, bool) {
    const HANDLE own = handle_of(_fileno(file));
    HANDLE holder = INVALID_HANDLE_VALUE;
    // The duplicate keeps the open file, its lock and its sharing after
    // the stream is closed.
    if (own == INVALID_HANDLE_VALUE ||
        DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &holder, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == 0) {
        return lock_outcome::unsupported;
    }
    const lock_outcome outcome = lock_handle(own);
    if (outcome != lock_outcome::locked) {
        CloseHandle(holder);
        return outcome;
    }
    lock.holder = reinterpret_cast<std::intptr_t>(holder);
    return outcome;
}

// Windows' sharing already refuses to replace a file another program has
// open, and its locks are the process's own: a second run sharing an
// inherited handle is refused by lock_file.
lock_outcome lock_named_file(const char*, const file_id&, bool, file_lock&) {
    return lock_outcome::unsupported;
}

// Windows' locks are the process's own already.
lock_outcome lock_for_this_process(std::FILE* file) {
    const HANDLE own = handle_of(_fileno(file));
    return own == INVALID_HANDLE_VALUE ? lock_outcome::unsupported : lock_handle(own);
}

void unlock_file(file_lock& lock) {
    if (lock.holder == -1) {
        return;
    }
    const HANDLE holder = reinterpret_cast<HANDLE>(lock.holder);
    OVERLAPPED from_start{};
    UnlockFileEx(holder, 0, whole_file_low, whole_file_high, &from_start);
    CloseHandle(holder);
    lock.holder = -1;
}

expanded_argument expand_wildcards(const std::string& argument) {
    const auto [folder, name] = split_folder(argument);
    if (name.find_first_of("*?") == std::string::npos) {
        return {{argument}, false};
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
    expanded_argument expanded{{}, true};
    for (const std::wstring& n : names) {
        expanded.files.push_back(folder + utf8_from_wide(n.c_str()));
    }
    return expanded;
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
    if (GetConsoleProcessList(processes, 2) != 1) {
        return false;
    }
    // Windows titles the console it makes after the program. Wine run from
    // a terminal makes one with no title, on a terminal that stays open; its
    // window would be asked for in vain, and that takes Wine seconds.
    std::vector<wchar_t> title(32768);
    if (GetConsoleOriginalTitleW(title.data(), static_cast<DWORD>(title.size())) == 0) {
        return false;
    }
    // A console started hidden has no one to press Enter.
    const HWND window = GetConsoleWindow();
    return window != nullptr && IsWindowVisible(window) != 0;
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

} // namespace facefold

#endif
