/*
 * Feeds report_progress the byte counts a reader would have after each line and checks the row of
 * ticks. One progress_ticks serves all calls of a case, and its callback appends each tick to a
 * string through a void pointer. A tick appears only when the rounded-down percentage is a
 * multiple of ten above zero, and repeats are dropped.
 */
#include "convert/progress.hpp"

#include "cli/console_report.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

struct progress_case {
    const char* what;
    std::uint64_t source_size;
    std::vector<std::uint64_t> consumed_after_each_line;
    std::string printed;
};

// For size 1000 the counts give 5, 25, 31, 30 and 99 percent, so only 300 prints; 10 and 20 are
// never made up for.
const progress_case progress_cases[] = {
    {"one line without a line end", 57, {57}, "100%...."},
    {"two lines, the first at 45 percent", 100, {45, 99}, ""},
    {"two lines, the second on a multiple of ten", 100, {45, 90}, "90%...."},
    {"all lines empty", 12, {0, 0, 0, 0}, ""},
    {"the final empty read adds no tick", 10, {4, 8, 8}, "40%....80%...."},
    {"multiples passed over between lines are skipped", 1000, {50, 250, 310, 300, 999}, "30%...."},
    {"each tick once", 100, {10, 10, 11, 19, 20, 20}, "10%....20%...."},
    {"a size beyond 32 bits",
     10'000'000'000,
     {1'000'000'000, 1'999'999'999, 2'000'000'000, 9'000'000'000},
     "10%....20%....90%...."},
    {"a size beyond 32 bits whose product needs 64", 40'000'000'000, {20'000'000'000}, "50%...."},
};

TEST(ReportProgress, Table) {
    for (const progress_case& c : progress_cases) {
        std::string printed;
        // As the command line prints each tick.
        facefold::progress_ticks ticks{&printed, [](void* row, int percentage) {
                                           *static_cast<std::string*>(row) +=
                                               facefold::tick_text(percentage);
                                       }};
        for (const std::uint64_t consumed : c.consumed_after_each_line) {
            facefold::report_progress(ticks, consumed, c.source_size);
        }
        EXPECT_EQ(printed, c.printed) << c.what;
    }
}

} // namespace
