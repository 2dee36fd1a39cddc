// The few file-system questions whose answers differ between Windows and
// POSIX systems. Paths are UTF-8 on every platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#endif

namespace facefold {

struct system_error;
struct file_lock;

// What tells files apart: the device (volume) and the file's number on it.
struct file_id {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const file_id& o) const { return volume == o.volume && index == o.index; }
};
// The file `path` names, links followed.
bool identify_file(const char* path, file_id& id);

// Ends a folder's part of a path: / everywhere, and \\ and a drive's : on
// Windows.
bool is_path_separator(char c);
// `path` as its folder (with its last separator, "" for the working
// folder) and the name in it.
std::pair<std::string, std::string> split_folder(const std::string& path);

// Opens a file for reading or for writing (created or emptied), in binary
// mode: the conversion applies its line-end rules itself.
std::FILE* open_for_reading(const char* path);
std::FILE* open_for_writing(const char* path);

struct file_facts {
    bool is_directory = false;
    bool is_regular = false; // only an ordinary file has a meaningful size
    std::uint64_t size = 0;
};
bool describe_open_file(std::FILE* file, file_facts& facts);

// True when `path` names the very file that `file` has open, under any
// spelling, hard link or symbolic link.
bool names_same_file(std::FILE* file, const char* path);

// The descriptor of this process that `path` names: a number in this
// process's folder of descriptors (/proc/self/fd on Linux, /dev/fd), reached
// through any spelling or link (/dev/stdout, /dev//stdout,
// /proc/thread-self/fd/1), each folder on the way made canonical. The
// number need not be open. -1 for any other path, and always on Windows,
// which has no such names.
int descriptor_named(const char* path);
// The file that `descriptor` has open, as identify_file tells files apart.
bool identify_descriptor(int descriptor, file_id& id);
// `descriptor` has a disk file open that identify_descriptor cannot tell
// apart from others: a handle that Wine inherits from a Unix shell answers
// no identity. Never on POSIX systems, whose files always have one.
bool is_unidentifiable_file(int descriptor);
// A stream that writes through a duplicate of `descriptor`, at its current
// position and with its own flags (appending where it appends): nothing is
// emptied or replaced. Null, with errno set, when it cannot write.
std::FILE* open_descriptor_for_writing(int descriptor);
// Up to `limit` bytes of the regular file open on `descriptor` from its
// current position on, read through `path` (which names that file), so
// that what a write there would cover can be looked at; none for an
// appending descriptor, which covers nothing, or any other kind of file;
// -1 when this process may not read the file.
std::ptrdiff_t read_at_descriptor_position(int descriptor, const char* path, char* buffer,
                                           std::size_t limit);

// Facts about a named file, symbolic links followed.
struct path_facts {
    bool regular = false;
    bool writable = false;    // this process may write it
    std::uint64_t links = 0;  // names the file has (hard links)
    unsigned permissions = 0; // POSIX permission bits
    unsigned long owner = 0;  // POSIX user and group
    unsigned long group = 0;
};
// False when nothing exists under `path`, or when the name cannot be
// followed (system_call_error tells which).
bool describe_path(const char* path, path_facts& facts);

// The file that `path` names after every symbolic link in its last part is
// followed, whether that file exists or not; `path` itself when it is no link.
std::string resolve_links(const char* path);

// A new file beside the destination. Where the system allows (Linux), it
// has no name while it is written, so that a run killed meanwhile leaves
// nothing behind; it gets a name only once the map is complete.
struct temporary_file {
    std::string path; // "" while the file has no name
};

// Creates a new, empty file in the folder of `target`, with the permissions
// and owner of `replaced` (or, when it is null, those an ordinary new file
// gets). Null on failure.
std::FILE* create_temporary_beside(const std::string& target, const path_facts* replaced,
                                   temporary_file& temporary);
// Gives `file`, made by create_temporary_beside without a name, a hidden
// name beside `target` that no other file has and that is never longer than
// the folder admits. A file that has a name keeps it. False on failure.
bool name_temporary(const std::string& target, std::FILE* file, temporary_file& temporary);
// Removes what killed runs into `target` left behind: temporary files of
// that destination that no run holds locked, on this machine or another that
// shares the folder. The process id in the name does not decide: another
// machine, container or Wine may run a live writer under the same number.
void remove_leftover_temporaries(const std::string& target);

// Moves `from` over `to` in one step, replacing what `to` named.
bool replace_file(const std::string& from, const std::string& to);
// The move was refused where writing `to` may still work: a folder that
// keeps its files to their owners (the sticky bit), a file mounted by
// itself, a file another program has open (Windows).
bool is_refused_replacement(const system_error& error);
// After the move: the folder's new entry reaches the device too, where
// the system keeps it apart from the file's data (POSIX). Where that cannot
// be done, nothing happens.
void flush_folder_entry(const std::string& to);
bool remove_file(const std::string& path);

// What was written to `file` reaches the device before this returns. A
// stream or a device (a pipe, a terminal, the null device) has nothing to
// flush beyond what its writes did: true. False, with system_call_error
// set, when the device refused.
bool flush_to_device(std::FILE* file);
// Writes everything the temporary file `held` holds locked (from
// lock_file, readable) into `to` from its position on; the copy loop is
// the fastest the two files admit, chosen once. False, with
// system_call_error set, when reading or writing failed.
bool copy_held_file(const file_lock& held, std::FILE* to);

// Opens an existing file for writing without emptying it yet.
std::FILE* open_for_updating(const char* path);
bool empty_open_file(std::FILE* file);
// Asks the system to start writing these bytes of the file to its disk and
// returns at once. Where there is no such request, or the file is no
// regular file, nothing happens.
void start_writing_out(std::FILE* file, std::uint64_t offset, std::uint64_t length);
// fwrite, except that a reader gone away (a pipe, a socket) fails the write
// with EPIPE without the signal that would end the process: a program that
// converts maps among other work must not end because a pipe closed.
std::size_t write_without_pipe_signal(std::FILE* file, const char* data, std::size_t size);

// A failure as the system reported it: the C library's errno, or on Windows
// a code from GetLastError.
struct system_error {
    int code = 0;
    bool windows = false;
};
// After a failed call into the C library (fopen, fread, fwrite, fclose).
system_error library_error();
// After a failed call of the functions below that name a file: errno on
// POSIX systems, GetLastError on Windows.
system_error system_call_error();
// The system's own words for the failure.
std::string error_text(const system_error& error);
bool is_permission_error(const system_error& error);
// A name that cannot be followed to a file: a loop of symbolic links, or
// more of them than the system follows.
bool is_unresolvable_name(const system_error& error);

bool is_folder(const char* path);
// Makes the folder `path`; true also when it is there already.
bool make_folder(const char* path);

// An argument with its wildcards expanded.
struct expanded_argument {
    std::vector<std::string> files;
    // The program expanded a pattern: its matches are files that exist,
    // never a destination that the user named.
    bool pattern = false;
};
// Windows shells hand wildcards to the program: the files (no folders) that
// the last component of `argument` matches, each under the argument's own
// folder part, in name order; none when nothing matches. `argument` alone
// when its last component holds no * or ?, and on other systems, whose
// shells expand wildcards themselves.
expanded_argument expand_wildcards(const std::string& argument);

// While a path is guarded, an interruption (Ctrl+C, a termination signal,
// a closed console) removes that file before the program ends as the
// interruption would have ended it. The string must outlive the guard.
void guard_temporary(const char* path);
void release_temporary();
// Holds interruptions back while a temporary file is made and guarded, so
// that none can end the program between the two; they come when the
// previous state is restored.
struct held_interruptions {
#ifndef _WIN32
    sigset_t previous;
#endif
};
held_interruptions hold_interruptions();
void allow_interruptions(const held_interruptions& held);

// A reader that goes away must not end the program; writes then just fail.
void ignore_broken_pipes();

// A standard stream that is closed at start would hand its number to the
// first file opened, and messages would go into that file; it is opened on
// the null device instead, and remembered as closed, so that no map is
// written there in its name.
struct standard_streams {
    bool closed[3] = {false, false, false}; // standard input, output, error
};
standard_streams ensure_standard_streams();

// What a destination path is to the run: a descriptor of the program's own
// (named as one, or the very file of standard output or standard error,
// under whatever name), or a file known by its path.
struct destination_stream {
    int descriptor = -1;          // -1: a file by its path
    bool closed_at_start = false; // a descriptor that was closed when the program started
    // The path names an existing file, and standard output is a disk file
    // that cannot be identified: the two may be one.
    bool may_be_standard_output = false;
};
destination_stream find_destination_stream(const char* path, const standard_streams& streams);

// An exclusive lock on an open file, held until unlock_file, also after the
// file itself is closed: a lock that lasts as long as the run writes, which
// a second run, or a later run looking for leftovers, finds taken.
struct file_lock {
    std::intptr_t holder = -1; // a duplicate of the file's descriptor or handle
};
enum class lock_outcome { locked, held_elsewhere, unsupported };
// Never waits: a lock held by another run is an answer, not a delay. The
// exception is a file this run has just made, which no other run writes:
// only a look for leftovers may hold it, for a moment, and that one must
// find it locked afterwards. Such a file is locked shared, which keeps the
// look for leftovers and writers in place out, but not runs that replace
// it once it is the destination.
lock_outcome lock_file(std::FILE* file, file_lock& lock, bool just_made = false);
// Locks the file `path` names through an open file of this run's own, not
// one it shares with the shell or other runs (a descriptor inherited by
// several runs would give each of them the same lock). Shared, it only
// keeps writers in place out: runs that replace the file do not exclude
// each other. Where the system keeps writers apart by itself (Windows
// refuses to replace or lock a file another program has open), nothing is
// locked.
lock_outcome lock_named_file(const char* path, const file_id& expected, bool shared,
                             file_lock& lock);
// Locks `file` for this process alone, so that runs which inherited one
// descriptor exclude each other, as locks on the open file cannot; held
// until the stream is closed. Never waits.
lock_outcome lock_for_this_process(std::FILE* file);
void unlock_file(file_lock& lock);

// True when `file` is a console (a terminal, a console window), where
// output should show at once rather than wait in a buffer. A Windows console
// is switched to UTF-8, the encoding of every path the program prints.
bool prepare_console(std::FILE* file);

// True when the console closes as soon as the program ends, before its last
// lines can be read, and a person can answer in it: on Windows, a console
// window made for this program alone and shown, as for a map dropped onto it
// or a double click. Never under a terminal or a script, nor with input or
// output redirected.
bool console_closes_at_exit();

#ifdef _WIN32
// Windows hands the arguments over as UTF-16; the program works in UTF-8.
std::string utf8_from_wide(const wchar_t* text);
#endif

} // namespace facefold
