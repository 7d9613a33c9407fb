/*
 * Maps a video elementary-stream offset to its file offset by walking the video packets' payloads
 * in file order.
 */
#include "verify/stream_facts.h"

namespace zentrova {

int64_t StreamFacts::video_file_offset(uint64_t es_offset) const {
    if (!walked) return static_cast<int64_t>(es_offset);
    uint64_t before = 0;
    for (const WalkedPack& pack : walked->packs) {
        for (const WalkedPacket& packet : pack.packets) {
            if (packet.stream_id != kVideoStreamId) continue;
            // For example, with before 2000, payload 2028 and offset 2100, the byte lands 100
            // bytes into this payload.
            if (es_offset < before + packet.payload_size)
                return static_cast<int64_t>(packet.payload_offset + (es_offset - before));
            before += packet.payload_size;
        }
    }
    return -1;
}

}  // namespace zentrova
