// Files and folders the user may not read or write, run as a user whom
// their permissions bind: the superuser's runs are made as nobody.
#include "scratch_folder.hpp"
#include "shell_script.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32

const std::string wc_map = "{\n\"mapversion\" \"220\"\n{\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 "
                           "16 ] [ 0 -1 0 -8 ] 0 1 1\n}\n}\n";

class Permissions : public scratch_folder_test {
  protected:
    void SetUp() override {
        scratch_folder_test::SetUp();
        if (geteuid() == 0) {
            if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
                GTEST_SKIP() << "running as root and setpriv is missing to run as another user";
            }
            as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        }
        // Only the files' own permissions stand in the way.
        fs::permissions(dir, fs::perms(0777));
    }
    void TearDown() override {
        // Folders the test locked, opened again to be removed.
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        }
        scratch_folder_test::TearDown();
    }
    // Leaves `name` with `mode` (one that binds its owner too).
    void make(const std::string& name, const std::string& bytes, unsigned mode) const {
        write_file(path(name), bytes);
        fs::permissions(path(name), fs::perms(mode));
    }

    std::string as_user; // the command that runs the program as nobody, if needed
};

TEST_F(Permissions, WhatCannotBeReadOrWrittenIsRefusedAndLeftAlone) {
    make("in.map", wc_map, 0644);
    make("other.map", wc_map, 0644);
    make("secret.map", wc_map, 0200);
    make("unseen.map", "standard map\n", 0222);
    fs::create_directories(path("locked"));
    fs::permissions(path("locked"), fs::perms(0555));
    struct refusal {
        const char* what;
        std::string command; // its arguments, then any redirection
        std::string errors;
    };
    const refusal cases[] = {
        {"a source that may not be read", "secret.map new.map",
         "* ERROR: Unable to open source file\nfacefold: secret.map: Permission denied\n"},
        {"a new destination in a folder that admits no new file", "in.map locked/new.map",
         "* ERROR: Unable to open destination file.\n"
         "facefold: locked/new.map: Permission denied\n"},
        {"maps into such a folder", "in.map other.map locked",
         "* ERROR: Unable to open destination file.\nfacefold: locked/in.map: Permission denied\n"
         "* ERROR: Unable to open destination file.\n"
         "facefold: locked/other.map: Permission denied\n0 maps converted, 2 failed\n"},
        // The shell empties the file; the program, which cannot look at it,
        // writes nothing there.
        {"standard output on a file that may be written, not read",
         "in.map /dev/stdout > unseen.map",
         "* ERROR: Unable to open destination file.\nfacefold: /dev/stdout: Permission denied\n"},
    };
    for (const refusal& c : cases) {
        const program_run run = run_script(dir, as_user + "\"$FACEFOLD\" -q " + c.command);
        EXPECT_EQ(run.exit_status, 1) << c.what;
        EXPECT_EQ(run.err, c.errors) << c.what;
    }
    EXPECT_FALSE(fs::exists(path("new.map")));
    EXPECT_TRUE(fs::is_empty(path("locked")));
    EXPECT_EQ(fs::file_size(path("unseen.map")), 0u);
    fs::permissions(path("secret.map"), fs::perms(0600));
    EXPECT_EQ(read_file(path("secret.map")), wc_map);
}

#endif

} // namespace
