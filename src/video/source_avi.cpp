/*
 * Opens an AVI source, from a path or from bytes in memory, and picks its streams. Both open
 * routes first clear any earlier state through close(), report why opening failed, then hand the
 * file to choose_streams. That picks the first decodable video stream and the audio stream at the
 * set track position, and records the picture size, length, rate, stated aspect and field order.
 * read_frame and audio() then read through the chosen stream indices.
 */
#include "video/source_avi.h"

#include "avi/stream_field_order.h"
#include "common/text_format.h"
#include "video/video_setup.h"

namespace zentrova {

bool SourceAvi::open(const std::string& path, Reporter& reporter) {
    close();
    path_ = path;
    avi::AviFile::OpenResult opened = avi::AviFile::open(path);
    if (!opened) {
        // Only a file that cannot be opened gets this message; every other failure is reported as
        // not being an AVI file.
        if (opened.error_kind == avi::OpenError::cannot_open) {
            reporter.error(strprintf("    Could not open filename %s!", path.c_str()));
        } else {
            reporter.error(strprintf("    %s does not appear to be an AVI file!", path.c_str()));
        }
        return false;
    }
    file_ = std::move(opened.file);
    return choose_streams(reporter);
}

bool SourceAvi::open_memory(std::vector<uint8_t> bytes, const std::string& name,
                            Reporter& reporter) {
    close();
    path_ = name;
    avi::AviFile::OpenResult opened = avi::AviFile::open_memory(std::move(bytes), name);
    if (!opened) {
        reporter.error(strprintf("    %s does not appear to be an AVI file!", name.c_str()));
        return false;
    }
    file_ = std::move(opened.file);
    return choose_streams(reporter);
}

bool SourceAvi::choose_streams(Reporter& reporter) {
    if (file_->stream_count() == 0) {
        reporter.error(strprintf("Could not retrieve stream from %s!", path_.c_str()));
        close();
        return false;
    }
    int audio_seen = 0;
    for (int s = 0; s < file_->stream_count(); ++s) {
        const avi::AviStreamInfo& info = file_->stream_info(s);
        if (info.kind == avi::StreamKind::audio) {
            // audio_seen counts every audio stream, with or without a format, so track 1 is the
            // second one; if that stream has no wave format, no audio is chosen.
            if (audio_seen++ == audio_track_ && file_->wave_format(s) != nullptr) {
                audio_stream_index_ = s;
                audio_length_ = info.length;
            }
        } else if (info.kind == avi::StreamKind::video) {
            const avi::VideoFormat* format = file_->video_format(s);
            // Once a video stream is chosen, later ones are skipped, but the loop keeps going so
            // the audio track can still be found.
            if (video_stream_index_ >= 0 || format == nullptr || !format->decodable) continue;
            video_stream_index_ = s;
            horizontal_size_ = info.frame.right - info.frame.left;
            vertical_size_ = info.frame.bottom - info.frame.top;
            source_length_ = file_->info().length_frames;
            // Rate over scale, e.g. 30000 / 1001 gives about 29.97 fps.
            source_fps_ = static_cast<float>(info.rate) / static_cast<float>(info.scale);
            stated_aspect_x_ = format->display_aspect_x;
            stated_aspect_y_ = format->display_aspect_y;
            field_order_ = avi::stream_field_order(*file_, s);
            const std::string problem = check_source_picture_size(horizontal_size_, vertical_size_);
            // A non-empty problem closes the source, so open fails and is_open() turns false.
            if (!problem.empty()) {
                reporter.error(problem);
                close();
                return false;
            }
        }
    }
    return true;
}

void SourceAvi::close() {
    file_.reset();
    video_stream_index_ = -1;
    audio_stream_index_ = -1;
    horizontal_size_ = vertical_size_ = 0;
    source_length_ = 0;
    source_fps_ = 0.0f;
    field_order_ = FieldOrder::unknown;
    stated_aspect_x_ = stated_aspect_y_ = 0;
    audio_length_ = 0;
}

avi::FrameResult SourceAvi::read_frame(uint32_t n) {
    // With no file, or no video stream chosen, the result is default-constructed.
    if (!file_ || video_stream_index_ < 0) return {};
    return file_->read_frame(video_stream_index_, n);
}

SourceAvi::Audio SourceAvi::audio() const {
    Audio a;
    if (!file_) return a;
    a.file = file_.get();
    a.stream_index = audio_stream_index_;
    // Without an audio stream, file is still set, but format stays null and length stays zero.
    if (audio_stream_index_ >= 0) {
        a.format = file_->wave_format(audio_stream_index_);
        a.length = audio_length_;
    }
    return a;
}

}  // namespace zentrova
