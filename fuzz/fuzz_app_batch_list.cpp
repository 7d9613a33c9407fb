// Fuzz target: a damaged or hostile batch list file. The list is read as every front end
// reads it (lock, mending, refused records); every job that loads must give its row texts,
// go through the per-system set-up of a job start, reopen in the option rules and make a
// job again without fault.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/batch_list_file.h"
#include "app/job_list_model.h"
#include "app/option_state.h"
#include "app/option_view.h"
#include "app/row_texts.h"
#include "app/system_setup.h"

namespace {

class SilentOptionView final : public zentrova::OptionView {
  public:
    void warn(const std::string&) override {}
    bool ask_yes_no(const std::string&) override { return false; }
    void log_line(const std::string&) override {}
};

// A folder of its own: the reader keeps damaged lists beside the list.
std::string list_path() {
    static const std::string folder = [] {
        char name[] = "/tmp/fuzz_batch_list_XXXXXX";
        const char* made = ::mkdtemp(name);
        return std::string(made ? made : "/tmp");
    }();
    return folder + "/batchJobList.dat";
}

void remove_folder_contents(const std::string& list) {
    const std::string folder = list.substr(0, list.rfind('/'));
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') std::remove((folder + "/" + e->d_name).c_str());
        ::closedir(dir);
    }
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
    const zentrova::BatchListStore store(path);
    zentrova::JobListModel model;
    model.attach_store(&store, [&](const std::string&, zentrova::ProbedSource& p) {
        p = probe;
        return true;
    });
    std::vector<std::string> notes;
    std::string error;
    model.reload(notes, error);
    SilentOptionView view;
    for (const zentrova::EncodingJob& job : model.jobs()) {
        (void)zentrova::row_texts(job, probe);
        zentrova::EncodingSettings settings;
        zentrova::SetupDriverState driver;
        (void)zentrova::configure_settings(
            job, zentrova::Preferences{}, settings, driver,
            [](std::string_view prefix) { return "/nonexistent/" + std::string(prefix); });
        zentrova::OptionState state = zentrova::options_for_edit(job, probe);
        zentrova::open_options(state);
        if (zentrova::confirm(state, view)) (void)zentrova::make_job(state, probe);
    }
    remove_folder_contents(path);
    return 0;
}
