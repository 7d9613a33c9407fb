#pragma once

// The discs the images and the bit-rate planner aim at, and how much they hold.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

enum class DiscKind { Dvd5, Dvd9, Vcd74, Vcd80 };

struct DiscCapacity {
    DiscKind kind;
    std::string_view name;  // as the command line writes it
    uint64_t bytes;         // DVD: user bytes of the disc
    uint64_t sectors;       // Video CD: sectors of the disc (75 a second)
    uint64_t reserved;      // DVD: bytes kept for the file system and IFO files;
                            // Video CD: sectors for the lead-in track and the file system
};

const DiscCapacity& disc_capacity(DiscKind kind);
std::optional<DiscKind> parse_disc_kind(std::string_view name);

inline constexpr uint32_t kVcdSectorPayload = 2324;  // MPEG bytes of one Video CD sector
inline constexpr uint32_t kCdRawSector = 2352;       // bytes of one sector in a bin file
inline constexpr uint32_t kVcdTrackGap = 150;        // sectors before each MPEG track

// Whether files of these sizes fit on the disc, and the line that says so: "Total 1.23 GB
// (files 1.21 GB, 16.8 MB kept for the file system) of 4.70 GB, margin 3.47 GB" for a DVD,
// sectors and minutes for a Video CD (each file a track after a 150-sector gap).
struct CapacityCheck {
    uint64_t total = 0;  // bytes (DVD) or sectors (Video CD)
    int64_t margin = 0;
    bool fits = false;
    std::string line;
};
CapacityCheck check_capacity(const std::vector<uint64_t>& file_bytes, DiscKind kind);

// "4.70 GB" style sizes for the capacity lines (decimal units, as discs are sold).
std::string disc_size_text(uint64_t bytes);

}  // namespace zentrova
