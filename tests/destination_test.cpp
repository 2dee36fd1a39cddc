// What becomes of the destination when a run fails, is interrupted, races
// another run or writes where standard output goes: the old destination
// stays as it was unless a complete map replaces it, and no temporary file
// is left behind.
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

const std::string program = FACEFOLD_EXE;

const std::string wc_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 0.5 2";
const std::string std_face =
    "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16.000000 -8.000000 0.000000 0.500000 2.000000 ";

// A map of `faces` faces and its conversion.
struct map_pair {
    std::string source;
    std::string converted;
};
map_pair make_map(std::size_t faces, const std::string& name = "W") {
    map_pair m{"{\n\"mapversion\" \"220\"\n{\n", "{\r\n{\r\n"};
    std::string face = wc_face;
    std::string written = std_face;
    face.replace(face.find(" W "), 3, " " + name + " ");
    written.replace(written.find(" W "), 3, " " + name + " ");
    for (std::size_t i = 0; i < faces; ++i) {
        m.source += face + "\n";
        m.converted += written + "\r\n";
    }
    m.source += "}\n}\n";
    m.converted += "}\r\n}\r\n\r\n";
    return m;
}

class Destination : public scratch_folder_test {
  protected:
    // The names in the test's folder, to see that no temporary file stayed.
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(dir)) {
            all.push_back(entry.path().filename().string());
        }
        std::sort(all.begin(), all.end());
        return all;
    }
    void expect_names(std::vector<std::string> expected) const {
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names(), expected);
    }
};

std::string tail(const std::string& text, std::size_t n) {
    return text.size() < n ? text : text.substr(text.size() - n);
}
std::string tail(const std::string& text, const std::string& like) {
    return tail(text, like.size());
}

TEST_F(Destination, ReplacesAnExistingFileAndLeavesNothingElse) {
    const map_pair m = make_map(3);
    write_file(path("in.map"), m.source);
    write_file(path("out.map"), std::string(100000, 'x'));
    const program_run run = run_program(program, {path("in.map"), path("out.map")});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(path("out.map")), m.converted);
    expect_names({"in.map", "out.map"});
}

TEST_F(Destination, UnreadableSourcesLeaveTheOldDestination) {
    struct refusal {
        const char* what;
        std::string source;
        std::string message;
    };
    using namespace std::string_literals;
    const std::string empty = "* ERROR: Source file is empty.\n";
    const std::string utf16 = "* ERROR: Source file is UTF-16 text; save it as 8-bit text.\n";
    const std::string binary = "* ERROR: Source file is binary, not map text.\n";
    const refusal cases[] = {
        {"empty source", "", empty},
        {"UTF-16 little-endian", "\xFF\xFE{\0\n\0}\0\n\0"s, utf16},
        {"UTF-16 big-endian", "\xFE\xFF\0{\0\n"s, utf16},
        {"zeroed by a crash", std::string(3'000'000, '\0'), binary},
        {"UTF-16 without byte-order mark", "{\0\n\0}\0\n\0"s, binary},
        {"NUL in a first line of 64 KiB", std::string(65535, '/') + "\0\n{\n}\n"s, binary},
    };
    // Each is followed by its reason, naming the map.
    const std::map<std::string, std::string> reasons = {
        {empty, "source file is empty"},
        {utf16, "source file is UTF-16 text; save it as 8-bit text"},
        {binary, "source file is binary, not map text"},
    };
    for (const refusal& c : cases) {
        write_file(path("in.map"), c.source);
        write_file(path("out.map"), "old map");
        const program_run run = run_program(program, {path("in.map"), path("out.map")});
        EXPECT_EQ(run.exit_status, 1) << c.what;
        EXPECT_EQ(tail(run.out, c.message), c.message) << c.what;
        EXPECT_EQ(run.err, "facefold: " + path("in.map") + ": " + reasons.at(c.message) + "\n")
            << c.what;
        EXPECT_EQ(run.out.find("Converting"), std::string::npos) << c.what;
        EXPECT_EQ(read_file(path("out.map")), "old map") << c.what;
        expect_names({"in.map", "out.map"});
    }
    // Nothing is created for a destination that did not exist.
    write_file(path("in.map"), "\xFF\xFE{\0\n\0"s);
    EXPECT_EQ(run_program(program, {path("in.map"), path("new.map")}).exit_status, 1);
    expect_names({"in.map", "out.map"});
}

TEST_F(Destination, LineEndsOfEveryKindAndAPaddedMapVersion) {
    const std::string source = "{\r\"mapversion\" \"220\" \t\r" + wc_face + "\r\n}\n";
    write_file(path("in.map"), source);
    const program_run run = run_program(program, {path("in.map"), path("out.map")});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(path("out.map")), "{\r\n" + std_face + "\r\n}\r\n\r\n");
}

// Two runs of the program started together.
std::pair<program_run, program_run> at_once(const std::vector<std::string>& one,
                                            const std::vector<std::string>& other) {
    program_run first;
    std::thread t([&] { first = run_program(program, one); });
    program_run second = run_program(program, other);
    t.join();
    return {first, second};
}

TEST_F(Destination, TwoRunsIntoOneDestinationLeaveOneCompleteMap) {
    const map_pair a = make_map(40000, "A");
    const map_pair b = make_map(30000, "B");
    write_file(path("a.map"), a.source);
    write_file(path("b.map"), b.source);
    for (int round = 0; round < 3; ++round) {
        const auto [first, second] =
            at_once({path("a.map"), path("out.map")}, {path("b.map"), path("out.map")});
#ifdef _WIN32
        // Windows may refuse the second replacement while the first is under way.
        EXPECT_TRUE(first.exit_status == 0 || second.exit_status == 0);
#else
        EXPECT_EQ(first.exit_status, 0);
        EXPECT_EQ(second.exit_status, 0);
#endif
        const std::string out = read_file(path("out.map"));
        EXPECT_TRUE(out == a.converted || out == b.converted) << "round " << round;
        expect_names({"a.map", "b.map", "out.map"});
    }
    // Each naming the other's source. Worldcraft 3.3 maps are never
    // replaced: two of them name no destination, so each run converts both
    // into "standard" beside them, and both maps stay.
    write_file(path("c.map"), a.source);
    write_file(path("d.map"), b.source);
    {
        const auto [first, second] =
            at_once({path("c.map"), path("d.map")}, {path("d.map"), path("c.map")});
#ifdef _WIN32
        EXPECT_TRUE(first.exit_status == 0 || second.exit_status == 0);
#else
        EXPECT_EQ(first.exit_status, 0);
        EXPECT_EQ(second.exit_status, 0);
#endif
        EXPECT_EQ(read_file(path("c.map")), a.source);
        EXPECT_EQ(read_file(path("d.map")), b.source);
        EXPECT_EQ(read_file(path("standard/c.map")), a.converted);
        EXPECT_EQ(read_file(path("standard/d.map")), b.converted);
    }
    // Sources of another kind are replaced while the other run reads them:
    // both read whole maps.
    write_file(path("c.map"), a.converted);
    write_file(path("d.map"), b.converted);
    const auto [first, second] =
        at_once({path("c.map"), path("d.map")}, {path("d.map"), path("c.map")});
    // Whichever read what, a run that succeeded left a whole map: all its
    // faces and its end. Windows refuses to replace a file that another
    // program reads; that run fails and its destination stays as it was.
    const std::pair<const char*, const program_run*> runs[] = {{"d.map", &first},
                                                               {"c.map", &second}};
    for (const auto& [name, run] : runs) {
        const std::string out = read_file(path(name));
        if (run->exit_status != 0) {
            EXPECT_EQ(run->exit_status, 1);
            EXPECT_TRUE(out == a.converted || out == b.converted) << name;
            continue;
        }
        std::size_t faces = 0;
        for (std::size_t at = out.find("\n( "); at != std::string::npos;
             at = out.find("\n( ", at + 1)) {
            ++faces;
        }
        EXPECT_TRUE(faces == 40000 || faces == 30000) << name << ": " << faces << " faces";
        EXPECT_NE(tail(out, 20).find("}\r\n}\r\n\r\n"), std::string::npos) << name;
    }
#ifndef _WIN32
    EXPECT_EQ(first.exit_status, 0);
    EXPECT_EQ(second.exit_status, 0);
#endif
}

#ifdef _WIN32
const std::string hidden_mark = "";
#else
const std::string hidden_mark = ".";
#endif

// What a run into NAME that was killed leaves where the system has no
// unnamed files.
std::string leftover_name(const std::string& name, unsigned long process, unsigned long count) {
    return hidden_mark + name + ".facefold-" + std::to_string(process) + "-" +
           std::to_string(count) + ".tmp";
}

// A file as a live run holds it: open and locked. A temporary file is
// shared with no other reader or writer on Windows; a file written in place
// is shared, only its lock keeps others out.
class held_file {
  public:
    explicit held_file(const std::string& path, bool shared = false) {
#ifdef _WIN32
        const DWORD sharing =
            shared ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_DELETE;
        handle_ = CreateFileW(utf8_path(path).wstring().c_str(), GENERIC_WRITE, sharing, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED from_start{};
        locked_ = handle_ != INVALID_HANDLE_VALUE &&
                  LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                             MAXDWORD, MAXDWORD, &from_start) != 0;
#else
        (void)shared;
        fd_ = open(path.c_str(), O_WRONLY);
        locked_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
#endif
    }
    ~held_file() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
#else
        if (fd_ >= 0) {
            close(fd_);
        }
#endif
    }
    held_file(const held_file&) = delete;
    held_file& operator=(const held_file&) = delete;
    bool locked() const {
        return locked_;
    }

  private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    bool locked_ = false;
};

TEST_F(Destination, LeftoversOfEndedRunsAreRemovedAndThoseOfLiveRunsKept) {
    const map_pair m = make_map(2);
    write_file(path("in.map"), m.source);
    // Under Wine every run has the same process id: the next run's own.
    const unsigned long ended = run_program(program, {"--version"}).process_id;
    ASSERT_NE(ended, 0u);
    // The process id does not decide: a live run elsewhere (another
    // container, another machine, Wine) may have any number, this one too.
    const std::vector<std::string> removed = {leftover_name("out.map", ended, 0),
                                              leftover_name("out.map", ended, 17),
                                              leftover_name("out.map", process_id(), 3),
                                              leftover_name("out.map", 29999, 0),
                                              leftover_name("out.map", 2147483647, 4294967295u),
                                              leftover_name("out.map", 9, 90)};
    const std::string live = leftover_name("out.map", ended, 5);
    // Another destination's, and names this program never makes.
    const std::vector<std::string> kept = {
        leftover_name("other.map", ended, 0),
        leftover_name("out.map", ended, 1) + ".bak",
        hidden_mark + "out.map.facefold-x-1.tmp",
        hidden_mark + "out.map.facefold-29999-.tmp",
        hidden_mark + "out.map.facefold--0.tmp",
        hidden_mark + "out.map.facefold-00000029999-0.tmp",
        hidden_mark + "out.map.facefold-029999-0.tmp",
        hidden_mark + "out.map.facefold-29999-01.tmp",
        hidden_mark + "out.map.facefold-2147483648-0.tmp",
        hidden_mark + "out.map.facefold-0-0.tmp",
        hidden_mark + "out.map.facefold-29999-4294967296.tmp",
        hidden_mark + "out.map.facefold-29999-0-0.tmp",
        hidden_mark + "out.map.facefold-29999-0.tmp.tmp",
    };
    const std::string kept_folder = leftover_name("out.map", ended, 2);
    for (const std::vector<std::string>* names : {&removed, &kept}) {
        for (const std::string& name : *names) {
            write_file(path(name), "part of a map");
        }
    }
    write_file(path(live), "part of a map");
    // An empty one may have been made a moment ago by a run that has yet to
    // lock it; one that has been empty for long is a leftover.
    const std::string just_made = leftover_name("out.map", ended, 6);
    const std::string long_empty = leftover_name("out.map", ended, 7);
    write_file(path(just_made), "");
    write_file(path(long_empty), "");
    fs::last_write_time(utf8_path(path(long_empty)),
                        fs::last_write_time(utf8_path(path(long_empty))) - std::chrono::hours(1));
    fs::create_directory(utf8_path(path(kept_folder)));
    {
        const held_file holder(path(live));
        ASSERT_TRUE(holder.locked());
        const program_run run = run_program(program, {path("in.map"), path("out.map")});
        EXPECT_EQ(run.exit_status, 0) << run.err;
    }
    EXPECT_EQ(read_file(path("out.map")), m.converted);
    std::vector<std::string> left = kept;
    left.insert(left.end(), {live, just_made, kept_folder, "in.map", "out.map"});
    expect_names(left);
    for (const std::string& name : kept) {
        EXPECT_EQ(read_file(path(name)), "part of a map") << name;
    }
    EXPECT_EQ(read_file(path(live)), "part of a map");
}

// Another program (an editor, a viewer) has the destination open, sharing
// its reading and writing but not its deletion: Windows refuses to replace
// it, and the complete map is copied into it instead.
TEST_F(Destination, AFileOpenWithoutItsDeletionSharedTakesTheMapByACopy) {
#ifndef _WIN32
    GTEST_SKIP() << "only Windows refuses to replace a file another program has open";
#else
    const map_pair m = make_map(2);
    write_file(path("in.map"), m.source);
    write_file(path("open.map"), std::string(100000, 'o'));
    const HANDLE viewer = CreateFileW(utf8_path(path("open.map")).wstring().c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    const program_run run = run_program(program, {"-q", path("in.map"), path("open.map")});
    CloseHandle(viewer);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(read_file(path("open.map")), m.converted);
    expect_names({"in.map", "open.map"});
#endif
}

// A file that another run holds locked while it writes it in place.
TEST_F(Destination, AFileLockedByAnotherRunIsNotWritten) {
    const map_pair m = make_map(2);
    write_file(path("in.map"), m.source);
    write_file(path("a.map"), "another run's map");
    fs::create_hard_link(utf8_path(path("a.map")), utf8_path(path("b.map")));
    {
        const held_file holder(path("a.map"), true);
        ASSERT_TRUE(holder.locked());
        const program_run run = run_program(program, {path("in.map"), path("b.map")});
        EXPECT_EQ(run.exit_status, 1);
        const std::string refusal = "* ERROR: Destination is being written by another run.\n";
        EXPECT_EQ(tail(run.out, refusal), refusal);
        EXPECT_EQ(run.err,
                  "facefold: " + path("b.map") + ": destination is being written by another run\n");
    }
    EXPECT_EQ(read_file(path("a.map")), "another run's map");
    expect_names({"a.map", "b.map", "in.map"});
}

// The test's own way to a path longer than 260 characters: on Windows only
// the \\?\ form of a full path reaches it, and the C++ library's folder
// listing and removal do not take that form.
#ifdef _WIN32
std::string long_path_form(const std::string& path) {
    std::string full = fs::absolute(utf8_path(path)).u8string();
    std::replace(full.begin(), full.end(), '/', '\\');
    return "\\\\?\\" + full;
}
std::vector<std::string> names_in_long_folder(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((utf8_path(folder).wstring() + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const fs::path name(found.cFileName);
            if (name != "." && name != "..") {
                names.push_back(name.u8string());
            }
        } while (FindNextFileW(search, &found) != 0);
        FindClose(search);
    }
    std::sort(names.begin(), names.end());
    return names;
}
void remove_long_folder(const std::string& folder) {
    for (const std::string& name : names_in_long_folder(folder)) {
        const std::wstring wide = utf8_path(folder + "\\" + name).wstring();
        if (DeleteFileW(wide.c_str()) == 0) {
            remove_long_folder(folder + "\\" + name);
        }
    }
    RemoveDirectoryW(utf8_path(folder).wstring().c_str());
}
#else
std::string long_path_form(const std::string& path) {
    return path;
}
std::vector<std::string> names_in_long_folder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}
void remove_long_folder(const std::string& folder) {
    fs::remove_all(folder);
}
#endif

TEST_F(Destination, TheLongestNamesAndPathsTheSystemAdmits) {
    const map_pair m = make_map(2);
    // Folders deep enough that every path is longer than the 260 characters
    // that Windows programs once were limited to; the program is given
    // them as a user types them, the test reaches them in their long form.
    const std::string deep = path(std::string(100, 'd') + "/" + std::string(100, 'e'));
    const std::string reached = long_path_form(deep);
    fs::create_directories(utf8_path(reached));
#ifdef _WIN32
    const std::string separator = "\\";
#else
    const std::string separator = "/";
#endif
#ifdef _WIN32
    const std::size_t longest = 255; // UTF-16 units
    const std::string new_name = std::string(longest, 'n');
#else
    const long limit = pathconf(deep.c_str(), _PC_NAME_MAX);
    const std::size_t longest = limit > 0 ? static_cast<std::size_t>(limit) : 255;
    // Cut where the temporary name needs room, a character is never split.
    std::string new_name;
    while (new_name.size() + 2 <= longest) {
        new_name += "\xc3\xa9";
    }
    new_name += std::string(longest - new_name.size(), 'n');
#endif
    const std::string source = std::string(longest - 4, 's') + ".map";
    const std::string old_name = std::string(longest, 'o');
    write_file(reached + separator + source, m.source);
    write_file(reached + separator + old_name, "old map");
#ifndef _WIN32
    struct stat before;
    ASSERT_EQ(stat((deep + "/" + old_name).c_str(), &before), 0);
#endif
    for (const std::string& name : {old_name, new_name}) {
        const program_run run = run_program(program, {deep + "/" + source, deep + "/" + name});
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(read_file(reached + separator + name), m.converted);
    }
#ifndef _WIN32
    // Replaced, not written in place.
    struct stat after;
    ASSERT_EQ(stat((deep + "/" + old_name).c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
#endif
    std::vector<std::string> expected = {new_name, old_name, source};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in_long_folder(reached), expected);
    remove_long_folder(long_path_form(path(std::string(100, 'd'))));
}

#ifndef _WIN32

// Runs a shell script with FACEFOLD naming the program and the test's
// folder as its working folder.
program_run shell(const fs::path& folder, const std::string& script,
                  const std::string& shell_program = "/bin/sh") {
    return run_program(shell_program, {"-c", "cd \"$1\" && FACEFOLD=\"$2\" && " + script, "sh",
                                       folder.string(), program});
}
// For descriptors of two digits, which a POSIX shell need not redirect.
program_run bash(const fs::path& folder, const std::string& script) {
    return shell(folder, script, "/bin/bash");
}

TEST_F(Destination, ALinkedDestinationReplacesTheFileLinkedTo) {
    const map_pair m = make_map(2);
    write_file(path("in.map"), m.source);
    write_file(path("real.map"), "old");
    fs::create_directories(path("sub"));
    fs::create_symlink("../real.map", path("sub/link.map"));
    fs::create_symlink("missing.map", path("dangling.map"));
    // A link whose target is a name of one character.
    write_file(path("r"), "old");
    fs::create_symlink("r", path("short.map"));
    EXPECT_EQ(run_program(program, {path("in.map"), path("short.map")}).exit_status, 0);
    EXPECT_TRUE(fs::is_symlink(path("short.map")));
    EXPECT_EQ(read_file(path("r")), m.converted);
    EXPECT_EQ(run_program(program, {path("in.map"), path("sub/link.map")}).exit_status, 0);
    EXPECT_TRUE(fs::is_symlink(path("sub/link.map")));
    EXPECT_EQ(fs::read_symlink(path("sub/link.map")), "../real.map");
    EXPECT_EQ(read_file(path("real.map")), m.converted);
    // A link to nothing yet: the file it names is made.
    EXPECT_EQ(run_program(program, {path("in.map"), path("dangling.map")}).exit_status, 0);
    EXPECT_TRUE(fs::is_symlink(path("dangling.map")));
    EXPECT_EQ(read_file(path("missing.map")), m.converted);
    expect_names({"dangling.map", "in.map", "missing.map", "r", "real.map", "short.map", "sub"});
}

TEST_F(Destination, AHardLinkedDestinationIsWrittenInPlace) {
    const map_pair m = make_map(2);
    write_file(path("in.map"), m.source);
    // Longer than the map: what is not emptied first would stay behind it.
    write_file(path("a.map"), std::string(100000, 'o'));
    fs::create_hard_link(path("a.map"), path("b.map"));
    EXPECT_EQ(run_program(program, {path("in.map"), path("a.map")}).exit_status, 0);
    EXPECT_EQ(read_file(path("a.map")), m.converted);
    EXPECT_EQ(read_file(path("b.map")), m.converted);
    EXPECT_EQ(fs::hard_link_count(path("a.map")), 2u);
    // ... and, failing before the map starts, keeps its content.
    write_file(path("empty.map"), "");
    EXPECT_EQ(run_program(program, {path("empty.map"), path("a.map")}).exit_status, 1);
    EXPECT_EQ(read_file(path("b.map")), m.converted);
    expect_names({"a.map", "b.map", "empty.map", "in.map"});
}

// Runs that replace one destination never stand in each other's way, also
// in the moment after one has put its map in place.
TEST_F(Destination, ManyRunsReplacingOneDestinationAllSucceed) {
    const map_pair m = make_map(20);
    write_file(path("in.map"), m.source);
    write_file(path("out.map"), "old");
    const program_run run =
        shell(dir, "for i in $(seq 100); do \"$FACEFOLD\" -q in.map out.map 2>> errors & done; "
                   "wait");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(path("errors")), "");
    EXPECT_EQ(read_file(path("out.map")), m.converted);
    expect_names({"errors", "in.map", "out.map"});
}

// One writer at a time: a second run into a file that a first run writes in
// place is refused and leaves the first run's map whole.
TEST_F(Destination, ASecondRunIntoAFileWrittenInPlaceIsRefused) {
    const map_pair slow = make_map(20000, "SLOW");
    const map_pair quick = make_map(3, "QUICK");
    write_file(path("head.part"), slow.source.substr(0, 1000));
    write_file(path("rest.part"), slow.source.substr(1000));
    write_file(path("quick.map"), quick.source);
    write_file(path("a.map"), std::string(100000, 'o'));
    fs::create_hard_link(path("a.map"), path("b.map"));
    // The first run reads the start of its map from a pipe that then waits
    // for `go`; the second starts once the first holds the file's lock (as
    // the system lists it: taking it to look would stand in the first run's
    // way).
    const program_run run = bash(
        dir,
        "mkfifo slow.fifo; "
        "{ cat head.part; until [ -e go ]; do sleep 0.05; done; cat rest.part; } > slow.fifo & "
        "\"$FACEFOLD\" -q slow.fifo a.map 2> first.err & first=$!; "
        "inode=$(stat -c %i a.map); "
        "for i in $(seq 400); do grep -q \":$inode \" /proc/locks && break; sleep 0.05; done; "
        "\"$FACEFOLD\" -q quick.map b.map 2> second.err; echo $? > second.status; "
        "touch go; wait $first; echo $? > first.status; wait");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(read_file(path("second.status")), "1\n");
    EXPECT_EQ(read_file(path("second.err")),
              "* ERROR: Destination is being written by another run.\n"
              "facefold: b.map: destination is being written by another run\n");
    EXPECT_EQ(read_file(path("first.status")), "0\n") << read_file(path("first.err"));
    EXPECT_EQ(read_file(path("a.map")), slow.converted);
    EXPECT_EQ(fs::hard_link_count(path("a.map")), 2u);
    // Once the first has ended, the file is free again.
    EXPECT_EQ(run_program(program, {"-q", path("quick.map"), path("b.map")}).exit_status, 0);
    EXPECT_EQ(read_file(path("a.map")), quick.converted);
}

// A file written through a descriptor has one writer too: runs that share
// the descriptor, and a run that would replace the file, are refused, while
// a script that locked the file itself hands it over under its own lock.
TEST_F(Destination, AFileWrittenThroughADescriptorHasOneWriter) {
    const map_pair slow = make_map(20000, "SLOW");
    const map_pair quick = make_map(3, "QUICK");
    // More than a block of output, so that the slow run has written some
    // of its map, under its lock, while it waits for `go`.
    write_file(path("head.part"), slow.source.substr(0, 600000));
    write_file(path("rest.part"), slow.source.substr(600000));
    write_file(path("quick.map"), quick.source);
    const std::string slow_run =
        "rm -f go slow.fifo; mkfifo slow.fifo; "
        "{ cat head.part; until [ -e go ]; do sleep 0.05; done; cat rest.part; } > slow.fifo & ";
    const std::string wait_for_bytes =
        "for i in $(seq 400); do [ -s \"$1\" ] && break; sleep 0.05; "
        "done; ";
    struct scenario {
        const char* what;
        std::string script; // leaves the exit status of the second run in second.status
        std::string file;
        std::string expected;
    };
    const scenario scenarios[] = {
        {"two runs sharing one descriptor",
         "{ " + slow_run + "\"$FACEFOLD\" -q slow.fifo /dev/stdout & first=$!; set -- mix.map; " +
             wait_for_bytes +
             "\"$FACEFOLD\" -q quick.map /dev/stdout; echo $? > second.status; touch go; "
             "wait $first; } 1<> mix.map",
         "mix.map", slow.converted},
        {"a run replacing a file another run appends to",
         "echo HEADER > all.map; " + slow_run +
             "\"$FACEFOLD\" -q slow.fifo /dev/stdout >> all.map & first=$!; set -- all.map; "
             "for i in $(seq 400); do [ $(wc -c < all.map) -gt 7 ] && break; sleep 0.05; done; "
             "\"$FACEFOLD\" -q quick.map all.map; echo $? > second.status; touch go; wait $first",
         "all.map", "HEADER\n" + slow.converted},
    };
    for (const scenario& c : scenarios) {
        fs::remove(path(c.file));
        write_file(path(c.file), "");
        const program_run run = bash(dir, c.script);
        EXPECT_EQ(run.exit_status, 0) << c.what << ": " << run.err;
        EXPECT_EQ(read_file(path("second.status")), "1\n") << c.what;
        EXPECT_NE(run.err.find("* ERROR: Destination is being written by another run.\n"),
                  std::string::npos)
            << c.what << ": " << run.err;
        EXPECT_EQ(read_file(path(c.file)), c.expected) << c.what;
    }
    // A script that holds flock(1)'s lock on the file is another writer:
    // the run is refused and the script's lock stays as it was.
    write_file(path("locked.map"), "OLD\n");
    const program_run locked = bash(
        dir, "( flock 9 && { \"$FACEFOLD\" -q quick.map /dev/fd/9; echo $? > written.status; } "
             "&& { flock -n locked.map true && echo free || echo held; } > after.status "
             ") 9>> locked.map");
    EXPECT_EQ(locked.exit_status, 0) << locked.err;
    EXPECT_EQ(read_file(path("written.status")), "1\n");
    EXPECT_EQ(read_file(path("after.status")), "held\n");
    EXPECT_EQ(read_file(path("locked.map")), "OLD\n");
}

TEST_F(Destination, PermissionsOfTheOldFileOrOfANewOne) {
    write_file(path("in.map"), make_map(1).source);
    write_file(path("old.map"), "old");
    fs::permissions(path("old.map"), fs::perms(0640));
    const program_run run =
        shell(dir, "umask 027 && \"$FACEFOLD\" in.map old.map && \"$FACEFOLD\" in.map new.map && "
                   "umask 022 && \"$FACEFOLD\" in.map newer.map");
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(static_cast<unsigned>(fs::status(path("old.map")).permissions()), 0640u);
    EXPECT_EQ(static_cast<unsigned>(fs::status(path("new.map")).permissions()), 0640u);
    EXPECT_EQ(static_cast<unsigned>(fs::status(path("newer.map")).permissions()), 0644u);
    // The superuser replacing another user's map leaves it that user's.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path("old.map").c_str(), 65534, 65534), 0);
        EXPECT_EQ(run_program(program, {path("in.map"), path("old.map")}).exit_status, 0);
        struct stat st;
        ASSERT_EQ(stat(path("old.map").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    // A file its owner made read-only is not replaced behind its back (the
    // superuser may write any file, so the run is made as nobody).
    std::string as_user;
    if (geteuid() == 0) {
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "running as root and setpriv is missing to run as another user";
        }
        as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    // In a folder the run may write, so that only the file's own
    // protection stands in the way.
    fs::permissions(dir, fs::perms(0777));
    write_file(path("old.map"), "old");
    fs::permissions(path("old.map"), fs::perms(0444));
    const program_run refused = shell(dir, as_user + "\"$FACEFOLD\" in.map old.map");
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(tail(refused.out, 42), "* ERROR: Unable to open destination file.\n");
    EXPECT_EQ(refused.err, "facefold: old.map: Permission denied\n");
    EXPECT_EQ(read_file(path("old.map")), "old");
    // One that may be written but not read could be a Worldcraft 3.3 map:
    // it is not replaced unseen.
    write_file(path("unseen.map"), make_map(1).source);
    fs::permissions(path("unseen.map"), fs::perms(0222));
    const program_run unseen = shell(dir, as_user + "\"$FACEFOLD\" -q in.map unseen.map");
    EXPECT_EQ(unseen.exit_status, 1);
    EXPECT_EQ(unseen.err, "* ERROR: Unable to open destination file.\n"
                          "facefold: unseen.map: Permission denied\n");
    fs::permissions(path("unseen.map"), fs::perms(0644));
    EXPECT_EQ(read_file(path("unseen.map")), make_map(1).source);
    fs::remove(path("unseen.map"));
    expect_names({"in.map", "new.map", "newer.map", "old.map"});
}

TEST_F(Destination, AFolderThatAdmitsNoNewFileIsWrittenInPlace) {
    const map_pair m = make_map(2);
    fs::create_directories(path("locked"));
    write_file(path("in.map"), m.source);
    write_file(path("locked/out.map"), "old");
    fs::permissions(path("locked/out.map"), fs::perms(0666));
    fs::permissions(path("locked"), fs::perms(0555));
    // The superuser may write any folder, so the run is made as nobody.
    std::string as_user;
    if (geteuid() == 0) {
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
            fs::permissions(path("locked"), fs::perms(0755));
            GTEST_SKIP() << "running as root and setpriv is missing to run as another user";
        }
        as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    // Refused sources leave the file as it was.
    write_file(path("empty.map"), "");
    write_file(path("zeros.map"), std::string(1000, '\0'));
    const program_run refused =
        shell(dir, as_user + "\"$FACEFOLD\" -q empty.map locked/out.map; " + as_user +
                       "\"$FACEFOLD\" -q zeros.map locked/out.map");
    EXPECT_EQ(refused.err, "* ERROR: Source file is empty.\n"
                           "facefold: empty.map: source file is empty\n"
                           "* ERROR: Source file is binary, not map text.\n"
                           "facefold: zeros.map: source file is binary, not map text\n");
    EXPECT_EQ(read_file(path("locked/out.map")), "old");
    const program_run run = shell(dir, as_user + "\"$FACEFOLD\" in.map locked/out.map");
    fs::permissions(path("locked"), fs::perms(0755));
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(read_file(path("locked/out.map")), m.converted);
    EXPECT_EQ(std::distance(fs::directory_iterator(path("locked")), fs::directory_iterator()), 1);
}

// Where the folder admits the new file but refuses to let it take the
// destination's name (the sticky bit of a folder like /tmp keeps each file
// to its owner), the destination may still be written: the complete map is
// copied into it. A run that finds the file being written meanwhile keeps
// its map beside it, and a map saved there meanwhile is still not replaced.
TEST_F(Destination, AFolderThatKeepsFilesToTheirOwnersTakesTheMapByACopy) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "making a file of another user needs root";
    }
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "running as root and setpriv is missing to run as another user";
    }
    const std::string as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const map_pair m = make_map(2);
    const map_pair slow = make_map(20000, "SLOW");
    write_file(path("in.map"), m.source);
    write_file(path("head.part"), slow.source.substr(0, 1000));
    write_file(path("rest.part"), slow.source.substr(1000));
    fs::create_directories(path("shared"));
    fs::permissions(path("shared"), fs::perms(01777));
    const std::string shared = path("shared/shared.map");
    const auto make_other_users_file = [&](const std::string& content) {
        fs::remove(shared);
        write_file(shared, content);
        ASSERT_EQ(chown(shared.c_str(), 65533, 65533), 0);
        fs::permissions(shared, fs::perms(0666));
    };
    const auto shared_names = [&]() {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(path("shared"))) {
            all.push_back(entry.path().filename().string());
        }
        std::sort(all.begin(), all.end());
        return all;
    };

    make_other_users_file(std::string(100000, 'o'));
    struct stat before;
    ASSERT_EQ(stat(shared.c_str(), &before), 0);
    const program_run run = shell(dir, as_user + "\"$FACEFOLD\" in.map shared/shared.map");
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("mapfile written to shared/shared.map"), std::string::npos) << run.out;
    EXPECT_EQ(read_file(shared), m.converted);
    struct stat after;
    ASSERT_EQ(stat(shared.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 65533u);
    EXPECT_EQ(shared_names(), std::vector<std::string>{"shared.map"});

    // A slow run, held by a pipe until `go`, has made its new file and
    // holds the destination's shared lock; `meanwhile` happens then.
    const auto beside_a_slow_run = [&](const std::string& meanwhile) {
        fs::remove(path("go"));
        fs::remove(path("slow.fifo"));
        return shell(dir, "mkfifo slow.fifo; "
                          "{ cat head.part; until [ -e go ]; do sleep 0.05; done; cat rest.part; } "
                          "> slow.fifo & " +
                              as_user +
                              "\"$FACEFOLD\" -q slow.fifo shared/shared.map 2> slow.err & slow=$!; "
                              "for i in $(seq 400); do ls -l /proc/$slow/fd 2>/dev/null | "
                              "grep -q -e '(deleted)' -e facefold && break; sleep 0.05; done; " +
                              meanwhile + "; touch go; wait $slow; echo $? > slow.status; wait");
    };
    // A second run finds the file taken by the first when its copy is due.
    make_other_users_file("old");
    const program_run busy =
        beside_a_slow_run(as_user + "\"$FACEFOLD\" -q in.map shared/shared.map 2> quick.err; "
                                    "echo $? > quick.status");
    EXPECT_EQ(busy.exit_status, 0) << busy.err;
    EXPECT_EQ(read_file(path("slow.status")), "0\n") << read_file(path("slow.err"));
    EXPECT_EQ(read_file(shared), slow.converted);
    EXPECT_EQ(read_file(path("quick.status")), "1\n");
    const std::string quick_err = read_file(path("quick.err"));
    const std::string refusal =
        "* ERROR: Destination is being written by another run.\n"
        "facefold: shared/shared.map: destination is being written by another run; the "
        "converted map is kept in shared/";
    ASSERT_EQ(quick_err.substr(0, refusal.size()), refusal);
    const std::string kept =
        quick_err.substr(refusal.size(), quick_err.size() - refusal.size() - 1);
    EXPECT_EQ(quick_err.back(), '\n');
    EXPECT_EQ(kept.rfind(".shared.map.facefold-", 0), 0u) << kept;
    EXPECT_EQ(read_file(path("shared/" + kept)), m.converted);
    EXPECT_EQ(shared_names(), (std::vector<std::string>{kept, "shared.map"}));
    fs::remove(path("shared/" + kept));

    // A Worldcraft 3.3 map saved there while the slow run converts.
    make_other_users_file("old");
    const program_run saved =
        beside_a_slow_run("dd if=in.map of=shared/shared.map conv=nocreat status=none");
    EXPECT_EQ(saved.exit_status, 0) << saved.err;
    EXPECT_EQ(read_file(path("slow.status")), "1\n");
    EXPECT_EQ(read_file(path("slow.err")),
              "* ERROR: Destination is a Worldcraft 3.3 map; it is not replaced.\n"
              "facefold: shared/shared.map: destination is a Worldcraft 3.3 map; it is not "
              "replaced\n");
    EXPECT_EQ(read_file(shared), m.source);
    EXPECT_EQ(shared_names(), std::vector<std::string>{"shared.map"});
}

// A file mounted by itself (a container's single-file volume) cannot be
// replaced, only written: the map is copied into it. Where the copy fails,
// the complete map stays beside it, under the name the message gives.
TEST_F(Destination, AFileMountedByItselfTakesTheMapByACopy) {
    const std::string unshare = geteuid() == 0 ? "unshare -m " : "unshare -r -m ";
    if (shell(dir, unshare + "true").exit_status != 0) {
        GTEST_SKIP() << "no private mount namespace to be had here (" << unshare << ")";
    }
    const map_pair m = make_map(2);
    const map_pair big = make_map(5000);
    write_file(path("in.map"), m.source);
    write_file(path("big.map"), big.source);
    write_file(path("e1m1.map"), "old");
    write_file(path("volume.map"), std::string(100000, 'v'));
    write_file(path("full.map"), "old");
    fs::create_directories(path("small"));
    // The mounts end with the namespace; what the small file system held is
    // measured inside it.
    const program_run run = shell(
        dir, unshare +
                 "sh -c 'mount --make-rprivate / && mount --bind volume.map e1m1.map || exit 99; "
                 "\"$0\" -q in.map e1m1.map; echo $? > bound.status; "
                 "mount -t tmpfs -o size=64k tmpfs small && echo old > small/full.map && "
                 "mount --bind small/full.map full.map || exit 99; "
                 "\"$0\" -q big.map full.map 2> full.err; echo $? > full.status; "
                 "wc -c < small/full.map > full.size' \"$FACEFOLD\"");
    if (run.exit_status == 99) {
        GTEST_SKIP() << "cannot mount a file or a small file system here: " << run.err;
    }
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(read_file(path("bound.status")), "0\n");
    EXPECT_EQ(read_file(path("volume.map")), m.converted);
    EXPECT_EQ(read_file(path("e1m1.map")), "old");
    EXPECT_EQ(read_file(path("full.status")), "1\n");
    EXPECT_EQ(read_file(path("full.size")), "65536\n");
    const std::string err = read_file(path("full.err"));
    const std::string failure = "* ERROR: Unable to write destination file.\n"
                                "facefold: full.map: No space left on device; the converted map "
                                "is kept in ";
    ASSERT_EQ(err.substr(0, failure.size()), failure);
    const std::string kept = err.substr(failure.size(), err.size() - failure.size() - 1);
    EXPECT_EQ(kept.rfind(".full.map.facefold-", 0), 0u) << kept;
    EXPECT_EQ(read_file(path(kept)), big.converted);
    expect_names({"big.map", "bound.status", "e1m1.map", "full.err", "full.map", "full.size",
                  "full.status", "in.map", kept, "small", "volume.map"});
}

// The lines of `file`.
std::vector<std::string> lines_of(const std::string& file) {
    std::vector<std::string> lines;
    const std::string text = read_file(file);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The first of `lines` that holds every one of `parts`; the count of lines
// when none does.
std::size_t first_line_with(const std::vector<std::string>& lines,
                            const std::vector<std::string>& parts) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
                return lines[i].find(part) != std::string::npos;
            })) {
            return i;
        }
    }
    return lines.size();
}

// The map is on the device before "mapfile written", as strace sees the
// calls: a new file before it takes the destination's name, the folder's
// entry after; a file written in place, or a descriptor's, before the
// message. A pipe or a device is not flushed.
TEST_F(Destination, TheMapReachesTheDeviceBeforeItIsSaidToBeWritten) {
    if (shell(dir, "strace -o /dev/null true").exit_status != 0) {
        GTEST_SKIP() << "strace is missing or cannot trace here: the flushes are not checked";
    }
    const map_pair m = make_map(3);
    write_file(path("in.map"), m.source);
    write_file(path("out.map"), "old");
    write_file(path("a.map"), "old");
    fs::create_hard_link(path("a.map"), path("b.map"));
    write_file(path("all.map"), "OLD\n");
    // A sanitized build's leak check cannot run under a tracer.
    const std::string strace =
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
        "strace -f -y -qq -s 256 -e trace=fsync,fdatasync,rename,renameat,renameat2,write -o ";
    const program_run run =
        shell(dir, strace + "replace.trace \"$FACEFOLD\" in.map out.map > replace.out && " +
                       strace + "inplace.trace \"$FACEFOLD\" in.map b.map > inplace.out && " +
                       strace + "append.trace \"$FACEFOLD\" in.map /dev/stdout >> all.map && " +
                       strace + "pipe.trace \"$FACEFOLD\" -q in.map /dev/stdout | cat > piped && " +
                       strace + "null.trace \"$FACEFOLD\" -q in.map /dev/null");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(read_file(path("out.map")), m.converted);
    const std::string folder = "<" + fs::canonical(dir).string();

    const std::vector<std::string> replace = lines_of(path("replace.trace"));
    const std::size_t new_file =
        std::min(first_line_with(replace, {"fsync(", "(deleted)"}),
                 first_line_with(replace, {"fsync(", ".out.map.facefold-"}));
    const std::size_t renamed = first_line_with(replace, {"rename", "\"out.map\""});
    const std::size_t entry = first_line_with(replace, {"fsync(", folder + ">)"});
    const std::size_t written = first_line_with(replace, {"write(1", "mapfile written"});
    EXPECT_LT(new_file, renamed);
    EXPECT_LT(renamed, entry);
    EXPECT_LT(entry, written);
    EXPECT_LT(written, replace.size());

    const std::vector<std::string> in_place = lines_of(path("inplace.trace"));
    const std::size_t flushed = first_line_with(in_place, {"fsync(", "/b.map>)"});
    EXPECT_LT(flushed, first_line_with(in_place, {"write(1", "mapfile written"}));
    EXPECT_LT(flushed, in_place.size());
    EXPECT_EQ(first_line_with(in_place, {"rename"}), in_place.size());

    const std::vector<std::string> appended = lines_of(path("append.trace"));
    EXPECT_LT(first_line_with(appended, {"fsync(", "/all.map>)"}),
              first_line_with(appended, {"write(2", "mapfile written"}));
    EXPECT_LT(first_line_with(appended, {"fsync("}), appended.size());

    for (const char* stream : {"pipe.trace", "null.trace"}) {
        const std::vector<std::string> lines = lines_of(path(stream));
        EXPECT_EQ(first_line_with(lines, {"fsync("}), lines.size()) << stream;
        EXPECT_GT(lines.size(), 0u) << stream;
    }
}

TEST_F(Destination, AFullFileSystemLeavesTheOldDestination) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    fs::create_directories(path("small"));
    if (mount("tmpfs", path("small").c_str(), "tmpfs", 0, "size=128k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const map_pair m = make_map(20000);
    write_file(path("in.map"), m.source);
    const std::string old(30000, 'o');
    write_file(path("small/old.map"), old);
    const program_run run = run_program(program, {path("in.map"), path("small/old.map")});
    const std::string left = read_file(path("small/old.map"));
    const auto entries =
        std::distance(fs::directory_iterator(path("small")), fs::directory_iterator());
    umount(path("small").c_str());
    EXPECT_EQ(run.exit_status, 1);
    const std::string message = "\n* ERROR: Unable to write destination file.\n";
    EXPECT_EQ(tail(run.out, message), message);
    EXPECT_EQ(run.out.find("done."), std::string::npos);
    EXPECT_EQ(left, old);
    EXPECT_EQ(entries, 1);

    // No file left to make beside it: the run fails, and writing the old
    // file in place instead would leave half a map there on a later fault.
    if (mount("tmpfs", path("small").c_str(), "tmpfs", 0, "nr_inodes=2") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    write_file(path("small/old.map"), old);
    const program_run no_file = run_program(program, {"-q", path("in.map"), path("small/old.map")});
    const std::string kept = read_file(path("small/old.map"));
    umount(path("small").c_str());
    EXPECT_EQ(no_file.exit_status, 1);
    EXPECT_EQ(no_file.err, "* ERROR: Unable to open destination file.\nfacefold: " +
                               path("small/old.map") + ": No space left on device\n");
    EXPECT_EQ(kept, old);
}

// An error right after "Converting..." starts no empty line of its own.
TEST_F(Destination, ADirectWriteThatFailsBeforeAnyTick) {
    write_file(path("in.map"), "\n\n\n");
    const program_run run = run_program(program, {path("in.map"), "/dev/full"});
    EXPECT_EQ(run.exit_status, 1);
    const std::string end = "\n\nConverting...\n* ERROR: Unable to write destination file.\n";
    EXPECT_EQ(tail(run.out, end), end);
}

// Starts the program without waiting for it; what it prints goes to `out`
// and `err`.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& out = "/dev/null",
            const std::string& err = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Whether the process has the new file of a map open in `folder` (Linux
// shows an unnamed one as "folder/#inode (deleted)").
bool writes_new_file(pid_t pid, const fs::path& folder) {
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        const std::string target = fs::read_symlink(entry.path(), unreadable).string();
        if (!unreadable && target.rfind(folder.string() + "/", 0) == 0 &&
            (target.find(" (deleted)") != std::string::npos ||
             target.find(".facefold-") != std::string::npos)) {
            return true;
        }
    }
    return false;
}

// Waits until the process writes its new file: the map is under way.
bool wait_for_new_file(pid_t pid, const fs::path& folder) {
    for (int i = 0; i < 500 && !writes_new_file(pid, folder); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return writes_new_file(pid, folder);
}

TEST_F(Destination, AnInterruptedRunLeavesTheOldDestination) {
    // SIGKILL cannot be caught: only a file without a name leaves nothing.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        ASSERT_EQ(mkfifo(path("in.fifo").c_str(), 0600), 0);
        write_file(path("out.map"), "old map");
        const pid_t pid = spawn({program, path("in.fifo"), path("out.map")});
        ASSERT_GT(pid, 0);
        // Opening the pipe waits for the program; then the map starts and stops.
        const int fd = open(path("in.fifo").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string start = "{\n" + wc_face + "\n" + wc_face + "\n";
        ASSERT_EQ(write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
        EXPECT_TRUE(wait_for_new_file(pid, dir)) << "the new file was not opened";
        kill(pid, signal_number);
        int status = 0;
        waitpid(pid, &status, 0);
        close(fd);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(read_file(path("out.map")), "old map");
        expect_names({"in.fifo", "out.map"});
        fs::remove(path("in.fifo"));
    }
}

TEST_F(Destination, AFailedReplacementSaysWhyAndLeavesNoTemporaryFile) {
    ASSERT_EQ(mkfifo(path("in.fifo").c_str(), 0600), 0);
    const pid_t pid =
        spawn({program, path("in.fifo"), path("out.map")}, path("run.out"), path("run.err"));
    ASSERT_GT(pid, 0);
    const int fd = open(path("in.fifo").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string start = "{\n" + wc_face + "\n";
    ASSERT_EQ(write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    EXPECT_TRUE(wait_for_new_file(pid, dir)) << "the new file was not opened";
    // While the map is written, a folder takes the destination's name.
    fs::create_directory(path("out.map"));
    const std::string end = "}\n";
    ASSERT_EQ(write(fd, end.data(), end.size()), static_cast<ssize_t>(end.size()));
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string out = read_file(path("run.out"));
    EXPECT_EQ(tail(out, 44), "\n* ERROR: Unable to write destination file.\n");
    EXPECT_EQ(out.find("done."), std::string::npos);
    EXPECT_EQ(read_file(path("run.err")), "facefold: " + path("out.map") + ": Is a directory\n");
    EXPECT_TRUE(fs::is_empty(path("out.map")));
    expect_names({"in.fifo", "out.map", "run.err", "run.out"});
}

// A source cut short while it is read ends the run with an error, and
// nothing is said after it: the line the source ended on is cut off, and
// the map read is thrown away. The destination, a pipe the test does not
// read yet, holds the run until the source is cut; then the run goes on.
TEST_F(Destination, ASourceCutShortWhileItIsReadSaysNothingAfterItsError) {
    const std::string face = wc_face + "\n";
    std::string source = "{\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 1 2 3 4 5\n{\n";
    std::size_t lines = 3;
    while (source.size() < 2'000'000) {
        source += face;
        ++lines;
    }
    // In the middle of the face on the next line.
    const std::size_t cut = source.size() + 20;
    ++lines;
    while (source.size() < 3'000'000) {
        source += face;
    }
    source += "}\n}\n";
    const std::string changed = "* ERROR: Source file changed while it was read.\n";
    const std::string reason =
        "facefold: " + path("in.map") + ": source file changed while it was read\n";
    const std::string first_warning =
        path("in.map") + ":2: warning: face line not in Worldcraft 3.3 form, copied unchanged\n";
    for (const bool all : {false, true}) {
        write_file(path("in.map"), source);
        ASSERT_EQ(mkfifo(path("out.fifo").c_str(), 0600), 0);
        std::vector<std::string> arguments = {program, path("in.map"), path("out.fifo")};
        if (all) {
            arguments.insert(arguments.begin() + 1, "--all-warnings");
        }
        const pid_t pid = spawn(arguments, path("run.out"), path("run.err"));
        ASSERT_GT(pid, 0);
        // Open once the run has taken the source's size and opens the pipe.
        const int fd = open(path("out.fifo").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(truncate(path("in.map").c_str(), static_cast<off_t>(cut)), 0);
        char buffer[65536];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        close(fd);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        const std::string out = read_file(path("run.out"));
        EXPECT_EQ(tail(out, "\n" + changed), "\n" + changed) << all;
        EXPECT_EQ(out.find("done."), std::string::npos) << all;
        // The warning of line 2 was printed as it was found, with --all-warnings.
        EXPECT_EQ(read_file(path("run.err")), (all ? first_warning : "") + reason)
            << "cut on line " << lines << ", --all-warnings " << all;
        fs::remove(path("out.fifo"));
    }
    expect_names({"in.map", "run.err", "run.out"});
}

TEST_F(Destination, ALoopOfLinksIsAnError) {
    write_file(path("in.map"), make_map(1).source);
    fs::create_symlink("lb", path("la"));
    fs::create_symlink("la", path("lb"));
    const program_run run = run_program(program, {path("in.map"), path("la")});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(tail(run.out, 42), "* ERROR: Unable to open destination file.\n");
    EXPECT_EQ(run.err, "facefold: " + path("la") + ": Too many levels of symbolic links\n");
    EXPECT_EQ(fs::read_symlink(path("la")), "lb");
    EXPECT_EQ(fs::read_symlink(path("lb")), "la");
    expect_names({"in.map", "la", "lb"});
}

// Every refusal closes the source it opened: under a low limit on open
// files, a leak would turn the later refusals into other errors.
TEST_F(Destination, RefusedSourcesCloseWhatTheyOpened) {
    fs::create_directories(path("out"));
    std::string expected;
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        write_file(path("e" + n + ".map"), "");
        write_file(path("z" + n + ".map"), std::string(100, '\0'));
        write_file(path("w" + n + ".map"), make_map(1).source);
        write_file(path("out/w" + n + ".map"), make_map(1).source);
    }
    std::string script = "ulimit -n 16 && \"$FACEFOLD\" -q";
    for (const char* kind : {"e", "z", "w"}) {
        for (int i = 0; i < 20; ++i) {
            script += std::string(" ") + kind + std::to_string(i) + ".map";
        }
    }
    const program_run run = shell(dir, script + " out");
    EXPECT_EQ(run.exit_status, 1);
    struct refusal {
        const char* kind;
        const char* message;
        const char* reason;
        const char* folder; // of the file named
    };
    const refusal refusals[] = {
        {"e", "* ERROR: Source file is empty.\n", "source file is empty", ""},
        {"z", "* ERROR: Source file is binary, not map text.\n",
         "source file is binary, not map text", ""},
        {"w", "* ERROR: Destination is a Worldcraft 3.3 map; it is not replaced.\n",
         "destination is a Worldcraft 3.3 map; it is not replaced", "out/"},
    };
    std::string errors;
    for (const refusal& r : refusals) {
        for (int i = 0; i < 20; ++i) {
            errors += std::string(r.message) + "facefold: " + r.folder + r.kind +
                      std::to_string(i) + ".map: " + r.reason + "\n";
        }
    }
    EXPECT_EQ(run.err, errors + "0 maps converted, 60 failed\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(path("out")), fs::directory_iterator()), 20);
}

TEST_F(Destination, StreamsNamedByTheirDescriptorAreWrittenWhereTheyStand) {
    const map_pair m = make_map(3);
    write_file(path("in.map"), m.source);
    // Appended to, in a group of commands, on standard error, and by a
    // descriptor's number: what the files held and what follows stay.
    const program_run run = shell(
        dir, "echo OLD > all.map && \"$FACEFOLD\" -q in.map /dev/stdout >> all.map && "
             "{ echo HEADER; \"$FACEFOLD\" -q in.map /dev/stdout; echo FOOTER; } > group.map && "
             "echo LOG > err.log && \"$FACEFOLD\" -q in.map /dev/stderr 2>> err.log && "
             "echo KEEP > fd.map && \"$FACEFOLD\" -q in.map /proc/self/fd/3 3>> fd.map && "
             "\"$FACEFOLD\" -q in.map /dev/fd/4 4>> fd.map");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(read_file(path("all.map")), "OLD\n" + m.converted);
    EXPECT_EQ(read_file(path("group.map")), "HEADER\n" + m.converted + "FOOTER\n");
    EXPECT_EQ(read_file(path("err.log")), "LOG\n" + m.converted);
    EXPECT_EQ(read_file(path("fd.map")), "KEEP\n" + m.converted + m.converted);
    // Whatever name reaches the file of standard output, and a descriptor
    // of two digits: appended to, nothing replaced.
    const std::string spellings[] = {"/dev//stdout",
                                     "/dev/./stdout",
                                     "/proc/thread-self/fd/1",
                                     "/proc/self/../self/fd/1",
                                     "/dev/fd/1",
                                     "ap.map",
                                     "./ap.map",
                                     "fdlink/1"};
    fs::create_directory_symlink("/proc/self/fd", path("fdlink"));
    for (const std::string& spelling : spellings) {
        write_file(path("ap.map"), "OLD\n");
        const program_run run = shell(dir, "\"$FACEFOLD\" -q in.map '" + spelling + "' >> ap.map");
        EXPECT_EQ(run.exit_status, 0) << spelling << ": " << run.err;
        EXPECT_EQ(read_file(path("ap.map")), "OLD\n" + m.converted) << spelling;
    }
    fs::remove(path("fdlink"));
    // In another process-id namespace that sees the outer /proc, the
    // descriptor folder is named by the outer number.
    if (shell(dir, "unshare -p -f true").exit_status == 0) {
        write_file(path("ap.map"), "OLD\n");
        const program_run inner =
            shell(dir, "unshare -p -f sh -c '\"$0\" -q in.map /dev/fd/3 3>> ap.map' \"$FACEFOLD\"");
        EXPECT_EQ(inner.exit_status, 0) << inner.err;
        EXPECT_EQ(read_file(path("ap.map")), "OLD\n" + m.converted);
    }
    fs::remove(path("ap.map"));
    write_file(path("fd12.map"), "KEEP\n");
    const program_run twelve = bash(dir, "\"$FACEFOLD\" -q in.map /dev/fd/12 12>> fd12.map && "
                                         "\"$FACEFOLD\" -q in.map /proc/self/fd/12 12>> fd12.map");
    EXPECT_EQ(twelve.exit_status, 0) << twelve.err;
    EXPECT_EQ(read_file(path("fd12.map")), "KEEP\n" + m.converted + m.converted);
    fs::remove(path("fd12.map"));
    // The system writes no number with a leading zero: /dev/fd/03 is no
    // descriptor, and no file can be made there.
    write_file(path("fd03.map"), "KEEP\n");
    const program_run zero = bash(dir, "\"$FACEFOLD\" -q in.map /dev/fd/03 3>> fd03.map");
    EXPECT_EQ(zero.exit_status, 1);
    EXPECT_EQ(zero.err.substr(0, zero.err.find('\n') + 1),
              "* ERROR: Unable to open destination file.\n");
    EXPECT_EQ(read_file(path("fd03.map")), "KEEP\n");
    fs::remove(path("fd03.map"));
    // Messages, warnings and notes never go into the map: standard error
    // taking it sends them to standard output; both taking it, nowhere.
    std::string warned = m.source;
    warned.insert(warned.find('}'), "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 1 2 3 4 5\n");
    write_file(path("warned.map"), warned);
    const program_run into_error =
        shell(dir, "\"$FACEFOLD\" -q warned.map /dev/stderr 2> es.map > es.out && "
                   "\"$FACEFOLD\" warned.map ./es2.map 2> es2.map > es2.out && "
                   "\"$FACEFOLD\" warned.map both.map > both.map 2>&1 && "
                   "\"$FACEFOLD\" warned.map /dev/stdout > plain.map 2> plain.err");
    EXPECT_EQ(into_error.exit_status, 0) << into_error.err;
    EXPECT_EQ(read_file(path("es.map")), read_file(path("plain.map")));
    EXPECT_EQ(read_file(path("es2.map")), read_file(path("plain.map")));
    EXPECT_EQ(read_file(path("both.map")), read_file(path("plain.map")));
    EXPECT_NE(read_file(path("plain.map")).find("W 1 2 3 4 5\r\n"), std::string::npos);
    const std::string warning = "warned.map:7: warning: face line not in Worldcraft 3.3 form";
    EXPECT_EQ(read_file(path("es.out")).rfind(warning, 0), 0u);
    EXPECT_NE(read_file(path("es2.out")).find("mapfile written to ./es2.map"), std::string::npos);
    EXPECT_NE(read_file(path("es2.out")).find(warning), std::string::npos);
    EXPECT_NE(read_file(path("plain.err")).find(warning), std::string::npos);
    for (const char* name : {"warned.map", "es.map", "es.out", "es2.map", "es2.out", "both.map",
                             "plain.map", "plain.err"}) {
        fs::remove(path(name));
    }
    // Messages stay off the stream that takes the map.
    const program_run said = shell(dir, "\"$FACEFOLD\" in.map /dev/stdout >> all.map 2> said.err");
    EXPECT_EQ(said.exit_status, 0);
    EXPECT_EQ(read_file(path("all.map")), "OLD\n" + m.converted + m.converted);
    EXPECT_NE(read_file(path("said.err")).find("mapfile written to /dev/stdout"),
              std::string::npos);
    // A stream that fails part-way keeps what reached it and says so; one
    // open only for reading is no destination, whatever it holds; one that
    // would write over a Worldcraft 3.3 map from its position is refused as
    // a named one is; one closed when the program started takes no map.
    write_file(path("notes.txt"), "notes");
    write_file(path("wc.map"), m.source);
    write_file(path("std.map"), m.converted);
    const program_run failing =
        shell(dir, "\"$FACEFOLD\" -q in.map /dev/stdout > /dev/full; "
                   "\"$FACEFOLD\" -q in.map /dev/stdin < notes.txt; "
                   "\"$FACEFOLD\" -q in.map /dev/stdin < wc.map; "
                   "\"$FACEFOLD\" -q std.map /dev/stdout 1<> wc.map; "
                   "\"$FACEFOLD\" -q std.map ./wc.map 1<> wc.map; "
                   "\"$FACEFOLD\" -q in.map /dev/stdout >&-; "
                   "\"$FACEFOLD\" in.map /dev/stdout >&- 2> closed.err; echo $? > closed.status");
    EXPECT_EQ(failing.exit_status, 0);
    EXPECT_EQ(failing.err, "* ERROR: Unable to write destination file.\n"
                           "facefold: /dev/stdout: No space left on device\n"
                           "* ERROR: Unable to open destination file.\n"
                           "facefold: /dev/stdin: Bad file descriptor\n"
                           "* ERROR: Unable to open destination file.\n"
                           "facefold: /dev/stdin: Bad file descriptor\n"
                           "* ERROR: Destination is a Worldcraft 3.3 map; it is not replaced.\n"
                           "facefold: /dev/stdout: destination is a Worldcraft 3.3 map; it is not "
                           "replaced\n"
                           "* ERROR: Destination is a Worldcraft 3.3 map; it is not replaced.\n"
                           "facefold: ./wc.map: destination is a Worldcraft 3.3 map; it is not "
                           "replaced\n"
                           "* ERROR: Unable to open destination file.\n"
                           "facefold: /dev/stdout: Bad file descriptor\n");
    EXPECT_EQ(read_file(path("closed.status")), "1\n");
    const std::string closed = read_file(path("closed.err"));
    EXPECT_EQ(tail(closed, 80), tail("conversion type: wc33 -> stdmap\n\n"
                                     "* ERROR: Unable to open destination file.\n"
                                     "facefold: /dev/stdout: Bad file descriptor\n",
                                     80));
    EXPECT_EQ(read_file(path("notes.txt")), "notes");
    EXPECT_EQ(read_file(path("wc.map")), m.source);
    // Written from its position on, the rest of the file is no map either.
    write_file(path("wc.map"), "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 1 2 3 4 5\n" + m.source);
    const program_run after =
        shell(dir, "{ head -c 42 >/dev/null; \"$FACEFOLD\" -q std.map /dev/stdin; } 0<> wc.map");
    EXPECT_EQ(after.exit_status, 1);
    EXPECT_EQ(read_file(path("wc.map")), "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 1 2 3 4 5\n" + m.source);
    fs::remove(path("wc.map"));
    fs::remove(path("std.map"));
    fs::remove(path("closed.status"));
    fs::remove(path("closed.err"));
    expect_names({"all.map", "err.log", "fd.map", "group.map", "in.map", "notes.txt", "said.err"});
}

TEST_F(Destination, StandardOutputAsDestinationGetsOnlyTheMap) {
    // Over 8 MiB converted, so that the request to write a file out early
    // also meets a pipe.
    const map_pair m = make_map(120000);
    write_file(path("in.map"), m.source);
    // Into a file, a pipe, and a file that is standard output under its own name.
    const program_run run =
        shell(dir, "\"$FACEFOLD\" in.map /dev/stdout > so.map 2> so.err && "
                   "{ \"$FACEFOLD\" in.map /dev/stdout 2> pipe.err; echo $? > pipe.status; } | cat "
                   "> piped.map && \"$FACEFOLD\" in.map same.map > same.map 2> same.err");
    ASSERT_EQ(run.exit_status, 0) << run.err << read_file(path("so.err"));
    EXPECT_EQ(read_file(path("so.map")), m.converted);
    EXPECT_EQ(read_file(path("piped.map")), m.converted);
    EXPECT_EQ(read_file(path("pipe.status")), "0\n");
    EXPECT_EQ(read_file(path("same.map")), m.converted);
    for (const char* err : {"so.err", "pipe.err", "same.err"}) {
        EXPECT_NE(read_file(path(err)).find("\nfacefold v0.1 ("), std::string::npos) << err;
        EXPECT_NE(read_file(path(err)).find("mapfile written to"), std::string::npos) << err;
    }
}

TEST_F(Destination, ClosedOrBrokenStandardOutputIsNoFailure) {
    const map_pair m = make_map(50);
    std::string source = m.source;
    source.insert(source.find('}'), "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 1 2 3 4 5\n");
    write_file(path("in.map"), source);
    const program_run run =
        shell(dir, "\"$FACEFOLD\" in.map closed.map >&- && "
                   "{ sleep 1; \"$FACEFOLD\" in.map broken.map 2> broken.err; echo $? > "
                   "broken.status; } | true");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(read_file(path("closed.map")).find(std_face), std::string::npos);
    EXPECT_EQ(read_file(path("closed.map")), read_file(path("broken.map")));
    EXPECT_EQ(read_file(path("broken.status")), "0\n");
    EXPECT_NE(read_file(path("broken.err")).find("warning: face line not in"), std::string::npos);
}

// With both streams in one file, each warning follows the completion message.
TEST_F(Destination, WarningsFollowTheMessagesInOneLog) {
    write_file(path("in.map"), "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 1 2 3 4 5\n");
    const program_run run = shell(dir, "\"$FACEFOLD\" in.map out.map > log 2>&1");
    EXPECT_EQ(run.exit_status, 0);
    const std::string log = read_file(path("log"));
    const std::string end = "mapfile written to out.map\n\nin.map:1: warning: face line not in "
                            "Worldcraft 3.3 form, copied unchanged\nin.map: note: no face is in "
                            "the Worldcraft 3.3 form: this is a standard map already (--to-valve "
                            "converts it the other way)\n";
    EXPECT_EQ(tail(log, end.size()), end);

    // With --all-warnings each warning as it is found: the row of ticks
    // before it ended, the ticks after it on a row of their own. The lines
    // between the warnings take the map to 40% and 80%.
    write_file(path("in.map"),
               "(\n" + std::string(11, 'x') + "\n(\n" + std::string(11, 'x') + "\n(x");
    const program_run all = shell(dir, "\"$FACEFOLD\" --all-warnings in.map out.map > log 2>&1");
    EXPECT_EQ(all.exit_status, 0);
    const std::string warning =
        ": warning: face line not in Worldcraft 3.3 form, copied unchanged\n";
    const std::string streamed = "Converting...\nin.map:1" + warning + "40%....\nin.map:3" +
                                 warning + "80%....\nin.map:5" + warning +
                                 "\ndone.\n\nmapfile written to out.map\n\n";
    EXPECT_EQ(tail(read_file(path("log")), streamed), streamed);
}

TEST_F(Destination, NulThenMegabytesWithoutALineEndNeedNoMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit does not fit the sanitizers";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "an address-space limit does not fit the sanitizers";
#endif
#endif
    using namespace std::string_literals;
    write_file(path("in.map"), "{\n\"a\" \"b\0"s + std::string(120'000'000, 'z') + "\n}\n");
    const program_run run = run_program(program, {path("in.map"), path("out.map")}, "", 64 * 1024);
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_EQ(read_file(path("out.map")), "{\r\n\"a\" \"b\r\n}\r\n\r\n");
}

#else

// What Windows, or Wine, lacks for these: each is skipped by name.
#define WINDOWS_LACKS(test, why)                                                                   \
    TEST_F(Destination, test) {                                                                    \
        GTEST_SKIP() << "not on Windows: " << why;                                                 \
    }
WINDOWS_LACKS(ALinkedDestinationReplacesTheFileLinkedTo, "symbolic links need privileges")
WINDOWS_LACKS(AHardLinkedDestinationIsWrittenInPlace, "no POSIX shell to set up the links")
WINDOWS_LACKS(ASecondRunIntoAFileWrittenInPlaceIsRefused, "no named pipe to hold the first run")
WINDOWS_LACKS(AFileWrittenThroughADescriptorHasOneWriter, "no named pipe to hold the first run")
WINDOWS_LACKS(ManyRunsReplacingOneDestinationAllSucceed, "no POSIX shell to start them at once")
WINDOWS_LACKS(PermissionsOfTheOldFileOrOfANewOne, "no POSIX permission bits")
WINDOWS_LACKS(AFolderThatAdmitsNoNewFileIsWrittenInPlace, "no POSIX permission bits")
WINDOWS_LACKS(AFullFileSystemLeavesTheOldDestination, "no small file system to mount")
WINDOWS_LACKS(AFolderThatKeepsFilesToTheirOwnersTakesTheMapByACopy, "no sticky folders")
WINDOWS_LACKS(AFileMountedByItselfTakesTheMapByACopy, "no file to mount by itself")
WINDOWS_LACKS(TheMapReachesTheDeviceBeforeItIsSaidToBeWritten, "no strace")
WINDOWS_LACKS(ADirectWriteThatFailsBeforeAnyTick, "no device that is always full, like /dev/full")
WINDOWS_LACKS(AnInterruptedRunLeavesTheOldDestination, "no console to send Ctrl+C to under Wine")
WINDOWS_LACKS(AFailedReplacementSaysWhyAndLeavesNoTemporaryFile, "no named pipe to hold the run")
WINDOWS_LACKS(ASourceCutShortWhileItIsReadSaysNothingAfterItsError, "no named pipe to hold the run")
WINDOWS_LACKS(ALoopOfLinksIsAnError, "symbolic links need privileges")
WINDOWS_LACKS(RefusedSourcesCloseWhatTheyOpened, "no limit on open files to set")
WINDOWS_LACKS(StreamsNamedByTheirDescriptorAreWrittenWhereTheyStand, "no /dev/stdout")
WINDOWS_LACKS(StandardOutputAsDestinationGetsOnlyTheMap, "no /dev/stdout")
WINDOWS_LACKS(ClosedOrBrokenStandardOutputIsNoFailure, "no POSIX shell to close or break it")
WINDOWS_LACKS(WarningsFollowTheMessagesInOneLog, "no POSIX shell to join the streams")
WINDOWS_LACKS(NulThenMegabytesWithoutALineEndNeedNoMemory, "no address-space limit to set")

#endif

} // namespace