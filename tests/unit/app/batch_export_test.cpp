// Exported command lines: the words survive the shell, and a job the option rules cannot
// give back from flags is refused rather than exported as another job.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/batch_export.h"
#include "app/option_state.h"

namespace zentrova {
namespace {

ProbedSource source_352x240() {
    ProbedSource p;
    p.width = 352;
    p.height = 240;
    p.frame_rate = 29.97f;
    p.bits_per_pixel = 24;
    p.length_frames = 30;
    p.has_usable_audio = 1;
    p.is_stereo = 1;
    p.channels = 2;
    p.sample_rate = 44100;
    p.bits_per_sample = 16;
    p.suggested_video_kbps = 1533;
    return p;
}

// What `sh` makes of a line: its words, one per output line.
std::string words_by_the_shell(const std::string& line) {
    const std::string command = "sh -c 'for w in \"$@\"; do echo \"[$w]\"; done' sh " + line;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

TEST(BatchExport, ShellWordsComeBackAsTheyWere) {
    const std::string words[] = {"plain",  "/v/a b.avi", "it's", "$HOME",     "a\"b",
                                 "`date`", "x;rm -rf y", "",     "tab\there", "back\\slash"};
    for (const std::string& w : words) {
        EXPECT_EQ(words_by_the_shell(shell_word(w)), "[" + w + "]\n") << w;
    }
    EXPECT_EQ(shell_word("/v/clip-1.avi"), "/v/clip-1.avi");  // no quotes where none are needed
}

TEST(BatchExport, JobsComeBackFromTheirLinesOrAreRefused) {
    OptionState s = options_for_add("/v/clip.avi", source_352x240());
    open_options(s);
    EncodingJob job;
    store_options(s, job);  // MPEG-1 Auto as Add makes it
    job.source_path = s.source_path;
    job.target_path = s.target_path;
    std::string reason;
    const auto args = encode_arguments_for(job, source_352x240(), Preferences{}, reason);
    ASSERT_TRUE(args) << reason;
    EXPECT_EQ(args->front(), "encode");
    EXPECT_EQ(args->back(), "/v/clip.avi");
    const std::string line = shell_line("zentrova-cli", *args);
    for (const char* part : {"--preset mpeg1-auto", "--fps 29.97", "--studio-range",
                             "--quality standard", "-o /v/clip.mpg"})
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;

    // A list edited by hand into a job no dialog makes: refused with the field named.
    struct Case {
        const char* name;
        void (*damage)(EncodingJob&);
        const char* field;
    };
    const Case cases[] = {
        {"bit rate of a fixed-rate preset",
         [](EncodingJob& j) {
             j.profile_slot = 2;
             j.video_bit_rate_kbps = 777;
         },
         "video bit rate"},
        {"4:2:2 in MPEG-1", [](EncodingJob& j) { j.chroma_format_index = 1; }, "chroma"},
        {"frame rate outside the list", [](EncodingJob& j) { j.frame_rate_index = 42; },
         "outside its lists"},
        {"no such preset", [](EncodingJob& j) { j.profile_slot = 9; }, "has no name"},
    };
    for (const Case& c : cases) {
        EncodingJob bad = job;
        c.damage(bad);
        std::string why;
        EXPECT_FALSE(encode_arguments_for(bad, source_352x240(), Preferences{}, why)) << c.name;
        EXPECT_NE(why.find(c.field), std::string::npos) << c.name << ": " << why;
    }
}

}  // namespace
}  // namespace zentrova
