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
};

// Prints a tick when the share of `source_size` that `consumed_chars` makes
// is a new non-zero multiple of ten. A multiple passed over between two
// calls is not printed.
void report_progress(progress_ticks& ticks, std::uint64_t consumed_chars,
                     std::uint64_t source_size);

} // namespace facefold
