/*
 * Runs the encoding pipeline end to end with scripted StandInEngine objects for video, audio and
 * multiplexing, and checks what the driver shows through a recording view: the log transcript, row
 * statuses, saves, questions and errors, plus the files left on disk. The fixture writes
 * placeholder sources into a per-test folder and points TMPDIR at it, so temporary streams land
 * where temp_files can see them. It builds the pipeline with an engine factory that keeps raw
 * pointers to the engines it creates, and a clock that advances 1500 ticks per read. start presses
 * Encoding once, runs until idle, then copies the queue's jobs back so assertions see final
 * statuses. Aborts are injected from inside the view's progress callback.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "app/pipeline.h"
#include "app/stand_in_engine.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;
using Behaviour = StandInEngine::Behaviour;
using Lines = std::vector<std::string>;

// Records what the driver shows; rows are the jobs in collection order.
class RecordingView final : public DriverView {
  public:
    // Rows follow the collection order, and each row's text starts from the job's own status, so
    // rows the driver never touches keep it.
    explicit RecordingView(const std::vector<EncodingJob>& jobs) {
        for (const auto& job : jobs) {
            queue.append(job);
            status.push_back(job.status);
        }
    }
    JobQueue& job_queue() override { return queue; }
    std::vector<JobId> job_order() const override {
        std::vector<JobId> ids;
        for (const auto& e : queue.entries()) ids.push_back(e.job.id);
        return ids;
    }
    // The row is looked up by id on every change, so two jobs with equal targets still update
    // their own rows; saves counts how often the driver persisted the list.
    void job_changed(JobId id, bool saved) override {
        const std::size_t row = queue.index_of(id);
        status[row] = JobQueue::status_text(queue.entries()[row]);
        if (saved) ++saves;
    }
    void select_job(JobId id) override { selected = static_cast<int>(queue.index_of(id)); }
    void log_line(const std::string& text) override {
        log.push_back(text);
        // A line indented by exactly four spaces becomes the current stage, such as "
        // Video..."; blank lines fail the size test and six-space detail lines fail the
        // fifth-character test, so stage always holds the latest four-space line.
        if (text.rfind("    ", 0) == 0 && text.size() > 4 && text[4] != ' ') stage = text;
    }
    void set_progress(int percent) override {
        progress.push_back(percent);
        // Stop is pressed at most once, because abort_in_stage is cleared first; requiring a
        // percent above zero waits for real progress in that stage rather than a reset to 0.
        if (abort_in_stage == stage && percent > 0 && on_stop) {
            abort_in_stage.clear();
            on_stop();
        }
    }
    void set_running(bool r) override { running_states.push_back(r); }
    void show_error(const std::string& text) override { errors.push_back(text); }
    void show_info(const std::string& text) override { infos.push_back(text); }
    // Always answers Yes, so a pressed Stop is always confirmed.
    bool ask_yes_no(const std::string& text) override {
        questions.push_back(text);
        return true;
    }

    JobQueue queue;
    Lines status, log, errors, infos, questions;
    std::vector<int> progress;
    std::vector<bool> running_states;
    int selected = -1, saves = 0;
    std::string stage, abort_in_stage;
    std::function<void()> on_stop;
};

class DriverTest : public testing::Test {
  protected:
    void SetUp() override {
        // Folder names carry the pid and the test name, so tests never share files; TMPDIR is set
        // to this folder so the pipeline's temporary streams appear in dir_.
        dir_ = fs::temp_directory_path() /
               ("zentrova_driver_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        ::setenv("TMPDIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        // The pipeline and its engines are destroyed before the folder they wrote into is removed.
        pipeline_.reset();
        fs::remove_all(dir_);
        ::unsetenv("TMPDIR");
    }

    EncodingJob add_job(const std::string& name, int family, int slot, float fps,
                        int video_only = 0) {
        EncodingJob job;
        job.source_path = (dir_ / (name + ".avi")).string();
        std::ofstream(job.source_path) << "RIFF";  // the stand-in engines never read it
        job.target_path = (dir_ / (name + ".mpg")).string();
        job.profile_family = family;
        job.profile_slot = slot;
        // 1150 kbps matches the 1150000 case of bit_rate_text, giving the "1.10Mbps Bitrate"
        // expected in the transcripts.
        job.video_bit_rate_kbps = 1150;
        job.frame_rate_index = 2;
        job.source_frame_rate = fps;
        job.audio_bit_rate_index = 11;
        job.video_only = video_only;
        jobs_.push_back(job);
        return job;
    }

    // Builds the pipeline and presses Encoding; with abort_stage set, the view presses
    // Stop (answering Yes) at the first progress of that stage.
    void start(Behaviour video = {}, Behaviour audio = {}, Behaviour mux = {},
               const std::string& abort_stage = {}) {
        view_ = std::make_unique<RecordingView>(jobs_);
        view_->abort_in_stage = abort_stage;
        // The factory captures start's behaviours by reference, so it may only be called while
        // start is running; each call overwrites video_, audio_ and mux_, so assertions see the
        // engines of the last job run.
        pipeline_ = std::make_unique<EncodingPipeline>(
            *view_,
            [&](const EngineContext& ctx) {
                PipelineEngines e;
                auto v = std::make_unique<StandInEngine>(ctx, StandInEngine::Stage::Video, video);
                auto a = std::make_unique<StandInEngine>(ctx, StandInEngine::Stage::Audio, audio);
                auto m = std::make_unique<StandInEngine>(ctx, StandInEngine::Stage::Mux, mux);
                video_ = v.get(), audio_ = a.get(), mux_ = m.get();
                e.video = std::move(v), e.audio = std::move(a), e.mux = std::move(m);
                return e;
            },
            [this] { return tick_ += 1500; });
        pipeline_->preferences() = preferences_;
        // Pressing Encoding while running acts as Stop; the callback is installed before the first
        // press so an armed abort can fire inside run_until_idle.
        view_->on_stop = [this] { pipeline_->driver().encoding_command(); };
        pipeline_->driver().encoding_command();
        pipeline_->run_until_idle();
        // The view's queue is the one the driver changed; without this copy jobs_ would still hold
        // the statuses from add_job.
        jobs_ = view_->queue.jobs();
    }

    // Temporary streams left in the temporary folder, and partial targets beside them.
    Lines temp_files() const {
        Lines names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("zentrova-", 0) == 0 || n.rfind(".", 0) == 0) names.push_back(n);
        }
        // Sorting makes the result independent of directory iteration order.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    Preferences preferences_;
    std::vector<EncodingJob> jobs_;
    std::unique_ptr<RecordingView> view_;
    std::unique_ptr<EncodingPipeline> pipeline_;
    // Not owned: they point into the pipeline's engines and dangle once pipeline_ is reset.
    StandInEngine *video_ = nullptr, *audio_ = nullptr, *mux_ = nullptr;
    std::atomic<uint32_t> tick_{0};
};

TEST_F(DriverTest, SuccessfulJobTranscriptAndStageOrder) {
    add_job("a", 0, 1, 25.0f);
    start();
    const Lines expected = {
        " ",
        "Encoding AVI file :",
        "    " + jobs_[0].source_path,
        " ",
        "    Video...",
        "      MPEG-1, 0X0 @ 25.00, 1.10Mbps Bitrate",
        "      Total frame : 250",
        " ",
        "    Video encoding finished : 1.50[sec]",
        " ",
        "    Audio...",
        "      Layer 2, 224Kbps bitrate",
        " ",
        "    Multiplexing...",
        "      System type : MPEG-1",
        // The output is verified (the preference is on by default): a stand-in's bytes are
        // no MPEG stream.
        "    Verify: FAIL, 1 of 1 checks (mpeg1): Stream at byte 0: neither a pack, a sequence "
        "header nor an MPEG audio frame first",
        " ",
        "    Encoding finished : 3.00[sec]",
    };
    EXPECT_EQ(view_->log, expected);
    EXPECT_EQ(jobs_[0].status, "Done");
    EXPECT_EQ(view_->status[0], "Done");
    EXPECT_EQ(view_->saves, 1);
    EXPECT_EQ(view_->selected, 0);
    // Only the video engine opens and closes the source; audio and mux see prepare, run and stop
    // in that order.
    EXPECT_EQ(video_->calls(), (Lines{"open", "prepare", "run", "stop", "close"}));
    EXPECT_EQ(audio_->calls(), (Lines{"prepare", "run", "stop"}));
    EXPECT_EQ(mux_->calls(), (Lines{"prepare", "run", "stop"}));
    EXPECT_TRUE(fs::exists(jobs_[0].target_path));
    EXPECT_TRUE(temp_files().empty());  // both temporary streams deleted
    // The progress bar is set back to 0 when the batch ends, and set_running reports true once at
    // the start and false once at the end.
    EXPECT_EQ(view_->progress.back(), 0);
    EXPECT_EQ(view_->running_states, (std::vector<bool>{true, false}));
}

// A DVD with LPCM audio says in its summary that the video gave up part of the mux rate,
// and names the audio format instead of a Layer II bit rate.
TEST_F(DriverTest, LpcmDvdJobSaysSoInTheSummaryAndTheAudioLine) {
    // LPCM comes from the preferences, not the job, so both DVD jobs use it, yet only the job with
    // audio mentions it in its summary and audio lines.
    preferences_.dvd_audio = DvdAudio::Lpcm;
    add_job("lpcm", 1, 6, 25.0f);
    add_job("lpcm_video_only", 1, 6, 25.0f, 1);
    start();
    const auto has = [&](const std::string& line) {
        return std::count(view_->log.begin(), view_->log.end(), line);
    };
    EXPECT_EQ(has("      DVD, 0X0 @ 25.00, 1.10Mbps Bitrate, LPCM audio: video at most 8000Kbps"),
              1);
    EXPECT_EQ(has("      DVD, 0X0 @ 25.00, 1.10Mbps Bitrate"), 1);  // the video-only job
    EXPECT_EQ(has("      LPCM, 48 kHz 16 bit stereo"), 1);
    EXPECT_EQ(has("      Layer 2, 224Kbps bitrate"), 0);
}

TEST_F(DriverTest, VideoOnlyJobsMultiplexOnlyWhenSlowMpeg1) {
    struct Case {
        int family;
        float fps;
        Lines tail;
        bool mux_ran;
    };
    // Worked cases: family 0 at 15 fps still multiplexes and ends with the "[sec]" line after
    // Multiplexing; family 0 at 25 fps and family 1 at 15 fps end right after video with the "1.50
    // sec" form and never call the mux engine.
    const Case cases[] = {
        {0,
         15.0f,
         {"      Total frame : 250", " ", "    Video encoding finished : 1.50[sec]", " ",
          "    Multiplexing...", "      System type : MPEG-1", " ",
          "    Encoding finished : 3.00[sec]"},
         true},
        {0, 25.0f, {"      Total frame : 250", " ", "    Encoding finished : 1.50 sec"}, false},
        {1, 15.0f, {"      Total frame : 250", " ", "    Encoding finished : 1.50 sec"}, false},
    };
    preferences_.verify_output = false;  // no verify line after the transcript
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " fps " << c.fps);
        jobs_.clear();
        // The clock restarts at zero for each case so every expected timing reads 1.50 or 3.00.
        tick_ = 0;
        add_job("v", c.family, 1, c.fps, /*video_only=*/1);
        start();
        // Only the last lines are compared, since the head of the transcript is the same for every
        // case.
        const Lines tail(view_->log.end() - static_cast<long>(c.tail.size()), view_->log.end());
        EXPECT_EQ(tail, c.tail);
        EXPECT_EQ(audio_->calls(), Lines{});
        EXPECT_EQ(!mux_->calls().empty(), c.mux_ran);
        EXPECT_EQ(jobs_[0].status, "Done");
        EXPECT_TRUE(fs::exists(jobs_[0].target_path));
        EXPECT_TRUE(temp_files().empty());
        // A fresh pipeline is built by the next start, and the target is removed so the next
        // case's existence check cannot pass on this case's file.
        pipeline_.reset();
        fs::remove(jobs_[0].target_path);
    }
}

// Rows marked "Skip" or "Done" are passed over without writing their targets, while both remaining
// jobs run in collection order, one DVD among them.
TEST_F(DriverTest, BatchRunsWaitingJobsInOrderAndPassesOverOthers) {
    add_job("first", 0, 1, 25.0f);
    add_job("skipped", 0, 1, 25.0f);
    jobs_[1].status = "Skip";
    add_job("done", 1, 6, 25.0f);
    jobs_[2].status = "Done";
    add_job("second", 1, 6, 25.0f);
    start();
    EXPECT_EQ(jobs_[0].status, "Done");
    EXPECT_EQ(jobs_[1].status, "Skip");
    EXPECT_EQ(jobs_[3].status, "Done");
    EXPECT_FALSE(fs::exists(jobs_[1].target_path));
    EXPECT_FALSE(fs::exists(jobs_[2].target_path));
    EXPECT_TRUE(fs::exists(jobs_[3].target_path));
    // Exactly two "Encoding AVI file :" headers appear, one per job that ran.
    EXPECT_EQ(std::count(view_->log.begin(), view_->log.end(), "Encoding AVI file :"), 2);
    EXPECT_NE(
        std::find(view_->log.begin(), view_->log.end(), "      DVD, 0X0 @ 25.00, 1.10Mbps Bitrate"),
        view_->log.end());
}

// With no waiting row the driver logs nothing, never reports running and opens no source.
TEST_F(DriverTest, NoWaitingRowDoesNothing) {
    add_job("a", 0, 1, 25.0f);
    jobs_[0].status = "Done";
    start();
    EXPECT_TRUE(view_->log.empty());
    EXPECT_TRUE(view_->running_states.empty());
    EXPECT_TRUE(video_->calls().empty());
}

TEST_F(DriverTest, AbortInEachStageDeletesItsFilesAndKeepsTheJobWaiting) {
    struct Case {
        std::string stage;
        int video_only;
        bool target_left;  // never: the stream goes to a temporary name beside the target
    };
    // Each case makes only the stopped stage's engine wait for the abort and arms the view to
    // press Stop at that stage's first progress; the second job shows that the batch stops rather
    // than going on.
    const Case cases[] = {
        {"    Video...", 0, false},
        {"    Audio...", 0, false},
        {"    Multiplexing...", 0, false},
        {"    Video...", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage + (c.video_only ? " video-only" : ""));
        jobs_.clear();
        add_job("a", 1, 3, 25.0f, c.video_only);
        add_job("b", 1, 3, 25.0f);
        Behaviour waits;
        waits.wait_for_abort = true;
        Behaviour video, audio, mux;
        if (c.stage == "    Video...") video = waits;
        if (c.stage == "    Audio...") audio = waits;
        if (c.stage == "    Multiplexing...") mux = waits;
        start(video, audio, mux, c.stage);
        EXPECT_EQ(view_->questions, Lines{"Are you sure to quite?"});
        EXPECT_EQ(view_->log.back(), "    Encoding aborted");
        EXPECT_EQ(view_->status[0], "Waiting");
        EXPECT_EQ(jobs_[0].status, "Waiting");
        EXPECT_EQ(view_->status[1], "Waiting");  // the batch stops after an abort
        EXPECT_TRUE(temp_files().empty());
        EXPECT_EQ(fs::exists(jobs_[0].target_path), c.target_left);
        // The video engine's source is closed last whichever stage was stopped.
        EXPECT_EQ(video_->calls().back(), "close");
        pipeline_.reset();
        fs::remove(jobs_[0].target_path);
    }
}

TEST_F(DriverTest, ReadOnlyTargetFailsItsJobAndTheBatchGoesOn) {
    add_job("locked", 0, 1, 25.0f);
    add_job("next", 0, 1, 25.0f);
    // The old content is written first so the end of the test can prove the failed job left it
    // unchanged; 0444 makes the file read-only.
    std::ofstream(jobs_[0].target_path) << "existing";
    ::chmod(jobs_[0].target_path.c_str(), 0444);
    start();
    ASSERT_EQ(view_->errors.size(), 1u);
    EXPECT_EQ(
        view_->errors[0].rfind("The MPEG file " + jobs_[0].target_path + " cannot be written: ", 0),
        0u)
        << view_->errors[0];
    EXPECT_EQ(view_->status[0], "Skip");
    EXPECT_EQ(view_->status[1], "Done");
    // The read-only job counts as the one failure, while the next job still finishes "Done".
    EXPECT_EQ(pipeline_->driver().failed_jobs(), 1);
    std::ifstream in(jobs_[0].target_path);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "existing");  // never touched
}

// A missing source shows "Missing" in the row while the stored status stays "Waiting"; it raises
// no error dialog and is not counted as a failed job.
TEST_F(DriverTest, MissingSourceKeepsItsJobWaitingAndTheBatchGoesOn) {
    add_job("away", 0, 1, 25.0f);
    add_job("here", 0, 1, 25.0f);
    fs::remove(jobs_[0].source_path);
    start();
    EXPECT_EQ(view_->status[0], "Missing");
    EXPECT_EQ(jobs_[0].status, "Waiting");
    EXPECT_EQ(view_->status[1], "Done");
    EXPECT_TRUE(view_->errors.empty());
    EXPECT_NE(std::find(view_->log.begin(), view_->log.end(),
                        "    Source missing, job left waiting : " + jobs_[0].source_path +
                            " (No such file or directory)"),
              view_->log.end());
    EXPECT_EQ(pipeline_->driver().failed_jobs(), 0);
}

// Two jobs that came to share a target are still two jobs: each runs once, by its id.
TEST_F(DriverTest, JobsAreTakenByIdNeverByTarget) {
    add_job("one", 0, 1, 25.0f);
    add_job("two", 0, 1, 25.0f);
    jobs_[1].target_path = jobs_[0].target_path;
    start();
    EXPECT_EQ(view_->status, (Lines{"Done", "Done"}));
    // Collects the source lines, which begin with four spaces and the test folder, in log order;
    // one per job proves each job ran once with its own source despite the shared target.
    Lines opened;
    for (const auto& line : view_->log)
        if (line.rfind("    " + dir_.string(), 0) == 0) opened.push_back(line);
    EXPECT_EQ(opened, (Lines{"    " + jobs_[0].source_path, "    " + jobs_[1].source_path}));
}

TEST_F(DriverTest, FailuresAreReportedMarkedSkipAndTheBatchGoesOn) {
    struct Case {
        Behaviour video, audio, mux;
        std::string message;
    };
    Behaviour refuse;
    refuse.prepare_ok = false;
    Behaviour fail;
    fail.run_ok = false;
    Behaviour closed;
    closed.open_ok = false;
    // Each case makes one engine fail at one step: opening the source, preparing, or running; the
    // other engines behave normally.
    const Case cases[] = {
        {closed, {}, {}, "Can not open AVI file : "},
        {refuse, {}, {}, "An error occurred while preparing for video encoding process."},
        {{}, refuse, {}, "An error occurred while preparing for audio encoding process."},
        {{}, {}, refuse, "An error occurred while preparing for multiplexing process."},
        {fail, {}, {}, "Video encoding process failed."},
        {{}, fail, {}, "Audio encoding process failed."},
        {{}, {}, fail, "Multiplexing process failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        jobs_.clear();
        add_job("a", 0, 1, 25.0f);
        add_job("b", 0, 1, 25.0f);
        start(c.video, c.audio, c.mux);
        // Every failing job gets its message, naming the job's files.
        for (const EncodingJob& job : jobs_) {
            const std::string files = "Job: " + job.source_path + " -> " + job.target_path;
            const auto shown = std::find_if(
                view_->errors.begin(), view_->errors.end(),
                [&](const std::string& e) { return e.find(files) != std::string::npos; });
            // Stops this case if a job's message is absent, printing every error that was shown.
            ASSERT_NE(shown, view_->errors.end()) << files << "\n"
                                                  << testing::PrintToString(view_->errors);
            EXPECT_EQ(shown->rfind(c.message, 0), 0u) << *shown;
            // Failure messages must not offer to exit the application.
            EXPECT_EQ(shown->find("Exit the application"), std::string::npos);
        }
        EXPECT_EQ(jobs_[0].status, "Skip");
        EXPECT_EQ(jobs_[1].status, "Skip");  // the stand-ins fail every job alike
        EXPECT_EQ(view_->saves, 2);          // each status saved as its job ended
        EXPECT_EQ(pipeline_->driver().failed_jobs(), 2);
        EXPECT_NE(std::find(view_->log.begin(), view_->log.end(),
                            "    Encoding failed, job marked Skip : " + jobs_[0].target_path),
                  view_->log.end());
        EXPECT_TRUE(temp_files().empty());
        // A failed job leaves no target behind, since output is written under a temporary name
        // first.
        EXPECT_FALSE(fs::exists(jobs_[0].target_path));
        EXPECT_FALSE(pipeline_->driver().running());
        pipeline_.reset();
    }
}

TEST(DriverTexts, BitRateText) {
    struct Case {
        double bit_rate;
        int constant;
        std::string text;
    };
    // Worked cases: 800000/1024 is 781.25, shown as 781Kbps; 1048575 stays below 1024*1024 and
    // truncates to 1023Kbps; 1048576 switches to Mbps as 1.00, and 1150000/1048576 is about 1.097,
    // so 1.10Mbps; a constant flag of 0 gives "Variable Bitrate" whatever the rate.
    const Case cases[] = {
        {800000.0, 1, "781Kbps Bitrate"},   {1150000.0, 1, "1.10Mbps Bitrate"},
        {1048575.0, 1, "1023Kbps Bitrate"}, {1048576.0, 1, "1.00Mbps Bitrate"},
        {9800000.0, 0, "Variable Bitrate"},
    };
    for (const Case& c : cases) {
        EncodingSettings s;
        s.bit_rate = c.bit_rate;
        s.constant_bit_rate = c.constant;
        EXPECT_EQ(bit_rate_text(s), c.text);
    }
}

}  // namespace
}  // namespace zentrova
