// How far the conversion pass has come, told at each tenth of the source
// (a console shows it as a row of ticks, "10%....20%....").
#pragma once

#include <cstdint>

namespace facefold {

struct progress_ticks {
    void* context = nullptr;
    void (*tick)(void* context, int percentage) = nullptr; // told each new multiple of ten
    int last_reported = 0;                                 // the last percentage told
    // From the count of the last share worked out up to below this one, no
    // tick can be due: the share stays below the next multiple of ten.
    std::uint64_t last_count = 0;
    std::uint64_t next_due = 0;
};

// The share worked out and, where a tick is due, told.
void report_share(progress_ticks& ticks, std::uint64_t consumed_chars, std::uint64_t source_size);

// Tells a tick when the share of `source_size` that `consumed_chars` makes
// is a new non-zero multiple of ten. A multiple passed over between two
// calls is not told. Called after every line: most calls only compare.
inline void report_progress(progress_ticks& ticks, std::uint64_t consumed_chars,
                            std::uint64_t source_size) {
    if (consumed_chars >= ticks.next_due || consumed_chars < ticks.last_count) {
        report_share(ticks, consumed_chars, source_size);
    }
}

} // namespace facefold
