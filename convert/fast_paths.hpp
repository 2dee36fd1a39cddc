// The fast ways of reading and writing a map are each exact by construction
// and fall back on the general way wherever they cannot prove their result.
// A build with -DFACEFOLD_FAST_PATHS=OFF has none of them: the general
// reader, the general number routines and no memo, so that the suite and
// the fuzzers can hold the two against each other.
#pragma once

#ifndef FACEFOLD_FAST_PATHS
#define FACEFOLD_FAST_PATHS 1
#endif

namespace facefold {

inline constexpr bool fast_paths = FACEFOLD_FAST_PATHS != 0;

} // namespace facefold
