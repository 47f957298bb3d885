#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <cstdio>
#include <functional>
#include <string>

namespace support {

// How a child process ended.
struct ChildEnd {
    bool started = false;    // false when no child could be made or waited for
    bool signalled = false;  // ended by a signal rather than by exiting
    int code = 0;            // the exit status, or the number of the signal
};

// What a child of runInChild exits with when an exception leaves `body`.
inline constexpr int kEscapedException = 120;

// Runs `body` in a forked child and waits for it; the child exits with what
// `body` returns. What `body` does to its process (a limit it sets, a crash)
// happens to the child, not to the tests.
inline ChildEnd runInChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == -1) {
        return {};
    }
    if (child == 0) {
        int code = kEscapedException;
        try {
            code = body();
        } catch (...) {
            // Not the tests' to catch: the child would go on running them.
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        return {};
    }
    if (WIFSIGNALED(status)) {
        return {true, true, WTERMSIG(status)};
    }
    return {true, false, WEXITSTATUS(status)};
}

// Runs `body` in a child of runInChild whose files may not grow past
// `maxBytes`. The child exits with 2 when the limit cannot be set.
inline ChildEnd runUnderFileSizeLimit(rlim_t maxBytes, const std::function<int()>& body) {
    return runInChild([maxBytes, &body] {
        const rlimit limit{maxBytes, maxBytes};
        return ::setrlimit(RLIMIT_FSIZE, &limit) != 0 ? 2 : body();
    });
}

// The address sanitizer maps more than any limit on the address space would
// leave: the tests that set one cannot run under it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

// The child ran and exited with 0; `body`'s other codes name the step that failed.
inline void expectExitedCleanly(const ChildEnd& end) {
    ASSERT_TRUE(end.started);
    ASSERT_FALSE(end.signalled) << "the child ended by signal " << end.code;
    EXPECT_EQ(end.code, 0);
}

// Limits this process's address space to what it maps now and `headroom`
// bytes more, for good: meant for a child of runInChild. False when the
// limit cannot be set.
inline bool limitAddressSpace(rlim_t headroom) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kib = -1;
    char line[256];
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmSize: %ld", &kib) == 1) {
            break;
        }
    }
    if (status) {
        std::fclose(status);
    }
    if (kib <= 0) {
        return false;
    }
    const rlim_t bytes = static_cast<rlim_t>(kib) * 1024 + headroom;
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// The names of the files in `folder`, hidden ones too, sorted and joined by spaces.
inline std::string fileNamesIn(const QString& folder) {
    return QDir(folder)
        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
        .join(QLatin1Char(' '))
        .toStdString();
}

}  // namespace support
