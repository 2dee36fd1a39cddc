// The run: the conversion of one file into another, or of bytes in memory,
// with the checks and refusals around the pass and its result as a value.
#include "facefold/facefold.hpp"

#include "convert/background_writer.hpp"
#include "convert/destination.hpp"
#include "convert/map_form.hpp"
#include "convert/pass.hpp"
#include "platform/platform.hpp"

#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <string>

namespace facefold {
namespace {

conversion_result failure(outcome status, std::string reason = std::string()) {
    conversion_result result;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

// The system's words for `reason`, none where the system gave none (a
// caller's reader or writer that failed).
conversion_result failure(outcome status, const system_error& reason) {
    return failure(status, reason.code != 0 ? error_text(reason) : std::string());
}

// A caller's callback threw `error`: carried through the pass as this, which
// no handler of the library's own takes for its own failure (a bad_alloc of
// the caller's is not memory the conversion ran out of), and thrown again
// as it was once the run has cleaned up.
struct callback_threw {
    std::exception_ptr error;
};

template <typename Callback, typename... Arguments>
void call_back(const Callback& callback, Arguments... arguments) {
    try {
        callback(arguments...);
    } catch (...) {
        throw callback_threw{std::current_exception()};
    }
}

constexpr std::size_t check_size = wc_map_check_bytes + wc_map_check_lookahead;

// The refusal of a destination that starts with `start`: a map of the form
// that `direction` converts from is never replaced. `converted` for any
// other file.
outcome keeps(std::string_view start, conversion_direction direction) {
    if (direction == conversion_direction::to_valve) {
        return holds_standard_map(start) ? outcome::destination_is_standard_map
                                         : outcome::converted;
    }
    return holds_worldcraft_map(start) ? outcome::destination_is_worldcraft_map
                                       : outcome::converted;
}

// What the destination check finds the moment before the map replaces
// the file.
struct replacement_verdict {
    conversion_direction direction;
    outcome refusal;
    system_error error; // why the file could not be looked at
};

bool may_replace_file(void* context, const char* target) {
    auto& verdict = *static_cast<replacement_verdict*>(context);
    const file_start now = replaced_file_start(target, check_size);
    // What cannot be looked at could be a map of the user's, as at the start.
    verdict.refusal =
        now.unreadable ? outcome::destination_unopenable : keeps(now.text(), verdict.direction);
    verdict.error = now.error;
    return verdict.refusal == outcome::converted;
}

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// The source, closed by its owner on every way out.
using owned_file = std::unique_ptr<std::FILE, file_closer>;

// Opens the source: a file, a pipe or a device, never a folder. Null, with
// `error` set, when it cannot be read.
owned_file open_source(const char* path, file_facts& facts, system_error& error) {
    owned_file file(open_for_reading(path));
    error = library_error();
    if (file != nullptr && !describe_open_file(file.get(), facts)) {
        error = library_error();
        file.reset();
    } else if (file != nullptr && facts.is_directory) {
        error = {EISDIR, false};
        file.reset();
    }
    if (file == nullptr && is_folder(path)) {
        error = {EISDIR, false}; // Windows says only that access was denied
    }
    return file;
}

// Why the source, primed, is no map to convert; `converted` when it is one.
outcome source_refusal(const line_reader& reader) {
    if (reader.size_changed) {
        return outcome::source_changed;
    }
    // A source whose first read failed is as unreadable as one that fails
    // later, and is refused before the destination is touched.
    if (reader.bytes_read == 0) {
        return reader.read_failed ? outcome::source_unreadable : outcome::source_empty;
    }
    if (starts_as_utf16(reader)) {
        return outcome::source_utf16;
    }
    if (first_line_has_nul(reader)) {
        return outcome::source_binary;
    }
    return outcome::converted;
}

// A destination written in place stays as it was until the first bytes of
// the map are written to it, so that a caller who cancels from an event
// before then (an exception from `started`, a warning, the first tick)
// finds it unchanged. Where ticks are told, the map is held back until the
// first has been, and written with the next block or at the end. A tick
// falls on a line's end, and lines that straddle the tenth put it off: no
// more than `hold_limit` bytes are held, so that memory does not grow with
// the map.
struct first_write_gate {
    destination* d = nullptr;
    byte_sink next{};
    bool holding = false;
    std::uint64_t hold_limit = 0;
    bool begun = false;        // the destination was made ready for the map
    bool begin_failed = false; // and that failed: d->error() says why
    std::string held;
};

// The destination is made ready (a file written in place emptied) at its
// first write, and what was held back goes first.
bool pass_on_held(first_write_gate& gate) {
    if (!gate.begun) {
        gate.begun = true;
        if (!gate.d->begin()) {
            gate.begin_failed = true;
            return false;
        }
    }
    if (gate.held.empty()) {
        return true;
    }
    const bool ok = gate.next.write(gate.next.context, gate.held.data(), gate.held.size());
    gate.held = std::string();
    return ok;
}

bool gate_write(void* context, const char* data, std::size_t size) {
    auto& gate = *static_cast<first_write_gate*>(context);
    gate.holding = gate.holding && gate.held.size() + size <= gate.hold_limit;
    if (gate.holding) {
        gate.held.append(data, size);
        return true;
    }
    return pass_on_held(gate) && gate.next.write(gate.next.context, data, size);
}

bool gate_take(void* context, byte_block& block, std::size_t size) {
    auto& gate = *static_cast<first_write_gate*>(context);
    gate.holding = gate.holding && gate.held.size() + size <= gate.hold_limit;
    if (gate.holding || gate.next.take == nullptr) {
        return gate_write(context, block.data(), size);
    }
    return pass_on_held(gate) && gate.next.take(gate.next.context, block, size);
}

byte_sink make_sink(first_write_gate& gate) {
    return {&gate, gate_write, gate_take};
}

// The pass has ended: whatever was held back is written, and a map that
// wrote nothing still makes the destination ready.
bool open_gate(first_write_gate& gate) {
    gate.holding = false;
    return pass_on_held(gate);
}

// Hands the pass's warnings and ticks on to the caller's events: every
// warning, or the first ten. Once the first tick has been told, the gate
// lets the map through.
struct event_relay {
    const conversion_events* events;
    const warning_list* list;
    bool all;
    first_write_gate* gate;
};

void relay_warning(void* context, const warning_list::entry& w) {
    const event_relay& relay = *static_cast<const event_relay*>(context);
    if (relay.all || relay.list->count < warning_list::shown_limit) {
        warning told;
        told.line = w.line;
        told.kind = w.kind;
        told.in_brush = w.brush.known;
        told.in_entity = w.brush.entity_known;
        told.entity = w.brush.entity;
        told.brush = w.brush.brush;
        told.text = warning_text(w);
        told.open_blocks = w.open_blocks;
        call_back(relay.events->warned, told);
    }
}

void relay_tick(void* context, int percentage) {
    const event_relay& relay = *static_cast<const event_relay*>(context);
    call_back(relay.events->progress, percentage);
    if (relay.gate != nullptr) {
        relay.gate->holding = false;
    }
}

// What a pass came to, its warnings told already.
struct pass_outcome {
    pass_status status = pass_status::out_of_memory;
    face_counts faces;
    std::uint64_t warnings = 0;
};

// The pass over the primed source into `out`, unflushed, with its events.
pass_outcome run_pass(line_reader& reader, output_buffer& out, const conversion_options& options,
                      const conversion_events& events, std::uint64_t source_size,
                      first_write_gate* gate = nullptr) {
    pass_outcome outcome;
    pass_settings settings;
    settings.direction = options.direction;
    settings.faces.keep_alignment = options.keep_alignment;
    pass_report report;
    event_relay relay{&events, &report.warnings, options.all_warnings, gate};
    if (events.warned) {
        report.warnings.each = {&relay, relay_warning};
    }
    progress_ticks ticks{&relay, relay_tick};
    // Without a size there is nothing to count against.
    settings.ticks = reader.size_known && events.progress ? &ticks : nullptr;
    settings.source_size = source_size;
    if (events.started) {
        call_back(events.started);
    }
    try {
        // A line is held whole up to its first NUL, so a line larger than
        // the memory available ends the pass here.
        outcome.status = convert_lines(reader, out, report, settings);
    } catch (const std::bad_alloc&) {
        reader.line_buffer = std::string();
        outcome.status = pass_status::out_of_memory;
    }
    outcome.faces = report.faces;
    outcome.warnings = report.warnings.count;
    return outcome;
}

// The result of a pass whose output is complete, or of the failure that
// stopped it; `source_error` and `write_error` are the system's reasons.
conversion_result pass_result(const pass_outcome& pass, const system_error& source_error,
                              const system_error& write_error) {
    conversion_result result;
    switch (pass.status) {
    case pass_status::completed:
        result.status = outcome::converted;
        break;
    case pass_status::read_failed:
        result = failure(outcome::source_unreadable, source_error);
        break;
    case pass_status::source_changed:
        result.status = outcome::source_changed;
        break;
    case pass_status::write_failed:
        result = failure(outcome::destination_unwritable, write_error);
        break;
    case pass_status::out_of_memory:
        result.status = outcome::out_of_memory;
        break;
    }
    result.faces = pass.faces;
    result.warnings = pass.warnings;
    return result;
}

conversion_result convert_file(const char* source_path, const char* destination_path,
                               const conversion_options& options, const conversion_events& events) {
    file_facts facts;
    system_error source_error;
    const owned_file source = open_source(source_path, facts, source_error);
    if (source == nullptr) {
        return failure(outcome::source_unopenable, source_error);
    }
    // Replacing the destination would take the source's name from it.
    if (names_same_file(source.get(), destination_path)) {
        return failure(outcome::same_file);
    }
    standard_streams closed;
    for (int i = 0; i < 3; ++i) {
        closed.closed[i] = options.closed_standard_streams[static_cast<std::size_t>(i)];
    }
    const destination_stream stream = find_destination_stream(destination_path, closed);
    if (stream.may_be_standard_output) {
        return failure(outcome::destination_may_be_standard_output);
    }
    destination d(options.remove_temporary_on_interrupt);
    const auto unopenable = [&d]() {
        return d.held_elsewhere() ? failure(outcome::destination_busy)
                                  : failure(outcome::destination_unopenable, d.error());
    };
    // A descriptor is opened first: one that cannot take a map says so
    // before anything is read through it.
    const bool opened_first = stream.descriptor >= 0;
    if (opened_first && !d.open(destination_path, stream)) {
        return unopenable();
    }
    // Swapped arguments would replace the user's map with its own conversion.
    const file_start existing = replaced_file_start(destination_path, stream, check_size);
    if (existing.unreadable) {
        // What cannot be looked at could be a map of the user's.
        return failure(outcome::destination_unopenable, existing.error);
    }
    // Each direction keeps what would be its own source: the map the
    // arguments most likely meant to convert.
    const outcome kept = keeps(existing.text(), options.direction);
    if (kept != outcome::converted) {
        return failure(kept);
    }
    if (!opened_first && !d.open(destination_path, stream)) {
        return unopenable();
    }
    if (!d.lock_descriptor(destination_path)) {
        return unopenable();
    }
    // Whole blocks go straight to the system; write errors show at once.
    std::setvbuf(source.get(), nullptr, _IONBF, 0);
    std::setvbuf(d.file(), nullptr, _IONBF, 0);

    file_channel source_channel{source.get()};
    line_reader reader = make_line_reader(make_source(source_channel));
    // A size of 0 may just be unknown (files under /proc, some network file
    // systems): such a file is read like a pipe, to its end.
    reader.size_known = facts.is_regular && facts.size != 0;
    reader.expected_size = facts.size;
    prime_reader(reader);
    const outcome refused = source_refusal(reader);
    if (refused != outcome::converted) {
        return refused == outcome::source_unreadable
                   ? failure(refused, system_error{source_channel.error, false})
                   : failure(refused);
    }
    file_channel written{d.file()};
    // A stream's position is the shell's; the early write-out counts from 0.
    written.write_out_early = !d.through_descriptor();
    pass_outcome pass;
    system_error write_error;
    {
        background_writer writer(make_sink(written));
        first_write_gate gate;
        gate.d = &d;
        gate.next = writer.sink();
        // A new file beside the destination is nobody's until it replaces it.
        gate.holding = !d.replaces() && reader.size_known && events.progress;
        // The first tick is due at a tenth of the source; a quarter leaves
        // room for a form that writes more than it reads.
        gate.hold_limit = facts.size / 4 + write_block_size;
        output_buffer buffer = make_output_buffer(make_sink(gate));
        pass = run_pass(reader, buffer, options, events, facts.size, &gate);
        const bool flushed = flush(buffer) && open_gate(gate);
        if (!writer.finish_writing() || !flushed) {
            pass.status = pass_status::write_failed;
        }
        write_error = gate.begin_failed ? d.error() : system_error{written.error, false};
    }
    // A map saved into the destination while this one was written is no
    // more replaced than one that was there from the start.
    replacement_verdict verdict{options.direction, outcome::converted, {}};
    if (pass.status == pass_status::completed && !d.finish({&verdict, may_replace_file})) {
        // The pass's warnings were told: the result still counts them.
        conversion_result late = pass_result(pass, {}, {});
        if (d.replacement_refused()) {
            late.status = verdict.refusal;
            late.reason = verdict.refusal == outcome::destination_unopenable
                              ? error_text(verdict.error)
                              : std::string();
            return late;
        }
        if (d.held_elsewhere()) {
            late.status = outcome::destination_busy;
            late.kept_map = d.kept();
            return late;
        }
        pass.status = pass_status::write_failed;
        write_error = d.error();
    }
    conversion_result result = pass_result(pass, {source_channel.error, false}, write_error);
    result.kept_map = d.kept();
    return result;
}

// The bytes of a source read through a byte_reader.
std::ptrdiff_t read_through(void* context, char* buffer, std::size_t capacity) {
    try {
        return (*static_cast<const byte_reader*>(context))(buffer, capacity);
    } catch (...) {
        throw callback_threw{std::current_exception()};
    }
}

bool write_through(void* context, const char* data, std::size_t size) {
    try {
        return (*static_cast<const byte_writer*>(context))(data, size);
    } catch (...) {
        throw callback_threw{std::current_exception()};
    }
}

conversion_result convert_in_memory(line_reader& reader, byte_writer write,
                                    const conversion_options& options,
                                    const conversion_events& events) {
    prime_reader(reader);
    const outcome refused = source_refusal(reader);
    if (refused != outcome::converted) {
        return failure(refused);
    }
    output_buffer buffer = make_output_buffer({&write, write_through});
    pass_outcome pass = run_pass(reader, buffer, options, events, reader.expected_size);
    if (!flush(buffer)) {
        pass.status = pass_status::write_failed;
    }
    return pass_result(pass, {}, {});
}

// No exception of the library's own leaves the interface: memory that runs
// out outside the pass ends the conversion as memory that runs out in it
// does, and the destination, owned by the run, is left as it was. What a
// caller's callback threw goes back to the caller as it was.
template <typename Run> conversion_result guarded(Run run) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return failure(outcome::out_of_memory);
    } catch (callback_threw& threw) {
        std::rethrow_exception(threw.error);
    }
}

} // namespace

conversion_result convert_map(const std::string& source, const std::string& destination,
                              const conversion_options& options, const conversion_events& events) {
    return guarded([&]() {
        // An empty path names no file: in a script, a variable left unset.
        if (source.empty()) {
            return failure(outcome::source_unopenable, "empty path");
        }
        if (destination.empty()) {
            return failure(outcome::destination_unopenable, "empty path");
        }
        // The system reads a path up to its first NUL: such a path would
        // name another file than the one given.
        if (source.find('\0') != std::string::npos) {
            return failure(outcome::source_unopenable, system_error{EINVAL, false});
        }
        if (destination.find('\0') != std::string::npos) {
            return failure(outcome::destination_unopenable, system_error{EINVAL, false});
        }
        return convert_file(source.c_str(), destination.c_str(), options, events);
    });
}

conversion_result convert_bytes(std::string_view source, const byte_writer& write,
                                const conversion_options& options,
                                const conversion_events& events) {
    return guarded([&]() {
        if (!write) {
            return failure(outcome::destination_unwritable); // nothing takes the bytes
        }
        memory_source memory{source};
        line_reader reader = make_line_reader(make_source(memory));
        reader.size_known = !source.empty();
        reader.expected_size = source.size();
        return convert_in_memory(reader, write, options, events);
    });
}

conversion_result convert_bytes(const byte_reader& read, const byte_writer& write,
                                const conversion_options& options,
                                const conversion_events& events) {
    return guarded([&]() {
        if (!read) {
            return failure(outcome::source_unreadable); // nothing gives the bytes
        }
        if (!write) {
            return failure(outcome::destination_unwritable);
        }
        byte_reader reading = read;
        line_reader reader = make_line_reader({&reading, read_through});
        return convert_in_memory(reader, write, options, events);
    });
}

} // namespace facefold
