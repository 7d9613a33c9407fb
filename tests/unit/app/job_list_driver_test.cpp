#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/job_list_driver_view.h"
#include "app/pipeline.h"
#include "app/stand_in_engine.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;

// Mutes logging, progress and the running flag, and answers every question with yes. It collects
// both errors and info messages in one list, so an empty list means no box of either kind was
// shown.
class QuietJobListView final : public JobListDriverView {
  public:
    using JobListDriverView::JobListDriverView;
    void log_line(const std::string&) override {}
    void set_progress(int) override {}
    void set_running(bool) override {}
    void show_error(const std::string& text) override { errors.push_back(text); }
    void show_info(const std::string& text) override { errors.push_back(text); }
    bool ask_yes_no(const std::string&) override { return true; }
    std::vector<std::string> errors;
};

// The driver walks the rows in view order; statuses land in the right rows and jobs even
// when the view is sorted differently from the collection.
TEST(JobListDriver, SortedViewRunsWaitingRowsTopDown) {
    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's way.
    const fs::path dir =
        fs::temp_directory_path() / ("zentrova_jl_driver_" + std::to_string(getpid()));
    // TMPDIR is pointed at this folder next. temp_directory_path reads it on POSIX, so later
    // temporary-folder lookups land in the folder that remove_all clears at the end.
    fs::create_directories(dir);
    ::setenv("TMPDIR", dir.c_str(), 1);

    JobListModel model;
    for (const char* name : {"c", "a", "b"}) {
        EncodingJob job;
        job.source_path = (dir / (std::string(name) + ".avi")).string();
        // Writes four bytes so that each source file exists on disk.
        std::ofstream(job.source_path) << "RIFF";
        job.target_path = (dir / (std::string(name) + ".mpg")).string();
        job.profile_family = 0;
        job.profile_slot = 1;
        job.video_bit_rate_kbps = 1150;
        job.frame_rate_index = 2;
        job.source_frame_rate = 25.0f;
        job.audio_bit_rate_index = 11;
        // b is the only job marked Skip, so it must produce no output.
        job.status = std::string(name) == "b" ? "Skip" : "Waiting";
        RowTexts cells;
        cells[kColumnName] = name;
        cells[kColumnStatus] = job.status;
        cells[kColumnTarget] = job.target_path;
        model.append(job, cells);
    }
    model.sort_by_column(kColumnName);  // view: a, b, c; collection: c, a, b

    QuietJobListView view(model);
    std::vector<std::string> video_runs;
    {
        EncodingPipeline pipeline(view, [&](const EngineContext& ctx) {
            PipelineEngines e;
            e.video = std::make_unique<StandInEngine>(ctx, StandInEngine::Stage::Video,
                                                      StandInEngine::Behaviour{});
            e.audio = std::make_unique<StandInEngine>(ctx, StandInEngine::Stage::Audio,
                                                      StandInEngine::Behaviour{});
            e.mux = std::make_unique<StandInEngine>(ctx, StandInEngine::Stage::Mux,
                                                    StandInEngine::Behaviour{});
            return e;
        });
        // run_until_idle drains the work that encoding_command queued. shut_down runs before the
        // block ends, so the pipeline is gone before the checks below.
        pipeline.driver().encoding_command();
        pipeline.run_until_idle();
        pipeline.shut_down();
    }
    // Any error or info box during the run would have put text here.
    EXPECT_TRUE(view.errors.empty());
    EXPECT_EQ(model.cell(0, kColumnName), "a");
    EXPECT_EQ(model.row_status(0), "Done");
    EXPECT_EQ(model.row_status(1), "Skip");
    EXPECT_EQ(model.row_status(2), "Done");
    EXPECT_EQ(model.jobs()[0].status, "Done");  // c
    EXPECT_EQ(model.jobs()[1].status, "Done");  // a
    EXPECT_EQ(model.jobs()[2].status, "Skip");  // b
    // Only the two Waiting rows write an MPEG file.
    EXPECT_TRUE(fs::exists(dir / "a.mpg"));
    EXPECT_TRUE(fs::exists(dir / "c.mpg"));
    EXPECT_FALSE(fs::exists(dir / "b.mpg"));

    ::unsetenv("TMPDIR");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zentrova
