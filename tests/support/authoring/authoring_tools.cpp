/*
 * Runs the disc authoring programs through a shell and collects their complaints. Each command is
 * built with every path single-quoted and run with stderr folded into stdout. Its output is
 * filtered line by line for the markers that tool uses, and a non-zero exit status adds one more
 * line naming the tool. Work files are deleted before and after each run, so files left by an
 * earlier run cannot change what the tool reports.
 */
#include "support/authoring/authoring_tools.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace zentrova::testing {

namespace {

// Wraps s in single quotes for the shell and turns each quote inside into '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Run {
    int status = -1;
    std::string output;  // stdout and stderr together
};

Run run(const std::string& command) {
    Run r;
    // Appending 2>&1 sends the tool's stderr messages down the same pipe, so the filter sees them
    // too; if popen fails, status stays -1 and output stays empty.
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // A command ended by a signal has no exit code and is reported as -1, which add_run_failure
    // turns into an "exited with status -1" line.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A shell exits with 127 when it cannot find the command.
void add_run_failure(const Run& r, const std::string& tool, std::vector<std::string>& lines) {
    // Status 0 adds nothing, so a run that succeeds reports only its marked lines.
    if (r.status == 127)
        lines.push_back("ERR: " + tool + " is not installed (scripts/install-deps.sh)");
    else if (r.status != 0)
        lines.push_back("ERR: " + tool + " exited with status " + std::to_string(r.status));
}

void add_lines_with(const std::string& output, std::initializer_list<const char*> marks,
                    std::vector<std::string>& lines) {
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        for (const char* mark : marks) {
            // A line holding several marks is added once, because of the break.
            if (line.find(mark) != std::string::npos) {
                lines.push_back(line);
                break;
            }
        }
    }
}

}  // namespace

std::vector<std::string> dvdauthor_complaints(const std::string& mpeg_file,
                                              const std::string& work_dir, bool pal) {
    const std::filesystem::path dir = std::filesystem::path(work_dir) / "dvdauthor_out";
    // Clearing the output folder first keeps titles from an earlier run out of this one.
    std::filesystem::remove_all(dir);
    std::vector<std::string> lines;
    const std::string format = pal ? "PAL" : "NTSC";
    const Run titles = run("VIDEO_FORMAT=" + format + " dvdauthor -o " + quoted(dir.string()) +
                           " -t " + quoted(mpeg_file));
    add_lines_with(titles.output, {"WARN", "ERR"}, lines);
    add_run_failure(titles, "dvdauthor", lines);
    // The table of contents is built only on a title set that was written with status 0; otherwise
    // the failure line already explains the stop.
    if (titles.status == 0) {
        const Run contents =
            run("VIDEO_FORMAT=" + format + " dvdauthor -o " + quoted(dir.string()) + " -T");
        add_lines_with(contents.output, {"WARN", "ERR"}, lines);
        add_run_failure(contents, "dvdauthor", lines);
    }
    std::filesystem::remove_all(dir);
    return lines;
}

std::vector<std::string> vcdimager_complaints(const std::string& mpeg_file,
                                              const std::string& work_dir) {
    const std::filesystem::path cue = std::filesystem::path(work_dir) / "vcdimager.cue";
    const std::filesystem::path bin = std::filesystem::path(work_dir) / "vcdimager.bin";
    // An existing image is itself a warning ("will get overwritten").
    std::filesystem::remove(cue);
    std::filesystem::remove(bin);
    std::vector<std::string> lines;
    const Run image = run("vcdimager -t vcd2 --cue-file=" + quoted(cue.string()) +
                          " --bin-file=" + quoted(bin.string()) + " " + quoted(mpeg_file));
    add_lines_with(image.output, {"WARN", "ERR", "!!"}, lines);
    add_run_failure(image, "vcdimager", lines);
    std::filesystem::remove(cue);
    std::filesystem::remove(bin);
    return lines;
}

}  // namespace zentrova::testing
