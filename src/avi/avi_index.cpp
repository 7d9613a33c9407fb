// Locating the chunks of every stream: OpenDML super index, 'idx1', or a walk of 'movi'.

#include <algorithm>
#include <array>
#include <set>

#include "avi/avi_internal.h"
#include "avi/byte_order.h"

namespace zentrova::avi {
namespace {

constexpr FourCC kList = fourcc("LIST");
constexpr FourCC kRec = fourcc("rec ");
constexpr FourCC kJunk = fourcc("JUNK");
constexpr FourCC kIdx1 = fourcc("idx1");
constexpr FourCC kRiff = fourcc("RIFF");
constexpr FourCC kMovi = fourcc("movi");
constexpr FourCC kAvix = fourcc("AVIX");
// Flag bits of an 'idx1' entry's flags word: an entry with the list bit never becomes a chunk, and
// a video entry with the no-time bit is dropped in add_chunk.
constexpr uint32_t kIdx1FlagList = 0x00000001;
constexpr uint32_t kIdx1FlagNoTime = 0x00000100;
// Values of the type byte in an OpenDML index header; with any other value the super-index route
// fails.
constexpr uint8_t kIndexOfIndexes = 0x00;
constexpr uint8_t kIndexOfChunks = 0x01;
// Each block holds 4096 entries of 16 bytes.
constexpr size_t kIdx1EntriesPerRead = 4096;  // 64 KiB blocks
// Roughly how many 'idx1' entries have their chunk headers compared with the file; see
// add_idx1_chunks.
constexpr size_t kSpotChecks = 32;

bool is_alnum(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(uint8_t c) {
    return c >= '0' && c <= '9';
}
// Byte i of the FOURCC as it appears in the file, with i = 0 as the first character, since FOURCCs
// are compared with little-endian words.
uint8_t byte_of(FourCC id, int i) {
    return static_cast<uint8_t>(id >> (8 * i));
}

// OpenDML 'ix##' (or the older 'NNix'): an index chunk, never media data.
bool is_index_id(FourCC id) {
    // First form: 'i', 'x', then two decimal digits. Second form: any id with a stream number
    // whose last two characters are 'ix'. Such chunks are never added as media by
    // idx1_entry_counts or scan_movi.
    return (byte_of(id, 0) == 'i' && byte_of(id, 1) == 'x' && is_digit(byte_of(id, 2)) &&
            is_digit(byte_of(id, 3))) ||
           (chunk_stream_number(id) >= 0 && chunk_type_is(id, 'i', 'x'));
}

// Fills each StreamState's chunk list and video palette-change list from one of three routes,
// which run tries in order. A failed route leaves partial lists, and run clears them before the
// next route. Only a limit breach (error_) makes the whole build fail.
class IndexBuilder {
  public:
    IndexBuilder(ByteSource& source, const FileLayout& layout, std::vector<StreamState*>& streams)
        : source_(source), layout_(layout), streams_(streams) {}

    bool run(IndexSource& used, std::string& error);

  private:
    bool try_super_index();
    bool read_standard_index(StreamState& s, uint64_t pos);
    bool add_standard_entries(StreamState& s, FourCC chunk_id, uint64_t base, uint64_t entries_pos,
                              uint32_t count, uint32_t entry_bytes);
    bool take_entry(StreamState& s, FourCC chunk_id, uint64_t base, const uint8_t* entry,
                    uint64_t& data, uint32_t& size);
    bool data_agrees(const StreamState& s, uint64_t data, uint32_t size);
    bool try_idx1(IndexSource& used);
    bool read_idx1_block(uint64_t first, size_t n, std::vector<uint8_t>& block);
    bool idx1_entry_counts(const uint8_t* e) const;
    bool find_idx1_base(const MoviList& movi, uint64_t& base);
    bool add_idx1_chunks(const MoviList& movi, uint64_t base);
    bool scan_movi(const MoviList& movi);
    bool resync(uint64_t from, uint64_t end, uint64_t& found);
    bool plausible_header_at(uint64_t pos, uint64_t end);
    bool plausible_id(FourCC id) const;
    bool header_matches(uint64_t header_pos, FourCC id, uint32_t size);
    bool add_chunk(int stream_number, FourCC id, uint64_t data, uint32_t size, uint32_t flags,
                   bool no_time);
    void clear_all();
    // Keeps the first breach message only and always returns false, so a caller can return it
    // directly and the false travels up to run.
    bool limit_breach(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

    ByteSource& source_;
    const FileLayout& layout_;
    std::vector<StreamState*>& streams_;
    std::string error_;  // a limit breach: the file is refused
    // Every resync call reuses this buffer, so the 64 KiB window is allocated once per builder.
    std::vector<uint8_t> resync_window_;
    // Chunks added over all streams, checked against kMaxChunksTotal; clear_all resets it together
    // with the lists.
    uint64_t total_chunks_ = 0;
};

// Undoes a failed route: empties every stream's chunks and palette changes and resets the total
// count.
void IndexBuilder::clear_all() {
    total_chunks_ = 0;
    for (auto* s : streams_) {
        s->chunks.clear();
        s->palette_changes.clear();
    }
}

bool IndexBuilder::add_chunk(int stream_number, FourCC id, uint64_t data, uint32_t size,
                             uint32_t flags, bool no_time) {
    // A chunk naming a stream that has no StreamState is skipped without error.
    if (stream_number < 0 || stream_number >= static_cast<int>(streams_.size())) return true;
    StreamState& s = *streams_[static_cast<size_t>(stream_number)];
    if (s.info.kind == StreamKind::video) {
        // A video 'pc' chunk never becomes a frame. It is stored as a palette change keyed by the
        // count of chunks already listed, which is the index the next frame will get: a 'pc' met
        // after ten frames stores 10. Changes beyond kMaxPaletteChanges are dropped silently.
        if (chunk_type_is(id, 'p', 'c')) {
            if (s.palette_changes.size() < limits::kMaxPaletteChanges) {
                s.palette_changes.push_back({static_cast<uint32_t>(s.chunks.size()), data, size});
            }
            return true;
        }
        // Video entries flagged no-time are left out as frames; for other stream kinds the flag is
        // ignored.
        if (no_time) return true;
    }
    // Either cap refuses the file: the breach message is kept and the false makes the route and
    // the whole build fail.
    if (s.chunks.size() >= limits::kMaxChunksPerStream) {
        return limit_breach("stream " + std::to_string(stream_number) + " has more than " +
                            std::to_string(limits::kMaxChunksPerStream) + " chunks");
    }
    if (total_chunks_ >= limits::kMaxChunksTotal) {
        return limit_breach("it has more than " + std::to_string(limits::kMaxChunksTotal) +
                            " chunks");
    }
    ++total_chunks_;
    s.chunks.push_back({data, size, flags});
    return true;
}

// True only when the 8 bytes at header_pos are exactly this id and this size; a failed read counts
// as a mismatch.
bool IndexBuilder::header_matches(uint64_t header_pos, FourCC id, uint32_t size) {
    uint8_t h[8];
    if (!source_.read_at(header_pos, h, 8)) return false;
    return le::u32(h) == id && le::u32(h + 4) == size;
}

// ---- OpenDML ----

bool IndexBuilder::take_entry(StreamState& s, FourCC chunk_id, uint64_t base, const uint8_t* entry,
                              uint64_t& data, uint32_t& size) {
    const uint64_t file_size = layout_.file_size;
    // Entry offsets are relative to the index's base offset: base 1000 and offset 4000 give data
    // at 5000.
    data = base + le::u32(entry);
    size = le::u32(entry + 4) & 0x7FFFFFFFu;  // bit 31 marks delta frames
    // data < base catches a 64-bit wrap of the sum. data < 8 leaves room for the chunk header that
    // data_agrees reads. size is compared with the bytes left, so data + size cannot overflow. The
    // delta bit is dropped, and chunks from OpenDML entries get flags 0.
    if (data < base || data < 8 || data > file_size || size > file_size - data) return false;
    return add_chunk(s.number, chunk_id, data, size, 0, false);
}

// The chunk header in front of indexed data must name the stream and repeat the size.
bool IndexBuilder::data_agrees(const StreamState& s, uint64_t data, uint32_t size) {
    uint8_t h[8];
    // A data offset under 8 has no room for a header in front of it and fails.
    if (data < 8 || !source_.read_at(data - 8, h, 8)) return false;
    return chunk_stream_number(le::u32(h)) == s.number && le::u32(h + 4) == size;
}

bool IndexBuilder::add_standard_entries(StreamState& s, FourCC chunk_id, uint64_t base,
                                        uint64_t entries_pos, uint32_t count,
                                        uint32_t entry_bytes) {
    std::vector<uint8_t> block;
    // Entries are read 8192 at a time, at most 96 KiB per read with 12-byte entries.
    const uint32_t per_read = 8192;
    uint64_t first_data = 0, last_data = 0;
    uint32_t first_size = 0, last_size = 0;
    // Only the first and last entries are kept for the header check after the loop; take_entry
    // alone bounds-checks the entries between them.
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(per_read, count - done);
        block.resize(static_cast<size_t>(n) * entry_bytes);
        if (!source_.read_at(entries_pos + static_cast<uint64_t>(done) * entry_bytes, block.data(),
                             block.size())) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = block.data() + static_cast<size_t>(i) * entry_bytes;
            if (!take_entry(s, chunk_id, base, e, last_data, last_size)) return false;
            // done + i is the entry's position in the whole index, so only the very first entry
            // fills first_data.
            if (done + i == 0) {
                first_data = last_data;
                first_size = last_size;
            }
        }
        done += n;
    }
    // An index with no entries adds nothing and succeeds.
    return count == 0 ||
           (data_agrees(s, first_data, first_size) && data_agrees(s, last_data, last_size));
}

bool IndexBuilder::read_standard_index(StreamState& s, uint64_t pos) {
    const uint64_t file_size = layout_.file_size;
    uint8_t h[32];
    // The 8-byte chunk header plus the 24-byte index header must fit inside the file before
    // anything is read.
    if (pos > file_size || file_size - pos < sizeof h || !source_.read_at(pos, h, sizeof h)) {
        return false;
    }
    const uint32_t ck_size = le::u32(h + 4);
    // ck_size includes the 24 header bytes after the chunk header. It must hold them, stay within
    // kMaxIndexChunk and end inside the file. file_size - pos is at least 32 here, so the
    // subtraction cannot wrap.
    if (ck_size < 24 || ck_size > limits::kMaxIndexChunk || ck_size > file_size - pos - 8) {
        return false;
    }
    // After the chunk header come longs per entry (u16), sub-type, type, entries in use (u32),
    // chunk id and base offset (u64).
    const uint8_t* m = h + 8;
    const uint16_t longs = le::u16(m);
    const uint8_t sub_type = m[2];
    const uint8_t type = m[3];
    const uint32_t in_use = le::u32(m + 4);
    const FourCC chunk_id = le::u32(m + 8);
    const uint64_t base = le::u64(m + 12);
    if (type != kIndexOfChunks || chunk_stream_number(chunk_id) != s.number) return false;
    // Only two entry shapes are read: 2 longs with sub-type 0, or 3 longs with sub-type 1.
    // take_entry uses only the first two longs of either.
    if (!((longs == 2 && sub_type == 0) || (longs == 3 && sub_type == 1))) return false;
    const uint32_t entry_bytes = 4u * longs;
    // in_use is believed only up to what the chunk can hold: ck_size 824 with 8-byte entries holds
    // 100 entries, so in_use 150 gives count 100.
    const uint32_t count = std::min(in_use, (ck_size - 24) / entry_bytes);
    return add_standard_entries(s, chunk_id, base, pos + 32, count, entry_bytes);
}

// Succeeds when each stream not of kind other has an 'indx' of at least 24 bytes, at least one
// stream has one, and every listed index reads and agrees with the file.
bool IndexBuilder::try_super_index() {
    bool any = false;
    for (auto* sp : streams_) {
        StreamState& s = *sp;
        // A stream of kind other without an index is passed over and gets no chunks on this route.
        if (s.indx.size() < 24) {
            // Every media stream needs its own index for this route.
            if (s.info.kind != StreamKind::other) return false;
            continue;
        }
        any = true;
        const uint8_t* m = s.indx.data();
        const uint16_t longs = le::u16(m);
        const uint8_t sub_type = m[2];
        const uint8_t type = m[3];
        const uint32_t in_use = le::u32(m + 4);
        const FourCC chunk_id = le::u32(m + 8);
        const auto payload = static_cast<uint32_t>(s.indx.size() - 24);
        // An index of indexes lists sub-indexes by file position in 16-byte entries (longs must be
        // 4), and read_standard_index reads each one.
        if (type == kIndexOfIndexes) {
            if (longs != 4) return false;
            // The count is clamped to the entries the 'indx' payload can hold.
            const uint32_t count = std::min(in_use, payload / 16);
            std::set<uint64_t> seen;  // one sub-index listed twice would duplicate its frames
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* e = m + 24 + static_cast<size_t>(i) * 16;
                const uint64_t pos = le::u64(e);
                if (!seen.insert(pos).second) return false;
                if (!read_standard_index(s, pos)) return false;
            }
        } else if (type == kIndexOfChunks) {
            // A single-level standard index kept in the 'strl' itself.
            if (!((longs == 2 && sub_type == 0) || (longs == 3 && sub_type == 1))) return false;
            if (chunk_stream_number(chunk_id) != s.number) return false;
            const uint32_t entry_bytes = 4u * longs;
            const uint32_t count = std::min(in_use, payload / entry_bytes);
            const uint64_t base = le::u64(m + 12);
            uint64_t first_data = 0, last_data = 0;
            uint32_t first_size = 0, last_size = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* e = m + 24 + static_cast<size_t>(i) * entry_bytes;
                if (!take_entry(s, chunk_id, base, e, last_data, last_size)) return false;
                if (i == 0) {
                    first_data = last_data;
                    first_size = last_size;
                }
            }
            // As in add_standard_entries, only the first and last entries are checked against
            // their chunk headers.
            if (count != 0 &&
                !(data_agrees(s, first_data, first_size) && data_agrees(s, last_data, last_size))) {
                return false;
            }
        } else {
            return false;
        }
    }
    // False when no stream had an index, so run moves on to 'idx1' or the walk.
    return any;
}

// ---- idx1 ----

bool IndexBuilder::read_idx1_block(uint64_t first, size_t n, std::vector<uint8_t>& block) {
    block.resize(n * 16);
    // Entry numbers count 16-byte entries from idx1_data.
    return source_.read_at(layout_.idx1_data + first * 16, block.data(), block.size());
}

// An entry for a chunk of one of the file's streams (not a list, 'rec ' or an index chunk).
bool IndexBuilder::idx1_entry_counts(const uint8_t* e) const {
    const FourCC id = le::u32(e);
    const int number = chunk_stream_number(id);
    // streams_in_file bounds the stream number here; add_chunk separately drops numbers that have
    // no StreamState.
    return !(le::u32(e + 4) & kIdx1FlagList) && id != kRec && number >= 0 &&
           number < static_cast<int>(layout_.streams_in_file) && !is_index_id(id);
}

// The offset base, from the first entry that counts: the 'movi' FOURCC (documented), the
// file start, or the 'LIST' header.
bool IndexBuilder::find_idx1_base(const MoviList& movi, uint64_t& base) {
    // Trailing bytes short of a whole entry are ignored.
    const uint64_t entry_count = layout_.idx1_size / 16;
    std::vector<uint8_t> block;
    for (uint64_t first = 0; first < entry_count;) {
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(kIdx1EntriesPerRead, entry_count - first));
        if (!read_idx1_block(first, n, block)) return false;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* e = block.data() + i * 16;
            if (!idx1_entry_counts(e)) continue;
            const FourCC id = le::u32(e);
            const uint64_t offset = le::u32(e + 8);
            const uint32_t size = le::u32(e + 12);
            // Only the first counting entry decides the base. Each candidate is accepted when base
            // + offset holds this entry's id and size. Example: with 'movi' at 2048 and offset 4,
            // the header is looked for at 2052, then at 4, then at 2044.
            const std::array<uint64_t, 3> candidates = {
                movi.type_pos, 0, movi.type_pos >= 8 ? movi.type_pos - 8 : movi.type_pos};
            for (uint64_t candidate : candidates) {
                if (header_matches(candidate + offset, id, size)) {
                    base = candidate;
                    return true;
                }
            }
            // No candidate fits the first counting entry, so the index is given up without looking
            // at later entries.
            return false;
        }
        first += n;
    }
    // No entry counts, so there is nothing to place.
    return false;
}

// Every entry that counts becomes a chunk; a spread of them is checked against the chunk
// headers in the file.
bool IndexBuilder::add_idx1_chunks(const MoviList& movi, uint64_t base) {
    const uint64_t entry_count = layout_.idx1_size / 16;
    struct Check {
        uint64_t header;
        FourCC id;
        uint32_t size;
    };
    std::vector<Check> checks;
    std::vector<uint8_t> block;
    // One position in every check_step is checked. 10000 entries give a step of 312, so positions
    // 0, 312, 624 and onward are checked, plus the last entry. A checked position whose entry does
    // not count is skipped.
    const uint64_t check_step = std::max<uint64_t>(1, entry_count / kSpotChecks);
    for (uint64_t first = 0; first < entry_count;) {
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(kIdx1EntriesPerRead, entry_count - first));
        if (!read_idx1_block(first, n, block)) return false;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* e = block.data() + i * 16;
            if (!idx1_entry_counts(e)) continue;
            const FourCC id = le::u32(e);
            const uint32_t flags = le::u32(e + 4);
            const uint64_t header = base + le::u32(e + 8);
            const uint32_t size = le::u32(e + 12);
            const uint64_t data = header + 8;
            // Every entry must lie inside the first 'movi' list; one that does not means the
            // index is damaged and the list is walked instead.
            if (header < movi.first_chunk || data > movi.end || size > movi.end - data) {
                return false;
            }
            if ((first + i) % check_step == 0 || first + i + 1 == entry_count) {
                checks.push_back({header, id, size});
            }
            if (!add_chunk(chunk_stream_number(id), id, data, size, 0,
                           (flags & kIdx1FlagNoTime) != 0)) {
                return false;
            }
        }
        first += n;
    }
    // Headers are compared only after all entries are added; on a mismatch the route fails and run
    // clears the chunks.
    for (const Check& c : checks) {
        if (!header_matches(c.header, c.id, c.size)) return false;
    }
    return true;
}

bool IndexBuilder::try_idx1(IndexSource& used) {
    // This route is not taken when 'idx1' holds no whole entry or there is no 'movi' list.
    if (layout_.idx1_size / 16 == 0 || layout_.movi.empty()) return false;
    const MoviList& movi = layout_.movi.front();
    uint64_t base = 0;
    if (!find_idx1_base(movi, base)) return false;
    // Set before the entries are added; run resets it to scan if adding fails. Only base 0 counts
    // as absolute; both other candidates count as relative to 'movi'.
    used = base == 0 ? IndexSource::idx1_absolute : IndexSource::idx1_movi_relative;
    return add_idx1_chunks(movi, base);
}

// ---- walking 'movi' ----

bool IndexBuilder::plausible_id(FourCC id) const {
    // Structural ids are accepted as they stand, so the walk can resume at a list, JUNK, an index
    // or a following RIFF part.
    if (id == kList || id == kJunk || id == kIdx1 || id == kRiff || is_index_id(id)) return true;
    const int number = chunk_stream_number(id);
    // A stream chunk must name a stream the file declares and have letters or digits as its two
    // type characters.
    return number >= 0 && number < static_cast<int>(layout_.streams_in_file) &&
           is_alnum(byte_of(id, 2)) && is_alnum(byte_of(id, 3));
}

bool IndexBuilder::plausible_header_at(uint64_t pos, uint64_t end) {
    uint8_t h[8];
    if (pos > end || end - pos < 8 || !source_.read_at(pos, h, 8)) return false;
    // The size field must also fit between the header and end.
    return plausible_id(le::u32(h)) && le::u32(h + 4) <= end - pos - 8;
}

// Looks for the next believable chunk header within a bounded distance.
bool IndexBuilder::resync(uint64_t from, uint64_t end, uint64_t& found) {
    // The search goes no further than kMaxResyncBytes past `from`, nor past end. False means
    // nothing was found in that span or a read failed.
    const uint64_t limit = std::min<uint64_t>(end, from + limits::kMaxResyncBytes);
    std::vector<uint8_t>& window = resync_window_;
    window.resize(64 * 1024 + 8);
    for (uint64_t pos = from; pos + 8 <= limit;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(window.size(), end - pos));
        if (n < 8 || !source_.read_at(pos, window.data(), n)) return false;
        for (size_t i = 0; i + 8 <= n && pos + i + 8 <= limit; ++i) {
            const uint8_t* h = window.data() + i;
            const uint64_t at = pos + i;
            // Sizes are checked against end, not limit, so a header found near limit may describe
            // a chunk that reaches beyond it.
            if (plausible_id(le::u32(h)) && le::u32(h + 4) <= end - at - 8) {
                found = at;
                return true;
            }
        }
        // The next window starts 7 bytes before this one ends, so a header straddling two windows
        // is still seen whole.
        pos += n - 7;
    }
    return false;
}

bool IndexBuilder::scan_movi(const MoviList& movi) {
    const uint64_t end = movi.end;
    uint64_t pos = movi.first_chunk;
    while (pos <= end && end - pos >= 8) {
        uint8_t h[12];
        // A failed read ends the walk but keeps the chunks found so far; only a limit breach from
        // add_chunk returns false.
        if (!source_.read_at(pos, h, 8)) return true;
        const FourCC id = le::u32(h);
        const uint32_t size = le::u32(h + 4);
        const uint64_t data = pos + 8;
        const uint64_t available = end - data;
        if (id == kList || id == kRiff) {
            if (available < 4 || !source_.read_at(data, h + 8, 4)) return true;
            const FourCC type = le::u32(h + 8);
            // A record adds no meaning: walk into it. So are an 'AVIX' part and its 'movi'
            // when a list of size 0 has run over them.
            if (type == kRec || type == kMovi || (id == kRiff && type == kAvix)) {
                pos = data + 4;
                continue;
            }
            // Any other list is skipped whole, with its pad byte; one claiming more bytes than
            // remain ends the walk.
            if (size > available) return true;
            pos = data + size + (size & 1);
            continue;
        }
        // This id cannot start a chunk, so the search resumes one byte further on.
        if (!plausible_id(id)) {
            uint64_t next = 0;
            if (!resync(pos + 1, end, next)) return true;
            pos = next;
            continue;
        }
        const int number = chunk_stream_number(id);
        // Ids with no stream number, and index chunks, are stepped over without being added.
        const bool media = number >= 0 && !is_index_id(id);
        if (size > available) {
            // Cut off by the end of the list (a truncated file) or a damaged size field.
            if (media && number < static_cast<int>(streams_.size())) {
                const bool audio =
                    streams_[static_cast<size_t>(number)]->info.kind == StreamKind::audio;
                // Audio keeps the bytes that are there; a picture is unusable when cut.
                if (!add_chunk(number, id, data, audio ? static_cast<uint32_t>(available) : size,
                               audio ? 0u : static_cast<uint32_t>(kChunkDamaged), false)) {
                    return false;
                }
            }
            uint64_t next = 0;
            // The search restarts at the chunk's data, because the size field may be what is
            // damaged and real headers may follow inside it.
            if (!resync(data, end, next)) return true;
            pos = next;
            continue;
        }
        if (media && !add_chunk(number, id, data, size, 0, false)) return false;
        uint64_t next = data + size;
        // Odd sizes are padded to even; some writers forget the pad byte.
        if ((size & 1) && !plausible_header_at(next + 1, end) && plausible_header_at(next, end)) {
            pos = next;
        } else {
            pos = next + (size & 1);
        }
    }
    return true;
}

bool IndexBuilder::run(IndexSource& used, std::string& error) {
    // Hands the stored breach message to the caller.
    auto finish_error = [&] {
        error = error_;
        return false;
    };
    if (try_super_index()) {
        used = IndexSource::super_index;
        return true;
    }
    // A limit breach during the super index refuses the file; any other failure only clears its
    // partial lists.
    if (!error_.empty()) return finish_error();
    clear_all();
    size_t first_scanned = 0;
    used = IndexSource::scan;
    // 'idx1' is tried only when the layout found one. On success the first 'movi' list comes from
    // it, and only the later lists are walked.
    if (layout_.has_idx1) {
        if (try_idx1(used)) {
            first_scanned = 1;  // 'idx1' covers RIFF 'AVI ' only
        } else {
            if (!error_.empty()) return finish_error();
            clear_all();
            used = IndexSource::scan;
        }
    }
    // A walk fails only through a limit breach in add_chunk, so error_ is always set when this
    // returns false.
    for (size_t i = first_scanned; i < layout_.movi.size(); ++i) {
        if (!scan_movi(layout_.movi[i])) return finish_error();
    }
    return true;
}

}  // namespace

// Runs the routes on the given streams' lists. On true, `used` names the route taken; on false,
// `error` holds the limit breach that refused the file.
bool build_index(ByteSource& source, const FileLayout& layout, std::vector<StreamState*>& streams,
                 IndexSource& used, std::string& error) {
    IndexBuilder builder(source, layout, streams);
    return builder.run(used, error);
}

}  // namespace zentrova::avi
