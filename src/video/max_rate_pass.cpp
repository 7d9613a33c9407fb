/*
 * Records the byte position of each sequence header's bit_rate_value, then overwrites all of them
 * once the maximum is known. record_sequence_header appends each field offset as an 8-byte
 * little-endian record. patch_sequence_bit_rates reads the records in order, seeks to each offset
 * and writes the three bytes from make_bit_rate_patch.
 */
#include "video/max_rate_pass.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zentrova {

namespace {

struct CloseFile {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, CloseFile>;

}  // namespace

BitRatePatch make_bit_rate_patch(uint32_t max_window_bits, int vbv_buffer_size) {
    // Rounds up to 400-bit units, so 1,000,001 bits gives 2500 with remainder 1, hence 2501; the
    // value is kept to 18 bits.
    const uint32_t v = (max_window_bits / 400u + (max_window_bits % 400u ? 1u : 0u)) & 0x3FFFFu;
    BitRatePatch p{};
    // Bytes 0 and 1 take bits 17..10 and 9..2 of v. Byte 2 packs v's two low bits, the marker bit
    // 0x20 and bits 9..5 of vbv_buffer_size.
    p.bytes[0] = static_cast<uint8_t>(v >> 10);
    p.bytes[1] = static_cast<uint8_t>(v >> 2);
    p.bytes[2] = static_cast<uint8_t>(((v & 3u) << 6) | 0x20u | ((vbv_buffer_size >> 5) & 0x1F));
    return p;
}

bool record_sequence_header(std::FILE* file, uint64_t header_byte) {
    // The 4-byte start code plus 12+12+4+4 bits of size, aspect and frame-rate codes put
    // bit_rate_value at byte 8 of the header.
    const uint64_t offset = header_byte + 8;
    uint8_t bytes[8];
    for (int b = 0; b < 8; ++b) bytes[b] = static_cast<uint8_t>(offset >> (8 * b));
    return std::fwrite(bytes, 1, 8, file) == 8;
}

bool patch_sequence_bit_rates(const std::string& video_stream_path,
                              const std::string& max_rate_path, uint32_t max_window_bits,
                              int vbv_buffer_size, Reporter& reporter) {
    FilePtr stream(std::fopen(video_stream_path.c_str(), "r+b"));
    if (!stream) {
        reporter.error("Unable to open video stream.");
        return false;
    }
    FilePtr records(std::fopen(max_rate_path.c_str(), "rb"));
    if (!records) {
        reporter.error("Unable to open temporary max bitrate file.");
        return false;
    }
    struct stat st {};
    if (::fstat(fileno(records.get()), &st) != 0) {
        reporter.error("Unable to get size of temporary max bitrate file.");
        return false;
    }
    const BitRatePatch patch = make_bit_rate_patch(max_window_bits, vbv_buffer_size);
    // Trailing bytes that do not fill a whole record are ignored.
    const uint64_t count = static_cast<uint64_t>(st.st_size) / 8;
    for (uint64_t r = 0; r < count; ++r) {
        uint8_t bytes[8];
        if (std::fread(bytes, 1, 8, records.get()) != 8) {
            reporter.error("Unable to read from temporary max bitrate file.");
            return false;
        }
        uint64_t offset = 0;
        for (int b = 7; b >= 0; --b) offset = (offset << 8) | bytes[b];
        // Offsets above INT64_MAX are rejected before the cast to off_t.
        if (offset > static_cast<uint64_t>(INT64_MAX) ||
            ::fseeko(stream.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
            reporter.error("Unable to seek in video stream.");
            return false;
        }
        if (std::fwrite(patch.bytes, 1, 3, stream.get()) != 3) {
            reporter.error("Unable to write to video stream");
            return false;
        }
    }
    // Closed explicitly so a failed final flush is reported; the deleter would discard fclose's
    // result.
    if (std::fclose(stream.release()) != 0) {
        reporter.error("Unable to write to video stream");
        return false;
    }
    return true;
}

}  // namespace zentrova
