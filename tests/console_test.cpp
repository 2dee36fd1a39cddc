// The program on a terminal: its ticks must reach the screen while the pass
// is still running, not when it ends.
#include "run_program.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#ifndef _WIN32
extern char** environ;
#endif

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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, terminal, 1);
    posix_spawn_file_actions_adddup2(&actions, terminal, 2);
    const std::string program = FACEFOLD_EXE;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(source.c_str()),
                    const_cast<char*>(destination.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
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

} // namespace
