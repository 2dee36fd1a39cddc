// The row of percentage ticks ("10%....20%....") that shows how far the
// conversion pass has come.
#pragma once

#include "convert/streams.hpp"

#include <cstdint>

namespace facefold {

struct progress_ticks {
    byte_sink console;
    int last_reported = 0; // the last percentage printed
    bool row_open = false; // ticks stand on the console's line, which nothing has ended
    // From the count of the last share worked out up to below this one, no
    // tick can be due: the share stays below the next multiple of ten.
    std::uint64_t last_count = 0;
    std::uint64_t next_due = 0;
};

// The share worked out and, where a tick is due, printed.
void report_share(progress_ticks& ticks, std::uint64_t consumed_chars, std::uint64_t source_size);

// Prints a tick when the share of `source_size` that `consumed_chars` makes
// is a new non-zero multiple of ten. A multiple passed over between two
// calls is not printed. Called after every line: most calls only compare.
inline void report_progress(progress_ticks& ticks, std::uint64_t consumed_chars,
                            std::uint64_t source_size) {
    if (consumed_chars >= ticks.next_due || consumed_chars < ticks.last_count) {
        report_share(ticks, consumed_chars, source_size);
    }
}

} // namespace facefold
