#include "convert/convert_map.hpp"

#include "convert/background_io.hpp"
#include "convert/destination.hpp"
#include "convert/digits.hpp"
#include "convert/platform.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace facefold {
namespace {

static_assert(block_padding >= usual_face_read_ahead,
              "faces are read where they stand in the block, and a little past their end");

// Blanks and tabs around it change nothing: the line still declares the
// version that the destination no longer has.
bool is_map_version_line(std::string_view line) {
    line.remove_prefix(indentation_length(line));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    return line == "\"mapversion\" \"220\"";
}

// Editors write a header comment naming the file's format, and some choose
// their parser by it, so it must name the format written.
struct header_rewrite {
    std::string_view source;
    std::string_view destination;
};
constexpr header_rewrite header_rewrites[] = {
    {"// Format: Valve", "// Format: Standard"},
    {"// Format: Quake2 (Valve)", "// Format: Quake2"},
    {"// Format: Quake3 (Valve)", "// Format: Quake3 (legacy)"},
};

std::string_view rewritten_line(std::string_view line) {
    for (const header_rewrite& h : header_rewrites) {
        if (line == h.source) {
            return h.destination;
        }
    }
    return line;
}

// The top bit of each byte of `word` that is 0; the lowest one is exact.
std::uint64_t zero_bytes(std::uint64_t word) {
    return (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
}

// The LF or CR that ends a line of at most 64 bytes from `p`, without a NUL;
// null for any other line, which read_line then takes. Reads eight bytes at
// a time, up to seven past the line's end (the block allows for that).
const char* end_of_short_line(const char* p) {
    for (int n = 0; n < 8; ++n, p += 8) {
        const std::uint64_t word = load_word(p);
        const std::uint64_t ends = zero_bytes(word) | zero_bytes(word ^ 0x0A0A0A0A0A0A0A0Au) |
                                   zero_bytes(word ^ 0x0D0D0D0D0D0D0D0Du);
        if (ends != 0) {
            const char* const end = p + (lowest_set_bit(ends) >> 3);
            return *end == '\0' ? nullptr : end;
        }
    }
    return nullptr;
}

void put_line_end(output_buffer& out) {
    put(out, "\r\n", 2);
}

void print_warnings(const char* source_path, const warning_list& warnings) {
    const std::uint64_t shown =
        warnings.count < warning_list::shown_limit ? warnings.count : warning_list::shown_limit;
    for (std::uint64_t i = 0; i < shown; ++i) {
        std::fprintf(stderr, "%s:%llu: warning: %s\n", source_path,
                     static_cast<unsigned long long>(warnings.shown[i].line),
                     warning_text(warnings.shown[i].kind));
    }
    if (warnings.count > shown) {
        std::fprintf(stderr, "%s: warning: %llu more warnings not shown\n", source_path,
                     static_cast<unsigned long long>(warnings.count - shown));
    }
}

} // namespace

const char* warning_text(warning_kind kind) {
    switch (kind) {
    case warning_kind::face_not_source_form:
        return "face line not in Worldcraft 3.3 form, copied unchanged";
    case warning_kind::text_after_v_scale:
        return "text after the V scale dropped";
    case warning_kind::nul_byte:
        return "NUL byte, rest of line dropped";
    case warning_kind::data_after_eof_byte:
        return "data after end-of-file byte 0x1A ignored";
    case warning_kind::texture_sheared:
        return "texture axes sheared, nearest standard alignment written";
    }
    return "";
}

void add_warning(warning_list& warnings, std::uint64_t line, warning_kind kind) {
    if (warnings.count < warning_list::shown_limit) {
        warnings.shown[warnings.count] = {line, kind};
    }
    ++warnings.count;
}

namespace {

// Counts a face written in the standard form, with its warnings.
void count_face(const face_result& face, std::uint64_t line_number, bool keep_alignment,
                pass_report& report) {
    face_counts& faces = report.faces;
    ++faces.rewritten;
    if (face.outcome == face_outcome::translated_text_dropped) {
        add_warning(report.warnings, line_number, warning_kind::text_after_v_scale);
    }
    if (face.alignment != alignment_note::same) {
        ++faces.look_different;
        if (face.alignment == alignment_note::differs_fixable) {
            ++faces.fixable;
        } else if (keep_alignment) {
            add_warning(report.warnings, line_number, warning_kind::texture_sheared);
        }
    }
}

// One line of the pass, read, converted and written, its warnings noted
// under `line_number`.
FACEFOLD_ALWAYS_INLINE void convert_line(line_reader& reader, output_buffer& out,
                                         pass_report& report, const pass_settings& settings,
                                         face_fields& fields, std::uint64_t line_number) {
    warning_list& warnings = report.warnings;
    const bool keep_alignment = settings.faces.keep_alignment;
    // Most lines of a map are faces of the usual shape, read and written
    // where they stand in the block without looking for their end first.
    face_result face;
    const char* const start = line_in_block(reader);
    const char* const line_end =
        start != nullptr ? translate_usual_face(start, fields, out, settings.faces, face) : nullptr;
    const char* const short_end =
        start != nullptr && line_end == nullptr ? end_of_short_line(start) : nullptr;
    const std::string_view short_line =
        short_end != nullptr ? std::string_view(start, static_cast<std::size_t>(short_end - start))
                             : std::string_view();
    // What follows the indentation tells a face ("("), and the only lines
    // that can be the map-version line or a format header (a quote or a
    // slash).
    const std::size_t indent = indentation_length(short_line);
    const char first = indent < short_line.size() ? short_line[indent] : '\0';
    if (line_end != nullptr) {
        take_line(reader, line_end);
        count_face(face, line_number, keep_alignment, report);
        put_line_end(out);
    } else if (short_end != nullptr && first != '(') {
        // Braces and keys, copied where they stand.
        const std::string_view line = short_line;
        take_line(reader, short_end);
        if (first != '"' && first != '/') {
            put(out, line);
            put_line_end(out);
        } else if (!is_map_version_line(line)) {
            put(out, rewritten_line(line));
            put_line_end(out);
        }
    } else {
        const std::string_view line = read_line(reader);
        if (is_face_line(line)) {
            face = translate_face(line, fields, out, settings.faces);
            if (face.outcome == face_outcome::not_source_form) {
                put(out, line);
                add_warning(warnings, line_number, warning_kind::face_not_source_form);
            } else {
                count_face(face, line_number, keep_alignment, report);
            }
            put_line_end(out);
        } else if (!is_map_version_line(line)) {
            put(out, rewritten_line(line));
            put_line_end(out);
        }
        if (reader.line_had_nul) {
            add_warning(warnings, line_number, warning_kind::nul_byte);
        }
        if (reader.at_end && reader.data_after_eof_byte) {
            add_warning(warnings, line_number, warning_kind::data_after_eof_byte);
        }
    }
}

// The same, out of line, for the few lines that the pass's own thread
// converts beside its workers: one copy of the line loop less.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void convert_line_here(line_reader& reader, output_buffer& out, pass_report& report,
                       const pass_settings& settings, face_fields& fields,
                       std::uint64_t line_number) {
    convert_line(reader, out, report, settings, fields, line_number);
}

// The reader's lines to its end, or to a failed write, numbered on from
// `line_number`; returns the last number. After each line, the ticks, and
// in `line_ends` (where not null) `ends_from` and the characters read. The
// one copy of the line loop, for the pass in turn and for the workers.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
std::uint64_t
convert_lines_to_end(line_reader& reader, output_buffer& out, pass_report& report,
                     const pass_settings& settings, face_fields& fields, std::uint64_t line_number,
                     std::vector<std::uint64_t>* line_ends, std::uint64_t ends_from) {
    while (!reader.at_end) {
        convert_line(reader, out, report, settings, fields, ++line_number);
        if (out.failed) {
            break;
        }
        if (settings.ticks != nullptr) {
            report_progress(*settings.ticks, reader.consumed_chars, settings.source_size);
        }
        if (line_ends != nullptr) {
            line_ends->push_back(ends_from + reader.consumed_chars);
        }
    }
    return line_number;
}

pass_status end_status(const line_reader& reader) {
    if (reader.read_failed) {
        return pass_status::read_failed;
    }
    return reader.size_changed ? pass_status::source_changed : pass_status::completed;
}

// Lines converted apart from the lines before them: on a worker, a run of
// whole lines in a block of the reader's, after any lines this thread
// converted into the run first (such as a line that crossed into the
// block). Their warnings are numbered from the run's own first line.
struct converted_run {
    // The run's text: what did not fit in `output`, then the first
    // `output_used` bytes of `output`.
    std::string text;
    byte_block output;
    std::size_t output_used = 0;
    pass_report report;
    std::uint64_t lines = 0;
    std::uint64_t consumed_chars = 0;
    std::vector<std::uint64_t> line_ends; // consumed_chars after each line, where ticks show
    bool out_of_memory = false;
    bool done = false; // under the converters' lock once handed over
};

// Threads that convert runs of whole lines, each with face fields of its
// own, and the blocks that go round between them and the caller.
class run_converters {
  public:
    run_converters(const pass_settings& settings, std::size_t input_bytes, std::size_t output_bytes)
        : settings_(settings), input_bytes_(input_bytes), output_bytes_(output_bytes) {
        settings_.ticks = nullptr;
        settings_.workers = 0;
    }
    ~run_converters() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    run_converters(const run_converters&) = delete;
    run_converters& operator=(const run_converters&) = delete;

    // Starts up to `count` threads; returns how many run.
    unsigned start(unsigned count, bool keep_line_ends) {
        keep_line_ends_ = keep_line_ends;
        try {
            while (threads_.size() < count) {
                threads_.emplace_back([this] { work(); });
            }
        } catch (const std::system_error&) {
        }
        return static_cast<unsigned>(threads_.size());
    }

    // Converts the bytes from `begin` to `end` of `block` after what `run`
    // holds already.
    void submit(byte_block block, std::size_t begin, std::size_t end, converted_run& run) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back({std::move(block), begin, end, &run});
        }
        changed_.notify_all();
    }

    bool done(const converted_run& run) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return run.done;
    }
    void wait(const converted_run& run) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&run] { return run.done; });
    }

    // Blocks of the reader's size and of the output's.
    byte_block input_block() { return free_block(free_inputs_, input_bytes_); }
    byte_block output_block() { return free_block(free_outputs_, output_bytes_); }
    void recycle_output(byte_block block) {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_outputs_.push_back(std::move(block));
    }

  private:
    struct job {
        byte_block block;
        std::size_t begin;
        std::size_t end;
        converted_run* run;
    };

    byte_block free_block(std::vector<byte_block>& blocks, std::size_t bytes) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!blocks.empty()) {
                byte_block block = std::move(blocks.back());
                blocks.pop_back();
                return block;
            }
        }
        return byte_block(bytes);
    }

    void work() {
        face_fields fields;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job j = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            converted_run& run = *j.run;
            byte_block used;
            try {
                line_reader reader = make_block_reader(std::move(j.block), j.begin, j.end);
                convert(reader, fields, run);
                used = std::move(reader.block);
            } catch (const std::bad_alloc&) {
                run.out_of_memory = true;
            }
            lock.lock();
            if (!used.empty()) {
                free_inputs_.push_back(std::move(used));
            }
            run.done = true;
            changed_.notify_all();
        }
    }

    void convert(line_reader& reader, face_fields& fields, converted_run& run) {
        output_buffer out{make_sink(run.text), std::move(run.output), run.output_used};
        const std::uint64_t before = run.consumed_chars;
        const std::uint64_t line_number =
            convert_lines_to_end(reader, out, run.report, settings_, fields, run.lines,
                                 keep_line_ends_ ? &run.line_ends : nullptr, before);
        // The run ends with a line end, so the reader's last line is the
        // empty one after it, which belongs to what follows the run: its
        // line end goes, from the block or (a block of less than two
        // bytes) from the text before it.
        const std::size_t from_block = out.used < 2 ? out.used : 2;
        out.used -= from_block;
        run.text.resize(run.text.size() - (2 - from_block));
        run.lines = line_number - 1;
        if (keep_line_ends_) {
            run.line_ends.pop_back();
        }
        run.consumed_chars = before + reader.consumed_chars;
        run.output = std::move(out.block);
        run.output_used = out.used;
    }

    pass_settings settings_;
    std::size_t input_bytes_;
    std::size_t output_bytes_;
    bool keep_line_ends_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<job> jobs_;
    std::vector<byte_block> free_inputs_;
    std::vector<byte_block> free_outputs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Threads for converting runs of lines: all but one of the processors,
// at most three (reading and writing have threads of their own).
unsigned converter_threads() {
    const unsigned processors = std::thread::hardware_concurrency();
    return processors < 2 ? 0 : processors > 4 ? 3 : processors - 1;
}

// Adds a run's warnings and counts to the pass's, its first line being
// the one after `lines_before`.
void add_run_report(pass_report& report, const pass_report& run, std::uint64_t lines_before) {
    const warning_list& w = run.warnings;
    const std::uint64_t shown =
        w.count < warning_list::shown_limit ? w.count : warning_list::shown_limit;
    for (std::uint64_t i = 0; i < shown; ++i) {
        add_warning(report.warnings, lines_before + w.shown[i].line, w.shown[i].kind);
    }
    report.warnings.count += w.count - shown;
    report.faces.rewritten += run.faces.rewritten;
    report.faces.look_different += run.faces.look_different;
    report.faces.fixable += run.faces.fixable;
}

pass_status convert_lines_in_parallel(line_reader& reader, output_buffer& out, pass_report& report,
                                      const pass_settings& settings) {
    // Runs not written yet, oldest first: one per thread and one more keep
    // the threads busy. They outlive the threads, which may still be
    // converting one of them when the pass ends early.
    std::deque<std::unique_ptr<converted_run>> waiting;
    std::vector<std::unique_ptr<converted_run>> spare_runs;
    std::unique_ptr<converted_run> gathering;
    run_converters converters(settings, reader.block.size(), out.block.size());
    const bool ticks = settings.ticks != nullptr;
    const unsigned started = converters.start(settings.workers, ticks);
    if (started == 0) {
        pass_settings in_turn = settings;
        in_turn.workers = 0;
        return convert_lines(reader, out, report, in_turn);
    }
    const std::size_t most_waiting = std::size_t{started} + 1;
    std::uint64_t lines = 0;    // lines written
    std::uint64_t consumed = 0; // their characters
    // Hands the run's blocks on as they are where the sink takes blocks.
    const auto write_run = [&](converted_run& run) {
        if (run.out_of_memory) {
            throw std::bad_alloc();
        }
        put(out, run.text);
        if (out.sink.hand_over != nullptr && !out.failed) {
            flush(out);
            out.failed = !out.sink.hand_over(out.sink.context, run.output, run.output_used);
        } else {
            put(out, run.output.data(), run.output_used);
        }
        converters.recycle_output(std::move(run.output));
        add_run_report(report, run.report, lines);
        if (ticks) {
            for (const std::uint64_t end : run.line_ends) {
                report_progress(*settings.ticks, consumed + end, settings.source_size);
            }
        }
        lines += run.lines;
        consumed += run.consumed_chars;
    };
    // The run being gathered: lines converted here go into its output
    // block until a run of whole lines is handed over with them.
    output_buffer gathered;
    const auto begin_gathering = [&]() {
        if (spare_runs.empty()) {
            gathering = std::make_unique<converted_run>();
        } else {
            gathering = std::move(spare_runs.back());
            spare_runs.pop_back();
            std::string text = std::move(gathering->text);
            std::vector<std::uint64_t> line_ends = std::move(gathering->line_ends);
            *gathering = converted_run();
            text.clear();
            line_ends.clear();
            gathering->text = std::move(text);
            gathering->line_ends = std::move(line_ends);
        }
        gathered = output_buffer{make_sink(gathering->text), converters.output_block()};
    };
    const auto end_gathering = [&]() {
        gathering->output = std::move(gathered.block);
        gathering->output_used = gathered.used;
        waiting.push_back(std::move(gathering));
    };
    face_fields fields;
    begin_gathering();
    while (!reader.at_end) {
        const std::string_view whole = take_whole_lines(reader);
        if (!whole.empty()) {
            const std::size_t begin = static_cast<std::size_t>(whole.data() - reader.block.data());
            byte_block block = exchange_block(reader, converters.input_block());
            converted_run& run = *gathering;
            end_gathering();
            converters.submit(std::move(block), begin, begin + whole.size(), run);
            begin_gathering();
        } else {
            converted_run& run = *gathering;
            const std::uint64_t before = reader.consumed_chars;
            convert_line_here(reader, gathered, run.report, settings, fields, ++run.lines);
            run.consumed_chars += reader.consumed_chars - before;
            if (ticks) {
                run.line_ends.push_back(run.consumed_chars);
            }
            // A line that overflowed the block, or the last line: its run
            // waits its turn as it is.
            if (!run.text.empty() || reader.at_end) {
                end_gathering();
                run.done = true;
                begin_gathering();
            }
        }
        // Written oldest first once more than a few wait: as many blocks go
        // round on a small map as on a large one, so that its memory is that
        // of any other.
        while (waiting.size() > most_waiting) {
            converted_run& oldest = *waiting.front();
            converters.wait(oldest);
            write_run(oldest);
            spare_runs.push_back(std::move(waiting.front()));
            waiting.pop_front();
        }
        if (out.failed) {
            report.lines = lines;
            return pass_status::write_failed;
        }
    }
    for (; !waiting.empty(); waiting.pop_front()) {
        converters.wait(*waiting.front());
        write_run(*waiting.front());
    }
    report.lines = lines;
    return out.failed ? pass_status::write_failed : end_status(reader);
}

} // namespace

pass_status convert_lines(line_reader& reader, output_buffer& out, pass_report& report,
                          const pass_settings& settings) {
    if (settings.workers != 0) {
        return convert_lines_in_parallel(reader, out, report, settings);
    }
    face_fields fields;
    report.lines = convert_lines_to_end(reader, out, report, settings, fields, 0, nullptr, 0);
    return out.failed ? pass_status::write_failed : end_status(reader);
}

std::string alignment_note_text(const char* source_path, const face_counts& faces,
                                bool keep_alignment) {
    if (faces.look_different == 0) {
        return std::string();
    }
    std::string note = std::string(source_path) +
                       ": note: " + std::to_string(faces.look_different) + " of " +
                       std::to_string(faces.rewritten) + " faces will look different: ";
    if (keep_alignment) {
        note += "the standard format cannot hold their texture alignment";
    } else {
        note += "the standard format has no texture axes";
        if (faces.fixable != 0) {
            note += " (--keep-alignment keeps " + std::to_string(faces.fixable) + " of them)";
        }
    }
    return note + "\n";
}

namespace {

// Where the run's messages go: progress and completion to `messages` (none
// when it is null), "* ERROR" lines to `errors`, and the reason for an
// error always to standard error.
struct console {
    std::FILE* messages;
    std::FILE* errors;

    void say(const char* text) const {
        if (messages != nullptr) {
            std::fputs(text, messages);
        }
    }
    void error(const char* text) const { std::fputs(text, errors); }
    // An error with the system's reason and the path it concerns.
    void error(const char* text, const char* path, const system_error& reason) const {
        error(text);
        std::fflush(errors);
        std::fprintf(stderr, "facefold: %s: %s\n", path, error_text(reason).c_str());
        std::fflush(stderr);
    }
};

} // namespace

bool convert_map(const char* source_path, const char* destination_path,
                 const convert_options& options) {
    const console out{options.messages, options.errors};

    file_channel source{open_for_reading(source_path)};
    system_error source_error = library_error();
    file_facts facts;
    if (source.file != nullptr && !describe_open_file(source.file, facts)) {
        source_error = library_error();
        std::fclose(source.file);
        source.file = nullptr;
    } else if (source.file != nullptr && facts.is_directory) {
        source_error = {EISDIR, false};
        std::fclose(source.file);
        source.file = nullptr;
    }
    if (source.file == nullptr && is_folder(source_path)) {
        source_error = {EISDIR, false}; // Windows says only that access was denied
    }
    if (source.file == nullptr) {
        out.error("* ERROR: Unable to open source file\n", source_path, source_error);
        return false;
    }
    // Replacing the destination would take the source's name from it.
    if (names_same_file(source.file, destination_path)) {
        std::fclose(source.file);
        out.error("* ERROR: Source and destination are the same file.\n");
        return false;
    }
    destination d;
    if (!open_destination(destination_path, d)) {
        std::fclose(source.file);
        out.error("* ERROR: Unable to open destination file.\n", destination_path, d.error);
        return false;
    }
    // Whole blocks go straight to the system; write errors show at once.
    std::setvbuf(source.file, nullptr, _IONBF, 0);
    std::setvbuf(d.file, nullptr, _IONBF, 0);

    // A size of 0 may just be unknown (files under /proc, some network file
    // systems): such a file is read like a pipe, to its end.
    const bool size_known = facts.is_regular && facts.size != 0;
    // A file is read a block ahead on a thread of its own (a pipe is not:
    // a failed pass would wait there for its writer).
    read_ahead ahead(make_source(source), reader_capacity(io_block_size),
                     reader_block_bytes(io_block_size));
    const bool reading_ahead = size_known && ahead.start();
    line_reader reader = make_line_reader(reading_ahead ? ahead.source() : make_source(source));
    reader.size_known = size_known;
    reader.expected_size = facts.size;
    prime_reader(reader);
    const char* refusal = nullptr;
    bool emptying_failed = false;
    if (reader.size_changed) {
        refusal = "* ERROR: Source file changed while it was read.\n";
    } else if (reader.bytes_read == 0 && !reader.read_failed) {
        refusal = "* ERROR: Source file is empty.\n";
    } else if (starts_as_utf16(reader)) {
        refusal = "* ERROR: Source file is UTF-16 text; save it as 8-bit text.\n";
    } else if (!begin_destination(d)) {
        refusal = "* ERROR: Unable to write destination file.\n";
        emptying_failed = true;
    }
    if (refusal != nullptr) {
        abandon_destination(d);
        ahead.stop();
        std::fclose(source.file);
        if (emptying_failed) {
            out.error(refusal, destination_path, d.error);
        } else {
            out.error(refusal);
        }
        return false;
    }

    out.say("Converting...\n");
    file_channel written{d.file};
    // The map is written a block behind the conversion, on a thread of its own.
    // Twice the reader's blocks: the text of a run of lines is mostly a
    // little longer than the run.
    constexpr std::size_t output_block_size = 2 * io_block_size;
    write_behind behind(make_sink(written), output_block_size);
    output_buffer buffer =
        make_output_buffer(behind.start() ? behind.sink() : make_sink(written), output_block_size);
    pass_report report;
    file_channel ticks_channel{out.messages};
    progress_ticks ticks{make_sink(ticks_channel)};
    pass_settings settings;
    settings.faces.keep_alignment = options.keep_alignment;
    // Without a size there is nothing to count against.
    settings.ticks = reader.size_known && out.messages != nullptr ? &ticks : nullptr;
    settings.source_size = facts.size;
    // A map of a few blocks or more is converted a run of lines per thread.
    if (reading_ahead && facts.size >= 8 * io_block_size) {
        settings.workers = converter_threads();
    }
    pass_status status = pass_status::out_of_memory;
    try {
        // A line is held whole up to its first NUL, so a line larger than
        // the memory available ends the pass here.
        status = convert_lines(reader, buffer, report, settings);
    } catch (const std::bad_alloc&) {
        reader.line_buffer = std::string();
    }
    ahead.stop();
    std::fclose(source.file);
    const bool all_written = flush(buffer) && behind.finish();
    behind.stop();
    system_error write_error{written.error, false};
    if (!all_written) {
        status = pass_status::write_failed;
    }
    if (status == pass_status::completed) {
        if (!finish_destination(d)) {
            status = pass_status::write_failed;
            write_error = d.error;
        }
    } else {
        abandon_destination(d);
    }

    if (status != pass_status::completed && ticks.last_reported != 0) {
        out.say("\n"); // the error starts a line of its own, not the row of ticks
    }
    switch (status) {
    case pass_status::completed:
        out.say("\ndone.\n\nmapfile written to ");
        out.say(destination_path);
        out.say("\n\n");
        break;
    case pass_status::read_failed:
        out.error("* ERROR: Unable to read source file.\n", source_path, {source.error, false});
        break;
    case pass_status::source_changed:
        out.error("* ERROR: Source file changed while it was read.\n");
        break;
    case pass_status::write_failed:
        out.error("* ERROR: Unable to write destination file.\n", destination_path, write_error);
        break;
    case pass_status::out_of_memory:
        out.error("* ERROR: Not enough memory to convert the map.\n");
        break;
    }
    // Warnings follow the messages they belong to, also where both streams
    // go to one file.
    if (out.messages != nullptr) {
        std::fflush(out.messages);
    }
    std::fflush(out.errors);
    print_warnings(source_path, report.warnings);
    if (status == pass_status::completed) {
        std::fputs(alignment_note_text(source_path, report.faces, options.keep_alignment).c_str(),
                   stderr);
    }
    std::fflush(stderr);
    return status == pass_status::completed;
}

} // namespace facefold
