#pragma once

// Ends a test process with a message once a step runs too long or the
// process grows too much: a hang or a runaway would otherwise never report,
// or take the machine's memory with it.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace testing_support {

inline constexpr long kMiB = 1024 * 1024;

// AddressSanitizer holds freed blocks back (256 MiB by default) before the
// process can use them again.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr long kHeldBack = 320 * kMiB;
#else
inline constexpr long kHeldBack = 0;
#endif

inline long residentBytes() {
    long pages = 0;
    long resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

class Watchdog {
public:
    // From now on: at most `seconds`, and at most `growth` bytes more resident.
    Watchdog(int seconds, long growth)
        : thread_([this, seconds, growth = growth + kHeldBack, base = residentBytes()] {
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
              while (!done_) {
                  const long grown = residentBytes() - base;
                  if (grown > growth || std::chrono::steady_clock::now() > until) {
                      std::fprintf(stderr, "gave up after %d s at most, grown by %ld MiB: %s\n",
                                   seconds, grown / kMiB, step_.load());
                      std::_Exit(1);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    // Named in the message if the process is ended.
    void step(const char* name) { step_ = name; }

private:
    std::atomic<bool> done_{false};
    std::atomic<const char*> step_{"start"};
    std::thread thread_;
};

}  // namespace testing_support
