/*
 * Classifies the bytes by their first start code or sync word and fills a report with the checks
 * that apply. A pack start code sends them through the program-stream walk, whose video payload is
 * scanned and whose audio streams are gathered before the system-layer checks run. A sequence
 * header is scanned as bare video, and an MPEG audio sync gets its frame chain checked. Video
 * checks then get file offsets, and target rules close the report for every recognized kind.
 */
#include "verify/stream_verifier.h"

#include "common/start_codes.h"
#include "verify/mapped_file.h"
#include "verify/stream_facts.h"
#include "verify/system_checks.h"
#include "verify/target_rules.h"
#include "verify/vbv_check.h"
#include "verify/video_structure_check.h"

namespace zentrova {

namespace {

bool starts_with_code(std::span<const uint8_t> b, uint8_t code) {
    return b.size() >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == code;
}

// Audio streams of a multiplex: the first frame header of each, and the packet it is in.
void gather_audio(StreamFacts& facts) {
    // Requires facts.walked to be set; only ids 0xC0–0xDF and private_stream_1 yield an entry, at
    // most one each.
    const WalkedStream& w = *facts.walked;
    for (const auto& [id, payload] : w.payloads) {
        const bool mpeg_audio = id >= 0xC0 && id <= 0xDF;
        if (!mpeg_audio && id != kPrivateStream1Id) continue;
        // private_stream_1 carries sub-streams; the first packet's sub-stream names it.
        const WalkedPacket* first = nullptr;
        for (const WalkedPack& pack : w.packs) {
            for (const WalkedPacket& p : pack.packets)
                if (p.stream_id == id) {
                    first = &p;
                    break;
                }
            // The inner break leaves only the packet loop, so this test ends the pack scan.
            if (first != nullptr) break;
        }
        if (first == nullptr) continue;
        AudioStreamFacts a;
        a.key = mpeg_audio ? id : (0xBD00u | first->substream_id);
        // LPCM sub-streams 0xA0–0xA7 take their format from the packet header, while 0x80–0x87 are
        // read from the payload.
        if (!mpeg_audio && (first->substream_id & 0xF8) == 0xA0) {
            a.format = lpcm_audio_format(first->lpcm_format);
        } else if (!mpeg_audio && (first->substream_id & 0xF8) != 0x80) {
            continue;  // subtitles and other private data
        } else {
            a.format = read_audio_format(payload, !mpeg_audio);
        }
        // The packet holding the first frame header.
        uint64_t before = 0;
        for (const WalkedPack& pack : w.packs)
            for (const WalkedPacket& p : pack.packets) {
                // Sums payload sizes until the total passes the header's stream offset; for
                // example, payloads of 2000 and 2000 with header_offset 2500 pick the second
                // packet. If no packet matches, file_offset stays -1.
                if (p.stream_id != id || a.file_offset >= 0) continue;
                if (a.format.header_offset < before + p.payload_size)
                    a.file_offset = static_cast<int64_t>(p.offset);
                before += p.payload_size;
            }
        facts.audio.push_back(a);
    }
}

// Video positions are offsets in the elementary stream; the report gives file offsets.
void add_video_checks(const StreamFacts& facts, std::vector<VerifyCheck> checks,
                      VerifyReport& report) {
    for (VerifyCheck& c : checks) {
        // Negative positions mean the check has no place and stay as they are; an offset past all
        // video packets becomes -1.
        if (c.position >= 0)
            c.position = facts.video_file_offset(static_cast<uint64_t>(c.position));
        report.checks.push_back(std::move(c));
    }
}

void add_audio_stream_checks(std::span<const uint8_t> bytes, VerifyReport& report) {
    VerifyCheck& c = report.add("Audio frames");
    const AudioFormat f = read_audio_format(bytes, false);
    if (f.kind == AudioKind::Unknown) {
        c.passed = false;
        c.detail = "no MPEG audio frame header";
        return;
    }
    const uint64_t end = mpeg_audio_chain_end(bytes, f.header_offset);
    // Leading bytes, reported at 0, take priority over a frame chain that stops early, which is
    // reported where it stops.
    if (f.header_offset > 0 || end < bytes.size()) {
        c.passed = false;
        c.position = static_cast<int64_t>(f.header_offset > 0 ? 0 : end);
        c.detail = f.header_offset > 0 ? "bytes before the first frame" : "frames lose their sync";
        return;
    }
    c.detail = f.describe();
}

}  // namespace

VerifyReport verify_stream(std::span<const uint8_t> bytes, VerifyTarget target,
                           const std::string& path) {
    VerifyReport report;
    report.path = path;
    report.target = target;
    StreamFacts facts;
    facts.file_size = bytes.size();
    // The audio sync test here needs 0xFF followed by a byte whose top four bits are set.
    if (starts_with_code(bytes, kPackStartCode)) {
        facts.walked = walk_program_stream(bytes);
        report.kind = facts.program_stream() ? "MPEG-2 program stream" : "MPEG-1 system stream";
        if (const auto v = facts.walked->payloads.find(kVideoStreamId);
            v != facts.walked->payloads.end())
            facts.video = scan_video_stream(v->second);
        gather_audio(facts);
        // System-layer checks enter the report before the video and target checks.
        for (VerifyCheck& c : check_system_layer(facts, bytes)) report.checks.push_back(c);
    } else if (starts_with_code(bytes, kSequenceHeaderCode)) {
        facts.video = scan_video_stream(bytes);
        report.kind = "video elementary stream";
    } else if (bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xF0) == 0xF0) {
        report.kind = "MPEG audio elementary stream";
        AudioStreamFacts a;
        a.format = read_audio_format(bytes, false);
        a.file_offset = 0;
        facts.audio.push_back(a);
        add_audio_stream_checks(bytes, report);
    } else {
        report.kind = "unknown";
        VerifyCheck& c = report.add("Stream");
        c.passed = false;
        c.position = 0;
        c.detail = "neither a pack, a sequence header nor an MPEG audio frame first";
        // An unrecognized file gets only this failed check, and target rules never run.
        return report;
    }
    // A multiplex with no video payload leaves this empty.
    if (facts.video) {
        add_video_checks(facts, check_video_structure(*facts.video), report);
        add_video_checks(facts, check_video_buffer(*facts.video), report);
    }
    for (VerifyCheck& c : check_target_rules(facts, target)) report.checks.push_back(c);
    return report;
}

VerifyReport verify_file(const std::string& path, VerifyTarget target) {
    MappedFile file;
    std::string error;
    // On open failure the report holds one failed check carrying the error; otherwise the mapped
    // bytes go to verify_stream.
    if (!file.open(path, error)) {
        VerifyReport report;
        report.path = path;
        report.kind = "unreadable";
        report.target = target;
        VerifyCheck& c = report.add("File");
        c.passed = false;
        c.detail = "cannot be read: " + error;
        return report;
    }
    return verify_stream(file.bytes(), target, path);
}

}  // namespace zentrova

namespace zentrova {

VerifyTarget verify_target_for(SystemType type) {
    // Reserved, and any value outside the listed cases, ends at Any.
    switch (type) {
        case SystemType::Mpeg1:
            return VerifyTarget::Mpeg1;
        case SystemType::Vcd:
            return VerifyTarget::Vcd;
        case SystemType::Mpeg2:
            return VerifyTarget::Mpeg2;
        case SystemType::Dvd:
            return VerifyTarget::Dvd;
        case SystemType::Reserved:
            break;
    }
    return VerifyTarget::Any;
}

}  // namespace zentrova
