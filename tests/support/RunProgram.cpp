/*
 * Runs other programs from a test and waits for them to end. Output collects what a program prints
 * through a pipe, while RunAsNobody starts a copy of the running test program under another user
 * id and makes its exit status an expectation of the calling test.
 */
#include "tests/support/RunProgram.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <spawn.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {

std::pair<int, std::string> Output(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return { -1, {} };
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(pipeFds[1], 1);
        dup2(null, 2);
        close(pipeFds[0]);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp failed; _exit leaves the buffers and exit handlers copied from
        // the parent alone.
        _exit(127);
    }
    // While the parent held this end open, the read loop below would never see the end of the
    // output.
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    // Read to the end before waiting: a program that fills the pipe blocks until someone reads it.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, out };
}

void RunAsNobody(const char* test) {
    if (access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "no setpriv to run the test as another user";
    TempDir copy;
    ASSERT_EQ(chmod(copy.path().c_str(), 0755), 0);
    const std::string program = copy / "tests";
    std::filesystem::copy_file("/proc/self/exe", program);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    const std::string filter = std::string("--gtest_filter=") + test;
    const char* argv[]
        = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program.c_str(), filter.c_str(), nullptr };
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/usr/bin/setpriv", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test << " failed as nobody";
}

} // namespace velmora
