// Maps written by level editors, converted in memory and checked line by
// line against an independent reading of the source done with the C library.
#include "convert/pass.hpp"

#include "read_file.hpp"
#include "source_lines.hpp"
#include "texture_projection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every line has to end in CR LF: "a\r\nb\r\n" gives "a" and "b", and empty data gives no lines. A
// tail without CR LF fails the test and is left out. A lone LF doesn't split, so it stays inside a
// line and shows up when that line is compared.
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

// Splits at white space only, so a bracket is a token of its own just where blanks stand around
// it. The fixed positions used below depend on that.
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string t; in >> t;) {
        out.push_back(t);
    }
    return out;
}

// The whole text must be used up by strtod. For "" strtod also stops at the terminator, hence the
// separate test for emptiness.
bool is_number(const std::string& t) {
    char* end = nullptr;
    std::strtod(t.c_str(), &end);
    return !t.empty() && *end == '\0';
}

// Token positions of a face with blanks around every bracket, the way these
// editors write it.
bool has_points(const std::vector<std::string>& t) {
    // Fifteen tokens for three bracketed points, and at least one more for the texture name, which
    // callers read at position 15.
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

// Positions in a full face: 0 to 14 the points, 15 the texture name, 17 to 19 the U axis, 20 its
// offset, 23 to 25 the V axis, 26 its offset, 28 the rotation, 29 and 30 the scales. More tokens
// may follow.
bool is_wc33_face(const std::vector<std::string>& t) {
    return has_points(t) && t.size() >= 31 && t[16] == "[" && t[21] == "]" && t[22] == "[" &&
           t[27] == "]";
}

// The number passes through single precision before it is printed, so the expected text carries
// that rounding: "16777217" becomes "16777216.000000". The longest finite float takes under 50
// characters this way, so the buffer holds it.
std::string six_decimals(const std::string& text) {
    char out[128];
    std::snprintf(out, sizeof out, "%f", static_cast<double>(std::strtof(text.c_str(), nullptr)));
    return out;
}

// Every warning of a pass, as the pass hands each over.
using all_warnings = std::vector<facefold::warning_list::entry>;
// Must be called before the pass starts. Only the address of `into` is stored, so the vector has
// to outlive the pass.
void take_every_warning(facefold::warning_list& warnings, all_warnings& into) {
    warnings.each = {&into, [](void* context, const facefold::warning_list::entry& w) {
                         static_cast<all_warnings*>(context)->push_back(w);
                     }};
}

// Faces counted while walking one map. The tests use these to make sure that the checks really met
// faces of the kind they are about.
struct map_check {
    std::uint64_t faces_rewritten = 0;
    std::uint64_t faces_copied = 0;
    std::uint64_t flags_kept = 0;
};

// Converts with the default settings, then walks source and destination side by side and works out
// from the source alone what each destination line and each warning should be.
map_check check_map(const fs::path& path) {
    const std::string source = read_file(path.string());
    facefold::memory_source memory{source};
    facefold::line_reader reader = facefold::make_line_reader(facefold::make_source(memory));
    std::string destination;
    facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(destination));
    facefold::pass_report report;
    all_warnings warnings;
    take_every_warning(report.warnings, warnings);
    EXPECT_EQ(facefold::convert_lines(reader, out, report), facefold::pass_status::completed);
    // The destination string is complete only once the buffer has been flushed, so this comes
    // before any line of it is read.
    EXPECT_TRUE(facefold::flush(out));

    const std::vector<std::string> in = source_lines(source);
    const std::vector<std::string> converted = destination_lines(destination);
    map_check check;
    std::vector<std::pair<std::uint64_t, facefold::warning_kind>> expected_warnings;
    // `d` runs over the destination and `s` over the source. `d` falls one behind for each source
    // line that the conversion drops.
    std::size_t d = 0;
    for (std::size_t s = 0; s < in.size(); ++s) {
        const std::string& line = in[s];
        // A blank line has no indent position. Its body becomes "", which takes the branch for
        // copied lines, so `indent` is a real position wherever a face is checked.
        const std::size_t indent = line.find_first_not_of(" \t");
        const std::string body = indent == std::string::npos ? "" : line.substr(indent);
        // This key has no counterpart in the destination, so `d` stays where it is.
        if (body == "\"mapversion\" \"220\"") {
            continue;
        }
        if (d >= converted.size()) {
            ADD_FAILURE() << "destination ends before source line " << s + 1;
            break;
        }
        const std::string& got = converted[d++];
        if (line == "// Format: Valve") {
            EXPECT_EQ(got, "// Format: Standard");
        } else if (line == "// Format: Quake2 (Valve)") {
            EXPECT_EQ(got, "// Format: Quake2");
        } else if (body.empty() || body[0] != '(') {
            EXPECT_EQ(got, line) << "line " << s + 1;
        } else {
            const std::vector<std::string> t = tokens(body);
            // A face in another form must come out unchanged and be warned about. It still needs
            // its three points; otherwise the line wasn't understood by this test.
            if (!is_wc33_face(t)) {
                EXPECT_TRUE(has_points(t)) << "line " << s + 1 << ": " << line;
                EXPECT_EQ(got, line) << "line " << s + 1;
                expected_warnings.emplace_back(s + 1, facefold::warning_kind::face_not_source_form);
                ++check.faces_copied;
                continue;
            }
            ++check.faces_rewritten;
            // The Quake 2 variant: contents, surface flags, value, carried over.
            const bool flags = t.size() == 34;
            // 34 tokens are the 31 of a full face and three more. With 32, 33 or over 34 the extra
            // text is expected to be dropped with a warning, so the written face then has 21
            // tokens again.
            if (flags) {
                ++check.flags_kept;
            } else if (t.size() > 31) {
                expected_warnings.emplace_back(s + 1, facefold::warning_kind::text_after_v_scale);
            }
            EXPECT_EQ(got.substr(0, indent), line.substr(0, indent));
            const std::vector<std::string> g = tokens(got);
            // 15 tokens of points, the texture name and five numbers make 21; the three carried
            // over make 24. The indexes below rely on this count.
            if (g.size() != (flags ? 24u : 21u)) {
                ADD_FAILURE() << "line " << s + 1 << " written as: " << got;
                continue;
            }
            // In each group of five the first and last tokens are brackets, compared as text.
            // Coordinates are compared as values, since their text may change: an exponent in the
            // source has to be written out as a plain decimal.
            for (int p = 0; p < 15; ++p) {
                if (p % 5 == 0 || p % 5 == 4) {
                    EXPECT_EQ(g[p], t[p]);
                } else {
                    EXPECT_EQ(std::strtod(g[p].c_str(), nullptr),
                              std::strtod(t[p].c_str(), nullptr))
                        << "line " << s + 1 << " point text " << g[p];
                    EXPECT_EQ(g[p].find_first_of("eE+"), std::string::npos) << g[p];
                }
            }
            EXPECT_EQ(g[15], t[15]);
            // The two axes at 17 to 19 and 23 to 25 have no place in the standard form, so the
            // list jumps over them: written token 17 comes from source token 26. These are
            // compared as text, which checks the number of decimals too.
            const int reals[] = {20, 26, 28, 29, 30}; // offsets, rotation, scales
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(g[16 + i], six_decimals(t[reals[i]])) << "line " << s + 1;
            }
            if (flags) {
                EXPECT_EQ(std::vector<std::string>(g.begin() + 21, g.end()),
                          std::vector<std::string>(t.begin() + 31, t.end()))
                    << "line " << s + 1;
            }
            // Splitting into tokens hides the blank that ends a rewritten face, so it is checked
            // on the line itself.
            EXPECT_EQ(got.back(), ' ');
        }
    }
    // The loop ends with the source, so surplus destination lines would go unnoticed without this.
    EXPECT_EQ(d, converted.size()) << "destination has lines the source has not";

    // The warnings about how faces look are check_alignment's.
    std::vector<std::pair<std::uint64_t, facefold::warning_kind>> reading_warnings;
    // Both lists are in source order, so this comparison also checks the order and the line
    // numbers of the warnings.
    for (const facefold::warning_list::entry& w : warnings) {
        if (w.kind != facefold::warning_kind::depends_on_compiler) {
            reading_warnings.emplace_back(w.line, w.kind);
        }
    }
    EXPECT_EQ(reading_warnings, expected_warnings);
    return check;
}

// All that one pass leaves behind, so that the plain and the fitted conversion of a source can be
// held side by side.
struct converted {
    std::string destination;
    facefold::pass_report report;
    all_warnings warnings;
};

// The same pass as in check_map, but with the option chosen by the caller and the results returned
// instead of compared. The sink and the warning list are set up on members of `c`, so the flush
// has to come before it is returned.
converted convert(const std::string& source, bool keep_alignment) {
    facefold::memory_source memory{source};
    facefold::line_reader reader = facefold::make_line_reader(facefold::make_source(memory));
    converted c;
    take_every_warning(c.report.warnings, c.warnings);
    facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(c.destination));
    facefold::pass_settings settings;
    settings.faces.keep_alignment = keep_alignment;
    EXPECT_EQ(facefold::convert_lines(reader, out, c.report, settings),
              facefold::pass_status::completed);
    EXPECT_TRUE(facefold::flush(out));
    return c;
}

// Doesn't check the index. For source tokens is_wc33_face vouches for positions up to 30.
double number_at(const std::vector<std::string>& t, std::size_t i) {
    return std::strtod(t[i].c_str(), nullptr);
}

// What the notes of both modes count.
struct alignment_counts {
    facefold::face_counts plain, kept;
    // These faces are also part of look_different in both modes, so one count serves for both.
    std::uint64_t axis_along_normal = 0;
};

using warning_at = std::pair<std::uint64_t, facefold::warning_kind>;

// The warnings about how faces look, in order.
std::vector<warning_at> look_warnings(const all_warnings& warnings) {
    std::vector<warning_at> out;
    for (const facefold::warning_list::entry& w : warnings) {
        // check_alignment expects only depends_on_compiler from the plain conversion; the other
        // two kinds are expected with the option.
        if (w.kind == facefold::warning_kind::texture_sheared ||
            w.kind == facefold::warning_kind::axis_along_normal ||
            w.kind == facefold::warning_kind::depends_on_compiler) {
            out.emplace_back(w.line, w.kind);
        }
    }
    return out;
}

// Counts, with this file's own evaluation of both projections (and of the
// base plane in both precisions), what the notes of both modes count, and
// tells where their warnings belong; every fitted face keeps at least s.
alignment_counts check_alignment(const fs::path& path) {
    using facefold::warning_kind;
    using projection::verdict;
    const std::string source = read_file(path.string());
    const converted plain = convert(source, false);
    const converted kept = convert(source, true);
    const std::vector<std::string> in = source_lines(source);
    const std::vector<std::string> plain_lines = destination_lines(plain.destination);
    const std::vector<std::string> kept_lines = destination_lines(kept.destination);
    // One index `d` serves both destinations, which holds only while the option changes numbers
    // within lines and not the number of lines.
    EXPECT_EQ(plain_lines.size(), kept_lines.size());
    alignment_counts counts;
    std::vector<warning_at> plain_warnings, kept_warnings;
    std::size_t d = 0;
    for (std::size_t s = 0; s < in.size() && d < plain_lines.size() && d < kept_lines.size(); ++s) {
        // For a blank line the search gives npos, and the minimum turns that into the line's
        // length, so substr returns "" instead of throwing.
        const std::string body =
            in[s].substr(std::min(in[s].size(), in[s].find_first_not_of(" \t")));
        if (body == "\"mapversion\" \"220\"") {
            continue;
        }
        const std::vector<std::string> t = tokens(body);
        const std::vector<std::string> p = tokens(plain_lines[d]);
        const std::vector<std::string> k = tokens(kept_lines[d]);
        // Moves on before lines other than faces are skipped, to stay in step with the source. The
        // current line is therefore at d - 1 from here on.
        ++d;
        if (body.empty() || body[0] != '(' || !is_wc33_face(t)) {
            continue;
        }
        ++counts.plain.rewritten;
        ++counts.kept.rewritten;
        const std::uint64_t line = s + 1;
        projection::face_points points;
        for (int i = 0; i < 3; ++i) {
            points[i] = {number_at(t, 5 * i + 1), number_at(t, 5 * i + 2), number_at(t, 5 * i + 3)};
        }
        // The rotation at 28 is left out: this projection takes any turn from the axes themselves.
        const projection::valve_texture tex{{number_at(t, 17), number_at(t, 18), number_at(t, 19)},
                                            number_at(t, 20),
                                            {number_at(t, 23), number_at(t, 24), number_at(t, 25)},
                                            number_at(t, 26),
                                            number_at(t, 29),
                                            number_at(t, 30)};
        // Such a face has already been added to the rewritten counts; it is left out of the counts
        // and warnings about looks.
        if (projection::collinear(points)) {
            continue; // no plane: counted nowhere
        }
        // In a written face the five numbers follow 15 point tokens and the name, so they start at
        // 16: two offsets, the rotation, two scales.
        auto values = [&](const std::vector<std::string>& g) {
            return projection::standard_values{number_at(g, 16), number_at(g, 17), number_at(g, 18),
                                               number_at(g, 19), number_at(g, 20)};
        };
        // Only the pass with the option is expected to warn here, while both count the face. Its
        // numbers must equal the source's by value, as no fit replaces them.
        if (projection::axis_along_normal(points, tex)) {
            // Looks different in both modes; the option writes its own numbers.
            ++counts.axis_along_normal;
            ++counts.plain.look_different;
            ++counts.kept.look_different;
            kept_warnings.emplace_back(line, warning_kind::axis_along_normal);
            const int own[] = {20, 26, 28, 29, 30};
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(number_at(k, 16 + i), number_at(t, own[i])) << "line " << line;
            }
            continue;
        }
        // Both verdicts are taken from the numbers as written, so the rounding done in writing is
        // part of what is judged.
        const verdict before = projection::verdict_of(points, tex, values(p));
        const verdict after = projection::verdict_of(points, tex, values(k));
        if (before == verdict::depends_on_compiler) {
            ++counts.plain.depends_on_compiler;
            plain_warnings.emplace_back(line, warning_kind::depends_on_compiler);
        }
        if (before == verdict::differs) {
            ++counts.plain.look_different;
            EXPECT_TRUE(projection::compare_looks(points, tex, values(k)).s_same)
                << "line " << line << ": " << in[s] << "\n"
                << kept_lines[d - 1];
            // Adds 1 only if the fitted numbers look the same. A fit whose look depends on the
            // compiler doesn't make the face fixable.
            counts.plain.fixable += after == verdict::same;
        }
        if (after == verdict::depends_on_compiler) {
            ++counts.kept.depends_on_compiler;
            kept_warnings.emplace_back(line, warning_kind::depends_on_compiler);
        } else if (after == verdict::differs) {
            ++counts.kept.look_different;
            kept_warnings.emplace_back(line, warning_kind::texture_sheared);
        }
    }
    // Nothing above raises counts.kept.fixable, so the report made with the option has to leave
    // that count at its starting value.
    const auto same_counts = [](const facefold::face_counts& a, const facefold::face_counts& b) {
        EXPECT_EQ(a.rewritten, b.rewritten);
        EXPECT_EQ(a.look_different, b.look_different);
        EXPECT_EQ(a.fixable, b.fixable);
        EXPECT_EQ(a.depends_on_compiler, b.depends_on_compiler);
    };
    {
        SCOPED_TRACE("plain conversion");
        same_counts(plain.report.faces, counts.plain);
        EXPECT_EQ(look_warnings(plain.warnings), plain_warnings);
    }
    {
        SCOPED_TRACE("--keep-alignment");
        same_counts(kept.report.faces, counts.kept);
        EXPECT_EQ(look_warnings(kept.warnings), kept_warnings);
    }
    return counts;
}

// A missing folder gives an empty list, on which the tests skip themselves. Subfolders aren't
// searched, and the list is sorted because directory iteration has no set order.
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

TEST(RealMaps, Worldcraft33MapsConvert) {
    const std::vector<fs::path> maps = maps_in("valve220");
    if (maps.empty()) {
        GTEST_SKIP() << "no real maps in " << FACEFOLD_SHARED_MAPS << "/valve220";
    }
    std::uint64_t rewritten = 0;
    for (const fs::path& map : maps) {
        SCOPED_TRACE(map.filename().string());
        rewritten += check_map(map).faces_rewritten;
    }
    // Without a lower bound, maps holding hardly any faces of this form would pass with next to
    // nothing checked.
    EXPECT_GT(rewritten, 10000u);
}

TEST(RealMaps, KeepAlignmentKeepsEveryFaceThatCanBeKept) {
    const std::vector<fs::path> maps = maps_in("valve220");
    if (maps.empty()) {
        GTEST_SKIP() << "no real maps in " << FACEFOLD_SHARED_MAPS << "/valve220";
    }
    alignment_counts all;
    for (const fs::path& map : maps) {
        SCOPED_TRACE(map.filename().string());
        const alignment_counts c = check_alignment(map);
        // Adds this map's counts to the totals, field by field, first for the plain conversion and
        // then for the one with the option.
        for (auto [to, from] : {std::pair{&all.plain, &c.plain}, std::pair{&all.kept, &c.kept}}) {
            to->rewritten += from->rewritten;
            to->look_different += from->look_different;
            to->fixable += from->fixable;
            to->depends_on_compiler += from->depends_on_compiler;
        }
        all.axis_along_normal += c.axis_along_normal;
    }
    // The type behind std::uint64_t differs between platforms, while %llu needs unsigned long
    // long.
    const auto n = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    std::printf("faces: %llu rewritten; plainly %llu look different (%llu with an axis along the "
                "normal), %llu of them kept by the fit, %llu more depend on the compiler; with the "
                "fit %llu look different, %llu more depend on the compiler\n",
                n(all.plain.rewritten), n(all.plain.look_different), n(all.axis_along_normal),
                n(all.plain.fixable), n(all.plain.depends_on_compiler), n(all.kept.look_different),
                n(all.kept.depends_on_compiler));
    // More than half of the faces that look different must be kept by the fit: of 7, at least 4.
    EXPECT_GT(all.plain.fixable, all.plain.look_different / 2);
    // Both kinds of faces that no fit shows alike occur in these maps.
    EXPECT_GT(all.axis_along_normal, 0u);
    EXPECT_GT(all.kept.depends_on_compiler, 0u);
}

// The Quake 2 variant's origin brushes stay origin brushes.
TEST(RealMaps, Quake2OriginBrushesKeepTheirContents) {
    const fs::path map = fs::path(FACEFOLD_SHARED_MAPS) / "valve220" / "bevytb_example_q2valve.map";
    if (!fs::exists(map)) {
        GTEST_SKIP() << "no real map " << map.string();
    }
    const std::string source = read_file(map.string());
    const std::vector<std::string> in = source_lines(source);
    const std::ptrdiff_t in_source = std::count_if(in.begin(), in.end(), [](const std::string& l) {
        return l.find(" 16777216 0 0") != std::string::npos;
    });
    // With no such brush in the source, the comparison below would pass as 0 equals 0.
    ASSERT_GT(in_source, 0);
    for (const bool keep : {false, true}) {
        const std::vector<std::string> lines = destination_lines(convert(source, keep).destination);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) {
                                    // Unlike the search in the source, this one is tied to the end
                                    // of the line and includes the closing blank that rewritten
                                    // faces get. The length test keeps the position given to
                                    // compare from wrapping round.
                                    const std::string end = " 16777216 0 0 ";
                                    return l.size() > end.size() &&
                                           l.compare(l.size() - end.size(), end.size(), end) == 0;
                                }),
                  in_source);
    }
}

TEST(RealMaps, StandardMapsChangeOnlyTheirLineEnds) {
    const std::vector<fs::path> maps = maps_in("standard");
    if (maps.empty()) {
        GTEST_SKIP() << "no real maps in " << FACEFOLD_SHARED_MAPS << "/standard";
    }
    for (const fs::path& map : maps) {
        SCOPED_TRACE(map.filename().string());
        // Faces in the standard form have points but no bracketed axes, so check_map expects each
        // to be copied as it stands, and destination_lines insists on CR LF. The second count
        // rules out a map without faces.
        const map_check check = check_map(map);
        EXPECT_EQ(check.faces_rewritten, 0u);
        EXPECT_GT(check.faces_copied, 0u);
    }
}

} // namespace
