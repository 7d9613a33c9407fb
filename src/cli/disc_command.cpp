/*
 * Registers the disc subcommand and its dvd and vcd children on a CLI11 app, binding their options
 * to the fields of one DiscCommand. After parsing, those fields are turned into a DVD or a Video
 * CD image request. Both children write into the same output, files, title and force fields; this
 * works because require_subcommand(1) lets only one of them be parsed in a run. The image builders
 * send their progress lines to stdout, and a refusal goes to stderr with exit code 1.
 */
#include "cli/disc_command.h"

#include <iostream>

#include "disc/dvd_image.h"
#include "disc/vcd_image.h"

namespace zentrova::cli {

void add_disc_command(CLI::App& app, DiscCommand& c) {
    auto* disc = app.add_subcommand("disc", "Build a DVD-Video or Video CD image from MPEG files");
    disc->require_subcommand(1);
    c.dvd = disc->add_subcommand("dvd", "DVD-Video ISO image: one title per file");
    c.dvd->add_option("OUT", c.output, "The .iso file to write")->required();
    c.dvd->add_option("FILES", c.files, "DVD MPEG files (all PAL or all NTSC)")->required();
    c.dvd->add_option("--chapters", c.chapters, "Chapter points every N minutes (5m, 90s, 1h)");
    c.dvd->add_option("--title", c.title, "Volume name of the disc");
    c.dvd->add_flag("--one-title", c.one_title, "One title with the files as chapters");
    c.dvd->add_flag("--force", c.force, "Use files that fail verification all the same");
    c.vcd = disc->add_subcommand("vcd", "Video CD 2.0 bin/cue image: one track per file");
    c.vcd->add_option("OUT", c.output, "The .cue file to write (the .bin goes beside it)")
        ->required();
    c.vcd->add_option("FILES", c.files, "Video CD MPEG files")->required();
    c.vcd->add_option("--title", c.title, "Volume name of the disc");
    c.vcd->add_flag("--force", c.force, "Use files that fail verification all the same");
}

int run_disc_command(const DiscCommand& c) {
    // std::endl flushes after every line, so progress appears while the image is being built even
    // when stdout is a pipe.
    const DiscLog log = [](const std::string& line) { std::cout << line << std::endl; };
    DiscImageResult result;
    // The disc subcommand requires exactly one child, so when dvd was not parsed the else branch
    // is the vcd case.
    if (c.dvd->parsed()) {
        DvdImageRequest r;
        r.output = c.output;
        r.files = c.files;
        r.title = c.title;
        r.one_title = c.one_title;
        r.accept_failed_files = c.force;
        if (!c.chapters.empty()) {
            r.chapter_seconds = parse_chapter_interval(c.chapters);
            // Only a positive interval is accepted; any other result from parse_chapter_interval
            // stops the command before any image work starts.
            if (r.chapter_seconds <= 0) {
                std::cerr << "zentrova-cli: --chapters takes a time such as 5m, 90s or 1h, not \""
                          << c.chapters << "\"\n";
                return 1;
            }
        }
        result = build_dvd_image(r, log);
    } else {
        VcdImageRequest r;
        r.cue = c.output;
        r.files = c.files;
        r.title = c.title;
        r.accept_failed_files = c.force;
        result = build_vcd_image(r, log);
    }
    if (!result.ok) {
        std::cerr << "zentrova-cli: " << result.error << '\n';
        // The --force hint is printed only when the error text contains the verification failure
        // marker and --force was not already given.
        if (result.error.find("Verify: FAIL") != std::string::npos && !c.force)
            std::cerr << "zentrova-cli: --force puts such files on the disc all the same\n";
        return 1;
    }
    return 0;
}

}  // namespace zentrova::cli
