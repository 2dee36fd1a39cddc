#include "run_program.hpp"

#include "read_file.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

program_run run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input, long memory_limit_kb) {
    char out_path[] = "/tmp/facefold-out-XXXXXX";
    char err_path[] = "/tmp/facefold-err-XXXXXX";
    const int out_fd = mkstemp(out_path);
    const int err_fd = mkstemp(err_path);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);

    std::vector<char*> argv;
    const std::string shell = "/bin/sh";
    const std::string limited =
        "ulimit -v " + std::to_string(memory_limit_kb) + " && exec \"$0\" \"$@\"";
    if (memory_limit_kb > 0) {
        argv.push_back(const_cast<char*>(shell.c_str()));
        argv.push_back(const_cast<char*>("-c"));
        argv.push_back(const_cast<char*>(limited.c_str()));
    }
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    program_run run;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out_fd);
    close(err_fd);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    std::remove(out_path);
    std::remove(err_path);
    return run;
}
