// The figures that say whether converting is close to copying: the built
// program's and cat's wall time on a 100 MB generated map and on the real
// maps concatenated to about as much, their ratio and the load average,
// instructions per input byte under callgrind on every real map of at least
// 1 MB and on generated TrenchBroom maps of Quake 3 and Quake 2 (surface
// flags on every face), peak resident memory for a small and a large
// source, what flushing the maps to the device costs, and in-memory
// throughput. Prints medians of repeated runs measured in one go; it
// reports and never fails.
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

// Instructions per input byte, plain and with --keep-alignment, for every
// real map of at least 1 MB.
void instruction_figures(const fs::path& scratch, const fs::path& maps) {
    std::vector<fs::path> large;
    if (fs::is_directory(maps)) {
        for (const auto& entry : fs::directory_iterator(maps)) {
            if (entry.path().extension() == ".map" && fs::file_size(entry.path()) >= 1000000) {
                large.push_back(entry.path());
            }
        }
    }
    std::sort(large.begin(), large.end());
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

} // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    launcher small_launcher = start_launcher();
#endif
    const int runs = 9;
    const std::string big = generated_map(100u << 20);
    const fs::path maps =
        argc > 1 ? fs::path(argv[1]) : fs::path(FACEFOLD_SHARED_MAPS) / "valve220";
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
