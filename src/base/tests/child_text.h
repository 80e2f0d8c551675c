#pragma once

// Runs a piece of a test in a forked child, whose identity, limits and
// memory peaks are its own, and sends back the text its body gives.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace pelorin::test_support {

// What `body` returned in the child, or a text starting with "!" when the
// child could not be started or did not end normally.
inline std::string text_of_child(const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        return "!pipe";
    }
    pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return "!fork";
    }
    if (child == 0) {
        ::close(pipe_fds[0]);
        const std::string out = body();
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::write(pipe_fds[1], out.data() + done, out.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buf[512];
    ssize_t n = 0;
    while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "!crashed (status " + std::to_string(status) + ")";
    }
    return out;
}

}  // namespace pelorin::test_support
