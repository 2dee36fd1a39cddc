// Real maps converted into the Worldcraft 3.3 form: the standard maps as
// they are, the Worldcraft 3.3 maps after --keep-alignment. Every written
// face is checked by this file's own evaluation of both projections, and
// the plain conversion of the result must give back the standard map.
#include "convert/pass.hpp"

#include "read_file.hpp"
#include "source_lines.hpp"
#include "texture_projection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using facefold::warning_kind;

// Splits at CR LF only, so a lone LF stays inside its line and shows up as a difference later.
// Text after the last CR LF is reported and dropped. "a\r\n\r\n" gives "a" and an empty line;
// empty data gives no lines.
std::vector<std::string> destination_lines(const std::string& data) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < data.size()) {
        const std::size_t end = data.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "destination does not end with CR LF";
            break;
        }
        lines.push_back(data.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Any run of white space separates two tokens, so spacing is lost here and has to be checked on
// the line itself. A parenthesis touching its number, as in "(0", stays one token, and such a line
// is then not taken for a face.
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string t; in >> t;) {
        out.push_back(t);
    }
    return out;
}

// The number must use up the whole token: for "12a" strtod stops at the "a". For a token with no
// number it stops at the start, which is also not the end. Only the empty token needs the extra
// test, since there the start is the end.
bool is_number(const std::string& t) {
    char* end = nullptr;
    std::strtod(t.c_str(), &end);
    return !t.empty() && *end == '\0';
}

// Text that starts with no number gives 0 and no failure, so a comparison with an expected 0 does
// not prove that a number was written.
double number(const std::string& t) {
    return std::strtod(t.c_str(), nullptr);
}

// Each point takes five tokens, "(" x y z ")", starting at 0, 5 and 10, and the name is token 15.
// Asking for 16 tokens makes all these indexes valid, the name's too.
bool has_points(const std::vector<std::string>& t) {
    if (t.size() < 16) {
        return false;
    }
    for (int p = 0; p < 15; p += 5) {
        if (t[p] != "(" || t[p + 4] != ")" || !is_number(t[p + 1]) || !is_number(t[p + 2]) ||
            !is_number(t[p + 3])) {
            return false;
        }
    }
    return true;
}

// A standard face with blanks around its parentheses, as these editors
// write it: points, name, five numbers, and perhaps three more.
bool is_standard_face(const std::vector<std::string>& t) {
    if (!has_points(t) || (t.size() != 21 && t.size() != 24)) {
        return false;
    }
    for (std::size_t i = 16; i < t.size(); ++i) {
        if (!is_number(t[i])) {
            return false;
        }
    }
    return true;
}

// Removes blanks and tabs but no CR. Once the first search has found a character the last one must
// find one too, so the length cannot go wrong.
std::string trimmed(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

// The map-version line, with any blanks and tabs around and between its words.
bool is_map_version(const std::string& line) {
    const std::string core = trimmed(line);
    const std::string key = "\"mapversion\"", value = "\"220\"";
    // The key must start the text, the value must end it, and the first character after the key
    // that is no blank or tab must be where the value starts. With one blank the text has 18
    // characters: the search from 12 finds 13, which is 18 - 5. With no blank between them the
    // size test already fails.
    return core.size() > key.size() + value.size() && core.compare(0, key.size(), key) == 0 &&
           core.compare(core.size() - value.size(), value.size(), value) == 0 &&
           core.find_first_not_of(" \t", key.size()) == core.size() - value.size();
}

// The first entity holds faces directly (brushes copied out of an editor):
// the first line inside its brace, comments aside, is a face.
bool bare_brushes(const std::vector<std::string>& lines) {
    std::size_t i = 0;
    while (i < lines.size() && trimmed(lines[i]).rfind('{', 0) != 0) {
        ++i;
    }
    // The step past the brace comes first. If no line starts with a brace, the index is already at
    // the end, the loop does not run and the answer is false. In an ordinary entity the first line
    // met is a key or a brush's brace, not a parenthesis.
    for (++i; i < lines.size(); ++i) {
        const std::string core = trimmed(lines[i]);
        if (!core.empty() && core.rfind("//", 0) != 0 && !is_map_version(core)) {
            return core[0] == '(';
        }
    }
    return false;
}

// The base plane as the compilers take it: the normal divided by its
// length, the first plane of the largest dot product.
int base_plane(const projection::face_points& p) {
    using projection::add;
    const projection::v3 c = projection::cross(add(p[0], p[1], -1), add(p[2], p[1], -1));
    const double length = std::sqrt(projection::dot(c, c));
    // Dividing scales all six products alike, so only its rounding can change the choice, and that
    // is what decides a 45-degree face. Points on one line would give a length of 0 and components
    // that are not numbers, so the caller must sort those faces out first.
    const projection::v3 n = {c[0] / length, c[1] / length, c[2] / length};
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        // The comparison is strict, so of two equal products the plane with the lower index stays.
        // Using >= would turn every exact tie the other way.
        if (projection::dot(n, projection::base_vector(i, 0)) >
            projection::dot(n, projection::base_vector(best, 0))) {
            best = i;
        }
    }
    return best;
}

// Texture coordinates of the written axes and of the standard compiler's,
// over the three world directions: the same where there is no plane.
bool same_axes(const projection::face_points& p, const projection::valve_texture& tex,
               const projection::standard_values& values, int base) {
    const projection::v3 origin = {0, 0, 0};
    const projection::texcoord s0 = projection::standard_texcoord(p, values, origin, base);
    const projection::texcoord v0 = projection::valve_texcoord(tex, origin);
    // Coordinates change linearly over space, so the difference between a unit step and the origin
    // is the change per unit along that direction. Three steps compare the axes with the scales
    // applied; the values at the origin, compared last, are the shifts.
    for (int k = 0; k < 3; ++k) {
        projection::v3 e = {0, 0, 0};
        e[k] = 1;
        const projection::texcoord s = projection::standard_texcoord(p, values, e, base);
        const projection::texcoord v = projection::valve_texcoord(tex, e);
        if (std::fabs((s.s - s0.s) - (v.s - v0.s)) > 1e-8 ||
            std::fabs((s.t - s0.t) - (v.t - v0.t)) > 1e-8) {
            return false;
        }
    }
    return std::fabs(s0.s - v0.s) <= 1e-9 && std::fabs(s0.t - v0.t) <= 1e-9;
}

using all_warnings = std::vector<facefold::warning_list::entry>;

struct pass_output {
    std::string text;
    facefold::face_counts faces;
    all_warnings warnings;
};

// Runs one pass wholly in memory. It returns a value, so it can only use EXPECT checks: after a
// failed pass it still returns what was written, and the caller's comparisons then fail too.
pass_output convert(const std::string& source, facefold::conversion_direction direction,
                    bool keep_alignment) {
    facefold::memory_source memory{source};
    facefold::line_reader reader = facefold::make_line_reader(facefold::make_source(memory));
    pass_output r;
    facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(r.text));
    facefold::pass_report report;
    // The lambda captures nothing and reaches the vector through the context pointer, so
    // r.warnings must outlive the pass. The warnings are kept in the order in which the pass
    // reports them.
    report.warnings.each = {&r.warnings, [](void* context, const facefold::warning_list::entry& w) {
                                static_cast<all_warnings*>(context)->push_back(w);
                            }};
    facefold::pass_settings settings;
    settings.direction = direction;
    settings.faces.keep_alignment = keep_alignment;
    EXPECT_EQ(facefold::convert_lines(reader, out, report, settings),
              facefold::pass_status::completed);
    // The text is complete only after the flush, since the buffer may still hold its last bytes,
    // so this must come before r is returned.
    EXPECT_TRUE(facefold::flush(out));
    r.faces = report.faces;
    return r;
}

// Sums over several maps, added to by check_standard_map. A map is counted in maps only at the
// very end of its check, so one that was given up halfway shows as a missing map in the test's
// last comparisons.
struct totals {
    std::uint64_t maps = 0;
    std::uint64_t written = 0;    // faces written in the Worldcraft 3.3 form
    std::uint64_t collinear = 0;  // of those, faces without a plane
    std::uint64_t forty_five = 0; // of those, faces that depend on the compiler
    std::uint64_t bare = 0;       // maps without an entity, so without a map-version line
};

// The whole trimmed line must match. A null result means that the line is no known header and has
// to be compared in the ordinary way.
const char* header_in_valve_form(const std::string& core) {
    if (core == "// Format: Standard") {
        return "// Format: Valve";
    }
    if (core == "// Format: Quake2") {
        return "// Format: Quake2 (Valve)";
    }
    if (core == "// Format: Quake3 (legacy)") {
        return "// Format: Quake3 (Valve)";
    }
    return nullptr;
}

// The standard map `source` converted into the Worldcraft 3.3 form and back.
void check_standard_map(const std::string& source, totals& all) {
    using warning_at = std::pair<std::uint64_t, warning_kind>;
    const pass_output valve = convert(source, facefold::conversion_direction::to_valve, false);
    const std::vector<std::string> in = source_lines(source);
    const std::vector<std::string> out = destination_lines(valve.text);
    std::vector<warning_at> expected_warnings;
    std::uint64_t written = 0;
    std::uint64_t forty_five = 0;
    std::uint64_t map_versions = 0;
    // s walks the source and d the destination. They drift apart only at map-version lines: those
    // of the source are skipped, and one in the destination is stepped over and counted wherever
    // it appears.
    std::size_t d = 0;
    for (std::size_t s = 0; s < in.size(); ++s) {
        const std::uint64_t line = s + 1;
        const std::string& source_line = in[s];
        if (is_map_version(source_line)) {
            continue;
        }
        if (d < out.size() && trimmed(out[d]) == "\"mapversion\" \"220\"") {
            ++map_versions;
            ++d;
        }
        if (d >= out.size()) {
            ADD_FAILURE() << "destination ends before source line " << line;
            return;
        }
        const std::string& got = out[d++];
        const std::string core = trimmed(source_line);
        if (const char* header = header_in_valve_form(core)) {
            EXPECT_EQ(trimmed(got), header) << "line " << line;
            continue;
        }
        const std::vector<std::string> t = tokens(core);
        // What does not start with a parenthesis, empty lines included, must arrive unchanged with
        // its blanks and tabs. Only the lines that pass this point are faces or attempts at one.
        if (core.empty() || core[0] != '(') {
            EXPECT_EQ(got, source_line) << "line " << line;
            continue;
        }
        if (!is_standard_face(t)) {
            EXPECT_EQ(got, source_line) << "line " << line;
            expected_warnings.emplace_back(line, warning_kind::face_not_standard_form);
            continue;
        }
        ++written;
        const std::size_t indent = source_line.find('(');
        EXPECT_EQ(got.substr(0, indent), source_line.substr(0, indent)) << "line " << line;
        const std::vector<std::string> g = tokens(got);
        const bool flags = t.size() == 24;
        // A source face has 21 tokens, or 24 with the three extra numbers. Two axes of three
        // numbers and four brackets add 10, which gives 31 or 34. The fixed indexes used from here
        // on depend on this test.
        if (g.size() != (flags ? 34u : 31u) || !has_points(g) || g[16] != "[" || g[21] != "]" ||
            g[22] != "[" || g[27] != "]") {
            ADD_FAILURE() << "line " << line << " written as: " << got;
            continue;
        }
        EXPECT_EQ(
            got, std::string(got.substr(0, indent)) +
                     [&] {
                         std::string single;
                         for (const std::string& item : g) {
                             single += (single.empty() ? "" : " ") + item;
                         }
                         return single;
                     }())
            << "line " << line << ": single blanks, none at the end";
        projection::face_points points;
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(number(g[5 * i + 1 + k]), number(t[5 * i + 1 + k])) << "line " << line;
                points[i][k] = number(t[5 * i + 1 + k]);
            }
        }
        EXPECT_EQ(g[15], t[15]) << "line " << line;
        // Stops before token 15, because a name may well contain an "e" or a plus sign.
        for (std::size_t i = 1; i < 15; ++i) {
            EXPECT_EQ(g[i].find_first_of("eE+"), std::string::npos)
                << "line " << line << ": " << got;
        }
        for (std::size_t i = 16; i < g.size(); ++i) {
            EXPECT_EQ(g[i].find_first_of("eE"), std::string::npos)
                << "line " << line << ": " << got;
            // Compared as text, since as doubles -0 and 0 are equal and the sign would go
            // unnoticed.
            EXPECT_NE(g[i], "-0") << "line " << line << ": " << got;
        }
        // Shifts, rotation and scales as the same doubles, a scale of 0 as 1.
        const projection::standard_values values{number(t[16]), number(t[17]), number(t[18]),
                                                 number(t[19]), number(t[20])};
        const double scale_s = values.u_scale == 0 ? 1 : values.u_scale;
        const double scale_t = values.v_scale == 0 ? 1 : values.v_scale;
        EXPECT_EQ(number(g[20]), values.u_offset) << "line " << line;
        EXPECT_EQ(number(g[26]), values.v_offset) << "line " << line;
        EXPECT_EQ(number(g[28]), values.rotation) << "line " << line;
        EXPECT_EQ(number(g[29]), scale_s) << "line " << line;
        EXPECT_EQ(number(g[30]), scale_t) << "line " << line;
        if (flags) {
            EXPECT_EQ(std::vector<std::string>(g.begin() + 31, g.end()),
                      std::vector<std::string>(t.begin() + 21, t.end()))
                << "line " << line;
        }
        // Built from the written tokens, so the projection is tested on what a compiler would
        // read, with any digits lost in printing.
        const projection::valve_texture tex{{number(g[17]), number(g[18]), number(g[19])},
                                            number(g[20]),
                                            {number(g[23]), number(g[24]), number(g[25])},
                                            number(g[26]),
                                            number(g[29]),
                                            number(g[30])};
        // Without a plane there is no base plane to compute, and base_plane would divide by 0. The
        // axes are compared for plane 0 instead, and the face expects this one warning and never
        // the 45-degree one.
        if (projection::collinear(points)) {
            ++all.collinear;
            expected_warnings.emplace_back(line, warning_kind::collinear_points);
            EXPECT_TRUE(same_axes(points, tex, values, 0)) << "line " << line << ": " << got;
            continue;
        }
        const int base = base_plane(points);
        EXPECT_TRUE(projection::looks_same(points, tex, values, base))
            << "line " << line << ": " << source_line << "\nwritten as " << got;
        const int theirs = projection::single_base(points);
        // Planes 2k and 2k + 1 count as one choice here: 0 and 1 both give 0, while 1 and 2
        // differ. Even with another choice, the face depends on the compiler only if the written
        // axes look wrong on the single-precision plane.
        if (theirs / 2 != base / 2 && !projection::looks_same(points, tex, values, theirs)) {
            ++forty_five;
            expected_warnings.emplace_back(line, warning_kind::depends_on_compiler);
        }
    }
    if (d < out.size() && trimmed(out[d]) == "\"mapversion\" \"220\"") {
        ++map_versions;
        ++d;
    }
    EXPECT_EQ(d, out.size()) << "destination has lines the source has not";
    const bool bare = bare_brushes(in);
    // One map-version line is due for each map, however many the source had, and none where
    // brushes stand without an entity around them.
    EXPECT_EQ(map_versions, bare ? 0u : 1u);
    all.bare += bare;

    std::vector<warning_at> warnings;
    for (const facefold::warning_list::entry& w : valve.warnings) {
        warnings.emplace_back(w.line, w.kind);
    }
    // Both lists are sorted by line and then by kind, so the order in which the pass reports its
    // warnings does not matter, but a missing or repeated one does.
    std::sort(warnings.begin(), warnings.end());
    std::sort(expected_warnings.begin(), expected_warnings.end());
    EXPECT_EQ(warnings, expected_warnings);
    EXPECT_EQ(valve.faces.rewritten, written);
    EXPECT_EQ(valve.faces.depends_on_compiler, forty_five);
    all.written += written;
    all.forty_five += forty_five;

    // And back: the plain conversion gives the standard map's lines, its
    // points and names exactly, its numbers as six decimals of their floats.
    const pass_output back =
        convert(valve.text, facefold::conversion_direction::to_standard, false);
    const std::vector<std::string> again = destination_lines(back.text);
    // Every line of the result ends with CR LF, so reading it gives one empty line more.
    ASSERT_EQ(again.size(), in.size() - std::count_if(in.begin(), in.end(), is_map_version) + 1);
    EXPECT_EQ(again.back(), "");
    // Counts the lines that came back. It moves only for source lines that are no map-version
    // line, and the size check above keeps it within range.
    std::size_t a = 0;
    for (std::size_t s = 0; s < in.size(); ++s) {
        if (is_map_version(in[s])) {
            continue;
        }
        const std::string& got = again[a++];
        const std::vector<std::string> t = tokens(in[s]);
        if (!is_standard_face(t)) {
            EXPECT_EQ(got, in[s]) << "back, line " << s + 1;
            continue;
        }
        const std::vector<std::string> g = tokens(got);
        if (g.size() != t.size()) {
            ADD_FAILURE() << "back, line " << s + 1 << " written as: " << got;
            continue;
        }
        for (std::size_t i = 0; i < 16; ++i) {
            // Tokens 0, 5, 10 and 4, 9, 14 are the parentheses and 15 is the name, compared as
            // text. The nine coordinates between them are compared as doubles, so "16" and "16.0"
            // are the same.
            if (i % 5 == 0 || i % 5 == 4 || i == 15) {
                EXPECT_EQ(g[i], t[i]) << "back, line " << s + 1;
            } else {
                EXPECT_EQ(number(g[i]), number(t[i])) << "back, line " << s + 1;
            }
        }
        for (std::size_t i = 16; i < 21; ++i) {
            double want = number(t[i]);
            want = i >= 19 && want == 0 ? 1 : want;
            // The fixed part allows for rounding to six decimals, the relative part for rounding
            // to a float. For 1000 the allowance is about 0.000121, for 0 just 0.000001. A scale
            // of 0 (tokens 19 and 20) is expected back as 1.
            EXPECT_NEAR(number(g[i]), want, 1e-6 + std::fabs(want) * 1.2e-7)
                << "back, line " << s + 1 << ": " << got;
        }
        if (t.size() == 24) {
            EXPECT_EQ(std::vector<std::string>(g.begin() + 21, g.end()),
                      std::vector<std::string>(t.begin() + 21, t.end()))
                << "back, line " << s + 1;
        }
    }
    ++all.maps;
}

// A folder that does not exist gives an empty list and no exception, so the caller can skip the
// test. The order of a directory listing is unspecified; sorting makes runs report the maps in the
// same order.
std::vector<fs::path> maps_in(const char* folder) {
    std::vector<fs::path> maps;
    const fs::path dir = fs::path(FACEFOLD_SHARED_MAPS) / folder;
    if (fs::is_directory(dir)) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() == ".map") {
                maps.push_back(entry.path());
            }
        }
    }
    std::sort(maps.begin(), maps.end());
    return maps;
}

TEST(ToValveRealMaps, EveryFaceLooksAsTheStandardCompilersShowIt) {
    const std::vector<fs::path> standard = maps_in("standard");
    const std::vector<fs::path> valve = maps_in("valve220");
    if (standard.empty() && valve.empty()) {
        GTEST_SKIP() << "no real maps in " << FACEFOLD_SHARED_MAPS;
    }
    totals from_standard, from_kept;
    for (const fs::path& map : standard) {
        SCOPED_TRACE(map.filename().string());
        check_standard_map(read_file(map.string()), from_standard);
    }
    std::uint64_t to_standard = 0;
    std::uint64_t already_standard = 0; // standard faces among them, copied
    for (const fs::path& map : valve) {
        SCOPED_TRACE(map.filename().string() + " after --keep-alignment");
        // The kept text is a standard map made from a Worldcraft 3.3 one, so it can go through the
        // same check as the others. Its faces are those rewritten here plus those that were
        // standard already, and that sum is compared at the end.
        const pass_output kept =
            convert(read_file(map.string()), facefold::conversion_direction::to_standard, true);
        to_standard += kept.faces.rewritten;
        already_standard += kept.faces.standard_form;
        check_standard_map(kept.text, from_kept);
    }
    // uint64_t is not the same type on all platforms, and printf does not convert its arguments,
    // so each count is cast to match %llu.
    const auto n = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    std::printf("to the standard form (--keep-alignment): %llu faces of %llu maps, %llu copied "
                "as standard already\n"
                "to the Worldcraft 3.3 form: %llu faces of %llu standard maps (%llu collinear, "
                "%llu 45-degree), %llu faces of %llu kept maps (%llu collinear, %llu 45-degree); "
                "%llu maps without an entity\n",
                n(to_standard), n(valve.size()), n(already_standard), n(from_standard.written),
                n(from_standard.maps), n(from_standard.collinear), n(from_standard.forty_five),
                n(from_kept.written), n(from_kept.maps), n(from_kept.collinear),
                n(from_kept.forty_five), n(from_standard.bare + from_kept.bare));
    EXPECT_EQ(from_standard.maps, standard.size());
    EXPECT_EQ(from_kept.maps, valve.size());
    // A lower limit, so that the test cannot pass by finding hardly any faces. The skip above
    // applies only if both folders are empty; without the standard maps alone, this check fails.
    EXPECT_GT(from_standard.written, 10000u);
    EXPECT_EQ(from_kept.written, to_standard + already_standard);
    EXPECT_GT(already_standard, 0u); // the maps of mixed faces
}

} // namespace
