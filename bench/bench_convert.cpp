// Conversion throughput on a large generated map and on the real maps beside
// the project, in memory so that the disk does not blur the figures. Prints
// medians of repeated runs; run it on a quiet machine for absolute numbers.
#include "convert/convert_map.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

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
            std::snprintf(line, sizeof line,
                          "( %d %d %d ) ( %d%s %d %d ) ( %d %d %d ) +0~GENERIC%d [ 1 0 0 %d ] "
                          "[ 0 -1 0 %d ] %d 0.25 1 \n",
                          x, y, z, x + 64, fractional ? ".4375" : "", y, z, x, y + 64, z,
                          static_cast<int>(rng() % 90), coord(rng) % 128, coord(rng) % 128,
                          static_cast<int>(rng() % 360));
            map += line;
        }
        map += "}\n";
    }
    return map + "}\n";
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

} // namespace

int main(int argc, char** argv) {
    const int runs = 9;
    const std::string big = generated_map(100u << 20);
    const double t = time_conversion(big, runs);
    const double floor = time_reading(big, runs);
    std::printf("generated map: %.1f MB, median of %d runs %.3f s, %.0f MB/s; "
                "reading its lines alone %.3f s (conversion takes %.1fx as long)\n",
                big.size() / 1e6, runs, t, big.size() / 1e6 / t, floor, t / floor);

    const fs::path maps =
        argc > 1 ? fs::path(argv[1]) : fs::path(FACEFOLD_SHARED_MAPS) / "valve220";
    if (!fs::is_directory(maps)) {
        std::printf("real maps: none at %s\n", maps.string().c_str());
        return 0;
    }
    std::string all;
    for (const auto& entry : fs::directory_iterator(maps)) {
        all += read_file(entry.path());
    }
    const double r = time_conversion(all, runs);
    std::printf("real maps together: %.1f MB, median of %d runs %.4f s, %.0f MB/s\n",
                all.size() / 1e6, runs, r, all.size() / 1e6 / r);
    return 0;
}
