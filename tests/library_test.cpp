// The library as a client sees it: the public header alone.
#include <facefold/facefold.hpp>

#include "read_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <new>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

const std::string wc_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 45 0.5 2";
const std::string quake_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 45 0.5 2";

class Library : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("facefold-library-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
};

// What the events told, in order.
struct heard {
    std::vector<std::string> events;
    std::vector<facefold::warning> warnings;

    facefold::conversion_events listener() {
        facefold::conversion_events e;
        e.started = [this]() { events.push_back("started"); };
        e.progress = [this](int percent) { events.push_back(std::to_string(percent)); };
        e.warned = [this](const facefold::warning& w) {
            events.push_back("warning");
            warnings.push_back(w);
        };
        return e;
    }
};

facefold::byte_writer into(std::string& bytes) {
    return [&bytes](const char* data, std::size_t size) {
        bytes.append(data, size);
        return true;
    };
}

const std::string room = FACEFOLD_SOURCE_DIR "/examples/room.map";
const std::string room_standard = FACEFOLD_SOURCE_DIR "/tests/room_standard.map";

// By path and in memory, from a string or through a reader, the same bytes
// in both directions, as the program writes them.
TEST_F(Library, ConvertsByPathAndInMemoryToTheSameBytesBothWays) {
    heard by_path;
    const facefold::conversion_result standard =
        facefold::convert_map(room, path("room.map"), {}, by_path.listener());
    ASSERT_TRUE(standard.converted()) << standard.reason;
    EXPECT_EQ(read_file(path("room.map")), read_file(room_standard));
    EXPECT_EQ(standard.faces.rewritten, 36u);
    EXPECT_EQ(standard.faces.look_different, 8u);
    EXPECT_EQ(standard.faces.fixable, 8u);
    EXPECT_EQ(standard.warnings, 0u);
    ASSERT_FALSE(by_path.events.empty());
    EXPECT_EQ(by_path.events.front(), "started");
    // Then each tenth reached, in order.
    ASSERT_GE(by_path.events.size(), 2u);
    for (std::size_t i = 1; i < by_path.events.size(); ++i) {
        const int percent = std::stoi(by_path.events[i]);
        EXPECT_EQ(percent % 10, 0);
        EXPECT_TRUE(i == 1 || percent > std::stoi(by_path.events[i - 1]));
    }

    const std::string source = read_file(room);
    std::string from_text;
    heard in_memory;
    const facefold::conversion_result text =
        facefold::convert_bytes(source, into(from_text), {}, in_memory.listener());
    ASSERT_TRUE(text.converted());
    EXPECT_EQ(from_text, read_file(room_standard));
    EXPECT_EQ(in_memory.events, by_path.events);

    // Seven bytes at a time, as from a pipe: no size, so no progress.
    std::size_t at = 0;
    const facefold::byte_reader reader = [&source, &at](char* buffer, std::size_t capacity) {
        const std::size_t n = std::min({capacity, std::size_t{7}, source.size() - at});
        std::memcpy(buffer, source.data() + at, n);
        at += n;
        return static_cast<std::ptrdiff_t>(n);
    };
    std::string from_reader;
    heard piped;
    ASSERT_TRUE(
        facefold::convert_bytes(reader, into(from_reader), {}, piped.listener()).converted());
    EXPECT_EQ(from_reader, from_text);
    EXPECT_EQ(piped.events, std::vector<std::string>{"started"});

    // The other way, by path and in memory.
    facefold::conversion_options to_valve;
    to_valve.direction = facefold::conversion_direction::to_valve;
    const facefold::conversion_result valve =
        facefold::convert_map(path("room.map"), path("room_valve.map"), to_valve);
    ASSERT_TRUE(valve.converted()) << valve.reason;
    EXPECT_EQ(valve.faces.rewritten, 36u);
    std::string valve_text;
    ASSERT_TRUE(facefold::convert_bytes(from_text, into(valve_text), to_valve).converted());
    EXPECT_EQ(valve_text, read_file(path("room_valve.map")));
    EXPECT_NE(valve_text.find("\"mapversion\" \"220\""), std::string::npos);

    EXPECT_TRUE(facefold::names_source_map(room, facefold::conversion_direction::to_standard));
    EXPECT_FALSE(facefold::names_source_map(room, facefold::conversion_direction::to_valve));
    EXPECT_TRUE(
        facefold::names_source_map(path("room.map"), facefold::conversion_direction::to_valve));
}

// Refusals and failures come back as values, and leave the destination as
// it was.
TEST_F(Library, RefusalsAndFailuresAreValues) {
    write_file(path("wc.map"), read_file(room));
    write_file(path("standard.map"), read_file(room_standard));

    const facefold::conversion_result swapped =
        facefold::convert_map(path("standard.map"), path("wc.map"));
    EXPECT_EQ(swapped.status, facefold::outcome::destination_is_worldcraft_map);
    EXPECT_EQ(swapped.reason, "");
    EXPECT_EQ(read_file(path("wc.map")), read_file(room));

    facefold::conversion_options to_valve;
    to_valve.direction = facefold::conversion_direction::to_valve;
    EXPECT_EQ(facefold::convert_map(path("wc.map"), path("standard.map"), to_valve).status,
              facefold::outcome::destination_is_standard_map);
    EXPECT_EQ(read_file(path("standard.map")), read_file(room_standard));

    EXPECT_EQ(facefold::convert_map(path("wc.map"), path("wc.map")).status,
              facefold::outcome::same_file);
    const facefold::conversion_result missing =
        facefold::convert_map(path("missing.map"), path("out.map"));
    EXPECT_EQ(missing.status, facefold::outcome::source_unopenable);
    EXPECT_NE(missing.reason, ""); // the system's words
    EXPECT_FALSE(fs::exists(path("out.map")));
    const facefold::conversion_result into_nowhere =
        facefold::convert_map(path("wc.map"), path("no/such/folder/out.map"));
    EXPECT_EQ(into_nowhere.status, facefold::outcome::destination_unopenable);
    EXPECT_NE(into_nowhere.reason, "");
    // A path with a NUL in it names no file: the system would read its start.
    const std::string cut_source = path("wc.map") + std::string(1, '\0') + "x";
    EXPECT_EQ(facefold::convert_map(cut_source, path("out.map")).status,
              facefold::outcome::source_unopenable);
    const std::string cut_destination = path("out.map") + std::string(1, '\0') + "x";
    EXPECT_EQ(facefold::convert_map(path("wc.map"), cut_destination).status,
              facefold::outcome::destination_unopenable);
    EXPECT_FALSE(fs::exists(path("out.map")));
    EXPECT_FALSE(
        facefold::names_source_map(cut_source, facefold::conversion_direction::to_standard));
    // An empty path, as an unset variable gives it, is refused before the
    // other is touched.
    const facefold::conversion_result no_source = facefold::convert_map("", path("out.map"));
    EXPECT_EQ(no_source.status, facefold::outcome::source_unopenable);
    EXPECT_EQ(no_source.reason, "empty path");
    EXPECT_FALSE(fs::exists(path("out.map")));
    const facefold::conversion_result no_destination = facefold::convert_map(path("wc.map"), "");
    EXPECT_EQ(no_destination.status, facefold::outcome::destination_unopenable);
    EXPECT_EQ(no_destination.reason, "empty path");

    struct memory_case {
        const char* what;
        std::string source;
        facefold::outcome status;
    };
    const memory_case cases[] = {
        {"empty", "", facefold::outcome::source_empty},
        {"UTF-16", std::string("\xFF\xFE{\0\n\0", 6), facefold::outcome::source_utf16},
        {"binary", std::string("{\0\0\0\n", 5), facefold::outcome::source_binary},
    };
    for (const memory_case& c : cases) {
        std::string written;
        bool started = false;
        facefold::conversion_events events;
        events.started = [&started]() { started = true; };
        EXPECT_EQ(facefold::convert_bytes(c.source, into(written), {}, events).status, c.status)
            << c.what;
        EXPECT_EQ(written, "") << c.what;
        EXPECT_FALSE(started) << c.what;
    }

    // A writer that takes nothing, and a reader that fails after a line.
    const std::string source = read_file(room);
    EXPECT_EQ(
        facefold::convert_bytes(source, [](const char*, std::size_t) { return false; }).status,
        facefold::outcome::destination_unwritable);
    bool read_once = false;
    const facefold::byte_reader failing = [&read_once](char* buffer, std::size_t) {
        if (read_once) {
            return std::ptrdiff_t{-1};
        }
        read_once = true;
        std::memcpy(buffer, "{\n", 2);
        return std::ptrdiff_t{2};
    };
    std::string written;
    const facefold::conversion_result unread = facefold::convert_bytes(failing, into(written));
    EXPECT_EQ(unread.status, facefold::outcome::source_unreadable);
    EXPECT_EQ(unread.reason, ""); // the caller's reader failed, not the system

    // A reader that fails at once: nothing is written, nothing started.
    written.clear();
    bool started = false;
    facefold::conversion_events events;
    events.started = [&started]() { started = true; };
    EXPECT_EQ(facefold::convert_bytes([](char*, std::size_t) { return std::ptrdiff_t{-1}; },
                                      into(written), {}, events)
                  .status,
              facefold::outcome::source_unreadable);
    EXPECT_EQ(written, "");
    EXPECT_FALSE(started);

    // A reader that claims more than there was room for is broken: its
    // bytes are not taken.
    const facefold::byte_reader boasting = [&source](char* buffer, std::size_t capacity) {
        std::memcpy(buffer, source.data(), std::min(capacity, source.size()));
        return static_cast<std::ptrdiff_t>(capacity + 100000);
    };
    written.clear();
    EXPECT_EQ(facefold::convert_bytes(boasting, into(written)).status,
              facefold::outcome::source_unreadable);

    // No callback to read or to write with.
    EXPECT_EQ(facefold::convert_bytes(source, facefold::byte_writer()).status,
              facefold::outcome::destination_unwritable);
    EXPECT_EQ(facefold::convert_bytes(facefold::byte_reader(), into(written)).status,
              facefold::outcome::source_unreadable);
    const facefold::conversion_result unwritten =
        facefold::convert_bytes(source, [](const char*, std::size_t) { return false; });
    EXPECT_EQ(unwritten.reason, "");
}

#ifndef _WIN32
// The source of an empty destination is not read: the bytes waiting in a
// pipe stay there.
TEST_F(Library, AnEmptyDestinationLeavesTheSourceUnread) {
    const std::string pipe = path("source.map");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const int held = open(pipe.c_str(), O_RDWR | O_NONBLOCK); // no wait for a reader
    ASSERT_GE(held, 0);
    const std::string map = "{\n" + wc_face + "\n}\n";
    ASSERT_EQ(write(held, map.data(), map.size()), static_cast<ssize_t>(map.size()));
    bool started = false;
    facefold::conversion_events events;
    events.started = [&started]() { started = true; };
    // A conversion that reads the pipe waits there for more; closing it
    // ends that wait.
    std::future<facefold::conversion_result> run = std::async(
        std::launch::async, [&]() { return facefold::convert_map(pipe, "", {}, events); });
    if (run.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the source was read";
        close(held);
        run.wait();
        return;
    }
    EXPECT_EQ(run.get().status, facefold::outcome::destination_unopenable);
    EXPECT_FALSE(started);
    char left[256];
    EXPECT_EQ(read(held, left, sizeof left), static_cast<ssize_t>(map.size()));
    close(held);
}
#endif

// A map saved into the destination while the conversion writes its own is
// no more replaced than one that was there from the start; any other file
// saved there is.
TEST_F(Library, AMapSavedIntoTheDestinationMeanwhileIsKept) {
    struct saved_case {
        const char* what;
        facefold::conversion_direction direction;
        std::string source;
        std::string saved;
        facefold::outcome status;
    };
    const std::string wc = read_file(room);
    const std::string standard = read_file(room_standard);
    const saved_case cases[] = {
        {"a Worldcraft 3.3 map", facefold::conversion_direction::to_standard, room, wc,
         facefold::outcome::destination_is_worldcraft_map},
        {"a standard map", facefold::conversion_direction::to_valve, room_standard, standard,
         facefold::outcome::destination_is_standard_map},
        {"a file of notes", facefold::conversion_direction::to_standard, room, "notes\n",
         facefold::outcome::converted},
    };
    for (const saved_case& c : cases) {
        write_file(path("out.map"), "old\n");
        facefold::conversion_options options;
        options.direction = c.direction;
        facefold::conversion_events events;
        bool saved = false;
        events.progress = [&](int) {
            if (!saved) {
                write_file(path("out.map"), c.saved); // as an editor saves over it
                saved = true;
            }
        };
        const facefold::conversion_result result =
            facefold::convert_map(c.source, path("out.map"), options, events);
        EXPECT_TRUE(saved) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.faces.rewritten, 36u) << c.what; // the pass's counts stand
        if (c.status != facefold::outcome::converted) {
            EXPECT_EQ(read_file(path("out.map")), c.saved) << c.what;
        }
        std::size_t files = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            files += e.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(files, 1u) << c.what; // no temporary file left
    }
}

// What a callback throws reaches the caller as it was thrown, also a
// bad_alloc of its own, and the destination is left as it was.
TEST_F(Library, WhatACallbackThrowsPassesThrough) {
    write_file(path("out.map"), "old\n");
    struct thrown {};
    facefold::conversion_events events;
    events.progress = [](int) { throw thrown{}; };
    EXPECT_THROW(facefold::convert_map(room, path("out.map"), {}, events), thrown);
    events.progress = nullptr;
    events.started = []() { throw std::bad_alloc(); };
    EXPECT_THROW(facefold::convert_map(room, path("out.map"), {}, events), std::bad_alloc);
    EXPECT_EQ(read_file(path("out.map")), "old\n");
    std::size_t files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        files += e.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 1u); // no temporary file left

    const std::string source = read_file(room) + quake_face + "\n";
    facefold::conversion_events warned;
    warned.warned = [](const facefold::warning&) { throw std::bad_alloc(); };
    std::string written;
    EXPECT_THROW(facefold::convert_bytes(source, into(written), {}, warned), std::bad_alloc);
    EXPECT_THROW(
        facefold::convert_bytes(source, [](const char*, std::size_t) -> bool { throw thrown{}; }),
        thrown);
}

// A file written in place stays as it was until the map's first bytes
// reach it: a caller who cancels from `started`, the first tick or a
// warning before it finds it unchanged, also on a map that writes many
// blocks before its first tick.
TEST_F(Library, ACancelBeforeTheFirstWriteLeavesAFileWrittenInPlace) {
    std::string source = "{\n\"mapversion\" \"220\"\n{\n" + quake_face + "\n";
    while (source.size() < 8'000'000) {
        source += wc_face + "\n";
    }
    source += "}\n}\n";
    write_file(path("in.map"), source);
    const std::string old(300'000, 'o');
    write_file(path("a.map"), old);
    fs::create_hard_link(path("a.map"), path("b.map"));
    if (fs::hard_link_count(path("a.map")) != 2) {
        GTEST_SKIP() << "the system does not count the names of a file (Wine): nothing is "
                        "written in place";
    }
    struct thrown {};
    const auto throws = []() -> void { throw thrown{}; };
    struct cancel {
        const char* what;
        facefold::conversion_events events;
    };
    std::vector<cancel> cases(4);
    cases[0] = {"from started", {}};
    cases[0].events.started = throws;
    cases[1] = {"from the first tick", {}};
    cases[1].events.progress = [&](int) { throws(); };
    cases[2] = {"from a warning, with ticks", {}};
    cases[2].events.progress = [](int) {};
    cases[2].events.warned = [&](const facefold::warning&) { throws(); };
    cases[3] = {"from a warning, without ticks", {}};
    cases[3].events.warned = [&](const facefold::warning&) { throws(); };
    for (const cancel& c : cases) {
        EXPECT_THROW(facefold::convert_map(path("in.map"), path("b.map"), {}, c.events), thrown)
            << c.what;
        EXPECT_EQ(read_file(path("a.map")), old) << c.what;
    }
    // Past the first tick the map goes on to the file as it is converted.
    std::string expected;
    ASSERT_TRUE(facefold::convert_bytes(source, into(expected)).converted());
    heard told;
    const facefold::conversion_result result =
        facefold::convert_map(path("in.map"), path("b.map"), {}, told.listener());
    EXPECT_TRUE(result.converted()) << result.reason;
    EXPECT_EQ(read_file(path("a.map")), expected);
    EXPECT_EQ(fs::hard_link_count(path("a.map")), 2u);
    ASSERT_GE(told.events.size(), 3u);
    EXPECT_EQ(told.events[0], "started");
    EXPECT_EQ(told.events[1], "warning");
    EXPECT_EQ(told.events[2], "10");
    std::size_t files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        files += e.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 3u);
}

// Warnings reach the callback with their line, brush, kind and text: the
// first ten, or every one, and the result counts them all.
TEST_F(Library, WarningsReachTheCallback) {
    std::string map = "{\n\"classname\" \"worldspawn\"\n{\n" + wc_face + "\n";
    for (int i = 0; i < 11; ++i) {
        map += quake_face + "\n";
    }
    map += "}\n}\n";
    for (const bool all : {false, true}) {
        facefold::conversion_options options;
        options.all_warnings = all;
        heard h;
        std::string written;
        const facefold::conversion_result result =
            facefold::convert_bytes(map, into(written), options, h.listener());
        ASSERT_TRUE(result.converted());
        EXPECT_EQ(result.warnings, 11u);
        EXPECT_EQ(result.faces.rewritten, 1u);
        EXPECT_EQ(result.faces.standard_form, 11u);
        ASSERT_EQ(h.warnings.size(), all ? 11u : 10u);
        const facefold::warning& first = h.warnings.front();
        EXPECT_EQ(first.line, 5u);
        EXPECT_EQ(first.kind, facefold::warning_kind::face_not_source_form);
        EXPECT_TRUE(first.in_brush);
        EXPECT_EQ(first.entity, 0u);
        EXPECT_EQ(first.brush, 0u);
        EXPECT_STREQ(first.text, "face line not in Worldcraft 3.3 form, copied unchanged");
        EXPECT_STREQ(first.text, facefold::warning_text(first.kind));
        EXPECT_EQ(h.warnings.back().line, all ? 15u : 14u);
    }

    // Into the Worldcraft 3.3 form, a face in that form already.
    facefold::conversion_options to_valve;
    to_valve.direction = facefold::conversion_direction::to_valve;
    heard h;
    std::string written;
    const facefold::conversion_result result = facefold::convert_bytes(
        "{\n{\n" + quake_face + "\n" + wc_face + "\n}\n}\n", into(written), to_valve, h.listener());
    ASSERT_TRUE(result.converted());
    EXPECT_EQ(result.faces.rewritten, 1u);
    EXPECT_EQ(result.faces.valve_form, 1u);
    ASSERT_EQ(h.warnings.size(), 1u);
    EXPECT_EQ(h.warnings[0].kind, facefold::warning_kind::face_already_valve);
    EXPECT_EQ(h.warnings[0].line, 4u);

    // A map cut short names the entity or brush it ends in, and says how
    // many blocks it leaves open.
    struct end_case {
        std::string map;
        bool in_brush;
        std::uint64_t entity;
        std::uint64_t open_blocks;
        const char* text;
    };
    const end_case ends[] = {
        {"{\n}\n{\n\"classname\" \"light\"", false, 1, 1,
         "the map ends inside an entity (1 block not closed): the source may be cut short"},
        {"{\n{\npatchDef2\n{\n", true, 0, 3,
         "the map ends inside a brush (3 blocks not closed): the source may be cut short"},
    };
    for (const end_case& c : ends) {
        heard cut;
        ASSERT_TRUE(facefold::convert_bytes(c.map, into(written), {}, cut.listener()).converted());
        ASSERT_EQ(cut.warnings.size(), 1u) << c.map;
        const facefold::warning& w = cut.warnings[0];
        EXPECT_TRUE(w.in_entity) << c.map;
        EXPECT_EQ(w.in_brush, c.in_brush) << c.map;
        EXPECT_EQ(w.entity, c.entity) << c.map;
        EXPECT_EQ(w.brush, 0u) << c.map;
        EXPECT_EQ(w.open_blocks, c.open_blocks) << c.map;
        EXPECT_STREQ(w.text, c.text) << c.map;
    }
}

// Conversions on several threads at once keep to themselves.
TEST_F(Library, ConversionsOnSeveralThreadsAreIndependent) {
    const std::string source = read_file(room);
    const std::string expected = read_file(room_standard);
    std::vector<std::string> written(8);
    std::vector<facefold::conversion_result> results(written.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < written.size(); ++i) {
        threads.emplace_back([&, i]() {
            for (int round = 0; round < 20 && (round == 0 || written[i] == expected); ++round) {
                written[i].clear();
                results[i] = facefold::convert_bytes(source, into(written[i]));
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_TRUE(results[i].converted()) << i;
        EXPECT_EQ(written[i], expected) << i;
    }
}

#ifndef _WIN32
// A source whose first read fails is refused before the destination is
// touched: a file written in place (one of two names) keeps what it held.
TEST_F(Library, ASourceThatFailsItsFirstReadLeavesTheDestinationAlone) {
    std::FILE* probe = std::fopen("/proc/self/mem", "rb");
    char byte = 0;
    const bool fails = probe != nullptr && std::fread(&byte, 1, 1, probe) == 0;
    if (probe != nullptr) {
        std::fclose(probe);
    }
    if (!fails) {
        GTEST_SKIP() << "no file here fails its first read (/proc/self/mem)";
    }
    write_file(path("out.map"), "keep\n");
    fs::create_hard_link(path("out.map"), path("other.map"));
    const facefold::conversion_result result =
        facefold::convert_map("/proc/self/mem", path("out.map"));
    EXPECT_EQ(result.status, facefold::outcome::source_unreadable);
    EXPECT_NE(result.reason, "");
    EXPECT_EQ(read_file(path("out.map")), "keep\n");
}

// A reader that goes away fails the write; the process it runs in goes on.
TEST_F(Library, AClosedPipeFailsTheWriteWithoutEndingTheProcess) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const facefold::conversion_result result =
        facefold::convert_map(room, "/dev/fd/" + std::to_string(ends[1]));
    close(ends[1]);
    EXPECT_EQ(result.status, facefold::outcome::destination_unwritable);
    EXPECT_EQ(result.reason, std::strerror(EPIPE));
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0); // no signal left for the process either
}

extern "C" void timer_ticked(int) {}

// A program's timer signal, whose handler returns, interrupts the reading
// of a pipe; the conversion goes on.
TEST_F(Library, ATimerSignalDoesNotFailTheReadingOfAPipe) {
    struct sigaction timer;
    std::memset(&timer, 0, sizeof timer);
    timer.sa_handler = timer_ticked; // without SA_RESTART: reads are interrupted
    sigemptyset(&timer.sa_mask);
    struct sigaction before;
    ASSERT_EQ(sigaction(SIGALRM, &timer, &before), 0);
    itimerval every_millisecond{{0, 1000}, {0, 1000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every_millisecond, nullptr), 0);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string source = read_file(room);
    std::thread writer([&]() {
        // The timer interrupts the conversion's thread alone, while it waits.
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
        for (std::size_t at = 0; at < source.size();) {
            const ssize_t n =
                write(ends[1], source.data() + at, std::min<std::size_t>(97, source.size() - at));
            if (n > 0) {
                at += static_cast<std::size_t>(n);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            } else if (errno != EINTR) {
                break;
            }
        }
        close(ends[1]);
    });
    const facefold::conversion_result result =
        facefold::convert_map("/dev/fd/" + std::to_string(ends[0]), path("out.map"));
    writer.join();
    close(ends[0]);
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    EXPECT_TRUE(result.converted()) << result.reason;
    EXPECT_EQ(read_file(path("out.map")), read_file(room_standard));
}

extern "C" void client_handler(int) {}

// A conversion leaves the client's own signal handlers alone, unless it is
// asked to guard its temporary file against interruptions.
TEST_F(Library, LeavesTheClientsSignalHandlersAlone) {
    struct sigaction own;
    std::memset(&own, 0, sizeof own);
    own.sa_handler = client_handler;
    sigemptyset(&own.sa_mask);
    struct sigaction before;
    ASSERT_EQ(sigaction(SIGINT, &own, &before), 0);
    write_file(path("out.map"), "old\n"); // replaced: its temporary file gets a name
    ASSERT_TRUE(facefold::convert_map(room, path("out.map")).converted());
    struct sigaction now;
    ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, client_handler);

    facefold::conversion_options guarded;
    guarded.remove_temporary_on_interrupt = true;
    ASSERT_TRUE(facefold::convert_map(room, path("out.map"), guarded).converted());
    ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_NE(now.sa_handler, client_handler);
    sigaction(SIGINT, &before, nullptr);
}
#endif

} // namespace
