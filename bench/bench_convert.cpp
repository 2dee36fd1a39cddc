// The figures that say whether converting is close to copying: the built
// program's and cat's wall time on a 100 MB generated map and on the real
// maps concatenated to about as much, their ratio and the load average,
// instructions per input byte under callgrind on every real map of at least
// 1 MB and on generated TrenchBroom maps of Quake 3 and Quake 2 (surface
// flags on every face), then on generated maps in each editor's number style
// and again on the real maps, plain, with --keep-alignment and with --to-valve
// after it, peak resident memory for a small and a large source, what
// flushing the maps to the device costs, and in-memory throughput. Prints
// medians of repeated runs measured in one go; it reports and never fails.
// --styles prints only the number style counts; --write-styles FOLDER writes
// those maps there, to be profiled by hand.
#include "convert/pass.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

// Faces as editors write them: most aligned to the world, some turned with
// their axes turned alike, some mirrored, a few on fractional points.
std::string generated_map(std::size_t bytes) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> coord(-4096, 4096);
    std::string map = "// Game: Half-Life\n// Format: Valve\n{\n\"classname\" \"worldspawn\"\n"
                      "\"mapversion\" \"220\"\n\"wad\" \"" +
                      std::string(3000, 'w') + "\"\n";
    char line[512];
    while (map.size() < bytes) {
        map += "{\n";
        for (int face = 0; face < 6; ++face) {
            const int x = coord(rng), y = coord(rng), z = coord(rng);
            const bool fractional = rng() % 3 == 0;
            const unsigned kind = rng() % 20;
            const int rotation = kind < 12 ? 0 : kind < 17 ? static_cast<int>(rng() % 360) : 0;
            const double r = rotation * 3.14159265358979323846 / 180;
            const double c = kind >= 17 ? -1 : std::cos(r), s = kind >= 17 ? 0 : std::sin(r);
            std::snprintf(
                line, sizeof line,
                "( %d %d %d ) ( %d%s %d %d ) ( %d %d %d ) +0~GENERIC%d [ %.6g %.6g 0 %d ] "
                "[ %.6g %.6g 0 %d ] %d 0.25 1 \n",
                x, y, z, x + 64, fractional ? ".4375" : "", y, z, x, y + 64, z,
                static_cast<int>(rng() % 90), c, s, coord(rng) % 128, s, -c, coord(rng) % 128,
                rotation);
            map += line;
        }
        map += "}\n";
    }
    return map + "}\n";
}

// TrenchBroom's Worldcraft 3.3 form of Quake 3 and Quake 2 maps: boxes and
// prisms whose sides stand at every angle, some with sloped tops, every point
// an integer of up to four digits on the grid, texture axes along the world's
// axes (the base plane of the face's largest normal part) whatever the plane,
// integer and short decimal shifts and scales, surface flags after every
// face, TrenchBroom's comments before every entity and brush.
enum class trenchbroom_game { quake3, quake2 };

std::string trenchbroom_map(trenchbroom_game game, std::size_t bytes, unsigned seed) {
    std::mt19937 rng(seed);
    const bool quake3 = game == trenchbroom_game::quake3;
    const char* const eol = quake3 ? "\r\n" : "\n";
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const char* const q3_textures[] = {"base_wall/concrete",
                                              "base_wall/c_met5_2",
                                              "base_floor/diamond2c",
                                              "gothic_block/blocks18c",
                                              "common/caulk",
                                              "tools/toolsclip",
                                              "base_trim/pewter_shiney",
                                              "gothic_floor/xstepborder5",
                                              "common/nodraw",
                                              "base_support/cable"};
    static const char* const q2_textures[] = {
        "e1u1/metal2_2",  "e1u1/floor1_3",  "e1u2/basic1_7", "tools/toolsclip", "e1u1/sky1",
        "e2u3/wstair1_1", "common/trigger", "e1u1/color1_6", "e3u1/wslt1_5",    "e1u1/clip"};
    static const char* const q2_flags[] = {" 0 0 0",  " 0 0 0", " 0 0 0",   " 134217728 0 0",
                                           " 1 16 0", " 0 4 0", " 0 1 300", " 8 2 0"};
    static const char* const shifts[] = {"0",   "0",  "0",  "16",   "-32", "8",   "64",  "-128",
                                         "0.5", "24", "-8", "0.25", "112", "-96", "4.5", "-0.75"};
    static const char* const scales[] = {"1", "1", "0.5", "0.5", "0.25", "2", "1", "0.125"};
    static const char* const rotations[] = {"0", "0",  "0",   "0", "0", "0",  "0",   "0",
                                            "0", "90", "180", "0", "0", "45", "270", "15"};
    std::string map = std::string("// Game: ") + (quake3 ? "Quake 3" : "Quake 2") + eol +
                      "// Format: " + (quake3 ? "Quake3 (Valve)" : "Quake2 (Valve)") + eol +
                      "// entity 0" + eol + "{" + eol + "\"mapversion\" \"220\"" + eol +
                      "\"classname\" \"worldspawn\"" + eol + "\"_tb_textures\" \"textures/" +
                      (quake3 ? "base_wall;textures/common" : "e1u1;textures/tools") + "\"" + eol;
    char line[512];
    int entity = 0;
    int brush = 0;
    // One face through three points, its axes those of the base plane that
    // its normal is nearest to.
    // `turned`, where not null, is the normal the face had before its brush
    // was turned without the texture lock: its axes stay those of that one.
    const auto face = [&](const long* a, const long* b, const long* c, const double* turned,
                          const char* texture, const char* shift_u, const char* shift_v,
                          const char* rotation, const char* scale_u, const char* scale_v,
                          const char* flags) {
        const double ab[3] = {double(b[0] - a[0]), double(b[1] - a[1]), double(b[2] - a[2])};
        const double ac[3] = {double(c[0] - a[0]), double(c[1] - a[1]), double(c[2] - a[2])};
        const double cross[3] = {ac[1] * ab[2] - ac[2] * ab[1], ac[2] * ab[0] - ac[0] * ab[2],
                                 ac[0] * ab[1] - ac[1] * ab[0]};
        const double* const n = turned != nullptr ? turned : cross;
        const double x = std::fabs(n[0]), y = std::fabs(n[1]), z = std::fabs(n[2]);
        const char* axes = z >= x && z >= y ? "[ 1 0 0 %s ] [ 0 -1 0 %s ]"
                           : x >= y         ? "[ 0 1 0 %s ] [ 0 0 -1 %s ]"
                                            : "[ 1 0 0 %s ] [ 0 0 -1 %s ]";
        char axis_text[128];
        std::snprintf(axis_text, sizeof axis_text, axes, shift_u, shift_v);
        std::snprintf(line, sizeof line,
                      "( %ld %ld %ld ) ( %ld %ld %ld ) ( %ld %ld %ld ) %s %s %s %s %s%s%s", a[0],
                      a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2], texture, axis_text, rotation,
                      scale_u, scale_v, flags, eol);
        map += line;
    };
    while (map.size() < bytes) {
        if (brush > 0 && pick(60) == 0) {
            // A point entity, or a brush entity whose brushes follow.
            map += "}" + std::string(eol);
            ++entity;
            brush = 0;
            std::snprintf(line, sizeof line, "// entity %d%s{%s", entity, eol, eol);
            map += line;
            if (pick(2) == 0) {
                std::snprintf(line, sizeof line,
                              "\"classname\" \"light\"%s\"origin\" \"%d %d %d\"%s\"light\" "
                              "\"%d\"%s}%s",
                              eol, pick(8192) - 4096, pick(8192) - 4096, pick(2048), eol,
                              100 + 50 * pick(8), eol, eol);
                map += line;
                ++entity;
                std::snprintf(line, sizeof line, "// entity %d%s{%s", entity, eol, eol);
                map += line;
            }
            std::snprintf(line, sizeof line, "\"classname\" \"func_door\"%s\"angle\" \"%d\"%s", eol,
                          90 * pick(4), eol);
            map += line;
        }
        std::snprintf(line, sizeof line, "// brush %d%s{%s", brush++, eol, eol);
        map += line;
        const auto texture = [&]() {
            return quake3 ? q3_textures[pick(10)] : q2_textures[pick(10)];
        };
        const char* main_texture = texture();
        const char* scale = scales[pick(8)];
        const char* flags = quake3 ? " 0 0 0" : q2_flags[pick(8)];
        const auto face_of_brush = [&](const long* a, const long* b, const long* c,
                                       const double* turned = nullptr) {
            const bool own = pick(4) != 0;
            const char* s = own ? scale : scales[pick(8)];
            face(a, b, c, turned, own ? main_texture : texture(), shifts[pick(16)],
                 shifts[pick(16)], rotations[pick(16)], s, pick(5) == 0 ? scales[pick(8)] : s,
                 flags);
        };
        const long grid = 8L << pick(3);
        const long cx = (pick(7000) - 3500) / grid * grid;
        const long cy = (pick(7000) - 3500) / grid * grid;
        const long z0 = (pick(4000) - 2000) / grid * grid;
        const long z1 = z0 + grid * (1 + pick(24));
        if (pick(5) < 2) {
            // A box along the world's axes.
            const long x1 = cx + grid * (1 + pick(32)), y1 = cy + grid * (1 + pick(32));
            const long f[6][9] = {
                {cx, cy, z0, cx, cy + 1, z0, cx, cy, z0 + 1},
                {cx, cy, z0, cx, cy, z0 + 1, cx + 1, cy, z0},
                {cx, cy, z0, cx + 1, cy, z0, cx, cy + 1, z0},
                {x1, y1, z1, x1, y1 + 1, z1, x1 + 1, y1, z1},
                {x1, y1, z1, x1 + 1, y1, z1, x1, y1, z1 + 1},
                {x1, y1, z1, x1, y1, z1 + 1, x1, y1 + 1, z1},
            };
            for (const auto& p : f) {
                face_of_brush(p, p + 3, p + 6);
            }
        } else {
            // A prism on a polygon of integer corners, its sides at any
            // angle, its top flat or sloped.
            const int sides = 3 + pick(6);
            const double radius = static_cast<double>(grid * (4 + pick(40)));
            const double turn = pick(3600) * 3.14159265358979323846 / 1800;
            // A brush turned without the texture lock, by up to 40 degrees
            // from where its axes were set.
            const bool texture_lock = pick(2) == 0;
            const double unlocked_turn = (pick(81) - 40) * 3.14159265358979323846 / 180;
            std::vector<long> corner;
            for (int k = 0; k < sides; ++k) {
                const double angle = turn + 2 * 3.14159265358979323846 * k / sides;
                corner.push_back(cx + std::lround(radius * std::cos(angle)));
                corner.push_back(cy + std::lround(radius * std::sin(angle)));
            }
            for (int k = 0; k < sides; ++k) {
                const long* v1 = &corner[2 * k];
                const long* v2 = &corner[2 * ((k + 1) % sides)];
                const long a[3] = {v1[0], v1[1], z0}, b[3] = {v1[0], v1[1], z1},
                           c[3] = {v2[0], v2[1], z0};
                const double before =
                    turn - unlocked_turn + 3.14159265358979323846 * (2 * k + 1) / sides;
                const double turned[3] = {std::cos(before), std::sin(before), 0};
                face_of_brush(a, b, c, texture_lock ? nullptr : turned);
            }
            const long bottom[9] = {cx, cy, z0, cx + 1, cy, z0, cx, cy + 1, z0};
            face_of_brush(bottom, bottom + 3, bottom + 6);
            if (pick(3) == 0) {
                const long rise = grid * (1 + pick(8));
                const long run = grid * (2 + pick(16));
                const long top[9] = {
                    cx, cy, z1, cx, cy + run, z1 + (pick(2) ? rise : 0), cx + run, cy, z1 + rise};
                face_of_brush(top, top + 3, top + 6);
            } else {
                const long top[9] = {cx, cy, z1, cx, cy + 1, z1, cx + 1, cy, z1};
                face_of_brush(top, top + 3, top + 6);
            }
        }
        map += "}" + std::string(eol);
    }
    return map + "}" + eol;
}

// Maps in the Worldcraft 3.3 form written in each number style that editors
// use, for the instruction counts: every real of a face goes through one
// writer, so the styles differ in their numbers' text and nothing else.
struct vec3 {
    double x, y, z;
};

vec3 operator+(vec3 a, vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
vec3 operator-(vec3 a, vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
vec3 operator*(double k, vec3 a) {
    return {k * a.x, k * a.y, k * a.z};
}
double dot(vec3 a, vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
vec3 cross(vec3 a, vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A turn about the unit vector `axis`. Editors that keep their numbers in
// single precision take the cosine of a float, which leaves 90 degrees with
// a cosine of -4.37114e-08 where a double's is 6.12323e-17.
struct turn {
    vec3 axis;
    double cos, sin;
};

turn turn_by(vec3 axis, double degrees, bool single_precision) {
    const double radians = degrees * 3.14159265358979323846 / 180;
    if (single_precision) {
        const float r = static_cast<float>(radians);
        return {axis, std::cos(r), std::sin(r)};
    }
    return {axis, std::cos(radians), std::sin(radians)};
}

vec3 turned(vec3 v, const turn& t) {
    return t.cos * v + t.sin * cross(t.axis, v) + (dot(t.axis, v) * (1 - t.cos)) * t.axis;
}

void append_number(std::string& out, const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

void write_general(std::string& out, double value) {
    append_number(out, "%g", value);
}
void write_six_decimals(std::string& out, double value) {
    append_number(out, "%f", value);
}
void write_four_decimals(std::string& out, double value) {
    append_number(out, "%.4f", value);
}
void write_integer(std::string& out, double value) {
    out += std::to_string(std::lround(value));
}

// The shortest text that reads back as the same double, in plain notation
// down to 1e-4 and with an exponent below, as script languages write it.
void write_shortest(std::string& out, double value) {
    const bool plain = value == 0 || std::fabs(value) >= 1e-4;
    char text[64];
    for (int digits = plain ? 0 : 1; digits <= 24; ++digits) {
        std::snprintf(text, sizeof text, plain ? "%.*f" : "%.*e", plain ? digits : digits - 1,
                      value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    out += text;
}

// How an editor writes the reals of a face.
struct number_style {
    const char* name;
    void (*write)(std::string& out, double value);
    bool fractional_points; // turned brushes may keep their corners off the grid
    bool integers_only;     // axes along the world's, integer shifts and scales
    bool single_precision;  // turns computed in floats
};

const number_style general_style{"%g", write_general, true, false, true};
const number_style six_decimals_style{"%f", write_six_decimals, true, false, false};
const number_style shortest_style{"shortest round-trip", write_shortest, true, false, false};
const number_style four_decimals_style{"four decimals", write_four_decimals, false, false, false};
const number_style integer_style{"integers only", write_integer, false, true, false};

struct style_map {
    const number_style* style;
    bool quake2_flags; // three integers after the V scale
    bool crlf;
    const char* file_name;
};

const style_map style_maps[] = {
    {&general_style, true, true, "styles_g_quake2_crlf.map"},
    {&general_style, false, false, "styles_g.map"},
    {&six_decimals_style, false, false, "styles_f.map"},
    {&six_decimals_style, true, true, "styles_f_quake2_crlf.map"},
    {&shortest_style, false, false, "styles_shortest.map"},
    {&four_decimals_style, false, true, "styles_four_decimals_crlf.map"},
    {&integer_style, false, false, "styles_integers.map"},
    {&integer_style, true, false, "styles_integers_quake2.map"},
};

const std::size_t style_map_bytes = 2u << 20;

std::string style_label(const style_map& m) {
    return std::string(m.style->name) + (m.quake2_flags ? ", Quake 2 flags" : "") +
           (m.crlf ? ", CR LF" : ", LF");
}

struct styled_face {
    vec3 point[3];
    vec3 axis[2];
    double shift[2];
    double rotation;
    double scale[2];
    const char* texture;
    const char* flags;
};

// A face through three points, given in the order that makes its normal,
// (c - a) x (b - a), point out of the brush as editors write them.
styled_face face_through(vec3 a, vec3 b, vec3 c) {
    styled_face f{};
    f.point[0] = a;
    f.point[1] = b;
    f.point[2] = c;
    return f;
}

vec3 face_normal(const styled_face& f) {
    return cross(f.point[2] - f.point[0], f.point[1] - f.point[0]);
}

// The axes of the world plane nearest to the face, as editors set them.
void world_axes(styled_face& f) {
    const vec3 n = face_normal(f);
    const double x = std::fabs(n.x), y = std::fabs(n.y), z = std::fabs(n.z);
    const bool floor = z >= x && z >= y;
    f.axis[0] = floor || y > x ? vec3{1, 0, 0} : vec3{0, 1, 0};
    f.axis[1] = floor ? vec3{0, -1, 0} : vec3{0, 0, -1};
}

// Turns the face by `t` about the line through `pivot`. With the texture
// lock its axes turn with it and its shifts follow, so that the texture stays
// where it was on the face; shifts wrap at 256, which every texture's size
// divides, as editors keep them small.
void turn_face(styled_face& f, vec3 pivot, const turn& t, bool texture_lock) {
    for (vec3& p : f.point) {
        p = pivot + turned(p - pivot, t);
    }
    for (int i = 0; texture_lock && i < 2; ++i) {
        const vec3 before = f.axis[i];
        f.axis[i] = turned(before, t);
        const double moved = (dot(pivot, f.axis[i]) - dot(pivot, before)) / f.scale[i];
        f.shift[i] = std::fmod(f.shift[i] - moved, 256.0);
    }
}

// A prism standing on a convex polygon whose corners run anticlockwise seen
// from above: its sides, then its bottom and top, each through three corners.
std::vector<styled_face> upright_prism(const std::vector<vec3>& corner, double height) {
    const vec3 up{0, 0, height};
    std::vector<styled_face> faces;
    for (std::size_t k = 0; k < corner.size(); ++k) {
        const vec3 next = corner[(k + 1) % corner.size()];
        faces.push_back(face_through(corner[k], corner[k] + up, next));
    }
    faces.push_back(face_through(corner[0], corner[1], corner[2]));
    faces.push_back(face_through(corner[0] + up, corner[2] + up, corner[1] + up));
    return faces;
}

// The corners of a box's or a prism's base around `centre`.
std::vector<vec3> base_corners(std::mt19937& rng, vec3 centre, double grid) {
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const double rx = grid * (1 + pick(24)), ry = grid * (1 + pick(24));
    if (pick(3) == 0) {
        return {centre + vec3{-rx, -ry, 0}, centre + vec3{rx, -ry, 0}, centre + vec3{rx, ry, 0},
                centre + vec3{-rx, ry, 0}};
    }
    const int sides = 3 + pick(6);
    const double start = pick(360) * 3.14159265358979323846 / 180;
    std::vector<vec3> corner;
    for (int k = 0; k < sides; ++k) {
        const double a = start + 2 * 3.14159265358979323846 * k / sides;
        corner.push_back(centre + vec3{(rx + 16) * std::cos(a), (ry + 16) * std::sin(a), 0});
    }
    return corner;
}

// An angle in degrees that an editor turns a brush or slopes a face by: the
// snapping steps, rises of 1 in 8, 4 and 2, and any angle (-1 in the tables),
// as dragging the mouse leaves it.
double editor_angle(std::mt19937& rng, bool slope) {
    static const double yaws[] = {0, 0, 0, 15, 22.5, 30, 45, 60, 90, 135, 180, 270, -1};
    static const double slopes[] = {
        7.125016348901798, 14.036243467926479, 26.56505117707799, 15, 22.5, 30, -1};
    const double a = slope ? slopes[rng() % 7] : yaws[rng() % 13];
    return a >= 0 ? a : (rng() % (slope ? 400000 : 3600000)) / 10000.0;
}

// Texture name, shifts, scales and surface flags, the same on most faces of
// a brush; the axes those of the nearest world plane.
void dress_faces(std::vector<styled_face>& faces, std::mt19937& rng, const style_map& m) {
    static const char* const valve_textures[] = {"+0~GENERIC", "{BLUE",     "CRETE1_1",   "!WATER",
                                                 "C1A0_LABW",  "OUT_GRND1", "AAATRIGGER", "CLIP"};
    static const char* const quake2_textures[] = {
        "e1u1/metal2_2",  "e1u1/floor1_3", "e1u2/basic1_7", "e1u1/sky1",
        "e2u3/wstair1_1", "e1u1/clip",     "e3u1/wslt1_5",  "e1u1/color1_6"};
    static const char* const flags[] = {" 0 0 0",  " 0 0 0", " 0 0 0",   " 134217728 0 0",
                                        " 1 16 0", " 0 4 0", " 0 1 300", " 8 2 0"};
    static const double shifts[] = {0, 0, 16, -32, 8, 64, -128, 24, 0.5, 0.25, 4.5, -0.75};
    static const double scales[] = {1, 1, 2, -1, 0.5, 0.25, 0.125, 1.5};
    const bool integers = m.style->integers_only;
    const auto pick = [&rng](unsigned n) { return rng() % n; };
    const char* const* textures = m.quake2_flags ? quake2_textures : valve_textures;
    const char* texture = textures[pick(8)];
    const double scale = scales[pick(integers ? 4 : 8)];
    const char* flag = m.quake2_flags ? flags[pick(8)] : "";
    for (styled_face& f : faces) {
        const bool own = pick(4) != 0;
        f.texture = own ? texture : textures[pick(8)];
        f.flags = flag;
        f.scale[0] = f.scale[1] = own ? scale : scales[pick(integers ? 4 : 8)];
        f.shift[0] = shifts[pick(integers ? 8 : 12)];
        f.shift[1] = shifts[pick(integers ? 8 : 12)];
        world_axes(f);
    }
}

// One brush as an editor leaves it: built upright on the grid with the
// world's axes, its top perhaps sloped, then turned about the vertical by
// one of the angles editors turn by, with the texture lock or without it.
std::vector<styled_face> styled_brush(std::mt19937& rng, const style_map& m) {
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const double grid = 8 << pick(3);
    const auto on_grid = [grid](int v) { return std::round(v / grid) * grid; };
    const vec3 centre{on_grid(pick(7000) - 3500), on_grid(pick(7000) - 3500),
                      on_grid(pick(4000) - 2000)};
    const std::vector<vec3> corners = base_corners(rng, centre, grid);
    double reach = 0;
    for (const vec3& c : corners) {
        reach = std::max(reach, std::hypot(c.x - centre.x, c.y - centre.y));
    }
    // Slopes stay under 45 degrees, so a sloped top stays above the bottom.
    const bool sloped = pick(3) == 0;
    const double height =
        std::max(grid * (1 + pick(24)), sloped ? std::ceil(reach / grid) * grid : 0);
    std::vector<styled_face> faces = upright_prism(corners, height);
    dress_faces(faces, rng, m);
    const bool texture_lock = !m.style->integers_only && pick(2) == 0;
    const bool single = m.style->single_precision;
    if (sloped) {
        const vec3 hinge = pick(2) == 0 ? vec3{1, 0, 0} : vec3{0, 1, 0};
        turn_face(faces.back(), centre + vec3{0, 0, height},
                  turn_by(hinge, editor_angle(rng, true), single), texture_lock);
    }
    const double yaw = editor_angle(rng, false);
    const turn yawed = turn_by({0, 0, 1}, yaw, single);
    const bool snapped = !m.style->fractional_points || pick(2) == 0;
    const bool rotation_kept = texture_lock && pick(3) == 0;
    for (styled_face& f : faces) {
        turn_face(f, centre, yawed, texture_lock);
        for (vec3& p : f.point) {
            p = snapped ? vec3{std::round(p.x), std::round(p.y), std::round(p.z)} : p;
        }
        if (!texture_lock) {
            world_axes(f);
        }
        f.rotation = rotation_kept ? yaw : 0;
    }
    return faces;
}

void write_styled_face(std::string& map, const styled_face& f, const style_map& m) {
    const auto number = [&](double value) { m.style->write(map, value); };
    const auto triple = [&](vec3 v) {
        number(v.x);
        map += ' ';
        number(v.y);
        map += ' ';
        number(v.z);
    };
    for (const vec3& p : f.point) {
        map += "( ";
        triple(p);
        map += " ) ";
    }
    map += f.texture;
    for (int i = 0; i < 2; ++i) {
        map += " [ ";
        triple(f.axis[i]);
        map += ' ';
        number(f.shift[i]);
        map += " ]";
    }
    for (double value : {f.rotation, f.scale[0], f.scale[1]}) {
        map += ' ';
        number(value);
    }
    map += f.flags;
    map += m.crlf ? "\r\n" : "\n";
}

// A map of about `bytes` in the style `m`: the world's brushes, and now and
// then a light and a brush entity.
std::string style_map_text(const style_map& m, std::size_t bytes) {
    std::mt19937 rng(static_cast<unsigned>(&m - style_maps) + 7);
    const std::string eol = m.crlf ? "\r\n" : "\n";
    std::string map = "{" + eol + "\"classname\" \"worldspawn\"" + eol + "\"mapversion\" \"220\"" +
                      eol +
                      (m.quake2_flags ? "" : "\"wad\" \"\\half-life\\valve\\halflife.wad\"" + eol);
    for (int brush = 1; map.size() < bytes; ++brush) {
        if (brush % 60 == 0) {
            map += "}" + eol + "{" + eol + "\"classname\" \"light\"" + eol + "\"origin\" \"" +
                   std::to_string(rng() % 4096) + " 64 " + std::to_string(rng() % 512) + "\"" +
                   eol + "}" + eol + "{" + eol + "\"classname\" \"func_wall\"" + eol;
        }
        map += "{" + eol;
        for (const styled_face& f : styled_brush(rng, m)) {
            write_styled_face(map, f, m);
        }
        map += "}" + eol;
    }
    return map + "}" + eol;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median seconds for one in-memory conversion of `map`.
double time_conversion(const std::string& map, int runs) {
    std::string out;
    out.reserve(map.size() * 2);
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        out.clear();
        facefold::memory_source memory{map};
        facefold::line_reader reader = facefold::make_line_reader(facefold::make_source(memory));
        facefold::output_buffer buffer = facefold::make_output_buffer(facefold::make_sink(out));
        facefold::pass_report report;
        const auto start = std::chrono::steady_clock::now();
        facefold::convert_lines(reader, buffer, report);
        facefold::flush(buffer);
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return median(seconds);
}

// Median seconds for reading the lines of `map` and nothing else: the floor
// that the conversion is measured against.
double time_reading(const std::string& map, int runs) {
    std::vector<double> seconds;
    std::uint64_t sink = 0;
    for (int i = 0; i < runs; ++i) {
        facefold::memory_source memory{map};
        facefold::line_reader reader = facefold::make_line_reader(facefold::make_source(memory));
        const auto start = std::chrono::steady_clock::now();
        while (!reader.at_end) {
            sink += facefold::read_line(reader).size();
        }
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return sink == 0 ? 0 : median(seconds);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

#ifndef _WIN32
struct process_result {
    double seconds = 0;
    long peak_kb = 0; // peak resident memory
    bool ok = false;
};

// Runs a program with its standard output and error going to files.
process_result run(const std::vector<std::string>& arguments, const std::string& out_path,
                   const std::string& err_path) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    process_result r;
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        struct rusage usage;
        wait4(pid, &status, 0, &usage);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.peak_kb = usage.ru_maxrss;
        r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

// A process's peak memory as the system reports it includes that of the
// process it was started from, up to the exec; so the programs whose memory
// is measured are started by a small process forked before the benchmark
// grows. It reads one program per line (arguments separated by tabs) and
// answers with the peak in KiB.
struct launcher {
    FILE* to = nullptr;
    FILE* from = nullptr;
};

launcher start_launcher() {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) {
        return {};
    }
    if (fork() == 0) {
        close(down[1]);
        close(up[0]);
        FILE* in = fdopen(down[0], "r");
        FILE* out = fdopen(up[1], "w");
        char line[8192];
        while (std::fgets(line, sizeof line, in) != nullptr) {
            std::vector<std::string> arguments;
            std::string field;
            for (const char* c = line; *c != '\0' && *c != '\n'; ++c) {
                if (*c == '\t') {
                    arguments.push_back(field);
                    field.clear();
                } else {
                    field += *c;
                }
            }
            arguments.push_back(field);
            const process_result r = run(arguments, "/dev/null", "/dev/null");
            std::fprintf(out, "%ld\n", r.ok ? r.peak_kb : -1L);
            std::fflush(out);
        }
        _exit(0);
    }
    close(down[0]);
    close(up[1]);
    return {fdopen(down[1], "w"), fdopen(up[0], "r")};
}

long peak_kb(launcher& l, const std::vector<std::string>& arguments) {
    if (l.to == nullptr) {
        return -1;
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::fprintf(l.to, "%s%s", i == 0 ? "" : "\t", arguments[i].c_str());
    }
    std::fputs("\n", l.to);
    std::fflush(l.to);
    long kb = -1;
    return std::fscanf(l.from, "%ld", &kb) == 1 ? kb : -1;
}

double median_wall(const std::vector<std::string>& arguments, const std::string& out_path,
                   const std::string& err_path, int runs) {
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const process_result r = run(arguments, out_path, err_path);
        if (!r.ok) {
            return -1;
        }
        seconds.push_back(r.seconds);
    }
    return median(seconds);
}

// Instructions the program executes on `map`, as callgrind counts them.
double instructions(const fs::path& scratch, const std::vector<std::string>& options,
                    const std::string& map) {
    std::vector<std::string> arguments = {"valgrind", "--tool=callgrind",
                                          "--callgrind-out-file=/dev/null", FACEFOLD_EXE};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(map);
    // A new destination each time: converting into the Worldcraft 3.3 form
    // keeps a standard map that a run before left there.
    fs::remove(scratch / "callgrind.map");
    arguments.push_back((scratch / "callgrind.map").string());
    const std::string err = (scratch / "callgrind.err").string();
    if (!run(arguments, "/dev/null", err).ok) {
        return -1;
    }
    const std::string log = read_file(err);
    const std::size_t at = log.find("Collected : ");
    if (at == std::string::npos) {
        return -1;
    }
    std::string digits;
    for (std::size_t i = at + 12; i < log.size() && (std::isdigit(log[i]) != 0); ++i) {
        digits += log[i];
    }
    return std::strtod(digits.c_str(), nullptr);
}

// The load average over the last minute, as the system gives it; cat slows
// more than facefold on a busy machine, so the ratio is read beside it.
double load_average() {
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// facefold's and cat's wall time on `map`, one run of each in turn, each
// writing a new file of its own in the same folder: a fresh name every run,
// the outputs of earlier runs removed before the next is timed, so that
// neither truncates or replaces an old output while it is timed.
void wall_figure(const fs::path& scratch, const std::string& what, const std::string& map) {
    const std::string source = (scratch / "timed.map").string();
    const std::string err_path = (scratch / "err.txt").string();
    write_file(source, map);
    const int runs = 7;
    int outputs = 0;
    const auto fresh = [&](const char* name) {
        const fs::path path = scratch / (name + std::to_string(outputs++) + ".map");
        fs::remove(path);
        return path.string();
    };
    // Warm the page cache, then time both in the same stretch.
    const std::string warm = fresh("cat");
    median_wall({"cat", source}, warm, err_path, 1);
    fs::remove(warm);
    std::vector<double> cat_runs;
    std::vector<double> own_runs;
    const double load_before = load_average();
    for (int i = 0; i < runs; ++i) {
        const std::string cat_path = fresh("cat");
        cat_runs.push_back(median_wall({"cat", source}, cat_path, err_path, 1));
        fs::remove(cat_path);
        const std::string out_path = fresh("out");
        own_runs.push_back(
            median_wall({FACEFOLD_EXE, "-q", source, out_path}, "/dev/null", err_path, 1));
        fs::remove(out_path);
    }
    const auto failed = [](double seconds) { return seconds < 0; };
    if (std::any_of(cat_runs.begin(), cat_runs.end(), failed) ||
        std::any_of(own_runs.begin(), own_runs.end(), failed)) {
        std::printf("wall time on %s: a run failed: %s\n", what.c_str(),
                    read_file(err_path).c_str());
        return;
    }
    const double cat = median(cat_runs);
    const double own = median(own_runs);
    std::printf("wall time on %s (%.1f MB), median of %d: facefold %.3f s, cat %.3f s: facefold "
                "takes %.1fx cat's time (target: at most 5x); load average %.2f, then %.2f\n",
                what.c_str(), map.size() / 1e6, runs, own, cat, own / cat, load_before,
                load_average());
}

// The real maps of at least 1 MB in `maps`, sorted by name.
std::vector<fs::path> large_maps(const fs::path& maps) {
    std::vector<fs::path> large;
    if (fs::is_directory(maps)) {
        for (const auto& entry : fs::directory_iterator(maps)) {
            if (entry.path().extension() == ".map" && fs::file_size(entry.path()) >= 1000000) {
                large.push_back(entry.path());
            }
        }
    }
    std::sort(large.begin(), large.end());
    return large;
}

// Instructions per input byte on one map: plain, with --keep-alignment, and
// with --to-valve on what --keep-alignment wrote. False when a count failed.
bool map_figures(const fs::path& scratch, const std::string& label, const fs::path& map) {
    const fs::path kept = scratch / "kept_for_to_valve.map";
    fs::remove(kept);
    const bool converted =
        run({FACEFOLD_EXE, "-q", "--keep-alignment", map.string(), kept.string()}, "/dev/null",
            (scratch / "kept.err").string())
            .ok;
    const double plain = instructions(scratch, {"-q"}, map.string());
    const double keep = instructions(scratch, {"-q", "--keep-alignment"}, map.string());
    const double to_valve =
        converted ? instructions(scratch, {"-q", "--to-valve"}, kept.string()) : -1;
    if (plain < 0 || keep < 0 || to_valve < 0) {
        std::printf("instructions per byte on %s: the map did not convert, or valgrind was not "
                    "found or failed\n",
                    label.c_str());
        return false;
    }
    const double size = static_cast<double>(fs::file_size(map));
    std::printf("instructions per input byte on %s (%.1f MB), callgrind: plain %.1f (target: at "
                "most 15), --keep-alignment %.1f (target: at most 18), --to-valve after "
                "--keep-alignment %.1f (target: at most 15)\n",
                label.c_str(), size / 1e6, plain / size, keep / size,
                to_valve / static_cast<double>(fs::file_size(kept)));
    fs::remove(kept);
    return true;
}

// The three counts on a generated map in each editor's number style, then on
// every real map of at least 1 MB.
void style_figures(const fs::path& scratch, const fs::path& maps) {
    for (const style_map& m : style_maps) {
        const fs::path path = scratch / m.file_name;
        write_file(path, style_map_text(m, style_map_bytes));
        const bool counted = map_figures(scratch, "generated " + style_label(m), path);
        fs::remove(path);
        if (!counted) {
            return;
        }
    }
    const std::vector<fs::path> large = large_maps(maps);
    if (large.empty()) {
        std::printf("real maps of 1 MB or more: none at %s\n", maps.string().c_str());
    }
    for (const fs::path& map : large) {
        map_figures(scratch, map.filename().string(), map);
    }
}

int run_style_figures(const fs::path& maps) {
    const fs::path scratch =
        fs::temp_directory_path() / ("facefold-bench-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    style_figures(scratch, maps);
    fs::remove_all(scratch);
    return 0;
}

// Instructions per input byte, plain and with --keep-alignment, for every
// real map of at least 1 MB.
void instruction_figures(const fs::path& scratch, const fs::path& maps) {
    std::vector<fs::path> large = large_maps(maps);
    if (large.empty()) {
        const fs::path three = scratch / "three.map";
        write_file(three.string(), generated_map(3u << 20));
        large.push_back(three);
    }
    // TrenchBroom's Quake 3 and Quake 2 maps, which the shared maps lack.
    const fs::path quake3 = scratch / "generated_quake3_trenchbroom.map";
    const fs::path quake2 = scratch / "generated_quake2_trenchbroom.map";
    write_file(quake3, trenchbroom_map(trenchbroom_game::quake3, 4u << 20, 3));
    write_file(quake2, trenchbroom_map(trenchbroom_game::quake2, 4u << 20, 2));
    // The other direction on the real maps' standard forms, fitted so that
    // they look as the texture axes showed them.
    const std::vector<fs::path> real = large;
    large.push_back(quake3);
    large.push_back(quake2);
    for (const fs::path& map : real) {
        const fs::path kept = scratch / ("kept_" + map.filename().string());
        fs::remove(kept);
        if (!run({FACEFOLD_EXE, "-q", "--keep-alignment", map.string(), kept.string()}, "/dev/null",
                 (scratch / "kept.err").string())
                 .ok) {
            std::printf("instructions per byte with --to-valve: %s did not convert\n",
                        map.filename().string().c_str());
            continue;
        }
        const double size = static_cast<double>(fs::file_size(kept));
        const double to_valve = instructions(scratch, {"-q", "--to-valve"}, kept.string());
        if (to_valve < 0) {
            std::printf("instructions per byte: valgrind not found or failed\n");
            return;
        }
        std::printf("instructions per input byte with --to-valve on %s after --keep-alignment "
                    "(%.1f MB), callgrind: %.1f (target: at most 15)\n",
                    map.filename().string().c_str(), size / 1e6, to_valve / size);
        fs::remove(kept);
    }
    for (const fs::path& map : large) {
        const double size = static_cast<double>(fs::file_size(map));
        const double plain = instructions(scratch, {"-q"}, map.string());
        const double keep = instructions(scratch, {"-q", "--keep-alignment"}, map.string());
        if (plain < 0 || keep < 0) {
            std::printf("instructions per byte: valgrind not found or failed\n");
            return;
        }
        std::printf("instructions per input byte on %s (%.1f MB), callgrind: plain %.1f (target: "
                    "at most 15), --keep-alignment %.1f (target: at most 18)\n",
                    map.filename().string().c_str(), size / 1e6, plain / size, keep / size);
    }
}

// The real maps one after another until the text reaches `bytes`.
std::string real_maps_repeated(const fs::path& maps, std::size_t bytes) {
    std::string one;
    if (fs::is_directory(maps)) {
        std::vector<fs::path> paths;
        for (const auto& entry : fs::directory_iterator(maps)) {
            paths.push_back(entry.path());
        }
        std::sort(paths.begin(), paths.end());
        for (const fs::path& path : paths) {
            one += read_file(path);
        }
    }
    std::string all;
    while (!one.empty() && all.size() < bytes) {
        all += one;
    }
    return all;
}

// The seconds and count of fsync calls in a summary of strace -c -w; none
// where the summary has no such line.
std::pair<double, long> fsync_time(const std::string& summary) {
    std::istringstream lines(summary);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        double share = 0;
        double seconds = 0;
        double per_call = 0;
        long calls = 0;
        std::string last;
        if (fields >> share >> seconds >> per_call >> calls) {
            while (fields >> last) {
            }
            if (last == "fsync") {
                return {seconds, calls};
            }
        }
    }
    return {0, 0};
}

// What the flushes to the device cost: the wall time of a folder run of
// 1,000 small maps and of the 100 MB map, and the wall time spent in fsync
// in one more run of each under strace -c -w, where strace is installed.
void flush_figures(const fs::path& scratch, const std::string& big) {
    const fs::path sources = scratch / "flush-sources";
    const fs::path out = scratch / "flush-out";
    fs::create_directories(sources);
    const std::string small = generated_map(4000);
    std::vector<std::string> folder_run = {FACEFOLD_EXE, "-q"};
    for (int i = 0; i < 1000; ++i) {
        const fs::path map = sources / ("m" + std::to_string(i) + ".map");
        write_file(map, small);
        folder_run.push_back(map.string());
    }
    folder_run.push_back(out.string());
    const std::string big_path = (scratch / "flush-big.map").string();
    write_file(big_path, big);
    const std::vector<std::string> big_run = {FACEFOLD_EXE, "-q", big_path,
                                              (out / "big.map").string()};
    const std::string err_path = (scratch / "flush-err.txt").string();
    const std::string summary = (scratch / "flush-summary.txt").string();
    const bool traced = std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
    for (const auto& [what, arguments] :
         {std::make_pair("a folder run of 1000 maps of 4 KB", folder_run),
          std::make_pair("the 100 MB map", big_run)}) {
        std::vector<double> walls;
        for (int i = 0; i < 5; ++i) {
            fs::remove_all(out);
            fs::create_directories(out);
            walls.push_back(median_wall(arguments, "/dev/null", err_path, 1));
        }
        std::string in_fsync = "strace is missing: the time in fsync is not measured";
        if (traced) {
            fs::remove_all(out);
            fs::create_directories(out);
            std::vector<std::string> strace = {"strace", "-f",          "-c", "-w",
                                               "-e",     "trace=fsync", "-o", summary};
            strace.insert(strace.end(), arguments.begin(), arguments.end());
            run(strace, "/dev/null", err_path);
            const auto [seconds, calls] = fsync_time(read_file(summary));
            in_fsync = "in a traced run " + std::to_string(calls) + " fsync calls took " +
                       std::to_string(seconds) + " s";
        }
        std::printf("flushing to the device on %s: median wall time of 5 runs %.3f s; %s\n", what,
                    median(walls), in_fsync.c_str());
    }
    fs::remove_all(out);
    fs::remove_all(sources);
}

void program_figures(launcher& small_launcher, const std::string& big, const fs::path& maps) {
    const fs::path scratch =
        fs::temp_directory_path() / ("facefold-bench-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    wall_figure(scratch, "the generated map", big);
    const std::string real = real_maps_repeated(maps, 100u << 20);
    if (!real.empty()) {
        wall_figure(scratch, "the real maps concatenated", real);
    }
    instruction_figures(scratch, maps);
    style_figures(scratch, maps);
    flush_figures(scratch, big);

    const std::string big_path = (scratch / "big.map").string();
    const std::string out_path = (scratch / "out.map").string();
    write_file(big_path, big);
    const std::string three_path = (scratch / "three.map").string();
    if (!fs::exists(three_path)) {
        write_file(three_path, generated_map(3u << 20));
    }
    // The median of a few runs of each, in turn.
    std::vector<double> small_runs;
    std::vector<double> large_runs;
    for (int i = 0; i < 5; ++i) {
        small_runs.push_back(static_cast<double>(
            peak_kb(small_launcher, {FACEFOLD_EXE, "-q", three_path, out_path})));
        large_runs.push_back(
            static_cast<double>(peak_kb(small_launcher, {FACEFOLD_EXE, "-q", big_path, out_path})));
    }
    const long small = static_cast<long>(median(small_runs));
    const long large = static_cast<long>(median(large_runs));
    std::printf("peak resident memory, median of 5: %ld KiB for a 3 MB source, %ld KiB for a "
                "%.0f MB source (%+ld KiB; target: within 512 KiB)\n",
                small, large, big.size() / 1e6, large - small);
    // The same in the other direction, from the two maps' standard forms.
    const std::string three_standard = (scratch / "three_standard.map").string();
    const std::string big_standard = (scratch / "big_standard.map").string();
    run({FACEFOLD_EXE, "-q", three_path, three_standard}, "/dev/null", "/dev/null");
    run({FACEFOLD_EXE, "-q", big_path, big_standard}, "/dev/null", "/dev/null");
    std::vector<double> small_valve;
    std::vector<double> large_valve;
    for (int i = 0; i < 5; ++i) {
        fs::remove(out_path);
        small_valve.push_back(static_cast<double>(
            peak_kb(small_launcher, {FACEFOLD_EXE, "-q", "--to-valve", three_standard, out_path})));
        fs::remove(out_path);
        large_valve.push_back(static_cast<double>(
            peak_kb(small_launcher, {FACEFOLD_EXE, "-q", "--to-valve", big_standard, out_path})));
    }
    const long small_v = static_cast<long>(median(small_valve));
    const long large_v = static_cast<long>(median(large_valve));
    std::printf("peak resident memory with --to-valve, median of 5: %ld KiB for a %.0f MB "
                "standard source, %ld KiB for a %.0f MB one (%+ld KiB; target: within 512 KiB)\n",
                small_v, static_cast<double>(fs::file_size(three_standard)) / 1e6, large_v,
                static_cast<double>(fs::file_size(big_standard)) / 1e6, large_v - small_v);
    fs::remove_all(scratch);
}
#endif

// Writes every style map into `folder`, to be profiled by hand.
int write_style_maps(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    for (const style_map& m : style_maps) {
        const fs::path path = folder / m.file_name;
        std::ofstream out(path, std::ios::binary);
        out << style_map_text(m, style_map_bytes);
        if (!out.flush()) {
            std::fprintf(stderr, "bench_convert: cannot write %s\n", path.string().c_str());
            return 1;
        }
        std::printf("%s: generated %s\n", path.string().c_str(), style_label(m).c_str());
    }
    return 0;
}

struct bench_options {
    fs::path maps = fs::path(FACEFOLD_SHARED_MAPS) / "valve220";
    bool styles = false;
    fs::path write_styles;
};

// [--styles] [--write-styles FOLDER] [real maps folder]; false on anything else.
bool parse_options(int argc, char** argv, bench_options& options) {
    bool folder_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--styles") {
            options.styles = true;
        } else if (argument == "--write-styles" && i + 1 < argc) {
            options.write_styles = argv[++i];
        } else if (argument.rfind("--", 0) != 0 && !folder_given) {
            options.maps = argument;
            folder_given = true;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bench_options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: bench_convert [real maps folder]: every figure\n"
                     "       bench_convert --styles [real maps folder]: only the instruction "
                     "counts on each number style and on the real maps of 1 MB or more\n"
                     "       bench_convert --write-styles FOLDER: write the number style maps "
                     "there\n");
        return 2;
    }
    if (!options.write_styles.empty()) {
        return write_style_maps(options.write_styles);
    }
    const fs::path& maps = options.maps;
    if (options.styles) {
#ifndef _WIN32
        return run_style_figures(maps);
#else
        std::printf("instructions per byte: callgrind does not run here\n");
        return 0;
#endif
    }
#ifndef _WIN32
    launcher small_launcher = start_launcher();
#endif
    const int runs = 9;
    const std::string big = generated_map(100u << 20);
#ifndef _WIN32
    program_figures(small_launcher, big, maps);
#endif
    const double t = time_conversion(big, runs);
    const double floor = time_reading(big, runs);
    std::printf("in memory, generated map: %.1f MB, median of %d runs %.3f s, %.0f MB/s; "
                "reading its lines alone %.3f s (conversion takes %.1fx as long)\n",
                big.size() / 1e6, runs, t, big.size() / 1e6 / t, floor, t / floor);

    if (!fs::is_directory(maps)) {
        std::printf("real maps: none at %s\n", maps.string().c_str());
        return 0;
    }
    std::string all;
    for (const auto& entry : fs::directory_iterator(maps)) {
        all += read_file(entry.path());
    }
    const double r = time_conversion(all, runs);
    std::printf("in memory, real maps together: %.1f MB, median of %d runs %.4f s, %.0f MB/s\n",
                all.size() / 1e6, runs, r, all.size() / 1e6 / r);
    return 0;
}
