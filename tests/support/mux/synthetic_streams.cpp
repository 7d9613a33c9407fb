/*
 * Builds MPEG video, MPEG audio Layer II and AC-3 elementary streams byte by byte from recipes,
 * and records where each picture or frame starts and how large it is, so tests can compare the
 * multiplexer's output with known values. Headers go through BitSink, which packs fields most
 * significant bit first. Payload bytes come from put_data, which appends straight to the same
 * vector, so the sink must be byte-aligned before each call. Each recipe's seed drives the payload
 * generator, so equal recipes give identical bytes.
 */
#include "support/mux/synthetic_streams.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zentrova::testing {
namespace {

class BitSink {
  public:
    // The sink holds a reference, so the vector must outlive it; bytes reach out only once 8 bits
    // have been collected.
    explicit BitSink(std::vector<uint8_t>& out) : out_(out) {}
    // Writes the low bits of value, highest first; e.g. put(5, 3) followed by put(1, 5) gives the
    // byte 0xA1.
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            current_ = static_cast<uint8_t>((current_ << 1) | ((value >> i) & 1u));
            if (++count_ == 8) {
                out_.push_back(current_);
                current_ = 0;
                count_ = 0;
            }
        }
    }
    // Fills the partial byte with zero bits; without this, bits still held in current_ would never
    // reach the vector.
    void align() {
        while (count_ != 0) put(0, 1);
    }
    void start_code(uint32_t value) {
        // Start codes must begin on a byte boundary, so any unfinished header byte is completed
        // first.
        align();
        put(0x000001, 24);
        put(value, 8);
    }

  private:
    std::vector<uint8_t>& out_;
    uint8_t current_ = 0;
    int count_ = 0;
};

// Bytes 1..255 from a small generator: never two zero bytes, so never a start code.
void put_data(std::vector<uint8_t>& out, uint32_t count, uint32_t& state) {
    for (uint32_t i = 0; i < count; ++i) {
        // This is a linear congruential step, and mapping bits 16 and up to 1..255 means no byte
        // is ever zero.
        state = state * 1103515245u + 12345u;
        out.push_back(static_cast<uint8_t>(1 + (state >> 16) % 255));
    }
}

void put_sequence_header(BitSink& bits, const VideoRecipe& recipe) {
    bits.start_code(0xB3);
    bits.put(recipe.horizontal_size, 12);
    bits.put(recipe.vertical_size, 12);
    bits.put(1, 4);  // aspect
    bits.put(recipe.frame_rate_code, 4);
    bits.put(recipe.bit_rate, 18);
    bits.put(recipe.marker_bit ? 1 : 0, 1);
    bits.put(20, 10);  // vbv_buffer_size
    bits.put(0, 1);    // constrained_parameters_flag
    bits.put(0, 2);    // no quantiser matrices
    // MPEG-2 adds a sequence extension right after the header; for MPEG-1 the header ends here.
    if (recipe.mpeg2) {
        bits.start_code(0xB5);
        bits.put(1, 4);     // sequence extension
        bits.put(0x48, 8);  // Main profile, Main level
        bits.put(1, 1);     // progressive_sequence
        bits.put(1, 2);     // 4:2:0
        bits.put(0, 2);
        bits.put(0, 2);
        bits.put(0, 12);
        bits.put(1, 1);  // marker
        bits.put(0, 8);
        bits.put(0, 1);
        bits.put(0, 2);
        bits.put(0, 5);
    }
}

}  // namespace

WrittenVideo make_video_stream(const VideoRecipe& recipe) {
    WrittenVideo video;
    BitSink bits(video.bytes);
    uint32_t state = recipe.seed;
    for (uint32_t gop = 0; gop < recipe.gop_count; ++gop) {
        bits.align();
        // Taken after aligning and before the headers, so the first picture's unit_offset covers
        // the sequence and GOP headers that lead into it.
        const uint64_t unit_offset = video.bytes.size();
        if (gop == 0 || recipe.sequence_header_per_gop) put_sequence_header(bits, recipe);
        bits.start_code(0xB8);
        bits.put(0, 25);  // time code
        bits.put(1, 1);   // closed_gop
        bits.put(0, 1);
        // Coding order: I0, then each later anchor (P) followed by the B pictures shown
        // before it; the last picture of the group is always an anchor.
        std::vector<uint32_t> anchors;
        // With gop_size 12 and ip_distance 3 the anchors are 0, 3, 6 and 9, and 11 is appended,
        // giving the coding order I0 P3 B1 B2 P6 B4 B5 P9 B7 B8 P11 B10.
        for (uint32_t a = 0; a < recipe.gop_size; a += recipe.ip_distance) anchors.push_back(a);
        if (anchors.back() != recipe.gop_size - 1) anchors.push_back(recipe.gop_size - 1);
        std::vector<std::pair<uint32_t, uint32_t>> order;  // type, temporal_reference
        order.push_back({1, 0});
        for (size_t k = 1; k < anchors.size(); ++k) {
            order.push_back({2, anchors[k]});
            for (uint32_t b = anchors[k - 1] + 1; b < anchors[k]; ++b) order.push_back({3, b});
        }
        for (size_t i = 0; i < order.size(); ++i) {
            bits.align();
            WrittenPicture picture;
            picture.type = order[i].first;
            picture.temporal_reference = order[i].second;
            // Only the first picture of a GOP has headers before it; later pictures start their
            // unit at their own start code.
            picture.unit_offset = i == 0 ? unit_offset : video.bytes.size();
            picture.picture_offset = video.bytes.size();
            const uint32_t size = picture.type == 1   ? recipe.i_size
                                  : picture.type == 2 ? recipe.p_size
                                                      : recipe.b_size;
            // A frame picture, or a top field followed by its bottom field.
            const std::vector<uint32_t> structures = recipe.mpeg2 && recipe.field_pictures
                                                         ? std::vector<uint32_t>{1, 2}
                                                         : std::vector<uint32_t>{3};
            for (uint32_t structure : structures) {
                bits.start_code(0x00);
                bits.put(picture.temporal_reference, 10);
                bits.put(picture.type, 3);
                bits.put(0xFFFF, 16);  // vbv_delay
                // Forward f_code for P and B pictures and backward f_code for B only; MPEG-2
                // writes all ones here because its f_codes are carried in the picture coding
                // extension.
                if (picture.type >= 2) bits.put(recipe.mpeg2 ? 7 : 1, 4);
                if (picture.type == 3) bits.put(recipe.mpeg2 ? 7 : 1, 4);
                bits.put(0, 1);  // extra_bit_picture
                if (recipe.mpeg2) {
                    bits.start_code(0xB5);
                    bits.put(8, 4);          // picture coding extension
                    bits.put(0xFFFF, 16);    // f_codes
                    bits.put(0, 2);          // intra_dc_precision
                    bits.put(structure, 2);  // 3 = frame picture
                    // frame_pred_frame_dct, chroma_420_type and progressive_frame for frames
                    bits.put(structure == 3 ? 0x106 : 0x000, 10);
                }
                bits.start_code(0x01);  // first slice
                bits.align();
                put_data(video.bytes, structure == 3 ? size : size / 2, state);
            }
            video.pictures.push_back(picture);
        }
    }
    if (recipe.end_code) bits.start_code(0xB7);
    return video;
}

WrittenAudio make_layer2_stream(const Layer2Recipe& recipe) {
    static const uint32_t kKbps[15] = {0,   32,  48,  56,  64,  80,  96, 112,
                                       128, 160, 192, 224, 256, 320, 384};
    static const uint32_t kRates[3] = {44100, 48000, 32000};
    WrittenAudio audio;
    // Both indices are reduced modulo the table sizes, so any recipe value picks an entry, while
    // the header below still writes the raw value.
    const uint32_t rate = kRates[recipe.sampling_frequency % 3];
    const uint64_t numerator = 144ull * kKbps[recipe.bitrate_index % 15] * 1000;
    // Frame size is 144 * bitrate / rate bytes, and the fractional part accumulates and adds a
    // padding byte each time it passes a whole rate. For 224 kbit/s at 44100 Hz, 32256000 / 44100
    // is 731 rest 18900, so frames run 731, 731, then 732 (56700 - 44100 leaves 12600), and so on.
    const uint32_t base_size = static_cast<uint32_t>(numerator / rate);
    const uint64_t remainder = numerator % rate;
    uint64_t accumulated = 0;
    uint32_t state = recipe.seed;
    for (uint32_t frame = 0; frame < recipe.frames; ++frame) {
        uint32_t padding = 0;
        accumulated += remainder;
        if (accumulated >= rate) {
            accumulated -= rate;
            padding = 1;
        }
        const size_t start = audio.bytes.size();
        BitSink bits(audio.bytes);
        bits.put(0xFFF, 12);
        bits.put(recipe.id_bit, 1);
        bits.put(2, 2);  // Layer II
        bits.put(1, 1);  // no CRC
        bits.put(recipe.bitrate_index, 4);
        bits.put(recipe.sampling_frequency, 2);
        bits.put(padding, 1);
        bits.put(0, 1);
        bits.put(0, 2);  // stereo
        bits.put(0, 2);
        bits.put(0, 1);
        bits.put(1, 1);
        bits.put(0, 2);
        const uint32_t size = base_size + padding;
        // The header takes 4 bytes, measured from start, and random data fills the rest of the
        // frame.
        put_data(audio.bytes, size - static_cast<uint32_t>(audio.bytes.size() - start), state);
        audio.frame_sizes.push_back(size);
        audio.padding_bits.push_back(padding);
    }
    // The trailing zero byte comes after all frames and is not counted in frame_sizes.
    if (recipe.trailing_zero_byte) audio.bytes.push_back(0);
    return audio;
}

WrittenAudio make_ac3_stream(const Ac3Recipe& recipe) {
    static const uint16_t kWords48[19] = {64,  80,  96,  112, 128, 160, 192,  224,  256, 320,
                                          384, 448, 512, 640, 768, 896, 1024, 1152, 1280};
    static const uint16_t kWords44[19] = {69,  87,  104, 121, 139, 174, 208,  243,  278, 348,
                                          417, 487, 557, 696, 835, 975, 1114, 1253, 1393};
    static const uint16_t kWords32[19] = {96,  120, 144, 168, 192,  240,  288,  336,  384, 480,
                                          576, 672, 768, 960, 1152, 1344, 1536, 1728, 1920};
    WrittenAudio audio;
    uint32_t state = recipe.seed;
    for (uint32_t code : recipe.frmsizecodes) {
        // Sizes are in 16-bit words indexed by frmsizecod / 2, and only 44.1 kHz uses the low bit
        // to add one word; e.g. fscod 0 and code 14 give 224 words (448 bytes), and fscod 1 and
        // code 15 give 243 + 1 = 244 words.
        uint32_t words = recipe.fscod == 0   ? kWords48[code / 2]
                         : recipe.fscod == 1 ? kWords44[code / 2] + (code & 1)
                                             : kWords32[code / 2];
        const uint32_t size = 2 * words;
        audio.bytes.push_back(0x0B);
        audio.bytes.push_back(0x77);
        audio.bytes.push_back(0x12);  // crc1
        audio.bytes.push_back(0x34);
        // The fifth byte packs fscod into the top two bits with the code below it; the five header
        // bytes count toward size, hence size - 5 bytes of data.
        audio.bytes.push_back(static_cast<uint8_t>((recipe.fscod << 6) | code));
        put_data(audio.bytes, size - 5, state);
        audio.frame_sizes.push_back(size);
        audio.padding_bits.push_back(0);
    }
    return audio;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failed open and a short write both throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector rather than an error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

}  // namespace zentrova::testing
