/*
 * Holds a fixed table of four discs and answers three questions from it: which entry a kind or a
 * command-line name picks, whether a list of file sizes fits, and how a byte count reads as text.
 * check_capacity chooses its unit from the entry: a nonzero byte count means bytes (DVD),
 * otherwise sectors (Video CD). It adds the entry's reserve to the files, reports a signed margin
 * and builds the user's line, and disc_size_text formats the DVD figures.
 */
#include "disc/disc_capacity.h"

#include <cstdio>

namespace zentrova {

namespace {

// A Video CD track starts after a 150-sector gap; its first data track (file system, info
// files, segment area) takes about 1000 sectors more.
constexpr DiscCapacity kDiscs[] = {
    {DiscKind::Dvd5, "dvd5", 4'700'000'000ull, 0, 16ull << 20},
    {DiscKind::Dvd9, "dvd9", 8'540'000'000ull, 0, 16ull << 20},
    {DiscKind::Vcd74, "vcd74", 0, 74ull * 60 * 75, 1200},
    {DiscKind::Vcd80, "vcd80", 0, 80ull * 60 * 75, 1200},
};

}  // namespace

// A kind missing from the table falls back to the first entry (dvd5), so callers always get a
// reference into the static table.
const DiscCapacity& disc_capacity(DiscKind kind) {
    for (const DiscCapacity& d : kDiscs)
        if (d.kind == kind) return d;
    return kDiscs[0];
}

// Names must match exactly, case included; an unknown name gives nullopt.
std::optional<DiscKind> parse_disc_kind(std::string_view name) {
    for (const DiscCapacity& d : kDiscs)
        if (d.name == name) return d.kind;
    return std::nullopt;
}

CapacityCheck check_capacity(const std::vector<uint64_t>& file_bytes, DiscKind kind) {
    const DiscCapacity& disc = disc_capacity(kind);
    CapacityCheck c;
    uint64_t files = 0;
    // DVD entries carry a byte count and zero sectors, and Video CD entries the reverse, so this
    // test picks the unit for the rest of the check.
    if (disc.bytes > 0) {
        for (const uint64_t b : file_bytes) files += b;
        c.total = files + disc.reserved;
        c.margin = static_cast<int64_t>(disc.bytes) - static_cast<int64_t>(c.total);
        // The margin is printed as its magnitude with a leading "-" when negative, because
        // disc_size_text takes only unsigned sizes.
        const uint64_t margin_bytes = static_cast<uint64_t>(c.margin < 0 ? -c.margin : c.margin);
        c.line = "Total " + disc_size_text(c.total) + " (files " + disc_size_text(files) + ", " +
                 disc_size_text(disc.reserved) + " kept for the file system) of " +
                 disc_size_text(disc.bytes) + ", margin " + (c.margin < 0 ? "-" : "") +
                 disc_size_text(margin_bytes);
    } else {
        // Each file is rounded up to whole 2324-byte sectors and gets its own 150-sector gap:
        // 10,000,000 bytes gives 4303 sectors (4302 hold only 9,997,848 bytes), so 4453 in all.
        for (const uint64_t b : file_bytes)
            files += (b + kVcdSectorPayload - 1) / kVcdSectorPayload + kVcdTrackGap;
        c.total = files + disc.reserved;
        c.margin = static_cast<int64_t>(disc.sectors) - static_cast<int64_t>(c.total);
        char text[160];
        // Minutes come from 75 sectors a second, so the 80-minute entry shows 360,000 sectors as
        // 80 min.
        std::snprintf(text, sizeof text,
                      "Total %llu sectors (%.1f min) of %llu (%llu min), margin %lld sectors",
                      static_cast<unsigned long long>(c.total),
                      static_cast<double>(c.total) / 75.0 / 60.0,
                      static_cast<unsigned long long>(disc.sectors),
                      static_cast<unsigned long long>(disc.sectors / 75 / 60),
                      static_cast<long long>(c.margin));
        c.line = text;
    }
    // A disc filled exactly, with a margin of 0, counts as fitting.
    c.fits = c.margin >= 0;
    return c;
}

std::string disc_size_text(uint64_t bytes) {
    char text[32];
    // GB is used from 1,000,000,000 bytes up, so 999,999,999 bytes reads "1000.0 MB".
    if (bytes >= 1'000'000'000ull)
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace zentrova
