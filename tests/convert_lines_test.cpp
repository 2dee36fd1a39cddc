/*
 * Runs whole maps through the line pass and compares the bytes written, the warnings and the final
 * status with what is expected. Most tests go through one helper, which puts a text behind a line
 * reader, lets the pass fill an output buffer and a report, flushes, and flattens the report into
 * plain rows that can be compared. The same inputs are repeated with tiny and with full blocks,
 * because a line may be read inside a block or across several, and both ways must agree. Other
 * tests put a failing source or sink at either end of the pass, and the last converts real files
 * to see which stream each message reaches.
 */
#include "cli/console_report.hpp"
#include "convert/pass.hpp"
#include "number_reference.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using facefold::pass_status;
using facefold::warning_kind;

// One warning flattened for comparison. The defaults let a table row name only line and kind, yet
// such a row is still strict: {1, nul_byte} also demands that no entity, no brush and no open
// blocks were reported.
struct seen_warning {
    std::uint64_t line;
    warning_kind kind;
    long long entity = -1; // of a face line in a brush, or where the map ends, else -1
    long long brush = -1;
    // Nonzero only where the map ends too early: a map cut off after "{", "{" and a face expects 2
    // here, one for the entity and one for the brush.
    std::uint64_t open_blocks = 0;
    // Used when whole vectors of warnings are compared, so order and number count as well. A field
    // added to the struct must be added here too, or a difference in it passes unnoticed.
    bool operator==(const seen_warning& o) const {
        return line == o.line && kind == o.kind && entity == o.entity && brush == o.brush &&
               open_blocks == o.open_blocks;
    }
};

// GoogleTest finds this by its name and the argument's namespace, and uses it when a comparison of
// warnings fails; without it the rows would be shown as raw bytes.
void PrintTo(const seen_warning& w, std::ostream* os) {
    *os << "{line " << w.line << ": " << facefold::warning_text(w.kind) << ", entity " << w.entity
        << ", brush " << w.brush << ", open " << w.open_blocks << "}";
}

struct pass_result {
    std::string output;
    std::vector<seen_warning> warnings;
    // The report's own count, which can be larger than the list above it: 25 faces that cannot be
    // converted give 25 here and 10 kept entries.
    std::uint64_t warning_count;
    pass_status status;
};

// Sends `input` through one complete pass. `block_size` sets both the reader's block and the
// output buffer, so a size of 1 puts a boundary between any two bytes on the way in and on the way
// out.
pass_result convert(const std::string& input, std::size_t block_size = facefold::read_block_size,
                    const facefold::pass_settings& settings = {}) {
    facefold::memory_source memory{input};
    facefold::line_reader reader =
        facefold::make_line_reader(facefold::make_source(memory), block_size);
    // Declared before the output buffer because the sink writes into r.output, which must exist
    // for as long as bytes can still be flushed into it.
    pass_result r;
    facefold::output_buffer out =
        facefold::make_output_buffer(facefold::make_sink(r.output), block_size);
    facefold::pass_report report;
    const facefold::warning_list& warnings = report.warnings;
    r.status = facefold::convert_lines(reader, out, report, settings);
    // The buffer may still hold the end of the map when the pass returns, so r.output is complete
    // only after this.
    facefold::flush(out);
    r.warning_count = warnings.count;
    for (const facefold::warning_list::entry& w : warnings.kept()) {
        // The two numbers are known independently of each other. A face behind the brace that
        // opens an entity gives entity 0 and brush -1, while a NUL in a key line gives -1 for
        // both. The -1 keeps "not known" apart from the valid number 0.
        r.warnings.push_back(
            {w.line, w.kind, w.brush.entity_known ? static_cast<long long>(w.brush.entity) : -1,
             w.brush.known ? static_cast<long long>(w.brush.brush) : -1, w.open_blocks});
    }
    return r;
}

// The fourth number in each bracket is the shift, here 16 and -8; 45 is the rotation, 0.5 and 2
// are the scales. It has no blank and no line end after it, so a test can append whatever should
// follow the last number.
const std::string wc_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 45 0.5 2";
// The face above once converted: the axes are gone and the five remaining numbers have six
// decimals. The blank at its end is part of the output, which is why surface flags are expected as
// std_face + "16777216 8 0 " with no blank between.
const std::string std_face =
    "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16.000000 -8.000000 45.000000 0.500000 2.000000 ";
// The same plane and numbers without texture axes. A pass into the standard form copies it with a
// warning, which makes it the handy way to get a warning on a chosen line; a pass in the other
// direction takes it as its source form.
const std::string quake_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 45 0.5 2";

// One row of the table. The warnings are compared as a complete list in order, so an empty list
// claims that the input gives none.
struct pass_case {
    const char* what;
    // A std::string and not a char pointer, because some inputs contain NUL bytes. Those rows need
    // the s suffix on their literals; a plain literal would end at its first NUL and test less
    // than it shows.
    std::string input;
    std::string output;
    std::vector<seen_warning> warnings;
};

const std::vector<pass_case> pass_cases = {
    {"one LF gives two empty lines", "\n", "\r\n\r\n", {}},
    {"LF lines become CR LF, with the empty read at the end", "a\nb\n", "a\r\nb\r\n\r\n", {}},
    {"a last line without line end gets one", "a\r\nb", "a\r\nb\r\n", {}},
    {"map-version line dropped", "{\n\"mapversion\" \"220\"\n}", "{\r\n}\r\n", {}},
    {"indented map-version line dropped", "{\n \t\"mapversion\" \"220\"\n}", "{\r\n}\r\n", {}},
    {"map-version look-alikes copied",
     "\"MapVersion\" \"220\"\n\"mapversion\" \"221\"\nx\"mapversion\" "
     "\"220\"\n\"mapversion\"\"220\"\n\"mapversion\"\t\"2200\"\n\"mapversion\" x \"220\"\n"
     "\"mapversion\"\t\"220\"x",
     "\"MapVersion\" \"220\"\r\n\"mapversion\" "
     "\"221\"\r\nx\"mapversion\" \"220\"\r\n\"mapversion\"\"220\"\r\n\"mapversion\"\t\"2200\"\r\n"
     "\"mapversion\" x \"220\"\r\n\"mapversion\"\t\"220\"x\r\n",
     {}},
    {"map-version line with trailing blanks and tabs dropped",
     "{\n\"mapversion\" \"220\" \t \n}",
     "{\r\n}\r\n",
     {}},
    {"map-version line with blanks and tabs between its words dropped",
     "{\n\"mapversion\"\t\"220\"\n\"mapversion\"  \"220\"\n  \"mapversion\"  \t \"220\" \n}",
     "{\r\n}\r\n",
     {}},
    {"a lone CR ends a line", "a\rb\n", "a\r\nb\r\n\r\n", {}},
    {"CR-only line ends, as old Mac editors wrote them",
     "{\r\"mapversion\" \"220\"\r" + wc_face + "\r}\r",
     "{\r\n" + std_face + "\r\n}\r\n\r\n",
     {}},
    {"0x1A mid-line ends the data",
     "ab\x1A"
     "cd\nef\n",
     "ab\r\n",
     {{1, warning_kind::data_after_eof_byte}}},
    {"0x1A as first byte", "\x1A", "\r\n", {}},
    {"0x1A as first byte, with more behind it",
     "\x1Axyz",
     "\r\n",
     {{1, warning_kind::data_after_eof_byte}}},
    {"0x1A as last byte is no warning", "a\n\x1A", "a\r\n\r\n", {}},
    // Found by the readers of each line, also where faces are read in the block.
    {"0x1A right after a face's usual end ends the data there",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 1 1\x1A 0 8 0\n" + wc_face,
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16.000000 -8.000000 0.000000 1.000000 1.000000 \r\n",
     {{1, warning_kind::data_after_eof_byte}}},
    {"0x1A after a face's V scale ends the data there",
     wc_face + "\x1A" + "\n" + wc_face,
     std_face + "\r\n",
     {{1, warning_kind::data_after_eof_byte}}},
    {"0x1A in a texture name cuts the face short",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W\x1AX [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 1 1\n",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W\r\n",
     {{1, warning_kind::face_not_source_form}, {1, warning_kind::data_after_eof_byte}}},
    {"0x1A in a short line after a NUL",
     "{\n\"a\" \0\"b\x1A\"\nc\n"s,
     "{\r\n\"a\" \r\n",
     {{2, warning_kind::nul_byte},
      {2, warning_kind::data_after_eof_byte},
      {2, warning_kind::map_ends_in_entity, 0, -1, 1}}},
    {"NUL ends the line's text", "ab\0cd\nef"s, "ab\r\nef\r\n", {{1, warning_kind::nul_byte}}},
    {"NUL cuts a map-version line short, so it is copied",
     "\"mapversion\" \"22\0\"0"s,
     "\"mapversion\" \"22\r\n",
     {{1, warning_kind::nul_byte}}},
    {"0xFF is an ordinary byte", "\xFF\n", "\xFF\r\n\r\n", {}},
    {"face rewritten", wc_face, std_face + "\r\n", {}},
    {"indented face rewritten, indented key copied",
     "\t" + wc_face + "\n  \"a\" \"b\"",
     "\t" + std_face + "\r\n  \"a\" \"b\"\r\n",
     {}},
    {"face line with a NUL after the V scale",
     wc_face + "\0 0 8 0"s,
     std_face + "\r\n",
     {{1, warning_kind::nul_byte}}},
    {"standard face copied and warned about",
     "{\n" + quake_face + "\n}",
     "{\r\n" + quake_face + "\r\n}\r\n",
     {{2, warning_kind::face_not_source_form}}},
    {"surface flags kept",
     "x\n" + wc_face + " 16777216 8 0",
     "x\r\n" + std_face + "16777216 8 0 \r\n",
     {}},
    {"other text after the V scale dropped and warned about",
     "x\n" + wc_face + " 0 8",
     "x\r\n" + std_face + "\r\n",
     {{2, warning_kind::text_after_v_scale}}},
    {"warnings come in line order",
     quake_face + "\n" + "ok\n" + wc_face + " 1\0x\n"s +
         "(\x1A"
         "z",
     quake_face + "\r\nok\r\n" + std_face + "\r\n(\r\n",
     {{1, warning_kind::face_not_source_form},
      {3, warning_kind::text_after_v_scale},
      {3, warning_kind::nul_byte},
      {4, warning_kind::face_not_source_form},
      {4, warning_kind::data_after_eof_byte}}},
    {"format headers name the format written",
     "// Format: Valve\n// Format: Quake2 (Valve)\n// Format: Quake3 (Valve)\n",
     "// Format: Standard\r\n// Format: Quake2\r\n// Format: Quake3 (legacy)\r\n\r\n",
     {}},
    {"format headers with blanks and tabs around them keep those",
     "// Format: Valve \n\t// Format: Valve\n  // Format: Quake2 (Valve)\t \n",
     "// Format: Standard \r\n\t// Format: Standard\r\n  // Format: Quake2\t \r\n\r\n",
     {}},
    {"only whole format headers are rewritten",
     "// format: Valve\n// Format: Quake2\n// Game: Valve\nx// Format: Valve\n// Format:  Valve",
     "// format: Valve\r\n// Format: Quake2\r\n// Game: Valve\r\nx// Format: Valve\r\n// Format:  "
     "Valve\r\n",
     {}},
    {"a UTF-8 byte-order mark stays before a first face",
     "\xEF\xBB\xBF" + wc_face + "\n",
     "\xEF\xBB\xBF" + std_face + "\r\n\r\n",
     {}},
    {"a UTF-8 byte-order mark before the header and the map-version line",
     "\xEF\xBB\xBF// Format: Valve\n\"mapversion\" \"220\"\n\xEF\xBB\xBF",
     "\xEF\xBB\xBF// Format: Standard\r\n\xEF\xBB\xBF\r\n",
     {}},
    {"a byte-order mark alone", "\xEF\xBB\xBF\"mapversion\" \"220\"", "\xEF\xBB\xBF", {}},
    {"face warnings name their entity and brush",
     "{\n\"classname\" \"worldspawn\"\n{\n" + quake_face + "\n}\n{\n" + wc_face +
         " 0 8\n}\n}\n{\n" + quake_face + "\n{\n}\n{\n" + quake_face + "\n}\n}",
     "{\r\n\"classname\" \"worldspawn\"\r\n{\r\n" + quake_face + "\r\n}\r\n{\r\n" + std_face +
         "\r\n}\r\n}\r\n{\r\n" + quake_face + "\r\n{\r\n}\r\n{\r\n" + quake_face + "\r\n}\r\n}\r\n",
     {{4, warning_kind::face_not_source_form, 0, 0},
      {7, warning_kind::text_after_v_scale, 0, 1},
      {11, warning_kind::face_not_source_form}, // among the entity's keys, in no brush
      {15, warning_kind::face_not_source_form, 1, 1}}},
    {"a patch is numbered as a brush, its own blocks inside it",
     "{\n{\n" + quake_face +
         "\n}\n{\npatchDef2\n{\nW\n( 1 1 0 0 0 )\n(\n( ( 0 0 0 0 0 ) )\n)\n}\n}\n{\n" + quake_face +
         "\n}\n}",
     "{\r\n{\r\n" + quake_face +
         "\r\n}\r\n{\r\npatchDef2\r\n{\r\nW\r\n( 1 1 0 0 0 )\r\n(\r\n( ( 0 0 0 0 0 ) "
         ")\r\n)\r\n}\r\n}\r\n{\r\n" +
         quake_face + "\r\n}\r\n}\r\n",
     {{3, warning_kind::face_not_source_form, 0, 0},
      {9, warning_kind::face_not_source_form, 0, 1},
      {10, warning_kind::face_not_source_form, 0, 1},
      {11, warning_kind::face_not_source_form, 0, 1},
      {16, warning_kind::face_not_source_form, 0, 2}}},
    {"braces count after blanks and tabs and with text after them, nowhere else",
     "  {\n\t{ // a brush\n\"k\" \"{\"\n// {\n" + quake_face + "\n\t} \nx{\n{\n" + quake_face +
         "\n}\n}\n}\n{\n{\n" + quake_face,
     "  {\r\n\t{ // a brush\r\n\"k\" \"{\"\r\n// {\r\n" + quake_face + "\r\n\t} \r\nx{\r\n{\r\n" +
         quake_face + "\r\n}\r\n}\r\n}\r\n{\r\n{\r\n" + quake_face + "\r\n",
     {{5, warning_kind::face_not_source_form, 0, 0},
      {9, warning_kind::face_not_source_form, 0, 1},
      {12, warning_kind::closing_brace_without_block},
      {15, warning_kind::face_not_source_form, 1, 0}, // after the brace that closes nothing
      {15, warning_kind::map_ends_in_brush, 1, 0, 2}}},
    {"a NUL or a 0x1A names the brush on a face line only",
     "{\n\"a\" \"b\0c\"\n{\n"s + wc_face + "\0 0 8\n// c\0d\n}\n{\n"s + wc_face + "\x1A" + "rest",
     "{\r\n\"a\" \"b\r\n{\r\n" + std_face + "\r\n// c\r\n}\r\n{\r\n" + std_face + "\r\n",
     {{2, warning_kind::nul_byte},
      {4, warning_kind::nul_byte, 0, 0},
      {5, warning_kind::nul_byte}, // in the brush, but no face
      {8, warning_kind::data_after_eof_byte, 0, 1},
      {8, warning_kind::map_ends_in_brush, 0, 1, 2}}},
    {"a brush on one line is told by its brush and copied, and its braces count",
     "{\n\"classname\" \"worldspawn\"\n{ " + wc_face + " " + wc_face + " }\n{\n" + quake_face +
         "\n}\n}\n{ \"classname\" \"func_wall\" \"message\" \"a } ( { b\" { " + wc_face +
         " } }\n{\n\t{ ( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) {BLUE [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1 }\n{\n" +
         quake_face + "\n} \"k\" \"}\" // }\n}",
     "{\r\n\"classname\" \"worldspawn\"\r\n{ " + wc_face + " " + wc_face + " }\r\n{\r\n" +
         quake_face + "\r\n}\r\n}\r\n{ \"classname\" \"func_wall\" \"message\" \"a } ( { b\" { " +
         wc_face +
         " } }\r\n{\r\n\t{ ( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) {BLUE [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1 "
         "}\r\n{\r\n" +
         quake_face + "\r\n} \"k\" \"}\" // }\r\n}\r\n",
     {{3, warning_kind::brush_on_one_line, 0, 0},
      {5, warning_kind::face_not_source_form, 0, 1},
      {8, warning_kind::brush_on_one_line, 1, 0},
      {10, warning_kind::brush_on_one_line, 2, 0},
      {12, warning_kind::face_not_source_form, 2, 1}}},
    {"a face after a brace that opens an entity is told by the entity",
     "{ " + wc_face + "\n}",
     "{ " + wc_face + "\r\n}\r\n",
     {{1, warning_kind::brush_on_one_line, 0, -1}}},
    {"a map cut short inside a brush",
     "{\n{\n" + wc_face,
     "{\r\n{\r\n" + std_face + "\r\n",
     {{3, warning_kind::map_ends_in_brush, 0, 0, 2}}},
    {"a map cut short inside an entity, after a brush",
     "{\n{\n}\n{\n}\n\"classname\" \"light\"\n",
     "{\r\n{\r\n}\r\n{\r\n}\r\n\"classname\" \"light\"\r\n\r\n",
     {{7, warning_kind::map_ends_in_entity, 0, -1, 1}}},
    {"a closing brace with no block open, alone or after another",
     "}\n{\n}\n} }\n",
     "}\r\n{\r\n}\r\n} }\r\n\r\n",
     {{1, warning_kind::closing_brace_without_block},
      {4, warning_kind::closing_brace_without_block},
      {4, warning_kind::closing_brace_without_block}}},
    {"surface flags before a comment kept, the comment dropped",
     "x\n" + wc_face + " 16777216 0 0 // origin\n" + wc_face + " 0 8 0//",
     "x\r\n" + std_face + "16777216 0 0 \r\n" + std_face + "0 8 0 \r\n",
     {{2, warning_kind::text_after_v_scale}, {3, warning_kind::text_after_v_scale}}},
};

// Each row gives the same result whatever the block size. The warning count can be compared with
// the size of the expected list only because no row has more warnings than the report keeps.
TEST(ConvertLines, Table) {
    for (const pass_case& c : pass_cases) {
        // Blocks of 1 and 3 bytes make longer lines run across block edges, while the usual size
        // holds a short row in one piece. The sizes are spelled as std::size_t because a braced
        // list needs a single type.
        for (std::size_t block : {std::size_t{1}, std::size_t{3}, facefold::read_block_size}) {
            const pass_result r = convert(c.input, block);
            EXPECT_EQ(r.status, pass_status::completed) << c.what;
            EXPECT_EQ(r.output, c.output) << c.what << ", block " << block;
            EXPECT_EQ(r.warnings, c.warnings) << c.what << ", block " << block;
            EXPECT_EQ(r.warning_count, c.warnings.size()) << c.what;
        }
    }
}

// The same lines after two blocks of others, where no byte of theirs was
// looked at before the pass: each reader of a line, in the block or not,
// finds a 0x1A in it itself.
TEST(ConvertLines, TableAfterTheFirstBlocks) {
    // Each line is 3 bytes long, so this many always take more than two blocks. With a block of 64
    // bytes, 128 / 3 + 1 is 43 lines or 129 bytes, one byte past the second block.
    const std::uint64_t lines_before = 2 * facefold::read_block_size / 3 + 1;
    std::string before;
    std::string before_written;
    for (std::uint64_t i = 0; i < lines_before; ++i) {
        // These lines hold no brace, face or NUL, so they add no warnings and leave the numbering
        // of entities and brushes in the row as it was.
        before += "xy\n";
        before_written += "xy\r\n";
    }
    for (const pass_case& c : pass_cases) {
        if (c.input.empty() || c.input.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            continue; // only the first line can be empty or start with a byte-order mark
        }
        const pass_result r = convert(before + c.input);
        std::vector<seen_warning> warnings = c.warnings;
        for (seen_warning& w : warnings) {
            w.line += lines_before;
        }
        EXPECT_EQ(r.output, before_written + c.output) << c.what;
        EXPECT_EQ(r.warnings, warnings) << c.what;
    }
}

// What follows a face's last number: braces of the map's structure, each a
// word of its own, are written after the face and counted as blocks (the
// map's end tells how many stay open); a comment after them, and any other
// text, is dropped with its warning. In both directions, with surface flags
// read as numbers before the braces, by either reader.
TEST(ConvertLines, BracesAfterAFace) {
    // What the face without axes becomes in the other direction. Its rotation of 45 turns the
    // axes, so their parts are the sine and cosine of 45 degrees in nine digits, 0.707106781,
    // while shifts, rotation and scales stay as they were.
    const std::string valve_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 0.707106781 0.707106781 0 16 "
                                   "] [ 0.707106781 -0.707106781 0 -8 ] 45 0.5 2";
    // Rotation is 0 here although the source says 45: the axes [ 1 0 0 ] and [ 0 -1 0 ] are not
    // turned, and they decide how the face looks. Like std_face this ends in a blank and
    // valve_face does not, hence the rows with "}" for some forms and " }" for others.
    const std::string kept_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 0 0.5 2 ";
    // Into the standard form, with --keep-alignment, into the Worldcraft 3.3
    // form; and a face of the other form, copied.
    enum class form { standard, kept_alignment, valve, standard_copied, valve_copied };
    struct brace_case {
        form into;
        const char* after;   // after the face in the source
        const char* written; // after the converted face
        std::vector<seen_warning> warnings;
    };
    const warning_kind kept = warning_kind::brace_after_face_kept;
    const warning_kind dropped = warning_kind::text_after_v_scale;
    const seen_warning in_entity{4, warning_kind::map_ends_in_entity, 0, -1, 1};
    // Expected when the text after the face changed no block: both the entity and the brush are
    // still open, which makes 2.
    const seen_warning in_brush{4, warning_kind::map_ends_in_brush, 0, 0, 2};
    // Dropped text is reported before kept braces, on the same line. Tracing the depth from 2: "
    // }" leaves 1 and the map ends in the entity, " } }" leaves 0 and there is no warning at the
    // end, " {" makes 3, and the third brace of " } } }" has nothing left to close.
    const brace_case cases[] = {
        {form::standard, " }", "}", {{3, kept, 0, 0}, in_entity}},
        {form::standard, "\t} \t", "}", {{3, kept, 0, 0}, in_entity}},
        {form::standard, " 0 8 0 }", "0 8 0 }", {{3, kept, 0, 0}, in_entity}},
        {form::standard, " } // end", "}", {{3, dropped, 0, 0}, {3, kept, 0, 0}, in_entity}},
        {form::standard,
         " 0 8 0\t} //end",
         "0 8 0 }",
         {{3, dropped, 0, 0}, {3, kept, 0, 0}, in_entity}},
        {form::standard, " } }", "} }", {{3, kept, 0, 0}}},
        {form::standard,
         " {",
         "{",
         {{3, kept, 0, 0}, {4, warning_kind::map_ends_in_brush, 0, 0, 3}}},
        {form::standard,
         " } } }",
         "} } }",
         {{3, kept, 0, 0}, {3, warning_kind::closing_brace_without_block}}},
        // Not braces standing alone, or not at the end: dropped as any text.
        {form::standard, "}", "", {{3, dropped, 0, 0}, in_brush}},
        {form::standard, " }}", "", {{3, dropped, 0, 0}, in_brush}},
        {form::standard, " } x", "", {{3, dropped, 0, 0}, in_brush}},
        {form::standard, " 0 8 }", "", {{3, dropped, 0, 0}, in_brush}},
        {form::standard, " // }", "", {{3, dropped, 0, 0}, in_brush}},
        {form::standard, " }x", "", {{3, dropped, 0, 0}, in_brush}},
        {form::standard, " }// end", "", {{3, dropped, 0, 0}, in_brush}},
        {form::kept_alignment, " }", "}", {{3, kept, 0, 0}, in_entity}},
        {form::kept_alignment,
         " 0 8 0 } // c",
         "0 8 0 }",
         {{3, dropped, 0, 0}, {3, kept, 0, 0}, in_entity}},
        {form::valve, " }", " }", {{3, kept, 0, 0}, in_entity}},
        {form::valve, " 0 8 0 }", " 0 8 0 }", {{3, kept, 0, 0}, in_entity}},
        {form::valve,
         " 0 8 0 } // end",
         " 0 8 0 }",
         {{3, dropped, 0, 0}, {3, kept, 0, 0}, in_entity}},
        {form::valve, " } }", " } }", {{3, kept, 0, 0}}},
        {form::valve, " 0 8 }", "", {{3, dropped, 0, 0}, in_brush}},
        {form::valve, " }}", "", {{3, dropped, 0, 0}, in_brush}},
        // Copied with a face of the other form, and counted.
        {form::standard_copied,
         " 0 8 0 } // end",
         " 0 8 0 } // end",
         {{3, warning_kind::face_not_source_form, 0, 0}, in_entity}},
        {form::valve_copied, " } }", " } }", {{3, warning_kind::face_already_valve, 0, 0}}},
    };
    for (const brace_case& c : cases) {
        const bool to_valve = c.into == form::valve || c.into == form::valve_copied;
        facefold::pass_settings settings;
        settings.faces.keep_alignment = c.into == form::kept_alignment;
        settings.direction = to_valve ? facefold::conversion_direction::to_valve
                                      : facefold::conversion_direction::to_standard;
        // Each direction gets the face it converts, except in the two copied forms, which get the
        // other one: a face without axes going into standard, and a face with axes going into the
        // Worldcraft form.
        const std::string& face =
            c.into == form::valve || c.into == form::standard_copied ? quake_face : wc_face;
        // The copied forms fall through to the last branch, so the expected text is the source
        // face itself.
        const std::string& written = c.into == form::valve            ? valve_face
                                     : c.into == form::kept_alignment ? kept_face
                                     : c.into == form::standard       ? std_face
                                                                      : face;
        // In this direction the pass adds the map-version line right after the brace that opens
        // the first entity, also when the only face is merely copied.
        const std::string version = to_valve ? "\"mapversion\" \"220\"\r\n" : "";
        // Both readers of faces must treat the braces alike. Switching the in-block one off sends
        // the face through the general reader even where it lies whole in a block.
        for (const bool in_block : {true, false}) {
            settings.in_block_faces = in_block;
            for (std::size_t block : {std::size_t{1}, std::size_t{3}, facefold::read_block_size}) {
                const pass_result r = convert("{\n{\n" + face + c.after + "\n", block, settings);
                EXPECT_EQ(r.output, "{\r\n" + version + "{\r\n" + written + c.written + "\r\n\r\n")
                    << c.after << ", block " << block;
                EXPECT_EQ(r.warnings, c.warnings) << c.after << ", block " << block;
            }
        }
    }
}

// Faces of the editors' usual layout are read where they stand in the
// block; every other line, and every line that runs past the block, the
// general way. Both must give the same bytes, whatever the block size and
// the line ends.
TEST(ConvertLines, FacesGiveTheSameBytesInAndAcrossBlocks) {
    // The order of the rows matters: numbers "met before" are those of earlier rows, such as 16
    // and 40 from the "-0" row, which return with a tab after them. Only the row ending in "junk"
    // may give a warning, because the test below expects exactly one for the whole list.
    const std::vector<std::string> faces = {
        wc_face,
        "\t( 1216 2580 142 ) ( 1216 2580 14 ) ( 1216 2596 142 ) CLIP [ 0 1 0 12 ] [ 0 0 -1 6 ] 0 1 "
        "1 ",
        "( -0.5 12.25 3 ) ( 4 5 6 ) ( 7 8 9 ) A [ -2.22045e-16 -1 0 112 ] [ 0 0 -1 0 ] 0 1 1",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) Q [ 1 0 0 100.3 ] [ 0 -1 0 -8 ] 0 0.25 1 16777216 8 0",
        "( 16 40 -0 ) ( -16 56 128 ) ( -16 56 -0 ) B [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1 junk",
        "( 0 0 0 )  ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 45 0.5 2",
        // Coordinates met before, now with other white space after them, or
        // longer than a word.
        "( 16 40 8 ) ( 16\t40 9 ) ( 1 2 3 ) T [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1",
        "( -12345.5 1234567 -1234.56 ) ( -1234.56 1234567 8 ) ( 1 2 3 ) L [ 1 0 0 0 ] [ 0 -1 0 0 ] "
        "0 1 1",
        "( 16 40 8 ) ( 1234567 -1234.56 16\f) ( 1 2 3 ) T [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1",
        // Rotation and scales that start as the usual "0 1 1" does.
        "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) S [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 10",
        "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) S [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1.5 ",
        // Reals met before, now with other white space after them.
        "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) S [ 1 0 0 0.5 ] [ 0 -1 0 0.5\t] 0.5 0.5 0.5",
        "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) S [ 1 0 0 12.5 ] [ 0 -1 0 -12 ] 12.5 0.5 12.5\f",
    };
    for (const char* line_end : {"\n", "\r\n", "\r"}) {
        std::string input;
        std::string expected;
        for (const std::string& face : faces) {
            input += face + line_end;
            std::string written;
            // The expected bytes come from translating each line by itself, away from any block.
            // The test therefore proves that the two ways agree; the exact text of a converted
            // face is checked by the tables above.
            facefold::output_buffer out =
                facefold::make_output_buffer(facefold::make_sink(written));
            facefold::face_fields fields;
            facefold::translate_face(face, fields, out);
            facefold::flush(out);
            expected += written + "\r\n";
        }
        expected += "\r\n";
        // Each size moves the block edges, so over the whole loop the first edge falls after every
        // byte of the input in turn, also between the CR and the LF of one line end. The last size
        // has room for the entire input and one byte more.
        for (std::size_t block = 1; block <= input.size() + 1; ++block) {
            const pass_result r = convert(input, block);
            // An assertion rather than an expectation: one fault would otherwise be reported again
            // for each of the many block sizes that follow.
            ASSERT_EQ(r.output, expected) << "line end " << (line_end[0] == '\n' ? "LF" : "CR")
                                          << line_end[1] << ", block " << block;
            ASSERT_EQ(r.warning_count, 1u) << "block " << block; // the junk after a V scale
        }
    }
}

// A number is written from its own text where that text is what the general
// writers would write, in the block and out of it: six decimals of its float
// in the plain form, nine digits of its double where a face keeps its own
// numbers, the shortest form for a point.
TEST(ConvertLines, NumbersWrittenFromTheirTextAsTheGeneralWritersWould) {
    // The detour through float is part of the expected result: 100.3 becomes 100.300003 and
    // 123456789 becomes 123456792.000000, which a double would not give.
    const auto six = [](const char* text) {
        char s[512];
        std::snprintf(s, sizeof s, "%f", static_cast<double>(std::strtof(text, nullptr)));
        return std::string(s);
    };
    // For a face that keeps its own numbers, so the text is read as a double. The writer returns
    // the position after its last character and sets no end itself, so the NUL is put there.
    const auto nine = [](const char* text) {
        char s[512];
        *facefold::write_nine_digits_exact(s, std::strtod(text, nullptr)) = '\0';
        return std::string(s);
    };
    // The reference for point coordinates, also read as a double but written in the shortest form.
    const auto plain = [](const char* text) {
        char s[512];
        *facefold::write_plain_exact(s, std::strtod(text, nullptr)) = '\0';
        return std::string(s);
    };
    // Converts the line by itself and again in a complete pass, and expects the same bytes from
    // both. It returns the text from the first way, so that the caller can hold one result against
    // the general writers and thereby check both.
    const auto through_both = [](const std::string& line, bool keep) {
        std::string alone;
        facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(alone));
        facefold::face_fields fields;
        facefold::translate_face(line, fields, out, {keep});
        facefold::flush(out);
        const std::string source = line + "\n";
        facefold::memory_source memory{source};
        facefold::line_reader reader = facefold::make_line_reader(facefold::make_source(memory));
        std::string in_block;
        facefold::output_buffer block_out =
            facefold::make_output_buffer(facefold::make_sink(in_block));
        facefold::pass_report report;
        facefold::pass_settings settings;
        settings.faces.keep_alignment = keep;
        facefold::convert_lines(reader, block_out, report, settings);
        facefold::flush(block_out);
        // The pass adds the line's own end and then the empty line that follows the final line
        // feed.
        EXPECT_EQ(in_block, alone + "\r\n\r\n") << line;
        return alone;
    };
    // Texts that may or may not equal what the writers print: signed zeros, leading and trailing
    // zeros, a missing digit before the point, exponents, and lengths around seven and ten digits.
    // Whether a text is copied or printed anew must not show in the output.
    for (const char* r : {"0",    "-0",    "7",        "-7",        "1234567",   "12345678",
                          "0.5",  "-0.5",  "9.999999", "9.9999995", "10.5",      "0.000001",
                          "00.5", "007",   "1.0",      "1.50",      "-0.0",      ".5",
                          "1e3",  "100.3", "0.1",      "-16",       "123456789", "1234567890"}) {
        // Fills the rotation and both scales; with the two shifts each text is tried in all five
        // places that are written with six decimals.
        const std::string reals = std::string(r) + " " + r + " " + r;
        EXPECT_EQ(through_both("( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) T [ 1 0 0 " + std::string(r) +
                                   " ] [ 0 -1 0 " + r + " ] " + reals,
                               false),
                  "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) T " + six(r) + " " + six(r) + " " + six(r) + " " +
                      six(r) + " " + six(r) + " ")
            << r;
        // A floor that keeps its look keeps its own numbers.
        EXPECT_EQ(through_both("( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) T [ 1 0 0 " + std::string(r) +
                                   " ] [ 0 -1 0 " + r + " ] 0 1 1",
                               true),
                  "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) T " + nine(r) + " " + nine(r) + " 0 1 1 ")
            << r;
    }
    // Each text stands as the first coordinate of the first point and the last of the second, so
    // the line holds it twice and the second time it has been read before. The longest have 15 and
    // 16 digits.
    for (const char* c : {"0", "-0", "7", "-16", "007", "1.50", "12.25", "-0.5", "0.05",
                          "123456789012345", "1234567890123456", "0.1", "1e2", ".5", "-00"}) {
        EXPECT_EQ(through_both("( " + std::string(c) + " 0 0 ) ( 0 1 " + c +
                                   " ) ( 1 0 0 ) T [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1",
                               false),
                  "( " + plain(c) + " 0 0 ) ( 0 1 " + plain(c) +
                      " ) ( 1 0 0 ) T 0.000000 0.000000 0.000000 1.000000 1.000000 ")
            << c;
    }
}

// A number is found by its text among those read before only where the
// reader took all of that text: "1.5]" is read as 1.5 up to the "]", and the
// same bytes again must not be taken whole, which would make a face of a
// line that is none.
TEST(ConvertLines, NumbersReadBeforeAreFoundOnlyWhereTheirTextWasTakenWhole) {
    // Read correctly, 1.5 stops at the bracket, that bracket closes the axis, and the next "]"
    // stands where "[" has to be, so this is no face. Taking "1.5]" whole as a known number would
    // let the second bracket close the axis and the rest would fit.
    const std::string line = "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) S [ 1 0 0 1.5] ] [ 0 -1 0 0 ] 0 1 1";
    // The first line comes before the first block is read, the other two
    // are read where they stand.
    const pass_result r = convert("{\n" + line + "\n" + line + "\n}\n");
    // Both lines come out unchanged, so the second reading did not turn into a conversion. The
    // braces around them are balanced, which leaves just the two warnings of these lines to count.
    EXPECT_EQ(r.output, "{\r\n" + line + "\r\n" + line + "\r\n}\r\n\r\n");
    EXPECT_EQ(r.warning_count, 2u);
}

// A map that ends inside a brush tells how many blocks it leaves open.
TEST(ConvertLines, OpenBlocksInTheWarningText) {
    // Builds a warning by hand with no entity or brush named; the text asked for here depends only
    // on the kind and on the number of open blocks.
    const auto text = [](std::uint64_t open) {
        return std::string(facefold::warning_text({1, warning_kind::map_ends_in_brush, {}, open}));
    };
    const std::string tail = " not closed): the source may be cut short";
    EXPECT_EQ(text(2), "the map ends inside a brush (2 blocks" + tail);
    // The kind alone gives the text for 2 blocks, the fewest that can be open inside a brush: its
    // entity and the brush itself.
    EXPECT_EQ(text(2), facefold::warning_text(warning_kind::map_ends_in_brush));
    EXPECT_EQ(text(3), "the map ends inside a brush (3 blocks" + tail);
    EXPECT_EQ(text(9), "the map ends inside a brush (9 blocks" + tail);
    EXPECT_EQ(text(10), "the map ends inside a brush (10 or more blocks" + tail);
    // From ten on the number is no longer told, so any larger count shares one text.
    EXPECT_EQ(text(1000), text(10));
    EXPECT_EQ(std::string(facefold::warning_text({1, warning_kind::map_ends_in_entity, {}, 1})),
              "the map ends inside an entity (1 block" + tail);
}

// The faces stand outside any block, so the end of the map adds no warning and the count is
// exactly the number of lines.
TEST(ConvertLines, CountsWarningsBeyondTheShownTen) {
    std::string input;
    for (int i = 0; i < 25; ++i) {
        input += quake_face + "\n";
    }
    const pass_result r = convert(input);
    EXPECT_EQ(r.warning_count, 25u);
    ASSERT_EQ(r.warnings.size(), 10u);
    EXPECT_EQ(r.warnings.back().line, 10u);
}

TEST(ConvertLines, StopsAtTheFirstFailedWrite) {
    std::string input;
    for (int i = 0; i < 1000; ++i) {
        // Converted, each line takes 82 bytes, 82,000 in all. Through a buffer of 256 bytes that
        // would need hundreds of writes, so a pass that went on after a failure would show in the
        // counter.
        input += wc_face + "\n";
    }
    facefold::memory_source memory{input};
    facefold::line_reader reader = facefold::make_line_reader(facefold::make_source(memory), 64);
    int writes = 0;
    // Accepts two writes and refuses from the third on. The lambda captures nothing, since the
    // sink takes a plain function pointer, and reaches the counter through its context.
    facefold::byte_sink failing{&writes, [](void* context, const char*, std::size_t) {
                                    return ++*static_cast<int*>(context) < 3;
                                }};
    facefold::output_buffer out = facefold::make_output_buffer(failing, 256);
    facefold::pass_report report;
    EXPECT_EQ(facefold::convert_lines(reader, out, report), pass_status::write_failed);
    // The failure sticks: a flush afterwards reports it again without calling the sink, and so the
    // counter stays at 3.
    EXPECT_FALSE(facefold::flush(out));
    EXPECT_EQ(writes, 3);
    // The pass gave up in the middle of the map and did not read the rest for nothing.
    EXPECT_FALSE(reader.at_end);
}

TEST(ConvertLines, ReportsAFailedRead) {
    int calls = 0;
    // Delivers three bytes on the first call and fails on every later one; a negative result means
    // failure, not the end. The size offered is not looked at, so the reader's block must have
    // room for three bytes.
    facefold::byte_source failing{&calls,
                                  [](void* context, char* buffer, std::size_t) -> std::ptrdiff_t {
                                      if (++*static_cast<int*>(context) > 1) {
                                          return -1;
                                      }
                                      std::memcpy(buffer, "a\nb", 3);
                                      return 3;
                                  }};
    facefold::line_reader reader = facefold::make_line_reader(failing, 64);
    std::string written;
    facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(written));
    facefold::pass_report report;
    EXPECT_EQ(facefold::convert_lines(reader, out, report), pass_status::read_failed);
    facefold::flush(out);
    // Bytes that arrived before the failure are not lost: "b" had no line end yet and is still
    // written as a line of its own.
    EXPECT_EQ(written, "a\r\nb\r\n");
}

#ifndef _WIN32
// The file source itself, not only the memory one, must say that a read
// failed: a folder opened as a file fails every read.
TEST(ConvertLines, AFileSourceThatCannotBeReadIsAReadFailure) {
    // Opened for reading only, because a folder cannot be opened for writing; the open succeeds
    // and the error appears at the first read.
    std::FILE* folder = std::fopen(".", "rb");
    ASSERT_NE(folder, nullptr);
    // Holds the stream together with the error number of a failed read. It has to outlive the
    // reader, whose source reports into it.
    facefold::file_channel channel{folder};
    facefold::line_reader reader = facefold::make_line_reader(facefold::make_source(channel));
    std::string written;
    facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(written));
    facefold::pass_report report;
    EXPECT_EQ(facefold::convert_lines(reader, out, report), pass_status::read_failed);
    EXPECT_NE(channel.error, 0);
    std::fclose(folder);
}
#endif

#ifdef __GLIBC__
// A read that fails after it has delivered bytes, and then an end: the
// bytes are taken, and the failure is told, not taken for the end of the
// map (a pipe of unknown size would otherwise pass for a whole map).
TEST(ConvertLines, AReadThatFailsAfterItsBytesIsAFailedRead) {
    struct device {
        int calls = 0;
    } file_device;
    // The handlers left null mean that the stream cannot seek, so its size cannot be found out
    // beforehand, as with a pipe.
    cookie_io_functions_t functions{};
    functions.read = [](void* cookie, char* buffer, std::size_t) -> ssize_t {
        switch (++static_cast<device*>(cookie)->calls) {
        case 1:
            // Two whole lines and the start of a third, so the failure comes while a line is still
            // unfinished.
            std::memcpy(buffer, "{\n}\n{", 5);
            return 5;
        case 2:
            errno = EIO;
            return -1;
        // After the one failure the device reports a plain end. A source that merely read again
        // and trusted the last answer would take the map for complete.
        default:
            return 0;
        }
    };
    std::FILE* file = fopencookie(&file_device, "rb", functions);
    ASSERT_NE(file, nullptr);
    // Without a buffer of its own, stdio does not hold back or merge what the device returns from
    // call to call.
    std::setvbuf(file, nullptr, _IONBF, 0);
    facefold::file_channel channel{file};
    facefold::line_reader reader = facefold::make_line_reader(facefold::make_source(channel));
    std::string written;
    facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(written));
    facefold::pass_report report;
    EXPECT_EQ(facefold::convert_lines(reader, out, report), pass_status::read_failed);
    // The reason must be the one from the failing call, even if a later call has returned an
    // ordinary end.
    EXPECT_EQ(channel.error, EIO);
    std::fclose(file);
}
#endif

// What was written to `file`, from its start.
std::string written_to(std::FILE* file) {
    std::string text;
    // A stream open for both needs a repositioning between writing and reading; this does that and
    // also writes out what is still buffered.
    std::rewind(file);
    // `c` is an int so that a 0xFF byte is not mistaken for EOF. Reading up to the end also leaves
    // the stream where it can be written to again without repositioning, which the caller relies
    // on when it uses the errors stream for a second round.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text += static_cast<char>(c);
    }
    return text;
}

// Warnings, the note and the reasons of errors go where the options say,
// nothing of them to standard error, and nowhere when that is null.
TEST(ConvertMap, WarningsTheNoteAndReasonsGoToTheNotesStream) {
    namespace fs = std::filesystem;
    // The clock value in the name keeps runs apart, so files left by one do not disturb another.
    const fs::path folder =
        fs::temp_directory_path() /
        ("facefold-notes-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder);
    const std::string source = (folder / "in.map").string();
    const std::string destination = (folder / "out.map").string();
    const std::string missing = (folder / "missing.map").string();
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the conversion opens it.
    std::ofstream(source, std::ios::binary) << "{\n" + quake_face + "\n" + wc_face + "\n}\n";
    const std::string warnings =
        source + ":2: warning: face line not in Worldcraft 3.3 form, copied unchanged\n" + source +
        ": note: 1 of 1 faces will look different: the standard format has no texture axes "
        "(--keep-alignment keeps 1 of them)\n";
    // With a single warning there is nothing to cut short, so both settings must give the same
    // text.
    for (const bool all : {false, true}) {
        std::FILE* notes = std::tmpfile();
        std::FILE* errors = std::tmpfile();
        ASSERT_NE(notes, nullptr);
        ASSERT_NE(errors, nullptr);
        facefold::convert_options options;
        options.messages = nullptr;
        options.errors = errors;
        options.notes = notes;
        options.all_warnings = all;
        // GoogleTest allows one capture at a time, so each has to be fetched before the next one
        // starts.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(facefold::convert_and_report(source.c_str(), destination.c_str(), options));
        EXPECT_FALSE(facefold::convert_and_report(missing.c_str(), destination.c_str(), options));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << all;
        EXPECT_EQ(written_to(errors), "* ERROR: Unable to open source file\n") << all;
        // Only this much of the line is compared. What comes after the colon is the reason itself,
        // whose wording is left open.
        const std::string reason = "facefold: " + missing + ": ";
        const std::string noted = written_to(notes);
        EXPECT_EQ(noted.substr(0, warnings.size() + reason.size()), warnings + reason) << all;
        std::fclose(notes);

        // The notes stream was closed just above, so the options must let go of it before they are
        // used again.
        options.notes = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(facefold::convert_and_report(source.c_str(), destination.c_str(), options));
        EXPECT_FALSE(facefold::convert_and_report(missing.c_str(), destination.c_str(), options));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << all;
        // Two lines, because the errors stream is the same for both rounds: the first was written
        // before the notes were turned off and the second after, which shows that the error itself
        // does not depend on them.
        EXPECT_EQ(written_to(errors), "* ERROR: Unable to open source file\n"
                                      "* ERROR: Unable to open source file\n")
            << all;
        std::fclose(errors);
    }
    fs::remove_all(folder);
}

} // namespace
