/*
 * Fills two checks from a VideoScan. check_sequences judges the sequence headers, the groups and
 * the end code, and check_pictures judges the picture types and temporal references. Both report
 * through fail, which keeps only a check's first fault, so the order of the tests in each function
 * decides which fault is shown. A check that passes gets a summary as its detail instead.
 */
#include "verify/video_structure_check.h"

#include <algorithm>
#include <array>

namespace zentrova {

namespace {

void fail(VerifyCheck& check, uint64_t offset, std::string where, std::string text) {
    if (!check.passed) return;  // the first fault is the one reported
    check.passed = false;
    check.position = static_cast<int64_t>(offset);
    check.where = std::move(where);
    check.detail = std::move(text);
}

void check_sequences(const VideoScan& scan, VerifyCheck& c) {
    if (!scan.starts_with_sequence_header) fail(c, 0, "start", "no sequence header first");
    if (scan.sequences.empty()) return;
    const ScannedSequence& first = scan.sequences.front();
    // Every header, the first included, is checked for its marker bit and compared with the first.
    for (size_t i = 0; i < scan.sequences.size(); ++i) {
        const ScannedSequence& q = scan.sequences[i];
        const std::string where = "sequence header " + std::to_string(i);
        if (!q.marker_bit) fail(c, q.offset, where, "marker bit missing");
        if (q.horizontal_size != first.horizontal_size || q.vertical_size != first.vertical_size ||
            q.frame_rate_code != first.frame_rate_code || q.mpeg2 != first.mpeg2)
            fail(c, q.offset, where, "size, frame rate or kind differs from the first");
    }
    // Fails when there is no group at all or the first group comes after the first picture. With
    // no pictures, the fault is placed at byte 0.
    if (scan.gops.empty() ||
        (!scan.pictures.empty() && scan.gops.front().offset > scan.pictures.front().offset))
        fail(c, scan.pictures.empty() ? 0 : scan.pictures.front().offset, "picture 0",
             "no group of pictures before the first picture");
    size_t longest = 0;
    for (size_t g = 0; g < scan.gops.size(); ++g) {
        const ScannedGop& gop = scan.gops[g];
        // A group's pictures run up to the next group's first picture, or to the last picture for
        // the last group. first_picture never decreases along the list, so end - first_picture
        // cannot wrap.
        const size_t end =
            g + 1 < scan.gops.size() ? scan.gops[g + 1].first_picture : scan.pictures.size();
        longest = std::max(longest, end - gop.first_picture);
        // A group after the last picture has first_picture equal to the picture count, so it fails
        // here before the index below could pass the end of the list.
        if (gop.first_picture >= scan.pictures.size() || end == gop.first_picture) {
            fail(c, gop.offset, "GOP " + std::to_string(g), "a group without pictures");
            continue;
        }
        if (scan.pictures[gop.first_picture].type != PictureType::I)
            fail(c, scan.pictures[gop.first_picture].offset, "GOP " + std::to_string(g),
                 "the group does not open with an I-picture");
    }
    // A missing end code is placed at the stream's size, one past its last byte.
    if (!scan.end_code) fail(c, scan.size, "end", "no sequence end code");
    if (c.passed)
        c.detail = std::to_string(scan.sequences.size()) + " sequence headers, " +
                   std::to_string(scan.gops.size()) + " groups of up to " +
                   std::to_string(longest) + " pictures, " + std::to_string(first.horizontal_size) +
                   "x" + std::to_string(first.vertical_size) +
                   (first.mpeg2 ? ", MPEG-2" : ", MPEG-1");
}

void check_pictures(const VideoScan& scan, VerifyCheck& c) {
    // Indexed by coded value, which the detail reads as I, P, B and D for 1 to 4. Unknown types
    // are skipped before they can index it.
    std::array<size_t, 5> count{};
    for (size_t i = 0; i < scan.pictures.size(); ++i) {
        const ScannedPicture& p = scan.pictures[i];
        if (!is_known_picture_type(p.type)) {
            fail(c, p.offset, "picture " + std::to_string(i),
                 "picture type " + std::to_string(coded_value(p.type)));
            continue;
        }
        ++count[coded_value(p.type)];
    }
    if (scan.pictures.empty()) fail(c, 0, "", "no pictures");
    if (count[4] > 0 && count[4] != scan.pictures.size())
        fail(c, 0, "", "D-pictures mixed with other types");
    // Within a group the temporal references number its frames 0..n-1 once each (field
    // pictures carry their frame's number twice).
    for (size_t g = 0; g < scan.gops.size(); ++g) {
        const size_t begin = scan.gops[g].first_picture;
        const size_t end =
            g + 1 < scan.gops.size() ? scan.gops[g + 1].first_picture : scan.pictures.size();
        // One slot more than the group's picture count. frames never exceeds that count, so any
        // reference below frames indexes inside it.
        std::vector<int> seen(end - begin + 1, 0);
        size_t frames = 0;
        // A frame picture counts two halves and a field picture one. I, P and two B frame pictures
        // give 8 / 2 = 4 frames, and an odd leftover field rounds down.
        for (size_t i = begin; i < end; ++i)
            frames += scan.pictures[i].picture_structure == 3 ? 2 : 1;
        frames /= 2;
        for (size_t i = begin; i < end; ++i) {
            const ScannedPicture& p = scan.pictures[i];
            const int weight = p.picture_structure == 3 ? 2 : 1;
            // A frame picture adds 2 and a field 1, so the two fields of one frame reach exactly 2
            // and any further use passes it. Two frame pictures both numbered 0 fail at the
            // second.
            if (p.temporal_reference >= frames || (seen[p.temporal_reference] += weight) > 2) {
                fail(c, p.offset, "picture " + std::to_string(i),
                     "temporal reference " + std::to_string(p.temporal_reference) +
                         " out of order in GOP " + std::to_string(g));
                // Only this group's first bad reference is considered; the scan goes on with the
                // next group.
                break;
            }
        }
    }
    if (c.passed)
        c.detail = std::to_string(scan.pictures.size()) + " pictures: I " +
                   std::to_string(count[1]) + ", P " + std::to_string(count[2]) + ", B " +
                   std::to_string(count[3]) + (count[4] ? ", D " + std::to_string(count[4]) : "");
}

}  // namespace

std::vector<VerifyCheck> check_video_structure(const VideoScan& scan) {
    VerifyCheck structure{"Sequence and GOP", true, {}, -1, {}};
    VerifyCheck pictures{"Pictures", true, {}, -1, {}};
    check_sequences(scan, structure);
    check_pictures(scan, pictures);
    return {structure, pictures};
}

}  // namespace zentrova
