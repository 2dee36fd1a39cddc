// The program on a terminal: its ticks must reach the screen while the pass
// is still running, not when it ends; and a console window that closes with
// the program stays open until its last lines are read.
#include "cli/command_line.hpp"
#include "platform/platform.hpp"
#include "run_program.hpp"
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

#ifndef _WIN32
namespace fs = std::filesystem;

// Reads what is there within `wait_ms`; false at the end of the data.
bool read_some(int fd, std::string& into, int wait_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) {
        return true;
    }
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
        return false;
    }
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

#endif

TEST(Console, FirstTickShowsBeforeThePassEnds) {
    SKIP_ON_WINDOWS("needs a pseudo-terminal");
#ifndef _WIN32
    const fs::path dir =
        fs::temp_directory_path() / ("facefold-console-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string source = (dir / "in.map").string();
    const std::string destination = (dir / "out.fifo").string();

    // The dropped map-version lines carry the pass past 10 percent without
    // writing a byte; the lines after them fill the destination pipe, which
    // the test leaves unread, so the program cannot finish until it is read.
    {
        std::ofstream map(source, std::ios::binary);
        for (int i = 0; i < 30000; ++i) {
            map << "\"mapversion\" \"220\"\n";
        }
        for (int i = 0; i < 100000; ++i) {
            map << "\"key\" \"a value long enough to matter\"\n";
        }
    }
    ASSERT_EQ(mkfifo(destination.c_str(), 0600), 0);
    const int fifo = open(destination.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);

    const auto pid =
        static_cast<pid_t>(start_program(FACEFOLD_EXE, {source, destination}, terminal));
    ASSERT_GT(pid, 0);
    close(terminal);

    std::string screen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (screen.find("10%....") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && read_some(master, screen, 100)) {
    }
    EXPECT_NE(screen.find("10%...."), std::string::npos) << "on the terminal so far:\n" << screen;
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0)
        << "the program ended before the test read its output";

    // Let it finish: drain the destination and the terminal.
    fcntl(fifo, F_SETFL, 0);
    std::string written;
    while (std::chrono::steady_clock::now() < deadline && read_some(fifo, written, 1000)) {
        read_some(master, screen, 0);
    }
    waitpid(pid, &status, 0);
    while (std::chrono::steady_clock::now() < deadline && read_some(master, screen, 100) &&
           screen.find("written to") == std::string::npos) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(screen.find("90%....\r\ndone."), std::string::npos) << screen;
    close(fifo);
    close(master);
    fs::remove_all(dir);
#endif
}

std::string contents(std::FILE* file) {
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text += static_cast<char>(c);
    }
    return text;
}

std::FILE* typed(const char* keys) {
    std::FILE* keyboard = std::tmpfile();
    std::fputs(keys, keyboard);
    std::rewind(keyboard);
    return keyboard;
}

// The window is the one that console_closes_at_exit would describe; the
// test gives its answer.
TEST(ConsoleWindow, OneThatClosesWithTheProgramWaitsForEnter) {
    struct run {
        std::vector<std::string> arguments;
        int status;
    };
    for (const run& r : {run{{"--version"}, 0}, run{{}, 2}, run{{"-q", "gone.map"}, 1}}) {
        std::FILE* keyboard = typed("y\nlater");
        std::FILE* screen = std::tmpfile();
        ASSERT_TRUE(keyboard != nullptr && screen != nullptr);
        EXPECT_EQ(facefold::run_command_line(r.arguments, {true, keyboard, screen}), r.status);
        EXPECT_EQ(contents(screen), "Press Enter to close this window.\n");
        EXPECT_EQ(std::ftell(keyboard), 2); // up to Enter and no further
        std::fclose(keyboard);
        std::fclose(screen);
    }
    // A console gone meanwhile ends the wait; one that stays open asks nothing.
    std::FILE* closed = typed("");
    std::FILE* screen = std::tmpfile();
    EXPECT_EQ(facefold::run_command_line({"--version"}, {true, closed, screen}), 0);
    std::FILE* keyboard = typed("\n");
    std::FILE* open_screen = std::tmpfile();
    EXPECT_EQ(facefold::run_command_line({"--version"}, {false, keyboard, open_screen}), 0);
    EXPECT_EQ(contents(open_screen), "");
    EXPECT_EQ(std::ftell(keyboard), 0);
    for (std::FILE* f : {closed, screen, keyboard, open_screen}) {
        std::fclose(f);
    }
}

class DroppedMaps : public scratch_folder_test {};

// Maps dropped onto the program start it with a console that closes with
// it: every path is a map, each converted into "standard" beside it, even
// a standard map that would otherwise be taken for the destination.
TEST_F(DroppedMaps, EachGoesIntoStandardBesideIt) {
    const std::string face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 0.5 2\n";
    const std::string standard = "{\r\n\"classname\" \"worldspawn\"\r\n}\r\n";
    std::filesystem::create_directories(dir / "other");
    write_file(path("e1m1.map"), "{\n" + face + "}\n");
    write_file(path("other/e1m2.map"), standard);
    std::FILE* keyboard = typed("\n");
    std::FILE* screen = std::tmpfile();
    ASSERT_TRUE(keyboard != nullptr && screen != nullptr);
    EXPECT_EQ(facefold::run_command_line({"-q", path("e1m1.map"), path("other/e1m2.map")},
                                         {true, keyboard, screen}),
              0);
    EXPECT_EQ(contents(screen), "Press Enter to close this window.\n");
    std::fclose(keyboard);
    std::fclose(screen);
    EXPECT_EQ(read_file(path("e1m1.map")), "{\n" + face + "}\n");
    EXPECT_EQ(read_file(path("other/e1m2.map")), standard);
    EXPECT_EQ(read_file(path("standard/e1m1.map")),
              "{\r\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16.000000 -8.000000 0.000000 0.500000 "
              "2.000000 \r\n}\r\n\r\n");
    EXPECT_EQ(read_file(path("other/standard/e1m2.map")), standard + "\r\n");
}

// Started by a script, with its input from a file, the program never waits.
TEST(ConsoleWindow, AScriptsRunNeverWaits) {
    const program_run run = run_program(FACEFOLD_EXE, {"--version"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out.find("Press Enter"), std::string::npos);
    EXPECT_FALSE(facefold::console_closes_at_exit());
}

} // namespace
