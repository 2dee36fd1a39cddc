#include "convert/platform.hpp"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace facefold {

#ifdef _WIN32

namespace {

std::wstring widen(const char* utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, &wide[0], n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return wide;
}

std::FILE* open_wide(const char* path, const wchar_t* mode) {
    const std::wstring wide = widen(path);
    return wide.empty() ? nullptr : _wfopen(wide.c_str(), mode);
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
    const std::wstring wide = widen(path);
    if (wide.empty()) {
        return false;
    }
    // Opening with no access rights still identifies the file, even a locked one.
    HANDLE other =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

#endif

} // namespace facefold
