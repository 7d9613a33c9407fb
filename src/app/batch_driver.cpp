/*
 * Runs a list of encoding jobs one after another and reports each job to a view. start_next_job
 * picks the next waiting job that has not yet been tried in this run. start_job configures the
 * settings, creates the temporary files, prepares the video, audio and multiplexing engines and
 * starts the video worker. The workers' notices come back through handle_notice: on_video_done
 * starts the audio or the multiplexer, on_audio_done starts the multiplexer, and on_mux_done or a
 * video-only finish ends in job_succeeded. Every stage either calls fail_job, abort_job or
 * job_succeeded, and the prepared and temporary-file flags tell the cleanup what this job actually
 * created.
 */
#include "app/batch_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/temp_name.h"

#include "app/output_preview.h"
#include "app/source_audio.h"
#include "app/source_length.h"
#include "common/audio_output.h"
#include "common/text_format.h"
#include "verify/stream_verifier.h"

namespace zentrova {

// Sizes are counted in units of 1024, and 1048576 is where the text switches from Kbps to Mbps.
// For example, 800000 gives "781Kbps Bitrate" and 2000000 gives "1.91Mbps Bitrate". A
// constant_bit_rate of 0 means variable bitrate whatever bit_rate holds.
std::string bit_rate_text(const EncodingSettings& s) {
    if (s.constant_bit_rate == 0) return "Variable Bitrate";
    const auto b = static_cast<int64_t>(s.bit_rate);
    if (b < 1048576) return strprintf("%dKbps Bitrate", static_cast<int>(b / 1024));
    return strprintf("%.2fMbps Bitrate", static_cast<double>(b) / 1048576.0);
}

// Returns an empty string for a system type outside the four known ones. The rate is read from the
// frame-rate table by code, and the LPCM note is added only when audio is muxed as LPCM.
std::string job_summary_line(const EncodingSettings& s, bool with_audio) {
    const char* kind = nullptr;
    switch (s.system_type) {
        case SystemType::Mpeg1:
            kind = "MPEG-1";
            break;
        case SystemType::Vcd:
            kind = "VCD";
            break;
        case SystemType::Mpeg2:
            kind = "MPEG-2";
            break;
        case SystemType::Dvd:
            kind = "DVD";
            break;
        default:
            return {};
    }
    const int code = s.frame_rate_code;
    // A code outside 1..8 prints as 0.00 instead of reading past the table.
    const double fps = code >= 1 && code <= 8 ? kFrameRateByCode[code] : 0.0;
    std::string line = strprintf("      %s, %dX%d @ %.2f, %s", kind, s.display_horizontal_size,
                                 s.display_vertical_size, fps, bit_rate_text(s).c_str());
    // The video gave up part of the mux rate to the audio (system set-up).
    if (with_audio && writes_lpcm(s.system_type, s.dvd_audio))
        line += strprintf(", LPCM audio: video at most %dKbps", kLpcmVideoCeilingKbps);
    return line;
}

// LPCM output has a fixed format, so the layer and bitrate fields are shown only for the other
// audio.
std::string audio_format_line(const EncodingSettings& s) {
    if (writes_lpcm(s.system_type, s.dvd_audio)) return "      LPCM, 48 kHz 16 bit stereo";
    return strprintf("      Layer %d, %dKbps bitrate", s.audio_layer, s.audio_bit_rate_kbps);
}

// Callers log this line only when it is non-empty, so an unknown type adds no line.
std::string system_type_line(SystemType type) {
    switch (type) {
        case SystemType::Mpeg1:
            return "      System type : MPEG-1";
        case SystemType::Vcd:
            return "      System type : VCD";
        case SystemType::Mpeg2:
            return "      System type : MPEG-2";
        case SystemType::Dvd:
            return "      System type : DVD";
        default:
            return {};
    }
}

namespace {

// What killed runs left: temporaries in the temporary folder and partial streams beside this
// job's target. Files of living processes are locked by them and stay.
void sweep_abandoned_temporaries(const std::string& target) {
    remove_abandoned_temp_files(temp_directory(), "zentrova-", "");
    remove_abandoned_target_temp_files(target);
}

// Why an existing file may not be replaced (empty when it may, or when it does not exist):
// its write bits are off (also for a user who could write it anyway), or the system says no.
std::string unwritable_reason(const std::string& path) {
    struct stat st {};
    // A path that cannot be stat'ed gives no reason, so a target that does not exist yet may be
    // created.
    if (::stat(path.c_str(), &st) != 0) return {};
    // The mode bits are checked before access(), so a read-only file is refused even for a user
    // whom access() would allow.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return "the file is read-only";
    if (::access(path.c_str(), W_OK) != 0) return std::strerror(errno);
    return {};
}

}  // namespace

// The parts are taken by value and moved into p_.
BatchDriver::BatchDriver(DriverParts parts) : p_(std::move(parts)) {}

// CR and LF are dropped, so "a\r\nb" is logged as "ab" on a single view line. An empty result
// becomes " ", so log(" ") still shows a blank separator line.
void BatchDriver::log(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') line += c;
    p_.view.log_line(line.empty() ? " " : line);
}

// While a job runs, the same command asks to abort. It only sets abort_requested, which the
// done-handlers check when the current stage ends.
void BatchDriver::encoding_command() {
    if (driver_state_ == kRunning) {
        if (p_.view.ask_yes_no("Are you sure to quite?")) p_.abort_requested = 1;
        return;
    }
    // passed_ holds the jobs already tried in this run. Without it, a job left waiting because its
    // source is missing would be picked again and again.
    passed_.clear();
    failed_jobs_ = 0;
    start_next_job();
}

void BatchDriver::start_next_job() {
    // The jobs are refreshed first, so that jobs added while the batch ran are also taken.
    p_.view.refresh_jobs();
    JobQueue& queue = p_.view.job_queue();
    for (;;) {
        const std::optional<JobId> next = queue.next_waiting(p_.view.job_order(), passed_);
        if (!next) {
            // When nothing was waiting at the start, the driver was never running and the UI is
            // left as it is.
            if (driver_state_ == kRunning) set_idle_ui();
            return;
        }
        passed_.insert(*next);
        current_id_ = *next;
        current_job_ = queue.find(*next)->job;
        // A source that is away (an unmounted disk, a renamed folder) keeps its job waiting
        // for a later run.
        struct stat st {};
        if (::stat(current_job_.source_path.c_str(), &st) != 0) {
            // errno is saved before the calls below can change it.
            const int err = errno;
            queue.set_source_missing(current_id_, true);
            p_.view.job_changed(current_id_, false);
            log(" ");
            log(strprintf("    Source missing, job left waiting : %s (%s)",
                          current_job_.source_path.c_str(), std::strerror(err)));
            continue;
        }
        // This clears a missing mark left by an earlier run once the source is back.
        queue.set_source_missing(current_id_, false);
        // The abort flag is cleared for each job, so an abort answered during an earlier job
        // cannot stop this one.
        p_.abort_requested = 0;
        set_running_ui();
        p_.view.select_job(current_id_);
        p_.view.repaint();
        if (start_job()) return;  // runs; the completion notices go on from here
        // The job failed before it ran (reported and marked Skip): try the next one.
    }
}

void BatchDriver::set_running_ui() {
    driver_state_ = kRunning;
    p_.view.set_running(true);
}

void BatchDriver::set_idle_ui() {
    driver_state_ = kIdle;
    p_.view.set_running(false);
}

// The flags and paths are reset first, because fail_job's cleanup acts only on what they record
// for this job. The order is: settings, source log, target temporary, engines, start tick, output
// log and finally the video worker.
bool BatchDriver::start_job() {
    const EncodingJob& job = current_job_;
    EncodingSettings& s = p_.settings;
    s.source_path = job.source_path;
    s.id_string = "Zentrova";

    job_has_video_temp_ = false;
    job_has_audio_temp_ = false;
    video_prepared_ = audio_prepared_ = mux_prepared_ = source_open_ = false;
    audio_temp_path_.clear();
    target_temp_path_.clear();
    std::string video_temp_reason;
    // The callback records why make_temp failed. That failure is reported only after
    // log_job_source, so the log names the source before the error.
    if (!configure_settings(job, p_.preferences, s, setup_, [&](std::string_view prefix) {
            std::string name = p_.make_temp(prefix);
            if (name.empty()) video_temp_reason = std::strerror(errno);
            // delete_job_files removes the video temporary only when this flag is set, so no other
            // file is deleted.
            job_has_video_temp_ = !name.empty();
            return name;
        })) {
        fail_job(strprintf("The job's preset (family %d, slot %d) names no output kind.",
                           job.profile_family, job.profile_slot));
        return false;
    }
    log_job_source();
    if (!video_temp_reason.empty()) {
        fail_job(strprintf("Could not create a temporary file in %s: %s", temp_directory().c_str(),
                           video_temp_reason.c_str()));
        return false;
    }
    // Each step reports its own failure through fail_job, so a false result here needs nothing
    // more.
    if (!create_target_temp() || !prepare_engines()) return false;
    // elapsed_seconds measures from this tick, which is taken after all preparation.
    job_start_tick_ = p_.tick_ms();
    log_job_output();
    p_.video_worker.run();
    return true;
}

void BatchDriver::log_job_source() {
    const EncodingJob& job = current_job_;
    log(" ");
    log("Encoding AVI file :");
    log(strprintf("    %s", job.source_path.c_str()));
    if (job.video_only != 0) {
        // A job goes out without audio; say why when the source's audio is the reason.
        const std::string why = unused_audio_reason_of(
            job.source_path, job.audio_track > 0 ? job.audio_track : p_.preferences.audio_track);
        if (!why.empty()) log("warning: " + why);
    }
    if (const std::string why = missing_frames_reason_of(job.source_path); !why.empty())
        log("warning: " + job.source_path + ": " + why);
}

bool BatchDriver::create_target_temp() {
    const EncodingJob& job = current_job_;
    EncodingSettings& s = p_.settings;
    // An existing target that may not be written is not replaced behind the user's back.
    if (const std::string why = unwritable_reason(job.target_path); !why.empty()) {
        fail_job(strprintf("The MPEG file %s cannot be written: %s", job.target_path.c_str(),
                           why.c_str()));
        return false;
    }
    // The stream goes to a new file beside the target; the target itself is replaced only
    // when the job has succeeded.
    std::string reason;
    // Leftovers from killed runs are swept before a new name is made beside the target.
    sweep_abandoned_temporaries(job.target_path);
    target_temp_path_ = make_target_temp_name(job.target_path, reason);
    if (target_temp_path_.empty()) {
        fail_job(strprintf("Could not write the MPEG file %s: %s", job.target_path.c_str(),
                           reason.c_str()));
        return false;
    }
    // A video stream aimed at the target itself is redirected to the temporary, so the target is
    // replaced only by the rename in job_succeeded.
    if (s.video_stream_path == job.target_path) s.video_stream_path = target_temp_path_;
    return true;
}

// Opens the source and prepares the video engine, then the audio engine and the
// multiplexer when the job has them; the fields the video preparation derives from the
// source go into the job's settings.
bool BatchDriver::prepare_engines() {
    const EncodingJob& job = current_job_;
    EncodingSettings& s = p_.settings;
    if (!p_.video.open_source_avi()) {
        fail_job(strprintf("Can not open AVI file : %s", job.source_path.c_str()));
        return false;
    }
    // Each flag is set only after its step succeeds, so stop_prepared_workers undoes only what was
    // actually done.
    source_open_ = true;
    if (!p_.video_worker.prepare()) {
        fail_job("An error occurred while preparing for video encoding process.");
        return false;
    }
    video_prepared_ = true;
    // The fields the video preparation derives from the source.
    const EncodingSettings& prepared = p_.video.prepared_settings();
    s.horizontal_size = prepared.horizontal_size;
    s.vertical_size = prepared.vertical_size;
    s.display_horizontal_size = prepared.display_horizontal_size;
    s.display_vertical_size = prepared.display_vertical_size;
    s.frame_rate = prepared.frame_rate;
    s.source_shape = prepared.source_shape;
    // setup_ was filled by configure_settings in start_job.
    const bool video_only = setup_.current_job_video_only != 0;
    if (!video_only) {
        audio_temp_path_ = p_.make_temp("tmp_a");
        if (audio_temp_path_.empty()) {
            fail_job(strprintf("Could not create a temporary file in %s: %s",
                               temp_directory().c_str(), std::strerror(errno)));
            return false;
        }
        job_has_audio_temp_ = true;
        s.audio_stream_path = audio_temp_path_;
        if (!p_.audio_worker.prepare()) {
            fail_job("An error occurred while preparing for audio encoding process.");
            return false;
        }
        audio_prepared_ = true;
    }
    // The multiplexer writes into the target temporary, which job_succeeded renames onto the
    // target.
    if (multiplexing_runs(s, video_only)) {
        s.output_path = target_temp_path_;
        if (!p_.mux_worker.prepare()) {
            fail_job("An error occurred while preparing for multiplexing process.");
            return false;
        }
        mux_prepared_ = true;
    }
    return true;
}

// What the file will be: frame, display aspect and why, rate conversion, range.
void BatchDriver::log_job_output() {
    const EncodingSettings& s = p_.settings;
    const bool video_only = setup_.current_job_video_only != 0;
    log(" ");
    log("    Video...");
    log(job_summary_line(s, !video_only));
    OutputFacts facts;
    facts.type = s.system_type;
    facts.slot = current_job_.profile_slot;
    // The aspect code is 1-based and the index is 0-based, so a code of 2 gives index 1.
    facts.aspect_index = s.aspect_ratio_information - 1;
    facts.frame_rate_code = s.frame_rate_code;
    facts.source_fps = s.source_frame_rate;
    facts.shape = s.source_shape;
    facts.range = s.colour_range;
    facts.scale = s.scale_mode;
    // (Engines that open no real source, as in tests, report no shape.)
    if (facts.shape.width > 0)
        for (const std::string& line : describe_output(facts, preview_output(facts), "      "))
            log(line);
}

std::string BatchDriver::elapsed_seconds() const {
    // The difference is in milliseconds, so 1500 ms formats as "1.50".
    const auto ms = static_cast<float>(p_.tick_ms() - job_start_tick_);
    return strprintf("%.2f", static_cast<double>(ms / 1000.0f));
}

// The workers are stopped in the reverse order of preparation and then the source is closed. The
// flags are cleared, so a second call does nothing.
void BatchDriver::stop_prepared_workers() {
    if (mux_prepared_) p_.mux_worker.stop();
    if (audio_prepared_) p_.audio_worker.stop();
    if (video_prepared_) p_.video_worker.stop();
    mux_prepared_ = audio_prepared_ = video_prepared_ = false;
    if (source_open_) p_.video.close_source_avi();
    source_open_ = false;
}

void BatchDriver::delete_job_files() {
    if (job_has_video_temp_) remove_temp_file(setup_.video_temp_path);
    if (job_has_audio_temp_) remove_temp_file(audio_temp_path_);
    job_has_video_temp_ = job_has_audio_temp_ = false;
    remove_temp_file(target_temp_path_);  // a partial stream never reaches the target
    target_temp_path_.clear();
}

// A progress of -1 in the queue clears the job's progress, and the view's bar goes back to 0.
void BatchDriver::end_of_job() {
    JobQueue& queue = p_.view.job_queue();
    queue.set_progress(current_id_, -1);
    p_.view.set_progress(0);
    p_.view.repaint();
}

// No next job is started and the driver goes idle, so an abort stops the whole batch. The job
// stays Waiting for a later run.
void BatchDriver::abort_job(bool) {
    stop_prepared_workers();
    delete_job_files();
    end_of_job();
    p_.view.job_changed(current_id_, false);  // still waiting
    set_idle_ui();
    log(" ");
    log("    Encoding aborted");
}

// fail_job does not start the next job: the loop in start_next_job or the done-handler that called
// it does that.
void BatchDriver::fail_job(const std::string& text) {
    // Straight to the view, after what the engines reported: the queue's 254 characters
    // would cut the paths off.
    on_error_lines();
    p_.view.show_error(strprintf(
        "%s\n\nJob: %s -> %s\nThe job is marked Skip; the batch goes on with "
        "the next job.",
        text.c_str(), current_job_.source_path.c_str(), current_job_.target_path.c_str()));
    stop_prepared_workers();
    delete_job_files();
    end_of_job();
    p_.view.job_queue().set_state(current_id_, JobState::Skip);
    p_.view.job_changed(current_id_, true);
    ++failed_jobs_;
    log(" ");
    log(strprintf("    Encoding failed, job marked Skip : %s", current_job_.target_path.c_str()));
}

void BatchDriver::job_succeeded(const char* finished_format) {
    stop_prepared_workers();
    // When the video stream went straight into the target temporary, that file is the output and
    // must not be deleted.
    job_has_video_temp_ = job_has_video_temp_ && setup_.video_temp_path != target_temp_path_;
    if (job_has_video_temp_) remove_temp_file(setup_.video_temp_path);
    if (job_has_audio_temp_) remove_temp_file(audio_temp_path_);
    job_has_video_temp_ = job_has_audio_temp_ = false;
    // The stream is checked before it is put in place, so that the rename and the saved
    // status follow each other at once (a kill between them makes the job run again), and
    // the finished line (and a command line's summary after it) stays the job's last.
    if (p_.preferences.verify_output)
        log("    " + verify_report_line(verify_file(target_temp_path_,
                                                    verify_target_for(p_.settings.system_type))));
    // If the rename fails, the verified temporary is removed by fail_job and the job becomes Skip.
    if (::rename(target_temp_path_.c_str(), current_job_.target_path.c_str()) != 0) {
        const int err = errno;
        fail_job(strprintf("Could not put the MPEG file in place as %s: %s",
                           current_job_.target_path.c_str(), std::strerror(err)));
        start_next_job();
        return;
    }
    p_.view.job_queue().set_state(current_id_, JobState::Done);
    // After the rename the temporary name is no longer tracked, so no cleanup removes the file now
    // in place.
    forget_temp_file(target_temp_path_);
    target_temp_path_.clear();
    end_of_job();
    p_.view.job_changed(current_id_, true);
    log(" ");
    log(strprintf(finished_format, elapsed_seconds().c_str()));
    start_next_job();
}

// An abort is honoured only after a stage succeeds; a failure always marks the job Skip.
void BatchDriver::on_video_done(bool success) {
    if (!success) {
        fail_job("Video encoding process failed.");
        start_next_job();
        return;
    }
    if (p_.abort_requested != 0) {
        abort_job(false);
        return;
    }
    log(strprintf("      Total frame : %d", p_.video.frame_count()));
    const EncodingSettings& s = p_.settings;
    // With audio, the source stays open and the video worker is stopped later in on_audio_done.
    if (setup_.current_job_video_only == 0) {
        log(" ");
        log(strprintf("    Video encoding finished : %s[sec]", elapsed_seconds().c_str()));
        log(" ");
        log("    Audio...");
        log(audio_format_line(s));
        p_.audio_worker.run();  // the source stays open: the audio encoder reads it too
        return;
    }
    // Without audio, the source is closed now, before the multiplexer or the rename.
    p_.video_worker.stop();
    video_prepared_ = false;
    p_.video.close_source_avi();
    source_open_ = false;
    if (multiplexing_runs(s, true)) {
        log(" ");
        log(strprintf("    Video encoding finished : %s[sec]", elapsed_seconds().c_str()));
        log(" ");
        log("    Multiplexing...");
        if (const auto line = system_type_line(s.system_type); !line.empty()) log(line);
        // The multiplexer takes only the video stream.
        p_.settings.mux_has_video = 1;
        p_.settings.mux_has_audio = 0;
        p_.mux_worker.run();
        return;
    }
    job_succeeded("    Encoding finished : %s sec");
}

// The audio and video workers are stopped and the source is closed before the abort check. After
// that, only the multiplexer can still be prepared when abort_job runs.
void BatchDriver::on_audio_done(bool success) {
    if (!success) {
        fail_job("Audio encoding process failed.");
        start_next_job();
        return;
    }
    p_.audio_worker.stop();
    p_.video_worker.stop();
    audio_prepared_ = video_prepared_ = false;
    p_.video.close_source_avi();
    source_open_ = false;
    if (p_.abort_requested != 0) {
        abort_job(false);
        return;
    }
    log(" ");
    log("    Multiplexing...");
    if (const auto line = system_type_line(p_.settings.system_type); !line.empty()) log(line);
    // After audio, the multiplexer always runs with both streams; multiplexing_runs is not
    // consulted here.
    p_.settings.mux_has_video = 1;
    p_.settings.mux_has_audio = 1;
    p_.mux_worker.run();
}

// Success ends in job_succeeded, which renames the multiplexed temporary onto the target.
void BatchDriver::on_mux_done(bool success) {
    if (!success) {
        fail_job("Multiplexing process failed.");
        start_next_job();
        return;
    }
    p_.mux_worker.stop();
    mux_prepared_ = false;
    if (p_.abort_requested != 0) {
        abort_job(true);
        return;
    }
    job_succeeded("    Encoding finished : %s[sec]");
}

void BatchDriver::on_error_lines() {
    while (auto text = p_.queues.pop(ReportChannel::Error)) p_.view.show_error(*text);
}

void BatchDriver::on_log_lines() {
    while (auto text = p_.queues.pop(ReportChannel::Log)) log(*text);
}

// Every queued value is applied in turn, so the last one stays shown. Text that is not a number
// gives 0 through atoi.
void BatchDriver::on_progress() {
    while (auto text = p_.queues.pop(ReportChannel::Progress)) {
        const int percent = std::atoi(text->c_str());
        p_.view.job_queue().set_progress(current_id_, percent);
        p_.view.job_changed(current_id_, false);
        p_.view.set_progress(percent);
    }
}

// For the done messages, a non-zero param means success. Unknown messages are ignored, and every
// notice returns 0.
intptr_t BatchDriver::handle_notice(Message message, intptr_t param) {
    switch (message) {
        case Message::ErrorQueued:
            on_error_lines();
            break;
        case Message::LogQueued:
            on_log_lines();
            break;
        case Message::ProgressQueued:
            on_progress();
            break;
        case Message::VideoDone:
            on_video_done(param != 0);
            break;
        case Message::AudioDone:
            on_audio_done(param != 0);
            break;
        case Message::MuxDone:
            on_mux_done(param != 0);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace zentrova
