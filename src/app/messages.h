#pragma once

#include <cstdint>

namespace zentrova {

// Messages between the driver and the workers. The numbers are the product's protocol:
// logs and tests name them.
enum class Message : int32_t {
    ShutDown = 1024,        // to a worker: end its thread
    ErrorQueued = 1025,     // to the UI: error texts wait in their queue
    LogQueued = 1026,       // to the UI: log lines wait
    Prepare = 1027,         // to a worker: prepare for the job; reply 1 = ready
    Run = 1028,             // to a worker (posted): run the stage
    ProgressQueued = 1029,  // to the UI: progress percentages wait
    VideoDone = 1030,       // to the UI: video run finished, parameter = success
    AudioDone = 1031,       // to the UI: audio run finished
    MuxDone = 1032,         // to the UI: multiplexing finished
    Stop = 1033,            // to a worker: release the job's resources
};

}  // namespace zentrova
