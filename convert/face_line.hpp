// One brush face line: recognising it, reading the Worldcraft 3.3 form and
// writing the standard form.
#pragma once

#include "convert/streams.hpp"

#include <string_view>

namespace facefold {

// Values of one face, in the order in which the source form gives them. The
// texture name points into the line it was read from.
struct face_fields {
    double points[9] = {};
    std::string_view texture_name;
    float u_axis[3] = {};
    float u_offset = 0;
    float v_axis[3] = {};
    float v_offset = 0;
    float rotation = 0;
    float u_scale = 0;
    float v_scale = 0;
};

enum class face_outcome {
    translated,
    translated_text_dropped, // something other than white space followed the V scale
    not_source_form,         // nothing written; the caller copies the line
};

// Editors may indent the lines inside an entity with blanks and tabs.
std::size_t indentation_length(std::string_view line);

// A face line starts with "(" after its indentation.
bool is_face_line(std::string_view line);

// Matches a face line against
//   ( x y z ) ( x y z ) ( x y z ) name [ ux uy uz uoff ] [ vx vy vz voff ] rot uscale vscale
// and on a full match writes its indentation and the standard face
//   ( x y z ) ( x y z ) ( x y z ) name uoff voff rot uscale vscale
// with a trailing blank and no line end. On any mismatch writes nothing.
face_outcome translate_face(std::string_view line, face_fields& fields, output_buffer& out);

} // namespace facefold
