#pragma once

// Runs a piece of a test as another user: a forked child takes the given
// user, group and supplementary groups (ids need no account) and sends back
// the text its body gives. Only the superuser can do this.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace pelorin::test_support {

struct TestUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

inline bool can_switch_user() {
    return ::geteuid() == 0;
}

// What `body` returned in the child, or a text starting with "!" when the
// child could not become `user` or did not finish.
inline std::string run_as(const TestUser& user, const std::function<std::string()>& body) {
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
        std::string out = "!identity";
        if (::setgroups(user.groups.size(), user.groups.data()) == 0 &&
            ::setresgid(user.gid, user.gid, user.gid) == 0 &&
            ::setresuid(user.uid, user.uid, user.uid) == 0) {
            out = body();
        }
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
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? out : "!crashed";
}

}  // namespace pelorin::test_support
