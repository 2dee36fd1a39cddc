// Paths as the console messages show them.
#pragma once

#include <string>
#include <string_view>

namespace facefold {

// `path` as it may stand in a one-line message: a control character (a line
// feed, a tab, an escape that a terminal would act on) is written as an
// escape, \n, \t, \r or \xhh (a C1 control as its two bytes); a character
// that reorders or breaks the line (the bidirectional controls, the line
// and paragraph separators) as \uHHHH; a byte that is no part of valid
// UTF-8 as \xHH; and then a backslash as \\, so that the message stays one
// line, in order, and reads back unambiguously. A path without any of them
// is shown as it is, its backslashes too (Windows folders).
std::string shown_path(std::string_view path);

} // namespace facefold
