// What form a map file is in, by its first bytes read as the conversion
// reads them: a destination in the form converted from is never replaced,
// and the command line takes such maps for sources.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace facefold {

// How much of an existing destination is read to tell a Worldcraft 3.3 map.
constexpr std::size_t wc_map_check_bytes = 64 * 1024;
// And the bytes after it that are read to tell whether a line ends there,
// in UTF-16 too.
constexpr std::size_t wc_map_check_lookahead = 2;

// `text` holds the map-version line or a face in the Worldcraft 3.3 form,
// as the conversion reads them.
bool looks_like_worldcraft_map(std::string_view text);
// `text` holds a standard face line and nothing in the Worldcraft 3.3 form:
// a standard map, which converting into the Worldcraft 3.3 form never
// replaces.
bool looks_like_standard_map(std::string_view text);

// The first `limit` bytes of `start`, the start of an existing destination,
// as looks_like_worldcraft_map reads them: UTF-16 text (with a byte-order
// mark, or with a NUL in every other place) as 8-bit text, held in
// `decoded`, and without a last line that goes on past them, as the bytes
// after them tell.
std::string_view destination_check_text(std::string_view start, std::size_t limit,
                                        std::string& decoded);

// `start`, the first wc_map_check_bytes + wc_map_check_lookahead bytes of a
// file (or all of a smaller one), is a Worldcraft 3.3 map, or a standard one.
bool holds_worldcraft_map(std::string_view start);
bool holds_standard_map(std::string_view start);

// The same for the file that `path` names.
bool names_worldcraft_map(const char* path);
bool names_standard_map(const char* path);

} // namespace facefold
