#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "common/picture_type.h"
#include "mux/timecode.h"

namespace zentrova {

// One record of the video units file (32 bytes, little-endian): length, picture type,
// DTS, PTS.
struct VideoAccessUnit {
    uint32_t length = 0;
    PictureType picture_type{};  // as read from the picture header (0 before one)
    Timecode dts;
    Timecode pts;
};

// One record of the audio units file (16 bytes, little-endian): length, PTS.
struct AudioAccessUnit {
    uint32_t length = 0;
    Timecode pts;
};

inline constexpr size_t kVideoUnitRecordSize = 32;
inline constexpr size_t kAudioUnitRecordSize = 16;

// A units file opened for writing or reading raw records. Closing never deletes it; the
// owner removes it.
class AccessUnitFile {
  public:
    AccessUnitFile() = default;
    ~AccessUnitFile() { close(); }
    AccessUnitFile(const AccessUnitFile&) = delete;
    AccessUnitFile& operator=(const AccessUnitFile&) = delete;

    bool create(const std::string& path);
    bool open(const std::string& path);
    // Flushes and closes; false when buffered records could not be written.
    bool close();

    bool write(const VideoAccessUnit& unit);
    bool write(const AudioAccessUnit& unit);
    // Empty at the end of the file or on a short (damaged) record.
    std::optional<VideoAccessUnit> read_video();
    std::optional<AudioAccessUnit> read_audio();

  private:
    std::FILE* file_ = nullptr;
};

}  // namespace zentrova
