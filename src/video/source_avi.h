#pragma once

// The opened source of the running job: the AVI file, the chosen video stream (the first
// one whose frames we can decode) and the first audio stream. Opened and closed by the
// driver's thread around a job; the video engine reads frames from it and the audio engine
// reads PCM through audio().

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avi/avi_file.h"
#include "common/output_frame.h"
#include "common/reporter.h"

namespace zentrova {

class SourceAvi {
  public:
    // The first audio stream of the source, for the audio engine.
    struct Audio {
        avi::AviFile* file = nullptr;  // null when the source is closed
        int stream_index = -1;         // -1 when the source has no audio stream
        const avi::WaveFormat* format = nullptr;
        uint32_t length = 0;  // sample frames
    };

    SourceAvi() = default;
    SourceAvi(const SourceAvi&) = delete;
    SourceAvi& operator=(const SourceAvi&) = delete;

    // Opens `path` and chooses the streams; on failure the reason has gone to `reporter`.
    bool open(const std::string& path, Reporter& reporter);
    // The same over an AVI file held in memory (benchmarks, tests).
    bool open_memory(std::vector<uint8_t> bytes, const std::string& name, Reporter& reporter);
    void close();
    bool is_open() const { return file_ != nullptr; }

    const std::string& path() const { return path_; }
    int video_stream_index() const { return video_stream_index_; }
    int horizontal_size() const { return horizontal_size_; }
    int vertical_size() const { return vertical_size_; }
    uint32_t source_length() const { return source_length_; }
    float source_fps() const { return source_fps_; }
    // How the frames' fields were taken, as the stream tells (see stream_field_order).
    FieldOrder field_order() const { return field_order_; }
    // The video frame as the file describes it: size and any stated display aspect.
    SourceShape shape() const {
        return {horizontal_size_, vertical_size_, stated_aspect_x_, stated_aspect_y_};
    }

    // Frame getter of the video stream: the packed DIB of frame n, valid until the next call.
    avi::FrameResult read_frame(uint32_t n);
    // Frames of decoders with Y'CbCr pictures come as those (FrameResult::yuv).
    void set_yuv_output(bool on) {
        if (file_) file_->set_yuv_output(video_stream_index_, on);
    }

    Audio audio() const;
    // The audio stream open() chooses: the nth (0: the first) of the file's audio streams.
    void set_audio_track(int track) { audio_track_ = track; }

  private:
    bool choose_streams(Reporter& reporter);

    std::unique_ptr<avi::AviFile> file_;
    std::string path_;
    int video_stream_index_ = -1;
    int audio_stream_index_ = -1;
    int audio_track_ = 0;
    int horizontal_size_ = 0;
    int vertical_size_ = 0;
    uint32_t source_length_ = 0;
    float source_fps_ = 0.0f;
    FieldOrder field_order_ = FieldOrder::unknown;
    int32_t stated_aspect_x_ = 0;
    int32_t stated_aspect_y_ = 0;
    uint32_t audio_length_ = 0;
};

}  // namespace zentrova
