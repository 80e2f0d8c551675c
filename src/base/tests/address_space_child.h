#pragma once

// Runs pieces of a test in forked children whose address space may grow by
// only so many bytes beyond what each has when it starts, as on a computer
// short of memory: allocations past that fail (std::bad_alloc, a null
// malloc) instead of being granted. A child only runs its body and leaves by
// _exit, so forking a process with threads is safe.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace pelorin::test_support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PELORIN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define PELORIN_SANITIZED 1
#endif
#endif

// A size line of /proc/self/status ("VmSize:", "VmData:" …), in bytes.
inline uint64_t process_status_bytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            uint64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

inline uint64_t address_space_bytes() {
    return process_status_bytes("VmSize:");
}

// Makes the caps below hold for the allocator as well, when called before
// the test program has made anything (from a static's initializer): one
// arena, so that a child short of room cannot go on in the address space a
// thread's arena reserved earlier, and every large buffer a mapping of its
// own, given back when freed, so that none is taken from room the heap
// kept from the fixtures. mallopt's result, 1 when both were set.
inline int keep_allocations_within_caps() {
    return ::mallopt(M_ARENA_MAX, 1) & ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

struct ChildEnd {
    bool exited = false;  // false: killed by a signal (or never ran)
    int code = 0;         // the exit status, or the signal
    std::string text;     // what the body wrote back
};

struct RunningChild {
    pid_t pid = -1;
    int fd = -1;
};

// Lifts the limit of run_with_address_space again (only its soft part was
// lowered), for checks after the part under test.
inline void lift_address_space_limit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_AS, &limit);
}

// Starts `body` in a child with `extra` bytes more address space than the
// child has at its start; the body returns its exit status and fills the
// text sent back (which should stay short: it is read once the child ends).
inline RunningChild start_with_address_space(uint64_t extra,
                                             const std::function<int(std::string&)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (child == 0) {
        ::close(fds[0]);
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = address_space_bytes() + extra;
        ::setrlimit(RLIMIT_AS, &limit);
        std::string text;
        int code = body(text);
        for (size_t done = 0; done < text.size();) {
            ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        ::_exit(code);
    }
    ::close(fds[1]);
    return {child, fds[0]};
}

inline ChildEnd wait_for(RunningChild child) {
    ChildEnd end;
    if (child.pid < 0) {
        return end;
    }
    char buf[512];
    for (ssize_t n; (n = ::read(child.fd, buf, sizeof buf)) > 0;) {
        end.text.append(buf, static_cast<size_t>(n));
    }
    ::close(child.fd);
    int status = 0;
    if (::waitpid(child.pid, &status, 0) != child.pid) {
        return end;
    }
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? WTERMSIG(status) : -1);
    return end;
}

}  // namespace pelorin::test_support
