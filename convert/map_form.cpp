#include "convert/map_form.hpp"

#include "convert/destination.hpp"
#include "convert/face_line.hpp"
#include "convert/line_class.hpp"
#include "convert/line_reader.hpp"
#include "facefold/facefold.hpp"

#include <cstring>
#include <new>

namespace facefold {
namespace {

// Whether `test` holds for a line of `text` as the pass reads it, its kind
// and a face record to read it into beside it.
template <typename Test> bool any_line(std::string_view text, Test test) {
    memory_source memory{text};
    line_reader reader = make_line_reader(make_source(memory));
    face_fields fields;
    for (bool first = true; !reader.at_end; first = false) {
        std::string_view line = read_line(reader);
        if (first && starts_with_byte_order_mark(line)) {
            line.remove_prefix(byte_order_mark.size());
        }
        if (test(line, classify(line).kind, fields)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool looks_like_worldcraft_map(std::string_view text) {
    // Only a map-version line or a face with its axes in brackets tells, and
    // a standard map mostly has neither: it is not read line by line.
    if (text.find('[') == std::string_view::npos &&
        text.find("mapversion") == std::string_view::npos) {
        return false;
    }
    return any_line(text, [](std::string_view line, line_kind kind, face_fields& fields) {
        // Such a face has its axes in brackets: a standard map's faces have
        // none and need no reading.
        return kind == line_kind::map_version ||
               (kind == line_kind::face && line.find('[') != std::string_view::npos &&
                read_valve_face(line, fields) != face_outcome::not_source_form);
    });
}

bool looks_like_standard_map(std::string_view text) {
    return !looks_like_worldcraft_map(text) &&
           any_line(text, [](std::string_view line, line_kind kind, face_fields& fields) {
               return kind == line_kind::face &&
                      read_standard_face(line, fields) != face_outcome::not_source_form;
           });
}

namespace {

enum class byte_order { none, little_endian, big_endian };

// How `bytes` hold UTF-16 text: by the byte-order mark, or else by the NULs
// that ASCII, most of a map's text, has in every other place; none for
// 8-bit text, which has no NUL.
byte_order utf16_order(std::string_view bytes) {
    if (bytes.substr(0, 2) == "\xFF\xFE") {
        return byte_order::little_endian;
    }
    if (bytes.substr(0, 2) == "\xFE\xFF") {
        return byte_order::big_endian;
    }
    // Most of a map is ASCII, whose every other byte is then NUL; a comment
    // or a name in another script has NULs on either side or none.
    const std::size_t tested = (bytes.size() < 1024 ? bytes.size() : 1024) & ~std::size_t{1};
    if (tested == 0 || std::memchr(bytes.data(), '\0', tested) == nullptr) {
        return byte_order::none; // 8-bit text, as nearly every map is
    }
    std::size_t high_first = 0;
    std::size_t low_first = 0;
    for (std::size_t i = 0; i < tested; i += 2) {
        high_first += bytes[i] == '\0' ? 1 : 0;
        low_first += bytes[i + 1] == '\0' ? 1 : 0;
    }
    const std::size_t units = tested / 2;
    if (low_first * 4 >= units && low_first > 2 * high_first && units != 0) {
        return byte_order::little_endian;
    }
    if (high_first * 4 >= units && high_first > 2 * low_first && units != 0) {
        return byte_order::big_endian;
    }
    return byte_order::none;
}

// Each UTF-16 unit in UTF-8, a surrogate by itself: the check reads only
// ASCII, and any other character needs only to stay one that is not ASCII.
// The byte-order mark becomes the UTF-8 one, which the check passes over.
std::string from_utf16(std::string_view bytes, byte_order order) {
    std::string text;
    text.reserve(bytes.size() / 2);
    const std::size_t high = order == byte_order::big_endian ? 0 : 1;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned unit = static_cast<unsigned char>(bytes[i + high]) << 8 |
                              static_cast<unsigned char>(bytes[i + 1 - high]);
        if (unit < 0x80) {
            text += static_cast<char>(unit);
        } else if (unit < 0x800) {
            text += static_cast<char>(0xC0 | unit >> 6);
            text += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | unit >> 12);
            text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return text;
}

} // namespace

std::string_view destination_check_text(std::string_view start, std::size_t limit,
                                        std::string& decoded) {
    const byte_order order = utf16_order(start);
    std::string_view text = start.substr(0, limit);
    std::string_view after = start.substr(text.size());
    if (order != byte_order::none) {
        decoded = from_utf16(text, order);
        const std::size_t text_size = decoded.size();
        decoded += from_utf16(after, order);
        text = std::string_view(decoded).substr(0, text_size);
        after = std::string_view(decoded).substr(text_size);
    }
    if (start.size() <= limit) {
        return text; // the whole file
    }
    // What the line cut off holds is not known: "mapversion" "220" may be
    // the start of another line.
    if (after.empty() || (after[0] != '\n' && after[0] != '\r')) {
        const std::size_t end = text.find_last_of("\r\n");
        text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
    }
    return text;
}

bool holds_worldcraft_map(std::string_view start) {
    std::string decoded;
    return looks_like_worldcraft_map(destination_check_text(start, wc_map_check_bytes, decoded));
}

bool holds_standard_map(std::string_view start) {
    std::string decoded;
    return looks_like_standard_map(destination_check_text(start, wc_map_check_bytes, decoded));
}

bool names_worldcraft_map(const char* path) {
    return holds_worldcraft_map(
        replaced_file_start(path, wc_map_check_bytes + wc_map_check_lookahead).text());
}

bool names_standard_map(const char* path) {
    return holds_standard_map(
        replaced_file_start(path, wc_map_check_bytes + wc_map_check_lookahead).text());
}

bool names_source_map(const std::string& path, conversion_direction direction) {
    if (path.find('\0') != std::string::npos) {
        return false; // names no file: the system would read only its start
    }
    try {
        return direction == conversion_direction::to_valve ? names_standard_map(path.c_str())
                                                           : names_worldcraft_map(path.c_str());
    } catch (const std::bad_alloc&) {
        return false; // not known to be one, so not taken for one
    }
}

} // namespace facefold
