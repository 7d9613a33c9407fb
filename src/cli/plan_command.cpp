/*
 * Registers the plan subcommand and runs it. Each source is probed for its length and for whether
 * it has audio, the disc's audio rate is scaled by the share of time that has audio, and
 * plan_video_rate works out the average video rate that fits. With --apply on a DVD, the batch
 * list is loaded and every job whose source is the same file as one of the sources is edited
 * through batch_edit to that rate at a constant bit rate. The exit status is 1 when the sources do
 * not fit, a source or the list cannot be read, or a job refuses the rate.
 */
#include "cli/plan_command.h"

#include <filesystem>
#include <ostream>

#include "app/batch_list_file.h"
#include "app/source_probe.h"
#include "disc/bitrate_planner.h"

namespace zentrova::cli {

namespace {

constexpr int32_t kDvdLayer2Kbps = 224;  // the DVD preset's stereo audio
constexpr int32_t kDvdLpcmKbps = 1536;   // 48 kHz, 16 bits, two channels

// filesystem::equivalent compares the files themselves, so two spellings of one path match; with
// the error_code overload a missing file gives false instead of throwing.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

}  // namespace

void add_plan_command(CLI::App& app, PlanCommand& c) {
    c.command = app.add_subcommand(
        "plan", "The average video rate that fits AVI sources on a DVD or Video CD");
    c.command->add_option("--disc", c.disc, "dvd5, dvd9, vcd74 or vcd80 (default dvd5)")
        ->check(CLI::IsMember({"dvd5", "dvd9", "vcd74", "vcd80"}));
    c.command->add_option("SOURCES", c.sources, "Source AVI files")->required();
    c.command->add_option("--audio-kbps", c.audio_kbps,
                          "Audio rate of each source with audio (DVD default: 224, or 1536 "
                          "with LPCM audio)");
    c.command->add_flag("--apply", c.apply,
                        "Set the rate (constant bit rate) on the batch jobs of these sources");
    add_preference_flags(*c.command, c.overrides);
}

int run_plan_command(const PlanCommand& c, const CommandContext& ctx) {
    std::ostream& out = *ctx.out;
    std::ostream& err = *ctx.err;
    // A disc name that does not parse falls back to dvd5; the IsMember check on --disc lets only
    // the four known names through.
    const DiscKind disc = parse_disc_kind(c.disc).value_or(DiscKind::Dvd5);
    const bool dvd = disc == DiscKind::Dvd5 || disc == DiscKind::Dvd9;
    // An --audio-kbps of 0 or more wins. Otherwise LPCM is chosen only when the preferences ask
    // for it and the disc is a DVD, so a Video CD always gets the Layer II default.
    const int32_t audio_rate = c.audio_kbps >= 0                              ? c.audio_kbps
                               : ctx.prefs.dvd_audio == DvdAudio::Lpcm && dvd ? kDvdLpcmKbps
                                                                              : kDvdLayer2Kbps;
    double seconds = 0, audio_seconds = 0;
    for (const std::string& path : c.sources) {
        ProbedSource probe;
        std::string reason;
        if (!ctx.probe(path, probe, reason)) {
            err << "zentrova-cli: " << reason << '\n';
            return 1;
        }
        // A source with no frame rate counts as zero seconds instead of being divided by zero.
        const double length =
            probe.frame_rate > 0 ? probe.length_frames / static_cast<double>(probe.frame_rate) : 0;
        seconds += length;
        if (probe.sample_rate > 0) audio_seconds += length;
        out << path << ": " << length << " s" << (probe.sample_rate > 0 ? "" : ", no audio")
            << '\n';
    }
    // Sources without audio leave their share of the audio rate to the video.
    const auto audio_kbps =
        seconds > 0 ? static_cast<int32_t>(audio_rate * audio_seconds / seconds + 0.5) : 0;
    const BitRatePlan plan = plan_video_rate(disc, seconds, audio_kbps, c.sources.size());
    out << plan.line << '\n';
    // A plan that does not fit ends the command before --apply can touch the batch list.
    if (!plan.fits) return 1;
    if (!c.apply) return 0;
    if (!dvd) {
        out << "A Video CD's rates are fixed: the jobs keep theirs.\n";
        return 0;
    }
    // Two-pass variable rate is not there yet: the jobs get the average as a constant rate.
    BatchListRead list;
    std::string error;
    if (!BatchListStore(ctx.list_path).load(list, error)) {
        err << "zentrova-cli: " << error << '\n';
        return 1;
    }
    // A job whose preset fixes its rate (the DVD preset's own rules) keeps it: the option
    // rules say why on the error stream, and the plan ends with status 1.
    int changed = 0, refused = 0;
    // Each matched job is edited on its own, and a refusal is counted while the loop goes on.
    // batch_edit takes 1-based job numbers, hence i + 1.
    for (size_t i = 0; i < list.jobs.size(); ++i) {
        bool planned = false;
        for (const std::string& path : c.sources)
            planned = planned || same_file(list.jobs[i].source_path, path);
        if (!planned) continue;
        OptionFlags flags;
        flags.kbps = plan.video_kbps;
        flags.vbr = false;
        if (batch_edit(ctx, static_cast<int>(i) + 1, std::nullopt, flags) == kExitOk)
            ++changed;
        else
            ++refused;
    }
    out << "Set " << plan.video_kbps << " kbit/s (constant rate) on " << changed
        << (changed == 1 ? " job" : " jobs") << " of the batch list";
    if (refused > 0) out << "; " << refused << " kept the rate their preset fixes";
    out << ".\n";
    // The edits already made stay in place even when another job refused the rate; only the exit
    // status reports the refusal.
    return refused == 0 ? 0 : 1;
}

}  // namespace zentrova::cli
