/*
 * Runs one multiplexer job. It checks the streams, scans the video and then the audio into
 * temporary units files, and hands both to multiplex. Video is scanned first because the audio
 * scan is given the start_delay value left after the video scan. An abort request between stages
 * returns success without writing anything. The local UnitsFiles object deletes every units file
 * that was named, on success, failure and abort alike.
 */
#include "mux/multiplexer.h"

#include <cstdio>
#include <utility>

#include "common/temp_name.h"
#include "mux/audio_scan.h"
#include "mux/multiplex.h"
#include "mux/stream_check.h"
#include "mux/video_scan.h"

namespace zentrova {
namespace {

// Removes the units files however the run ends.
class UnitsFiles {
  public:
    ~UnitsFiles() {
        if (!video.empty()) remove_temp_file(video);
        if (!audio.empty()) remove_temp_file(audio);
    }
    std::string video;
    std::string audio;
};

}  // namespace

Multiplexer::Multiplexer(const EncodingSettings& settings, Reporter& reporter,
                         const AbortFlag& abort, TempNameFunction make_temp_name)
    : settings_(settings),
      reporter_(reporter),
      abort_(abort),
      make_temp_name_(std::move(make_temp_name)) {}

bool Multiplexer::run() {
    const MuxContext context{settings_, reporter_, abort_};
    const bool has_video = settings_.mux_has_video != 0;
    const bool has_audio = settings_.mux_has_audio != 0;

    StreamSizes sizes;
    if (!check_streams(context, has_video, has_audio, sizes)) return false;

    // Units files go to the temporary directory, never to whatever folder the program
    // was started from.
    UnitsFiles units;
    MultiplexInput input;
    // Video alone gives 1, audio alone gives 2, and both give 3, which is kVideoAndAudio.
    input.selection = (has_video ? kVideoOnly : 0) | (has_audio ? kAudioOnly : 0);
    // With neither stream there is nothing to write, so the job succeeds once the check passes.
    if (input.selection == 0) return true;

    double start_delay = 0;
    if (has_video) {
        // The name is stored in units before the scan, so the destructor removes the file even
        // when the scan fails partway.
        units.video = make_temp_name_("tmp_v");
        input.video_units_path = units.video;
        if (!scan_video(context, settings_.video_stream_path, units.video, input.video_info,
                        start_delay, input.video_unit_count, sizes.video))
            return false;
    }
    if (context.abort_requested()) return true;
    if (has_audio) {
        units.audio = make_temp_name_("tmp_a");
        input.audio_units_path = units.audio;
        // Without video there is nothing to line the audio up against, so its delay is zero.
        if (!scan_audio(context, settings_.audio_stream_path, units.audio, input.audio_info,
                        has_video ? start_delay : 0.0, input.audio_unit_count, sizes.audio))
            return false;
    }
    if (context.abort_requested()) return true;
    return multiplex(context, input);
}

}  // namespace zentrova
