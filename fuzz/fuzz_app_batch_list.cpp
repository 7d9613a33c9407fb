// Fuzz target: a damaged or hostile batch list file. Every record that loads must give its
// row texts, reopen in the option rules and make a job again without fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/batch_list_file.h"
#include "app/job_list_model.h"
#include "app/option_state.h"
#include "app/option_view.h"
#include "app/row_texts.h"

namespace {

class SilentOptionView final : public zentrova::OptionView {
  public:
    void warn(const std::string&) override {}
    bool ask_yes_no(const std::string&) override { return false; }
    void log_line(const std::string&) override {}
};

std::string list_path() {
    static const std::string path = "/tmp/fuzz_batch_list_" + std::to_string(::getpid());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = list_path();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    zentrova::ProbedSource probe;
    probe.width = 352;
    probe.height = 240;
    probe.bits_per_pixel = 24;
    probe.length_frames = 250;
    probe.frame_rate = 25.0f;
    probe.suggested_video_kbps = 1150;
    probe.has_usable_audio = 1;
    probe.is_stereo = 1;
    zentrova::JobListModel model;
    zentrova::load_batch_list(
        path,
        [&](const std::string&, zentrova::ProbedSource& p) {
            p = probe;
            return true;
        },
        model);
    SilentOptionView view;
    for (const zentrova::EncodingJob& job : model.jobs()) {
        (void)zentrova::row_texts(job, probe);
        zentrova::OptionState state = zentrova::options_for_edit(job, probe);
        zentrova::open_options(state);
        if (zentrova::confirm(state, view)) (void)zentrova::make_job(state, probe);
    }
    std::remove(path.c_str());
    return 0;
}
