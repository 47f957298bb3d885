#pragma once

#include <cstdlib>
#include <optional>
#include <random>
#include <string>

// The seed and length of a random test. EDITORS_TEST_SEED (a number, or "random"
// for a new one each run) and EDITORS_TEST_STEPS take the place of the test's
// own, so that a run seen to fail can be run again, or a longer one tried.
// `describe()` names both as the environment to set, for a failure's message.
struct RandomRun {
    unsigned seed;
    int steps;
    std::string error;  // a variable set to something that is no such value

    std::string describe() const {
        return "EDITORS_TEST_SEED=" + std::to_string(seed) +
               " EDITORS_TEST_STEPS=" + std::to_string(steps);
    }
};

inline RandomRun randomRun(unsigned seed, int steps) {
    RandomRun run{seed, steps, ""};
    auto number = [&run](const char* name, unsigned long most) -> std::optional<unsigned long> {
        const char* value = std::getenv(name);
        if (!value || !*value) {
            return std::nullopt;
        }
        char* end = nullptr;
        const unsigned long parsed = std::strtoul(value, &end, 10);
        if (*end != '\0' || value[0] == '-' || parsed > most) {
            run.error += std::string(name) + " is not a number up to " + std::to_string(most) +
                         ": \"" + value + "\". ";
            return std::nullopt;
        }
        return parsed;
    };
    const char* seedValue = std::getenv("EDITORS_TEST_SEED");
    if (seedValue && std::string(seedValue) == "random") {
        run.seed = std::random_device()();
    } else if (auto chosen = number("EDITORS_TEST_SEED", 0xFFFFFFFFul)) {
        run.seed = static_cast<unsigned>(*chosen);
    }
    if (auto chosen = number("EDITORS_TEST_STEPS", 100000000ul)) {
        run.steps = static_cast<int>(*chosen);
    }
    return run;
}
