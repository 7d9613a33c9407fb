/*
 * Builds a two-job batch list in a new folder under /tmp, creates an empty file at each source
 * path and runs the list through run_batch with one StandInEngine each for the video, audio and
 * multiplex stages. Every engine is given ten steps of 40 ms. The folder is created before
 * anything else and removed with all its contents once the batch returns. The batch's exit code is
 * returned unchanged.
 */
#include "cli/demo_command.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/stand_in_engine.h"
#include "cli/batch_run.h"

namespace zentrova::cli {

int run_demo_command() {
    // mkdtemp rewrites the six X characters in place, so the template must be a writable char
    // array and not a string literal.
    char folder_template[] = "/tmp/zentrova-demo-XXXXXX";
    const char* folder = ::mkdtemp(folder_template);
    if (folder == nullptr) {
        std::perror("zentrova-cli: cannot create the demo folder");
        return 1;
    }
    ::setenv("TMPDIR", folder, 1);  // temporary streams go there too
    const std::string dir = folder;

    std::vector<EncodingJob> jobs(2);
    jobs[0].source_path = dir + "/holiday.avi";
    jobs[0].target_path = dir + "/holiday.mpg";
    jobs[0].profile_family = 0, jobs[0].profile_slot = 1;
    jobs[0].video_bit_rate_kbps = 1150, jobs[0].frame_rate_index = 2;
    jobs[0].source_frame_rate = 25.0f, jobs[0].audio_bit_rate_index = 11;
    jobs[1].source_path = dir + "/wedding.avi";
    jobs[1].target_path = dir + "/wedding.mpg";
    jobs[1].profile_family = 1, jobs[1].profile_slot = 6;
    jobs[1].video_bit_rate_kbps = 9000, jobs[1].frame_rate_index = 3;
    jobs[1].source_frame_rate = 29.97f, jobs[1].audio_bit_rate_index = 11;

    JobListModel model;
    for (const EncodingJob& job : jobs) {
        // Each source path gets an empty file before its job is appended, so the path exists when
        // the batch reaches that job.
        std::FILE* source = std::fopen(job.source_path.c_str(), "wb");  // stand-in sources
        if (source) std::fclose(source);
        model.append(job, row_texts_without_probe(job));
    }
    std::puts("Demo batch with stand-in engines (no real encoding yet).");
    StandInEngine::Behaviour behaviour;
    behaviour.steps = 10;
    behaviour.step_delay = std::chrono::milliseconds(40);
    // run_batch calls this factory with an EngineContext, and each call builds a new set of three
    // engines that share the same behaviour settings.
    const int code = run_batch(model, [&](const EngineContext& ctx) {
        PipelineEngines engines;
        engines.video =
            std::make_unique<StandInEngine>(ctx, StandInEngine::Stage::Video, behaviour);
        engines.audio =
            std::make_unique<StandInEngine>(ctx, StandInEngine::Stage::Audio, behaviour);
        engines.mux = std::make_unique<StandInEngine>(ctx, StandInEngine::Stage::Mux, behaviour);
        return engines;
    });
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing, so the batch's exit code is
    // still returned.
    std::filesystem::remove_all(dir, ec);
    return code;
}

}  // namespace zentrova::cli
