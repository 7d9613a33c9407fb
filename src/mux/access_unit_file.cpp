/*
 * Stores video and audio access units as fixed-size little-endian binary records in a stdio file,
 * and reads them back in the same order. A record holds the unit's length, the picture type code
 * for video, and its timecodes, each as three 32-bit words. Nothing here writes a header, so the
 * reader picks read_video or read_audio to match what was written.
 */
#include "mux/access_unit_file.h"

#include <array>

namespace zentrova {
namespace {

// Least significant byte first on any host: 0x12345678 is written 78 56 34 12.
void put_u32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t get_u32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

// msb, lsb, then ext, 12 bytes in all.
void put_timecode(uint8_t* out, const Timecode& t) {
    put_u32(out, t.msb);
    put_u32(out + 4, t.lsb);
    put_u32(out + 8, t.ext);
}

Timecode get_timecode(const uint8_t* in) {
    return {get_u32(in), get_u32(in + 4), get_u32(in + 8)};
}

}  // namespace

// Any open file is closed first, and "wb" truncates an existing file.
bool AccessUnitFile::create(const std::string& path) {
    close();
    file_ = std::fopen(path.c_str(), "wb");
    return file_ != nullptr;
}

bool AccessUnitFile::open(const std::string& path) {
    close();
    file_ = std::fopen(path.c_str(), "rb");
    return file_ != nullptr;
}

// A flush or stream error is reported, but the file is still closed. With no file open it returns
// true.
bool AccessUnitFile::close() {
    if (file_ == nullptr) return true;
    const bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok && closed;
}

// Fills bytes 0–3 with the length, 4–7 with the type code, 8–19 with dts and 20–31 with pts. The
// record starts zeroed, so bytes past those are 0.
bool AccessUnitFile::write(const VideoAccessUnit& unit) {
    std::array<uint8_t, kVideoUnitRecordSize> record{};
    put_u32(record.data(), unit.length);
    put_u32(record.data() + 4, coded_value(unit.picture_type));
    put_timecode(record.data() + 8, unit.dts);
    put_timecode(record.data() + 20, unit.pts);
    return file_ != nullptr && std::fwrite(record.data(), 1, record.size(), file_) == record.size();
}

// Length in bytes 0–3 and pts in 4–15.
bool AccessUnitFile::write(const AudioAccessUnit& unit) {
    std::array<uint8_t, kAudioUnitRecordSize> record{};
    put_u32(record.data(), unit.length);
    put_timecode(record.data() + 4, unit.pts);
    return file_ != nullptr && std::fwrite(record.data(), 1, record.size(), file_) == record.size();
}

std::optional<VideoAccessUnit> AccessUnitFile::read_video() {
    std::array<uint8_t, kVideoUnitRecordSize> record{};
    // A short read, at end of file or on a partial record, gives nullopt, and the bytes it took
    // stay consumed.
    if (file_ == nullptr || std::fread(record.data(), 1, record.size(), file_) != record.size())
        return std::nullopt;
    VideoAccessUnit unit;
    unit.length = get_u32(record.data());
    unit.picture_type = picture_type_from_code(get_u32(record.data() + 4));
    unit.dts = get_timecode(record.data() + 8);
    unit.pts = get_timecode(record.data() + 20);
    return unit;
}

std::optional<AudioAccessUnit> AccessUnitFile::read_audio() {
    std::array<uint8_t, kAudioUnitRecordSize> record{};
    if (file_ == nullptr || std::fread(record.data(), 1, record.size(), file_) != record.size())
        return std::nullopt;
    AudioAccessUnit unit;
    unit.length = get_u32(record.data());
    unit.pts = get_timecode(record.data() + 4);
    return unit;
}

}  // namespace zentrova
