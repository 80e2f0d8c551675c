#pragma once

// Runs a piece of a test as another user: a forked child takes the given
// user, group and supplementary groups (ids need no account) and sends back
// the text its body gives. Only the superuser can do this.

#include <grp.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "src/base/tests/child_text.h"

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
    return text_of_child([&]() -> std::string {
        if (::setgroups(user.groups.size(), user.groups.data()) == 0 &&
            ::setresgid(user.gid, user.gid, user.gid) == 0 &&
            ::setresuid(user.uid, user.uid, user.uid) == 0) {
            return body();
        }
        return "!identity";
    });
}

}  // namespace pelorin::test_support
