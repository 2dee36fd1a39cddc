// A client of the facefold library: converts a Worldcraft 3.3 map into the
// standard form by path, then converts the result back into the Worldcraft
// 3.3 form in memory, and tells what each conversion came to.
//
//   convert_room SOURCE DESTINATION
#include <facefold/facefold.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

void show(const facefold::warning& w) {
    std::cout << "  line " << w.line << ": " << w.text;
    if (w.in_brush) {
        std::cout << " (entity " << w.entity << ", brush " << w.brush << ")";
    } else if (w.in_entity) {
        std::cout << " (entity " << w.entity << ")";
    }
    std::cout << "\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: convert_room SOURCE DESTINATION\n";
        return 2;
    }
    facefold::conversion_options options;
    options.keep_alignment = true;
    facefold::conversion_events events;
    events.warned = show;
    const facefold::conversion_result result =
        facefold::convert_map(argv[1], argv[2], options, events);
    if (!result.converted()) {
        std::cerr << "not converted (outcome " << static_cast<int>(result.status) << ") "
                  << result.reason << "\n";
        return 1;
    }
    std::cout << argv[2] << ": " << result.faces.rewritten << " faces in the standard form, "
              << result.faces.look_different << " of them look different\n";

    // The other way, with the map held in memory.
    std::ifstream in(argv[2], std::ios::binary);
    const std::string standard{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    std::string valve;
    options.direction = facefold::conversion_direction::to_valve;
    const facefold::conversion_result back = facefold::convert_bytes(
        standard,
        [&valve](const char* data, std::size_t size) {
            valve.append(data, size);
            return true;
        },
        options, events);
    if (!back.converted()) {
        std::cerr << "not converted back (outcome " << static_cast<int>(back.status) << ")\n";
        return 1;
    }
    std::cout << "in memory: " << back.faces.rewritten << " faces in the Worldcraft 3.3 form, "
              << valve.size() << " bytes\n";
    return 0;
}
