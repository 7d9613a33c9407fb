#include "app/batch_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/source_audio.h"
#include "common/audio_output.h"
#include "common/text_format.h"

namespace zentrova {

std::string bit_rate_text(const EncodingSettings& s) {
    if (s.constant_bit_rate == 0) return "Variable Bitrate";
    const auto b = static_cast<int64_t>(s.bit_rate);
    if (b < 1048576) return strprintf("%dKbps Bitrate", static_cast<int>(b / 1024));
    return strprintf("%.2fMbps Bitrate", static_cast<double>(b) / 1048576.0);
}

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
    const double fps = code >= 1 && code <= 8 ? kFrameRateByCode[code] : 0.0;
    std::string line = strprintf("      %s, %dX%d @ %.2f, %s", kind, s.display_horizontal_size,
                                 s.display_vertical_size, fps, bit_rate_text(s).c_str());
    // The video gave up part of the mux rate to the audio (system set-up).
    if (with_audio && writes_lpcm(s.system_type, s.dvd_audio))
        line += strprintf(", LPCM audio: video at most %dKbps", kLpcmVideoCeilingKbps);
    return line;
}

std::string audio_format_line(const EncodingSettings& s) {
    if (writes_lpcm(s.system_type, s.dvd_audio)) return "      LPCM, 48 kHz 16 bit stereo";
    return strprintf("      Layer %d, %dKbps bitrate", s.audio_layer, s.audio_bit_rate_kbps);
}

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

BatchDriver::BatchDriver(DriverParts parts) : p_(std::move(parts)) {}

void BatchDriver::log(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') line += c;
    p_.view.log_line(line.empty() ? " " : line);
}

void BatchDriver::encoding_command() {
    if (driver_state_ == kRunning) {
        if (p_.view.ask_yes_no("Are you sure to quite?")) p_.abort_requested = 1;
        return;
    }
    for (int row = 0; row < p_.view.row_count(); ++row) {
        if (p_.view.row_status(row) != kStatusWaiting) continue;
        p_.abort_requested = 0;
        current_row_ = row;
        set_running_ui();
        p_.view.repaint();
        const std::string target = p_.view.row_target(row);
        current_job_ = nullptr;
        for (auto& job : p_.jobs)
            if (job.target_path == target) current_job_ = &job;
        p_.view.select_only_row(row);
        if (current_job_ == nullptr || !target_writable(target)) {
            p_.view.show_info("This MPEG file is in use by another program.");
            p_.abort_requested = 1;
            set_idle_ui();
            return;
        }
        start_job(*current_job_);
        return;  // only the first "Waiting" row is considered
    }
}

bool BatchDriver::target_writable(const std::string& path) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true;                      // does not exist yet
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;  // read-only
    // Opened without truncation: the check must not damage an existing file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void BatchDriver::set_running_ui() {
    driver_state_ = kRunning;
    p_.view.set_running(true);
}

void BatchDriver::set_idle_ui() {
    driver_state_ = kIdle;
    p_.view.set_running(false);
}

bool BatchDriver::start_job(EncodingJob& job) {
    EncodingSettings& s = p_.settings;
    s.source_path = job.source_path;
    s.id_string = "Zentrova";

    job_has_video_temp_ = false;
    job_has_audio_temp_ = false;
    configure_settings(job, p_.preferences, s, setup_, [this](std::string_view prefix) {
        job_has_video_temp_ = true;
        return p_.make_temp(prefix);
    });

    log(" ");
    log("Encoding AVI file :");
    log(strprintf("    %s", job.source_path.c_str()));
    if (job.video_only != 0) {
        // A job goes out without audio; say why when the source's audio is the reason.
        const std::string why = unused_audio_reason_of(job.source_path);
        if (!why.empty()) log("warning: " + why);
    }

    if (!p_.video.open_source_avi()) {
        show_error(
            strprintf("Can not open AVI file : %s, restart program", job.source_path.c_str()));
        set_idle_ui();
        return false;
    }
    if (!p_.video_worker.prepare()) {
        fatal(
            "An error occurred while preparing for video encoding process. Exit the "
            "application and restart it.");
        return false;
    }
    // The fields the video preparation derives from the source.
    const EncodingSettings& prepared = p_.video.prepared_settings();
    s.horizontal_size = prepared.horizontal_size;
    s.vertical_size = prepared.vertical_size;
    s.display_horizontal_size = prepared.display_horizontal_size;
    s.display_vertical_size = prepared.display_vertical_size;
    s.frame_rate = prepared.frame_rate;
    const bool video_only = setup_.current_job_video_only != 0;
    if (!video_only) {
        audio_temp_path_ = p_.make_temp("tmp_a");
        job_has_audio_temp_ = true;
        s.audio_stream_path = audio_temp_path_;
        if (!p_.audio_worker.prepare()) {
            fatal(
                "An error occurred while preparing for audio encoding process. Exit the "
                "application and restart it.");
            return false;
        }
    }
    if (multiplexing_runs(s, video_only)) {
        s.output_path = job.target_path;
        if (!p_.mux_worker.prepare()) {
            fatal(
                "An error occurred while preparing for multiplexing process. Exit the "
                "application and restart it.");
            return false;
        }
    }
    job_start_tick_ = p_.tick_ms();
    log(" ");
    log("    Video...");
    log(job_summary_line(s, !video_only));
    p_.video_worker.run();
    return true;
}

std::string BatchDriver::elapsed_seconds() const {
    const auto ms = static_cast<float>(p_.tick_ms() - job_start_tick_);
    return strprintf("%.2f", static_cast<double>(ms / 1000.0f));
}

void BatchDriver::delete_job_temp_files(bool video, bool audio) {
    if (video && job_has_video_temp_) std::remove(setup_.video_temp_path.c_str());
    if (audio && job_has_audio_temp_) std::remove(audio_temp_path_.c_str());
}

void BatchDriver::end_of_stage(const std::vector<std::string>& files_to_delete) {
    for (const auto& f : files_to_delete) std::remove(f.c_str());
    set_idle_ui();
    p_.view.set_progress(0);
    p_.view.repaint();
}

void BatchDriver::on_video_done(bool success) {
    if (!success) {
        fatal("Video encoding process failed. Exit the application and restart it.");
        return;
    }
    if (p_.abort_requested != 0) {
        p_.video_worker.stop();
        p_.video.close_source_avi();
        p_.view.set_row_status(current_row_, kStatusWaiting);
        delete_job_temp_files(true, false);
        end_of_stage({});
        log(" ");
        log("    Encoding aborted");
        return;
    }
    log(strprintf("      Total frame : %d", p_.video.frame_count()));
    const EncodingSettings& s = p_.settings;
    if (setup_.current_job_video_only == 0) {
        log(" ");
        log(strprintf("    Video encoding finished : %s[sec]", elapsed_seconds().c_str()));
        log(" ");
        log("    Audio...");
        log(audio_format_line(s));
        p_.audio_worker.run();  // the source stays open: the audio encoder reads it too
        return;
    }
    p_.video_worker.stop();
    p_.video.close_source_avi();
    if (multiplexing_runs(s, true)) {
        log(" ");
        log(strprintf("    Video encoding finished : %s[sec]", elapsed_seconds().c_str()));
        log(" ");
        log("    Multiplexing...");
        if (const auto line = system_type_line(s.system_type); !line.empty()) log(line);
        p_.settings.mux_has_video = 1;
        p_.settings.mux_has_audio = 0;
        p_.mux_worker.run();
        return;
    }
    finish_job();
}

void BatchDriver::on_audio_done(bool success) {
    if (!success) {
        fatal("Audio encoding process failed. Exit the application and restart it.");
        return;
    }
    p_.audio_worker.stop();
    p_.video_worker.stop();
    p_.video.close_source_avi();
    if (p_.abort_requested != 0) {
        p_.view.set_row_status(current_row_, kStatusWaiting);
        delete_job_temp_files(true, true);
        end_of_stage({});
        log(" ");
        log("    Encoding aborted");
        return;
    }
    log(" ");
    log("    Multiplexing...");
    if (const auto line = system_type_line(p_.settings.system_type); !line.empty()) log(line);
    p_.settings.mux_has_video = 1;
    p_.settings.mux_has_audio = 1;
    p_.mux_worker.run();
}

void BatchDriver::on_mux_done(bool success) {
    if (!success) {
        fatal("Multiplexing process failed. Exit the application and restart it.");
        return;
    }
    p_.mux_worker.stop();
    if (p_.abort_requested != 0) {
        p_.view.set_row_status(current_row_, kStatusWaiting);
        delete_job_temp_files(true, true);
        end_of_stage({p_.settings.output_path});  // the partly written target
        log(" ");
        log("    Encoding aborted");
        return;
    }
    delete_job_temp_files(true, true);
    if (current_job_) current_job_->status = kStatusDone;
    p_.view.set_row_status(current_row_, kStatusDone);
    log(" ");
    log(strprintf("    Encoding finished : %s[sec]", elapsed_seconds().c_str()));
    end_of_stage({});
    encoding_command();
}

void BatchDriver::finish_job() {
    if (current_job_) current_job_->status = kStatusDone;
    p_.view.set_row_status(current_row_, kStatusDone);
    p_.view.repaint();
    log(" ");
    log(strprintf("    Encoding finished : %s sec", elapsed_seconds().c_str()));
    end_of_stage({});
    encoding_command();
}

void BatchDriver::show_error(const std::string& text) {
    // The driver's own errors take the same road as the workers': queue, then the notice.
    p_.queues.push(ReportChannel::Error, text);
    on_error_lines();
}

void BatchDriver::fatal(const std::string& text) {
    show_error(text);
    // Nothing is lost on the way out: the job stays "Waiting" in the saved list and its
    // temporary streams are removed.
    delete_job_temp_files(true, true);
    p_.view.save_job_list();
    p_.view.end_process(-1);
    set_idle_ui();  // reached only when the front end chose not to end the process
}

void BatchDriver::on_error_lines() {
    while (auto text = p_.queues.pop(ReportChannel::Error)) p_.view.show_error(*text);
}

void BatchDriver::on_log_lines() {
    while (auto text = p_.queues.pop(ReportChannel::Log)) log(*text);
}

void BatchDriver::on_progress() {
    while (auto text = p_.queues.pop(ReportChannel::Progress)) {
        p_.view.set_row_status(current_row_, *text + "%");
        p_.view.set_progress(std::atoi(text->c_str()));
    }
}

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
