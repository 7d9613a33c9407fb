/*
 * Checks the video and audio elementary stream files before multiplexing. Each present file is
 * first measured with stdio, then its opening bits are tested with a fresh MuxBitReader.
 * check_streams runs video before audio and stops at the first failure, which has already been
 * reported through the context's Reporter. LPCM audio is only measured, and a size field in
 * StreamSizes is written only when its file's size was read.
 */
#include "mux/stream_check.h"

#include <cstdio>

#include "common/start_codes.h"
#include "common/text_format.h"
#include "mux/mux_bit_reader.h"

namespace zentrova {

// The file is opened only to seek to its end, where the ftell offset is the byte count. The file
// is closed on every path once opened, and `size` is left untouched on any failure.
bool stream_file_size(const std::string& path, Reporter& reporter, uint64_t& size) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        reporter.error(strprintf("Input file %s was not found.", path.c_str()));
        return false;
    }
    bool ok = true;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        reporter.error(strprintf("Error searching input file %s.", path.c_str()));
        ok = false;
    } else {
        const long end = std::ftell(file);
        if (end < 0) {
            reporter.error(strprintf("Error getting size of input file %s.", path.c_str()));
            ok = false;
        } else {
            size = static_cast<uint64_t>(end);
        }
    }
    std::fclose(file);
    return ok;
}

namespace {

// Only the first 32 bits are compared, so a stream with any bytes before its sequence header is
// rejected.
bool check_video_stream(const std::string& path, Reporter& reporter) {
    MuxBitReader reader;
    if (!reader.open(path, reporter)) return false;
    if (reader.read_bits(32) != full_start_code(kSequenceHeaderCode)) {
        reporter.error(
            strprintf("File %s is not a 11172-2 or 13818-2 Video stream.", path.c_str()));
        return false;
    }
    return true;
}

// Twelve leading one bits are taken as the MPEG audio sync word at byte 0. Otherwise the reader is
// opened again, so the AC-3 search does not start after the 12 bits already consumed.
bool check_audio_stream(const std::string& path, Reporter& reporter) {
    MuxBitReader reader;
    if (!reader.open(path, reporter)) return false;
    if (reader.read_bits(12) == 0xFFFu) return true;
    // Not MPEG audio: an AC-3 sync word anywhere will do.
    if (!reader.open(path, reporter)) return false;
    if (!reader.seek_sync(0x0B77u, 16)) {
        reporter.error(strprintf("File %s is not an AC3 or MPEG Audio stream.", path.c_str()));
        return false;
    }
    return true;
}

}  // namespace

// Each stream is measured before its content is checked, so a missing file fails in
// stream_file_size and its content check never runs.
bool check_streams(const MuxContext& context, bool has_video, bool has_audio, StreamSizes& sizes) {
    const EncodingSettings& settings = context.settings;
    if (has_video) {
        if (!stream_file_size(settings.video_stream_path, context.reporter, sizes.video))
            return false;
        if (!check_video_stream(settings.video_stream_path, context.reporter)) return false;
    }
    if (has_audio) {
        if (!stream_file_size(settings.audio_stream_path, context.reporter, sizes.audio))
            return false;
        // Raw LPCM samples have no syncword; any bytes are samples.
        if (!context.lpcm_audio() &&
            !check_audio_stream(settings.audio_stream_path, context.reporter))
            return false;
    }
    return true;
}

}  // namespace zentrova
