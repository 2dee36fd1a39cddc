// The platform's answers on POSIX systems (see platform.hpp); the Windows
// ones are in platform_windows.cpp.
#ifndef _WIN32

#include "platform/platform.hpp"
#include "platform/temporary_names.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/sendfile.h>
#endif

namespace facefold {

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

namespace {

// What the symbolic link `path`, which lstat described as `st`, points to;
// "" when it cannot be read.
std::string link_target(const std::string& path, const struct stat& st) {
    // The size lstat gives may be short (links under /proc say 64).
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
    ssize_t n = 0;
    while ((n = readlink(path.c_str(), &link[0], link.size())) >= 0 &&
           static_cast<std::size_t>(n) == link.size()) {
        link.resize(link.size() * 2);
    }
    link.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return link;
}

} // namespace

std::string resolve_links(const char* path) {
    std::string current = path;
    // As many links as the system itself follows before it gives up.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        const std::string link = link_target(current, st);
        if (link.empty()) {
            return current;
        }
        current = link[0] == '/' ? link : split_folder(current).first + link;
    }
    return current;
}

namespace {

lock_outcome lock_descriptor(int fd, int kind = LOCK_EX | LOCK_NB) {
    if (flock(fd, kind) == 0) {
        return lock_outcome::locked;
    }
    return errno == EWOULDBLOCK ? lock_outcome::held_elsewhere : lock_outcome::unsupported;
}

} // namespace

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
        path = folder + temporary_name(prefix, static_cast<unsigned long>(getpid()));
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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

namespace {

// A descriptor's number as the system writes it: digits, no leading zero.
int descriptor_number(std::string_view name) {
    if (name.empty() || name.size() > 9 || (name[0] == '0' && name.size() > 1)) {
        return -1;
    }
    int n = 0;
    for (const char c : name) {
        if (c < '0' || c > '9') {
            return -1;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

// The canonical form of a folder: every link and every . and .. resolved.
std::string canonical_folder(const std::string& folder) {
    char* resolved = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::string();
    }
    std::string canonical = resolved;
    std::free(resolved);
    return canonical;
}

// This process's folders of descriptors, canonical: Linux's under /proc
// for the process and each of its threads, and /dev/fd where it is a
// folder of its own.
bool is_descriptor_folder(std::string_view folder) {
    if (folder == "/dev/fd") {
        return true;
    }
    // /proc names this process by the number it has where /proc was
    // mounted, which in another process-id namespace is not getpid()'s.
    const std::string own = canonical_folder("/proc/self");
    if (own.empty() || folder.substr(0, own.size()) != own) {
        return false;
    }
    folder.remove_prefix(own.size());
    if (folder == "/fd") {
        return true;
    }
    constexpr std::string_view task = "/task/";
    if (folder.substr(0, task.size()) != task || folder.size() < 4 ||
        folder.substr(folder.size() - 3) != "/fd") {
        return false;
    }
    return descriptor_number(folder.substr(task.size(), folder.size() - task.size() - 3)) > 0;
}

} // namespace

int descriptor_named(const char* path) {
    std::string current = path;
    // As many links as the system itself follows before it gives up.
    for (int hops = 0; hops < 40; ++hops) {
        const auto [folder, name] = split_folder(current);
        const std::string canonical = canonical_folder(folder);
        if (canonical.empty()) {
            return -1;
        }
        if (is_descriptor_folder(canonical)) {
            return descriptor_number(name);
        }
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return -1;
        }
        const std::string link = link_target(current, st);
        if (link.empty()) {
            return -1;
        }
        current = link[0] == '/' ? link : canonical + "/" + link;
    }
    return -1;
}

bool identify_descriptor(int descriptor, file_id& id) {
    struct stat st;
    if (fstat(descriptor, &st) != 0) {
        return false;
    }
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

bool is_unidentifiable_file(int) {
    return false;
}

std::ptrdiff_t read_at_descriptor_position(int descriptor, const char* path, char* buffer,
                                           std::size_t limit) {
    struct stat st;
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags == -1 || (flags & O_APPEND) != 0 || fstat(descriptor, &st) != 0 ||
        !S_ISREG(st.st_mode)) {
        return 0;
    }
    const off_t position = lseek(descriptor, 0, SEEK_CUR);
    // A descriptor open only for writing cannot be read; the file can.
    const int reader = (flags & O_ACCMODE) == O_RDWR
                           ? fcntl(descriptor, F_DUPFD_CLOEXEC, 3)
                           : open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (position < 0 || reader < 0) {
        const bool unreadable = reader < 0 && (errno == EACCES || errno == EPERM);
        if (reader >= 0) {
            close(reader);
        }
        return unreadable ? -1 : 0;
    }
    std::size_t size = 0;
    struct stat read_st;
    if (fstat(reader, &read_st) == 0 && read_st.st_dev == st.st_dev &&
        read_st.st_ino == st.st_ino) {
        while (size < limit) {
            const ssize_t n =
                pread(reader, buffer + size, limit - size, position + static_cast<off_t>(size));
            if (n <= 0) {
                break;
            }
            size += static_cast<std::size_t>(n);
        }
    }
    close(reader);
    return static_cast<std::ptrdiff_t>(size);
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
        fd = open(folder_to_open(folder).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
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
            folder + temporary_name(prefix, static_cast<unsigned long>(getpid()));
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

namespace {

// A run that has just made a named temporary file locks it a moment later;
// an empty file this young may be one of those.
constexpr time_t just_made_seconds = 60;

// Removes the leftover `path` when no run holds it: its lock is taken
// first, and the name must still be that file's when it is removed.
void remove_if_unlocked(const std::string& path) {
    struct stat named;
    if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) {
        return; // links, folders and the like are never a leftover
    }
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0) {
        return;
    }
    // Looked at under the lock: a run writes its file only once it holds it.
    struct stat opened;
    if (lock_descriptor(fd) == lock_outcome::locked && fstat(fd, &opened) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
        (opened.st_size != 0 || time(nullptr) - opened.st_mtime >= just_made_seconds)) {
        struct stat still;
        if (lstat(path.c_str(), &still) == 0 && still.st_dev == opened.st_dev &&
            still.st_ino == opened.st_ino) {
            unlink(path.c_str());
        }
    }
    close(fd);
}

} // namespace

void remove_leftover_temporaries(const std::string& target) {
    const auto [folder, name] = split_folder(target);
    const std::string prefix = temporary_prefix(name, name_limit_in(folder));
    DIR* listing = opendir(folder_to_open(folder).c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        if (is_temporary_name(entry->d_name, prefix)) {
            remove_if_unlocked(folder + entry->d_name);
        }
    }
    closedir(listing);
}

bool replace_file(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool is_refused_replacement(const system_error& error) {
    return error.code == EPERM || error.code == EACCES || error.code == EBUSY ||
           error.code == EXDEV;
}

void flush_folder_entry(const std::string& to) {
    const int folder =
        open(folder_to_open(split_folder(to).first).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return;
    }
    // The map is in place whatever this says: a folder some file systems
    // cannot flush (EINVAL) is no failure of the run.
    (void)fsync(folder);
    close(folder);
}

bool flush_to_device(std::FILE* file) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        return true;
    }
    return fsync(fileno(file)) == 0 || errno == EINVAL;
}

namespace {

enum class copy_loop { copy_file_range, sendfile, read_write };

// Copies up to `size` bytes from `from` at `offset` to the position of
// `to`, moving both on by what it copied: the count, 0 at the end, -1 on
// failure.
ssize_t copy_some(copy_loop loop, int from, off_t& offset, int to, std::size_t size,
                  std::vector<char>& buffer) {
#ifdef __linux__
    if (loop == copy_loop::copy_file_range) {
        loff_t at = offset;
        const ssize_t n = copy_file_range(from, &at, to, nullptr, size, 0);
        offset = static_cast<off_t>(at);
        return n;
    }
    if (loop == copy_loop::sendfile) {
        return sendfile(to, from, &offset, size);
    }
#else
    (void)loop;
#endif
    buffer.resize(256 * 1024);
    const ssize_t n = pread(from, buffer.data(), std::min(size, buffer.size()), offset);
    ssize_t done = 0;
    while (done < n) {
        const ssize_t w = write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno != EINTR) {
            offset += done;
            return -1;
        }
        done += w < 0 ? 0 : w;
    }
    offset += done;
    return n;
}

// A loop that the two files do not admit, as its first call tells.
bool loop_unsupported(int error) {
    return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP ||
           error == ENOTSUP || error == EBADF;
}

} // namespace

bool copy_held_file(const file_lock& held, std::FILE* to) {
    const int from = static_cast<int>(held.holder);
    const int out = fileno(to);
    copy_loop loop = copy_loop::copy_file_range;
    std::vector<char> buffer;
    off_t offset = 0;
    bool first = true;
    for (;;) {
        const ssize_t n = copy_some(loop, from, offset, out, 1 << 30, buffer);
        if (n > 0) {
            first = false;
            continue;
        }
        if (n == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        // The first call tells which loop works here; the plain one always does.
        if (first && loop != copy_loop::read_write && loop_unsupported(errno)) {
            loop = loop == copy_loop::copy_file_range ? copy_loop::sendfile : copy_loop::read_write;
            continue;
        }
        return false;
    }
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

std::size_t write_without_pipe_signal(std::FILE* file, const char* data, std::size_t size) {
    // Blocked for this thread while it writes; a signal the write raised is
    // taken back, one that was pending before is left for its owner.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    errno = 0;
    const std::size_t written = std::fwrite(data, 1, size, file);
    const int error = errno;
    if (written != size && error == EPIPE && !was_pending) {
        const timespec no_wait{};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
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

expanded_argument expand_wildcards(const std::string& argument) {
    return {{argument}, false};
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

standard_streams ensure_standard_streams() {
    standard_streams streams;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            streams.closed[fd] = true;
            // The lowest free number is this one.
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        }
    }
    return streams;
}

lock_outcome lock_file(std::FILE* file, file_lock& lock, bool just_made) {
    // The lock belongs to the open file, which the duplicate keeps open
    // after the stream is closed, so that closing reports its errors while
    // the lock still holds.
    const int holder = fcntl(fileno(file), F_DUPFD_CLOEXEC, 3);
    if (holder < 0) {
        return lock_outcome::unsupported;
    }
    // A file just made is locked shared: a look for leftovers, which needs
    // it alone, keeps off, and so it stays once it has replaced the
    // destination, where runs that replace it in turn share their lock.
    const lock_outcome outcome = lock_descriptor(holder, just_made ? LOCK_SH : LOCK_EX | LOCK_NB);
    if (outcome != lock_outcome::locked) {
        close(holder);
        return outcome;
    }
    lock.holder = holder;
    return outcome;
}

lock_outcome lock_named_file(const char* path, const file_id& expected, bool shared,
                             file_lock& lock) {
    int holder = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (holder < 0) {
        holder = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    if (holder < 0) {
        return lock_outcome::unsupported;
    }
    file_id opened;
    const lock_outcome outcome =
        identify_descriptor(holder, opened) && opened == expected
            ? lock_descriptor(holder, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB)
            : lock_outcome::unsupported;
    if (outcome != lock_outcome::locked) {
        close(holder);
        return outcome;
    }
    lock.holder = holder;
    return outcome;
}

lock_outcome lock_for_this_process(std::FILE* file) {
    // A record lock belongs to the process, not to the open file, so runs
    // that inherited one descriptor exclude each other; it ends when the
    // stream is closed.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fileno(file), F_SETLK, &whole) == 0) {
        return lock_outcome::locked;
    }
    return errno == EAGAIN || errno == EACCES ? lock_outcome::held_elsewhere
                                              : lock_outcome::unsupported;
}

void unlock_file(file_lock& lock) {
    if (lock.holder < 0) {
        return;
    }
    // Explicitly: a descriptor the shell shares keeps the file open after
    // the duplicate is closed.
    flock(static_cast<int>(lock.holder), LOCK_UN);
    close(static_cast<int>(lock.holder));
    lock.holder = -1;
}

} // namespace facefold

#endif
