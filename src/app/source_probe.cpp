/*
 * Opens an AVI source, logs its video and audio description through a Reporter, and decides
 * whether the encoder can take it, filling a ProbedSource on success. The video path runs in
 * order: open, find the video stream, log the header, find a frame that decodes, check depth, size
 * and rate, report missing frames, then refuse compressed DIBs. Each refusal goes through one
 * lambda that logs a line and stores a one-line reason. Audio is only described and never refuses.
 * suggest_video_kbps turns picture size and frame rate into a starting bit rate.
 */
#include "app/source_probe.h"

#include <cmath>
#include <limits>
#include <optional>

#include "app/source_audio.h"
#include "app/source_length.h"
#include "avi/avi_file.h"
#include "avi/stream_field_order.h"
#include "common/audio_output.h"
#include "common/text_format.h"

namespace zentrova {

namespace {

// Truncation toward zero; values beyond the int32 range (absurd frame rates) saturate
// instead of being undefined.
int32_t truncate_to_int32(float v) {
    // NaN maps to 0, and values at or beyond either end of the int32 range saturate.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

uint32_t round_to_uint32(float v) {
    // Rounds half up: 0.4 gives 0, 0.5 gives 1, 29.97 gives 30. NaN and negatives give 0, which
    // check_picture treats as an unusable rate.
    const double rounded = std::floor(static_cast<double>(v) + 0.5);
    if (!(rounded >= 0.0)) return 0;
    if (rounded >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(rounded);
}

// The last check's reason without its indentation, for the one-line error.
std::string trimmed(const std::string& line) {
    const size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : line.substr(first);
}

}  // namespace

int32_t suggest_video_kbps(uint32_t width, uint32_t height, float frame_rate) {
    // Bits per pel fall as the picture grows; the rate is then scaled back toward 10..20 fps.
    const int32_t p = truncate_to_int32(static_cast<float>(width) * static_cast<float>(height));
    const float pf = static_cast<float>(p);
    // The second curve peaks at 600000 pels and turns negative past 1200000 (an HD source
    // was offered a negative rate): above the peak the budget keeps growing with the square
    // root of the picture size instead.
    int32_t u = 0;
    // Example: 320x240 is 76800 pels, so u = 76800 * (0.032 + 1) = 79257. The square-root curve
    // meets the second one at 600000 pels, where both give 300000.
    if (p < 80000)
        u = truncate_to_int32(pf * ((80000.0f - pf) / 100000.0f + 1.0f));
    else if (p <= 600000)
        u = truncate_to_int32(pf * (1.0f - pf / 1200000.0f));
    else
        u = truncate_to_int32(300000.0f * std::sqrt(pf / 600000.0f));
    int32_t b = truncate_to_int32(static_cast<float>(u) * frame_rate);
    // These two lines clamp the effective rate into 10..20 fps: above 20 the budget is u * 20, and
    // below 10 it is u * 10. At 25 fps the example gives 79257 * 20 = 1585140, and 1585140 / 1024
    // = 1547 kbit/s.
    if (frame_rate > 20.0f) b = truncate_to_int32(static_cast<float>(b) / frame_rate * 20.0f);
    if (frame_rate < 10.0f) b = truncate_to_int32(static_cast<float>(b) / frame_rate * 10.0f);
    return b / 1024;
}

namespace {

// A refusal: the log line that says why, and the one-line reason for the caller.
struct Refusal {
    std::string line;
    std::string reason;
};

void log_video_header(Reporter& reporter, avi::AviFile& avi, int video, float frame_rate) {
    using namespace avi;
    const AviFileInfo& info = avi.info();
    reporter.log(" ");
    reporter.log("Video :");
    reporter.log(strprintf("   Width = %u", info.width));
    reporter.log(strprintf("   Height = %u", info.height));
    reporter.log(strprintf("   FPS = %4.2f", static_cast<double>(frame_rate)));
    // The display aspect is logged only when the file states both parts as positive.
    if (const VideoFormat* f = avi.video_format(video);
        f && f->display_aspect_x > 0 && f->display_aspect_y > 0)
        reporter.log(strprintf("   Display aspect = %u:%u (stated by the file)",
                               static_cast<unsigned>(f->display_aspect_x),
                               static_cast<unsigned>(f->display_aspect_y)));

    if (const VideoFormat* f = avi.video_format(video); f && !f->decoder_name.empty())
        reporter.log(strprintf("   Decoder = %s", f->decoder_name.c_str()));
    // Uncompressed pictures keep their transcript unless the file states its fields.
    if (const VideoFormat* f = avi.video_format(video)) {
        const FieldOrder fields = stream_field_order(avi, video);
        if (!f->decoder_name.empty() || fields != FieldOrder::unknown)
            reporter.log(strprintf("   Field order = %s", field_order_text(fields)));
    }
}

// The first frame that decodes gives the depth; `first_refusal` keeps why the first one
// that did not decode failed.
avi::FrameResult first_decodable_frame(avi::AviFile& avi, int video, std::string& first_refusal) {
    avi::FrameResult frame;
    // When the picture format itself cannot be decoded, no frame can: one try says so.
    const uint64_t last = avi.video_format(video)->decodable ? avi.info().length_frames : 0;
    // The bound is inclusive, so up to length_frames + 1 reads are tried, and a read past the end
    // stops the loop as out_of_range. A format that cannot be decoded gets exactly one try, at
    // frame 0.
    for (uint64_t n = 0; n <= last; ++n) {
        frame = avi.read_frame(video, static_cast<uint32_t>(n));
        if (frame.ok()) break;
        // Only the first failure's message is kept; later ones do not overwrite it.
        if (first_refusal.empty()) first_refusal = frame.message;
        if (frame.status == avi::ReadStatus::out_of_range) break;
    }
    // When nothing decodes, the last failed result is returned, and the caller checks ok().
    return frame;
}

// The depth, the picture size and the frame rate the encoder can take.
std::optional<Refusal> check_picture(const std::string& path, const avi::AviFileInfo& info,
                                     int32_t bits, float frame_rate, Reporter& reporter) {
    // The depth is checked before the size, so a file wrong in both is refused for its depth. The
    // depth line is logged only after the depth passes.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        reporter.log(" ");
        const std::string line = strprintf(
            "    Can only handle 8 bit palletized, 16, 24, or 32 bit RGB video!, this file is %i "
            "bits!",
            bits);
        return Refusal{line, path + ": the video has " + std::to_string(bits) +
                                 " bits per pixel; only 8, 16, 24 and 32 are handled"};
    }
    reporter.log(strprintf("   Bits per pixel = %u", static_cast<unsigned>(bits)));
    if (info.width > 4095) {
        reporter.log(" ");
        return Refusal{"    Horizontal width must < 4096!",
                       path + ": the picture is " + std::to_string(info.width) +
                           " pixels wide; it must be below 4096"};
    }
    if (info.height > 4095) {
        reporter.log(" ");
        return Refusal{"    Verical height must be < 4096!",
                       path + ": the picture is " + std::to_string(info.height) +
                           " pixels high; it must be below 4096"};
    }
    // The length in seconds divides by the rounded frame rate: a rate below 0.5 fps (or none
    // at all) cannot be encoded and is refused here.
    if (round_to_uint32(frame_rate) == 0) {
        reporter.log(" ");
        const std::string line =
            strprintf("    Frame rate must be at least 0.5 fps!, this file is %4.2f fps!",
                      static_cast<double>(frame_rate));
        // The reason is the path followed by the log line without its leading spaces.
        return Refusal{line, path + ": " + trimmed(line)};
    }
    return std::nullopt;
}

void log_audio(Reporter& reporter, const SourceAudioFormat& audio, int audio_track,
               const std::string& unused_reason) {
    reporter.log(" ");
    reporter.log("Audio :");
    // The track line appears only when there is more than one audio stream; the number shown is
    // 1-based.
    if (audio.track_count > 1)
        reporter.log(strprintf("   Track = %d of %d", audio_track + 1, audio.track_count));
    if (!audio.has_stream) {
        reporter.log(" ");
        reporter.log("    Could not open avi audio stream!");
    } else if (!audio.format_known) {
        reporter.log(" ");
        reporter.log("    Could not retrieve avi audio format info!");
    } else {
        reporter.log(strprintf("   Channels = %i", static_cast<int>(audio.channels)));
        reporter.log(strprintf("   Sample rate = %6.3f KHz", audio.sample_rate / 1000.0));
        reporter.log(strprintf("   Bits per sample = %u", audio.bits_per_sample));
        // The decoder is named only for audio that goes through one, not for PCM read as stored.
        if (audio.decodable && !audio.read_as_stored)
            reporter.log("   Decoder = " + audio.decoder_name);
        if (!audio.decodable) {
            reporter.log(" ");
            reporter.log("    Input avi audio cannot be decoded: " + audio.refusal + "!");
        } else if (!source_rate_supported(audio.sample_rate)) {
            reporter.log(" ");
            reporter.log("    Input avi audio sample rate must be between 11.025 and 96 kHz!");
        }
    }
    // The warning is printed in every case that has a reason, including a missing stream.
    if (!unused_reason.empty()) reporter.log("warning: " + unused_reason);
}

}  // namespace

bool probe_source_with_reason(const std::string& path, SourceProbe& probe, Reporter& reporter,
                              std::string& reason, int audio_track) {
    using namespace avi;
    // Every refusal logs its line, stores its reason and returns false, leaving any probe fields
    // set so far in place.
    auto refuse = [&](const std::string& line, std::string why) {
        reporter.log(line);
        reason = std::move(why);
        return false;
    };
    reporter.log(" ");
    reporter.log("AVI file :");
    reporter.log(strprintf("   %s", path.c_str()));

    // The file is a local: whatever happens below, it is closed on return.
    AviFile::OpenResult opened = AviFile::open(path);
    if (!opened) {
        // By its kind, an open failure is logged either as a file that cannot be opened or as one
        // that is not AVI; the reason is the opener's own message.
        if (opened.error_kind == OpenError::cannot_open) {
            return refuse(strprintf("    Could not open filename %s!", path.c_str()), opened.error);
        }
        return refuse(strprintf("    %s does not appear to be an AVI file!", path.c_str()),
                      opened.error);
    }
    AviFile& avi = *opened.file;
    const AviFileInfo& info = avi.info();
    const int video = avi.find_stream(StreamKind::video);
    if (video < 0) {
        const std::string line =
            strprintf("    Could not retrieve video stream from %s!", path.c_str());
        return refuse(line, path + ": " + trimmed(line));
    }

    // Frames per second come from the header's rate over its scale: for example, 30000 / 1001
    // gives 29.97.
    const float frame_rate = static_cast<float>(info.rate) / static_cast<float>(info.scale);
    log_video_header(reporter, avi, video, frame_rate);
    std::string first_refusal;
    const FrameResult frame = first_decodable_frame(avi, video, first_refusal);
    if (!frame.ok()) {
        reporter.log(" ");
        return refuse("    Could not retrieve video details!",
                      path + ": no frame can be decoded" +
                          (first_refusal.empty() ? std::string() : " (" + first_refusal + ")"));
    }
    // The depth comes from the first decoded frame's DIB.
    const int32_t bits = frame.dib.bit_count;
    if (const std::optional<Refusal> refusal =
            check_picture(path, info, bits, frame_rate, reporter))
        return refuse(refusal->line, refusal->reason);
    reporter.log(strprintf("   Total Video Frames = %u", info.length_frames));
    // The division cannot be by zero here, because check_picture has refused any rate that rounds
    // to 0. At 29.97 fps, 900 frames log as 30 sec.
    reporter.log(strprintf("   Length = %u sec", info.length_frames / round_to_uint32(frame_rate)));
    // This is set before the compression check, so a refused compressed source still carries this
    // reason in the probe.
    probe.missing_frames_reason = missing_frames_reason(avi);
    if (!probe.missing_frames_reason.empty())
        reporter.log("   warning: " + probe.missing_frames_reason);
    if (frame.dib.compression != 0) {
        reporter.log(" ");
        return refuse("    Can not handle compressed DIBs from codec!",
                      path + ": the decoded frames are still compressed");
    }

    // Audio: reported, never a reason to refuse the source.
    const SourceAudioFormat audio = audio_format_of(avi, audio_track);
    const std::string unused_reason = unused_audio_reason(audio);
    // Usable audio means there is no warning at all. Stereo counts only when a decoder delivers
    // two channels, so a stream downmixed to two counts as stereo.
    probe.has_usable_audio = unused_reason.empty() ? 1 : 0;
    probe.is_stereo = audio.decodable && audio.decoded_channels == 2 ? 1 : 0;
    probe.unused_audio_reason = unused_reason;
    log_audio(reporter, audio, audio_track, unused_reason);

    reporter.log(" ");
    // The remaining fields are written only on success.
    probe.suggested_video_kbps = suggest_video_kbps(info.width, info.height, frame_rate);
    probe.width = info.width;
    probe.height = info.height;
    probe.bits_per_pixel = bits;
    probe.length_frames = info.length_frames;
    probe.frame_rate = frame_rate;
    probe.audio_track_count = audio.track_count;
    probe.display_aspect_x = avi.video_format(video)->display_aspect_x;
    probe.display_aspect_y = avi.video_format(video)->display_aspect_y;
    // Channels, rate and sample size are the source's own values even when the audio is unusable,
    // and 0 when no format record was read.
    probe.channels = audio.channels;
    probe.sample_rate = audio.sample_rate;
    probe.bits_per_sample = audio.bits_per_sample;
    // A success clears any reason left from an earlier call.
    reason.clear();
    return true;
}

bool probe_source(const std::string& path, SourceProbe& probe, Reporter& reporter) {
    std::string reason;
    // The reason is dropped, and the first audio track is used.
    return probe_source_with_reason(path, probe, reporter, reason);
}

}  // namespace zentrova
