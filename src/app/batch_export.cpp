/*
 * Turns a stored job back into the arguments of one `encode` run and proves them by replaying. The
 * flags are applied to the option state the source would open with, and the record that state
 * stores is compared with the job field by field. A first replay with only the preset and VBR
 * choice decides whether the bit-rate box is open, so `--kbps` is passed only where it would be
 * taken. It also judges whether a job's target already looks like a finished MPEG stream, and
 * quotes words for a POSIX shell.
 */
#include "app/batch_export.h"

#include <sys/stat.h>

#include <cstdio>

#include "app/option_flags.h"
#include "app/option_state.h"
#include "app/preferences_file.h"
#include "app/preset_table.h"
#include "common/start_codes.h"
#include "common/text_format.h"

namespace zentrova {
namespace {

// Answers every question with yes and drops warnings and log lines, so a replay of the flags never
// waits on a user.
class SilentOptionView final : public OptionView {
  public:
    void warn(const std::string&) override {}
    bool ask_yes_no(const std::string&) override { return true; }
    void log_line(const std::string&) override {}
};

// The first preset name whose family and slot both match the job wins; nullopt when no entry
// matches.
std::optional<std::string> preset_name_of(const EncodingJob& job) {
    for (const PresetName& p : preset_names())
        if (p.family == job.profile_family && p.slot == job.profile_slot)
            return std::string(p.name);
    return std::nullopt;
}

// The option state the flags give, as `encode` makes it for this source.
OptionState state_after(const EncodingJob& job, const ProbedSource& probe, const Preferences& prefs,
                        const OptionFlags& flags, FlagOutcome& outcome) {
    SilentOptionView view;
    OptionState s = options_for_add(job.source_path, probe);
    s.scale_mode = prefs.scale;
    s.target_path = job.target_path;
    // Opening happens after the scale preference and target path are set, so the flags meet a
    // state that already carries them.
    open_options(s);
    outcome = apply_option_flags(s, flags, view);
    return s;
}

// The fields of the record that the options make; names for the message when they differ.
std::string first_difference(const EncodingJob& want, const EncodingJob& got) {
    struct Field {
        const char* name;
        int32_t want, got;
    };
    // Audio bit rate counts only when the wanted job has audio; for a video-only job both sides
    // read 0, so a leftover index in either record is no difference.
    const bool audio = want.video_only == 0;
    const Field fields[] = {
        {"preset family", want.profile_family, got.profile_family},
        {"preset", want.profile_slot, got.profile_slot},
        {"VBR", want.vbr_enabled, got.vbr_enabled},
        {"video bit rate", want.video_bit_rate_kbps, got.video_bit_rate_kbps},
        {"chroma format", want.chroma_format_index, got.chroma_format_index},
        {"aspect", want.aspect_index, got.aspect_index},
        {"intra DC precision", want.intra_dc_precision_index, got.intra_dc_precision_index},
        {"video only", want.video_only, got.video_only},
        {"audio bit rate", audio ? want.audio_bit_rate_index : 0,
         audio ? got.audio_bit_rate_index : 0},
        {"frame rate", want.frame_rate_index, got.frame_rate_index},
    };
    for (const Field& f : fields)
        if (f.want != f.got) return strprintf("%s %d instead of %d", f.name, f.got, f.want);
    return {};
}

}  // namespace

std::optional<std::vector<std::string>> encode_arguments_for(const EncodingJob& job,
                                                             const ProbedSource& probe,
                                                             const Preferences& prefs,
                                                             std::string& reason) {
    const std::optional<std::string> preset_name = preset_name_of(job);
    if (!preset_name) {
        reason = strprintf("the job's preset (family %d, slot %d) has no name", job.profile_family,
                           job.profile_slot);
        return std::nullopt;
    }
    const auto fps_names = frame_rate_short_names();
    const auto aspects = aspect_list(job.profile_family);
    // The indexes are checked before being used directly as subscripts below; the aspect list
    // serves only for this size check.
    if (job.frame_rate_index < 0 || static_cast<size_t>(job.frame_rate_index) >= fps_names.size() ||
        job.aspect_index < 0 || static_cast<size_t>(job.aspect_index) >= aspects.size() ||
        job.audio_bit_rate_index < 0 ||
        static_cast<size_t>(job.audio_bit_rate_index) >= kAudioBitRatesKbps.size()) {
        reason = "the job holds a value outside its lists";
        return std::nullopt;
    }
    const bool mpeg2 = job.profile_family == kFamilyMpeg2;
    OptionFlags flags;
    flags.preset = *preset_name;
    flags.vbr = job.vbr_enabled != 0;
    FlagOutcome outcome;
    // The bit-rate box takes a value only where the preset and the VBR choice leave it open.
    if (state_after(job, probe, prefs, flags, outcome).enabled.kbps_box)
        flags.kbps = job.video_bit_rate_kbps;
    if (mpeg2) {
        // Only MPEG-2 jobs get these flags, so no other family ever emits --chroma or --dc-bits.
        // Chroma index 0 gives 420 and any other value 422; DC bits are the index plus 8, so index
        // 2 gives 10.
        flags.chroma = job.chroma_format_index ? 422 : 420;
        flags.dc_bits = job.intra_dc_precision_index + 8;
    }
    // The aspect flag counts from one: index 0 becomes `--aspect 1`.
    flags.aspect = job.aspect_index + 1;
    flags.video_only = job.video_only != 0;
    if (!job.video_only) flags.audio_kbps = kAudioBitRatesKbps[job.audio_bit_rate_index];
    flags.fps = std::string(fps_names[job.frame_rate_index]);

    // The second replay, with every flag set, supplies the state and outcome that are checked; the
    // first pass's outcome is overwritten here.
    OptionState s = state_after(job, probe, prefs, flags, outcome);
    SilentOptionView view;
    std::vector<std::string> notes;
    // A failed flag outcome takes precedence and its own error becomes the reason; the notes
    // gathered by the confirmation are not used.
    if (!outcome.ok || !confirm_with_notes(s, view, notes)) {
        reason = outcome.ok ? "the options are not accepted for this source" : outcome.error;
        return std::nullopt;
    }
    EncodingJob made;
    // The state is stored into a fresh record, so any field the flags could not reproduce shows up
    // as a difference.
    store_options(s, made);
    if (const std::string diff = first_difference(job, made); !diff.empty()) {
        reason = "the options give " + diff;
        return std::nullopt;
    }

    // The job's options come first, then the four preferences, then `-o` with the target and the
    // source path last; `--yes` and `--quiet` keep the run from asking or chattering.
    std::vector<std::string> args = {"encode", "--yes", "--quiet", "--preset", *flags.preset};
    args.push_back(*flags.vbr ? "--vbr" : "--no-vbr");
    if (flags.kbps) args.insert(args.end(), {"--kbps", std::to_string(*flags.kbps)});
    if (flags.chroma) args.insert(args.end(), {"--chroma", std::to_string(*flags.chroma)});
    if (flags.dc_bits) args.insert(args.end(), {"--dc-bits", std::to_string(*flags.dc_bits)});
    args.insert(args.end(), {"--aspect", std::to_string(*flags.aspect)});
    if (job.video_only)
        args.push_back("--video-only");
    else
        args.insert(args.end(),
                    {"--no-video-only", "--audio-kbps", std::to_string(*flags.audio_kbps)});
    args.insert(args.end(), {"--fps", *flags.fps});
    args.push_back(prefs.colour_range == ColourRange::Full ? "--full-range" : "--studio-range");
    args.insert(args.end(), {"--scale", scale_mode_name(prefs.scale)});
    args.insert(args.end(), {"--dvd-audio", dvd_audio_name(prefs.dvd_audio)});
    args.insert(args.end(), {"--quality", video_quality_name(prefs.video_quality)});
    args.insert(args.end(), {"-o", job.target_path, job.source_path});
    return args;
}

std::string unfinished_target_reason(const EncodingJob& job) {
    struct stat target {};
    // Tests run in order and the first failing one gives the reason: missing, not a regular file
    // or under 4 bytes, unreadable, wrong first four bytes, older than the source.
    if (::stat(job.target_path.c_str(), &target) != 0) return "no target yet";
    if (!S_ISREG(target.st_mode) || target.st_size < 4) return "the target is not an MPEG file";
    unsigned char head[4] = {};
    if (std::FILE* f = std::fopen(job.target_path.c_str(), "rb")) {
        const size_t got = std::fread(head, 1, 4, f);
        std::fclose(f);
        // A program or system stream starts with a pack header, an elementary video stream
        // with its sequence header.
        if (got != 4 || head[0] != 0 || head[1] != 0 || head[2] != 1 ||
            (head[3] != kPackStartCode && head[3] != kSequenceHeaderCode))
            return "the target is not an MPEG file";
    } else {
        return "the target cannot be read";
    }
    struct stat source {};
    // A source that cannot be stat'ed skips the age test; only whole seconds are compared, so a
    // target written in the same second as its source counts as finished.
    if (::stat(job.source_path.c_str(), &source) == 0 &&
        target.st_mtim.tv_sec < source.st_mtim.tv_sec)
        return "the target is older than its source";
    return {};
}

std::string shell_word(const std::string& text) {
    // An empty string is never bare, so it comes out as two single quotes.
    const bool bare = !text.empty() && text.find_first_not_of(
                                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                           "0123456789-_./:=+,@%") == std::string::npos;
    if (bare) return text;
    std::string quoted = "'";
    // Each single quote inside closes the quoting, adds an escaped quote and reopens it: it's
    // becomes 'it'\''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string shell_line(const std::string& program, const std::vector<std::string>& arguments) {
    std::string line = shell_word(program);
    for (const std::string& a : arguments) line += " " + shell_word(a);
    return line;
}

}  // namespace zentrova
