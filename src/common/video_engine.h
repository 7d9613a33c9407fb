#pragma once

#include <cstdint>

#include "common/encoding_settings.h"
#include "common/engine.h"

namespace zentrova {

// The video encoder as the driver sees it: besides the worker messages, the driver opens
// and closes the job's source on its own thread and logs the picture count.
class VideoEngine : public Engine {
  public:
    // Opens the source named in the settings; reports its own reason on failure.
    virtual bool open_source_avi() = 0;
    virtual void close_source_avi() = 0;
    // Pictures the prepared job sets out to code.
    virtual int32_t frame_count() const = 0;
    // The settings as the preparation derived them from the source (picture and display
    // sizes, frame rate); the driver copies those fields into the shared record.
    virtual const EncodingSettings& prepared_settings() const = 0;
};

}  // namespace zentrova
