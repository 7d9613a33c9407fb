/*
 * Tests the batch commands (add, list, edit, skip, remove, run and encode_one) against a private
 * temporary folder, with no real probing or encoding. The fixture fills a CommandContext with
 * three things. A fake probe accepts any existing file and describes it as a fixed 352x240 stereo
 * source, with no audio when the path contains "silent". A fake runner records the targets of
 * waiting jobs and marks them Done. String streams capture the output. take_out and take_err empty
 * their stream, so each check sees only what the latest command printed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/batch_commands.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;

class BatchCommandTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep concurrent test processes and tests out of each
        // other's folders. remove_all clears whatever an earlier, interrupted run left there.
        dir_ = fs::temp_directory_path() /
               ("zentrova_cmd_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "src");
        ctx_.list_path = (dir_ / "cfg" / "batchJobList.dat").string();
        // load_probe has no reason parameter, so the message produced by probe is dropped on this
        // path.
        ctx_.load_probe = [this](const std::string& path, ProbedSource& p) {
            std::string reason;
            return probe(path, p, reason);
        };
        ctx_.probe = [this](const std::string& path, ProbedSource& p, std::string& reason) {
            return probe(path, p, reason);
        };
        // Stands in for encoding. Jobs not in the "Waiting" status are passed over, so a skipped
        // or finished job never shows up in `ran`. Each job that runs is marked Done in the model,
        // which later listings show.
        ctx_.run = [this](JobListModel& model) {
            for (const EncodingJob& job : model.jobs()) {
                if (job.status != "Waiting") continue;
                ran.push_back(job.target_path);
                model.set_state(job.id, JobState::Done);
            }
            return 0;
        };
        ctx_.out = &out_;
        ctx_.err = &err_;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Existence is the only check. Its message text is the one ErrorsNameTheProblem expects, and
    // every existing path gets the same fixed description.
    bool probe(const std::string& path, ProbedSource& p, std::string& reason) {
        if (!fs::exists(path)) {
            reason = path + ": could not open the file";
            return false;
        }
        p = ProbedSource{};
        p.width = 352;
        p.height = 240;
        p.frame_rate = 29.97f;
        p.bits_per_pixel = 24;
        p.length_frames = 300;
        p.has_usable_audio = 1;
        p.is_stereo = 1;
        p.channels = 2;
        p.sample_rate = 44100;
        p.bits_per_sample = 16;
        p.suggested_video_kbps = 1533;
        if (path.find("silent") != std::string::npos) {
            p.has_usable_audio = 0;
            p.unused_audio_reason = "the source has no audio stream; the output has no audio";
        }
        return true;
    }

    std::string source(const std::string& name) {
        const fs::path p = dir_ / "src" / name;
        // Four bytes are enough, because the fake probe never reads the file.
        std::ofstream(p) << "RIFF";
        return p.string();
    }
    std::string target(const std::string& name) const { return (dir_ / "out" / name).string(); }
    std::string take_out() {
        std::string s = out_.str();
        out_.str({});
        return s;
    }
    std::string take_err() {
        std::string s = err_.str();
        err_.str({});
        return s;
    }

    fs::path dir_;
    CommandContext ctx_;
    std::ostringstream out_, err_;
    std::vector<std::string> ran;
};

TEST_F(BatchCommandTest, AddListEditSkipRemoveRun) {
    // Without assume_yes the question about creating the missing "out" folder would be answered
    // no, and the add would fail.
    ctx_.assume_yes = true;  // the output folder does not exist yet
    ASSERT_EQ(batch_add(ctx_, source("one.avi"), target("one.mpg"), {}), 0) << take_err();
    EXPECT_TRUE(fs::is_directory(dir_ / "out"));
    OptionFlags dvd;
    dvd.preset = "mpeg2-mp-ll";
    // With an empty target the job writes a .mpg next to its source, as the expected "src/two.mpg"
    // below shows.
    ASSERT_EQ(batch_add(ctx_, source("two.avi"), "", dvd), 0) << take_err();
    const std::string added = take_out();
    EXPECT_NE(added.find("Added job 2: " + source("two.avi") + " -> " +
                         (dir_ / "src" / "two.mpg").string()),
              std::string::npos)
        << added;
    EXPECT_NE(added.find("mpeg2-mp-ll, VBR max 4000 kbit/s, 30 fps"), std::string::npos) << added;

    ASSERT_EQ(batch_list(ctx_), 0);
    const std::string listed = take_out();
    EXPECT_NE(listed.find("#  Name  Status   Video"), std::string::npos) << listed;
    EXPECT_NE(listed.find("1  one   Waiting  352x240, 24bpp  stereo,44kHz,16bit  29.97"),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find("2  two"), std::string::npos) << listed;

    OptionFlags cbr;
    cbr.vbr = false;
    cbr.kbps = 3000;
    // Edits only job 2's bit-rate settings, and the command reports the old and new value on one
    // line.
    ASSERT_EQ(batch_edit(ctx_, 2, std::nullopt, cbr), 0) << take_err();
    EXPECT_NE(take_out().find("Video bit rate: VBR max 4000 kbit/s -> CBR 3000 kbit/s"),
              std::string::npos);

    ASSERT_EQ(batch_skip(ctx_, 1), 0);
    EXPECT_EQ(take_out(), "Job 1: Skip\n");

    // Job 1 was skipped, so only job 2 reaches the fake runner.
    ASSERT_EQ(batch_run(ctx_), 0);
    EXPECT_EQ(ran, std::vector<std::string>{(dir_ / "src" / "two.mpg").string()});
    ASSERT_EQ(batch_list(ctx_), 0);
    const std::string after = take_out();
    EXPECT_NE(after.find("1  one   Skip"), std::string::npos) << after;
    EXPECT_NE(after.find("2  two   Done"), std::string::npos) << after;

    // Job numbers follow list position. After job 1 goes, the former job 2 becomes job 1, so this
    // second removal empties the list.
    ASSERT_EQ(batch_remove(ctx_, 1), 0);
    take_out();
    ASSERT_EQ(batch_remove(ctx_, 1), 0);
    EXPECT_FALSE(fs::exists(ctx_.list_path));  // an empty list is no file
    ASSERT_EQ(batch_list(ctx_), 0);
    EXPECT_NE(take_out().find("The batch list is empty."), std::string::npos);
}

TEST_F(BatchCommandTest, QuestionsWithoutAnAnswerAreNo) {
    fs::create_directories(dir_ / "out");
    std::ofstream(target("taken.mpg")) << "old";
    // No input stream and no assume_yes: the overwrite question gets no answer, which counts as
    // no. The command fails and no list file is written.
    EXPECT_EQ(batch_add(ctx_, source("a.avi"), target("taken.mpg"), {}), 1);
    const std::string err = take_err();
    EXPECT_NE(err.find("A MPEG file with the same filename is existing."), std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(ctx_.list_path));

    // Answering "y" only adds the job. Adding never touches the target, which keeps its three
    // bytes.
    std::istringstream yes("y\n");
    ctx_.in = &yes;
    EXPECT_EQ(batch_add(ctx_, source("a.avi"), target("taken.mpg"), {}), 0) << take_err();
    EXPECT_EQ(fs::file_size(target("taken.mpg")), 3u);  // only a new job, the file is as it was
}

TEST_F(BatchCommandTest, ErrorsNameTheProblem) {
    // An .mpg source is refused by its extension before any probe.
    EXPECT_EQ(batch_add(ctx_, source("clip.mpg"), "", {}), 1);
    EXPECT_NE(take_err().find("not an .avi file"), std::string::npos);

    EXPECT_EQ(batch_add(ctx_, (dir_ / "src" / "missing.avi").string(), "", {}), 1);
    EXPECT_NE(take_err().find("missing.avi: could not open the file"), std::string::npos);

    OptionFlags f;
    f.preset = "mpeg1-auto";
    f.kbps = 5000;
    // mpeg1-auto takes no explicit bit rate, so --kbps is refused and named in the message.
    EXPECT_EQ(batch_add(ctx_, source("a.avi"), "", f), 1);
    EXPECT_NE(take_err().find("--kbps"), std::string::npos);

    EXPECT_EQ(batch_edit(ctx_, 1, std::nullopt, {}), 1);
    EXPECT_NE(take_err().find("the batch list is empty"), std::string::npos);
    ASSERT_EQ(batch_add(ctx_, source("a.avi"), "", {}), 0);
    // With one job in the list, number 3 is out of range, and the message gives the valid range.
    EXPECT_EQ(batch_skip(ctx_, 3), 1);
    EXPECT_NE(take_err().find("no job 3: the batch list has jobs 1 to 1"), std::string::npos);

    // A job whose source vanished stays in the list (said so) but cannot be edited.
    fs::remove(dir_ / "src" / "a.avi");
    // The job stays listed as Missing, but editing needs a source that can be probed.
    EXPECT_EQ(batch_edit(ctx_, 1, std::nullopt, {}), 1);
    EXPECT_NE(take_err().find("The source of job 1 is missing"), std::string::npos);
    ASSERT_EQ(batch_list(ctx_), 0);
    EXPECT_NE(take_out().find("1  a     Missing"), std::string::npos);
}

// A target that would overwrite a source, or that two jobs would write, is refused with a
// message naming the file; the list is as it was.
TEST_F(BatchCommandTest, TargetsThatWouldLoseASourceOrAResultAreRefused) {
    ctx_.assume_yes = true;
    const std::string a = source("a.avi"), b = source("b.avi");
    // encode_one refuses a target equal to its source before anything runs.
    EXPECT_EQ(encode_one(ctx_, a, a, {}), 1);
    EXPECT_NE(take_err().find("The MPEG file " + a + " is the job's own source file."),
              std::string::npos);
    EXPECT_TRUE(ran.empty());
    // The same file under another spelling.
    EXPECT_EQ(batch_add(ctx_, a, (dir_ / "src" / ".." / "src" / "a.avi").string(), {}), 1);
    EXPECT_NE(take_err().find("is the job's own source file"), std::string::npos);

    ASSERT_EQ(batch_add(ctx_, a, target("a.mpg"), {}), 0) << take_err();
    ASSERT_EQ(batch_add(ctx_, b, target("b.mpg"), {}), 0) << take_err();
    // A target may not be the source of a job already in the list.
    EXPECT_EQ(batch_add(ctx_, source("c.avi"), a, {}), 1);
    EXPECT_NE(take_err().find("The MPEG file " + a + " is the source of job 1."),
              std::string::npos);
    // Two jobs may not write the same file. Editing job 2 to job 1's target is refused.
    EXPECT_EQ(batch_edit(ctx_, 2, target("a.mpg"), {}), 1);
    EXPECT_NE(
        take_err().find("The MPEG file " + target("a.mpg") + " is already the target of job 1."),
        std::string::npos);
    EXPECT_EQ(batch_edit(ctx_, 2, a, {}), 1);
    EXPECT_NE(take_err().find("is the source of job 1"), std::string::npos);
    take_out();
    // After all the refusals both jobs are still intact and run in list order.
    ASSERT_EQ(batch_run(ctx_), 0);
    EXPECT_EQ(ran, (std::vector<std::string>{target("a.mpg"), target("b.mpg")}));
}

TEST_F(BatchCommandTest, EncodeLeavesTheBatchListAlone) {
    // encode_one runs its job straight away and never creates the batch list file.
    ASSERT_EQ(encode_one(ctx_, source("solo.avi"), "", {}), 0) << take_err();
    EXPECT_EQ(ran, std::vector<std::string>{(dir_ / "src" / "solo.mpg").string()});
    EXPECT_FALSE(fs::exists(ctx_.list_path));
}

// An empty list is not an error: the run reports nothing waiting and returns 0.
TEST_F(BatchCommandTest, RunWithNothingWaiting) {
    EXPECT_EQ(batch_run(ctx_), 0);
    EXPECT_EQ(take_out(), "No job is waiting.\n");
    EXPECT_TRUE(ran.empty());
}

// A job that goes out without the source's audio says why when it is added.
TEST_F(BatchCommandTest, AddWarnsWhenTheSourceAudioIsNotUsed) {
    ctx_.assume_yes = true;
    OptionFlags dvd;
    dvd.preset = "dvd";
    // The silent source's reason from the probe goes to the error stream as a warning, and the
    // summary says "video only".
    ASSERT_EQ(batch_add(ctx_, source("silent.avi"), target("silent.mpg"), dvd), 0);
    EXPECT_NE(take_err().find("warning: the source has no audio stream; the output has no audio\n"),
              std::string::npos);
    EXPECT_NE(take_out().find("video only"), std::string::npos);
    // A source with audio gives no warning.
    ASSERT_EQ(batch_add(ctx_, source("loud.avi"), target("loud.mpg"), dvd), 0);
    EXPECT_EQ(take_err().find("warning: the source"), std::string::npos);
}

// The help text lists presets and option values under both their flag and display names.
TEST(BatchCommandHelp, ListsPresetsAndValues) {
    const std::string help = option_help_text();
    for (const char* part :
         {"mpeg1-auto", "Auto (match source)", "dvd", "MP @ ML (DVD)", "mpeg2-mp-ll", "29.97",
          "384", "1.1250 - CCIR601 525 lines (NTSC)", "2.21:1 Display"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace zentrova
