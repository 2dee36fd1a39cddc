#include "convert/progress.hpp"

namespace facefold {

void report_share(progress_ticks& ticks, std::uint64_t consumed_chars, std::uint64_t source_size) {
    // 64 bits hold the products for any source below 167 PB.
    const std::uint64_t percentage = consumed_chars * 100 / source_size;
    // Nothing is due before the share reaches the next multiple of ten: the
    // first count whose share is that.
    const std::uint64_t next = (percentage / 10 + 1) * 10;
    ticks.next_due = (next * source_size + 99) / 100;
    ticks.last_count = consumed_chars;
    if (percentage == 0 || percentage % 10 != 0 ||
        percentage == static_cast<std::uint64_t>(ticks.last_reported)) {
        return;
    }
    ticks.last_reported = static_cast<int>(percentage);
    ticks.tick(ticks.context, ticks.last_reported);
}

} // namespace facefold
