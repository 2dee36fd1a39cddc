// What a client gets from the library's options as they come.
#include <facefold/facefold.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

// Eleven faces not in the Worldcraft 3.3 form: with the options left as
// they are, the first ten warnings reach the callback and the result
// counts all eleven.
TEST(LibraryDefaults, TenWarningsReachTheCallback) {
    std::string map = "{\n\"classname\" \"worldspawn\"\n{\n";
    for (int i = 0; i < 11; ++i) {
        map += "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 45 0.5 2\n";
    }
    map += "}\n}\n";
    std::string written;
    const facefold::byte_writer into = [&written](const char* data, std::size_t size) {
        written.append(data, size);
        return true;
    };
    unsigned heard = 0;
    facefold::conversion_events events;
    events.warned = [&heard](const facefold::warning&) { ++heard; };
    const facefold::conversion_options options;
    const facefold::conversion_result result = facefold::convert_bytes(map, into, options, events);
    ASSERT_TRUE(result.converted());
    EXPECT_EQ(result.warnings, 11u);
    EXPECT_EQ(heard, 10u);
}

} // namespace
