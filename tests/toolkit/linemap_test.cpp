/*
 * Drives a LineMap and an ordered std::map through the same random insertions, erasures, shifts
 * and lookups, and stops at the first step where they disagree. A step draws a key, then an
 * operation, and applies it to both containers. Sizes are compared after each step, while the
 * costlier full comparison through contents() waits for every fiftieth step and the end of the
 * run.
 */
#include "toolkit/linemap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "random_run.h"

using toolkit::LineMap;

namespace {

// Copies the map by way of forEach and checks that keys arrive strictly ascending. The check has
// to sit here, since the std::map being filled sorts its keys and would hide a wrong order.
std::map<std::size_t, int> contents(const LineMap<int>& map) {
    std::map<std::size_t, int> seen;
    std::size_t previous = 0;
    // Key 0 is a valid key, so the first one cannot be judged against the initial previous of 0.
    bool first = true;
    map.forEach([&](std::size_t key, const int& value) {
        EXPECT_TRUE(first || key > previous) << "out of order at " << key;
        first = false;
        previous = key;
        seen[key] = value;
    });
    return seen;
}

}  // namespace

// Random operations against a plain map: the keys that move, the runs taken
// out and the values found stay as the plain map has them.
TEST(LineMap, FollowsAPlainMapOverRandomOperations) {
    const RandomRun run = randomRun(77, 20000);
    ASSERT_EQ(run.error, "");
    SCOPED_TRACE(run.describe());
    std::mt19937 random(run.seed);
    LineMap<int> map;
    std::map<std::size_t, int> model;
    // So few keys make repeated inserts and successful finds and erasures common.
    const std::size_t span = 300;
    for (int step = 0; step < run.steps; ++step) {
        const std::size_t key = random() % span;
        switch (random() % 6) {
            case 0:
            case 1: {
                const int value = static_cast<int>(random() % 1000);
                auto [slot, made] = map.emplace(key);
                // When the key is already there, made is false and slot points at the old value,
                // which is then overwritten as in the model.
                ASSERT_EQ(made, model.count(key) == 0) << "step " << step;
                *slot = value;
                model[key] = value;
                break;
            }
            case 2: {
                // Lines taken out and the rest moved back over them, or lines
                // come and the rest moved on, as a change does.
                const std::size_t to = key + random() % 20;
                const auto delta = static_cast<std::ptrdiff_t>(random() % 20) -
                                   static_cast<std::ptrdiff_t>(to - key);
                std::size_t gone = 0;
                // Erasing comes before shifting, as keys moved back may land inside the erased
                // run.
                map.eraseRange(key, to, [&](int&) { ++gone; });
                std::size_t expected = 0;
                std::map<std::size_t, int> moved;
                for (const auto& [k, v] : model) {
                    if (k < key) {
                        moved[k] = v;
                    } else if (k >= to) {
                        moved[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(k) + delta)] = v;
                    } else {
                        ++expected;
                    }
                }
                ASSERT_EQ(gone, expected) << "step " << step;
                map.shift(to, delta);
                model = std::move(moved);
                break;
            }
            case 3:
                ASSERT_EQ(map.erase(key), model.erase(key) == 1) << "step " << step;
                break;
            case 4: {
                const int* found = map.find(key);
                const auto it = model.find(key);
                ASSERT_EQ(found != nullptr, it != model.end()) << "step " << step;
                if (found != nullptr) {
                    ASSERT_EQ(*found, it->second) << "step " << step;
                }
                break;
            }
            default:
                // Runs in about one step of 300; more often, it would keep the map nearly empty.
                if (random() % 50 == 0) {
                    const int cut = static_cast<int>(random() % 1000);
                    map.eraseIf([&](std::size_t, int& value) { return value < cut; });
                    std::erase_if(model, [&](const auto& entry) { return entry.second < cut; });
                }
                break;
        }
        ASSERT_EQ(map.size(), model.size()) << "step " << step;
        if (step % 50 == 0) {
            ASSERT_EQ(contents(map), model) << "step " << step;
        }
    }
    ASSERT_EQ(contents(map), model);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(0), nullptr);
}
