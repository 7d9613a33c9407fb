#include "app/source_length.h"

#include "avi/avi_file.h"
#include "common/text_format.h"

namespace zentrova {

std::string missing_frames_reason(const avi::AviFile& file) {
    using namespace avi;
    const int video = file.find_stream(StreamKind::video);
    if (video < 0) return {};
    const AviFileInfo& info = file.info();
    const AviStreamInfo& stream = file.stream_info(video);
    // An OpenDML file counts all its parts in 'dmlh'; the stream header and 'avih' of such a
    // file often count only the first part.
    uint32_t announced = info.open_dml ? info.header_total_frames : stream.header_length;
    if (announced == 0) announced = info.header_total_frames;
    const uint32_t present = info.length_frames;
    if (announced <= present) return {};
    return strprintf(
        "the file holds %u of the %u video frames its header announces (it may have been cut "
        "short); the %u frames present are encoded",
        present, announced, present);
}

std::string missing_frames_reason_of(const std::string& path) {
    avi::AviFile::OpenResult opened = avi::AviFile::open(path);
    if (!opened) return {};
    return missing_frames_reason(*opened.file);
}

}  // namespace zentrova
