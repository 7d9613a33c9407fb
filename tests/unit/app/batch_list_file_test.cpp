#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/batch_list_file.h"
#include "app/job_list_model.h"
#include "job_list_fixtures.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;

using namespace job_list_fixtures;

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BatchListTest : public TempFolderTest {
  protected:
    std::string list_path() const { return (dir_ / "cfg" / "batchJobList.dat").string(); }

    void write_records(const std::vector<EncodingJob>& jobs, std::size_t extra_bytes = 0) {
        fs::create_directories(dir_ / "cfg");
        std::ofstream out(list_path(), std::ios::binary);
        for (const auto& j : jobs) {
            const auto r = j.to_record();
            out.write(reinterpret_cast<const char*>(r.data()),
                      static_cast<std::streamsize>(r.size()));
        }
        out << std::string(extra_bytes, '\0');
    }

    JobListModel load() {
        JobListModel model;
        load_batch_list(list_path(), existing_files_probe(), model);
        return model;
    }
};

TEST_F(BatchListTest, RecordCountFollowsTheFileLength) {
    write_records({job("a.avi", "a.mpg"), job("b.avi", "b.mpg")});
    ASSERT_EQ(fs::file_size(list_path()), 1160u);
    JobListModel two = load();
    ASSERT_EQ(two.jobs().size(), 2u);
    EXPECT_EQ(two.row_count(), 2);
    EXPECT_EQ(two.cell(1, kColumnName), "b");
    EXPECT_EQ(two.cell(1, kColumnVideo), "352x240, 24bpp");

    write_records({job("a.avi", "a.mpg"), job("b.avi", "b.mpg")}, 1);
    JobListModel none = load();
    EXPECT_TRUE(none.shows_placeholder());
    EXPECT_FALSE(fs::exists(list_path()));  // damaged: deleted
}

TEST_F(BatchListTest, MissingFileLoadsNothing) {
    JobListModel model = load();
    EXPECT_TRUE(model.shows_placeholder());
    EXPECT_EQ(model.cell(0, kColumnName), "Empty---------");
}

TEST_F(BatchListTest, JobWithAVanishedSourceIsDroppedAndGoneAfterSaving) {
    const EncodingJob gone = job("gone.avi", "gone.mpg");
    write_records({job("a.avi", "a.mpg"), gone, job("c.avi", "c.mpg")});
    fs::remove(gone.source_path);
    JobListModel model = load();
    ASSERT_EQ(model.jobs().size(), 2u);
    EXPECT_EQ(model.cell(1, kColumnName), "c");

    std::string error;
    ASSERT_TRUE(save_batch_list(list_path(), model, error)) << error;
    EXPECT_EQ(fs::file_size(list_path()), 1160u);
}

TEST_F(BatchListTest, StatusAndOptionsSurviveARestart) {
    EncodingJob done = job("a.avi", "a.mpg", "Done");
    done.profile_family = 1;
    done.profile_slot = 6;
    done.vbr_enabled = 1;
    done.video_bit_rate_kbps = 9000;
    done.source_frame_rate = 23.5f;  // stored values stay, whatever the probe says now
    done.duration_seconds = 77;
    JobListModel model;
    add(model, done);
    add(model, job("b.avi", "b.mpg", "Skip"));
    add(model, job("c.avi", "c.mpg", "Waiting"));
    std::string error;
    ASSERT_TRUE(save_batch_list(list_path(), model, error)) << error;  // creates the folder

    JobListModel again = load();
    ASSERT_EQ(again.jobs().size(), 3u);
    EXPECT_EQ(again.jobs()[0].status, "Done");
    EXPECT_EQ(again.cell(0, kColumnStatus), "Done");
    EXPECT_EQ(again.jobs()[1].status, "Skip");
    EXPECT_EQ(again.cell(1, kColumnStatus), "Skip");
    EXPECT_EQ(again.jobs()[2].status, "Waiting");
    EXPECT_EQ(again.jobs()[0].video_bit_rate_kbps, 9000);
    EXPECT_EQ(again.jobs()[0].profile_slot, 6);
    EXPECT_EQ(again.jobs()[0].source_frame_rate, 23.5f);
    EXPECT_EQ(again.jobs()[0].duration_seconds, 77u);
    EXPECT_EQ(again.cell(0, kColumnFps), "25.00");  // the row shows the fresh probe
}

TEST_F(BatchListTest, SavedOrderIsTheOrderOfAdditionNotTheView) {
    JobListModel model;
    for (const char* n : {"b", "c", "a"})
        add(model, job(std::string(n) + ".avi", std::string(n) + ".mpg"));
    model.sort_by_column(kColumnName);
    ASSERT_EQ(model.cell(0, kColumnName), "a");
    std::string error;
    ASSERT_TRUE(save_batch_list(list_path(), model, error)) << error;

    JobListModel again = load();
    ASSERT_EQ(again.row_count(), 3);
    EXPECT_EQ(again.cell(0, kColumnName), "b");
    EXPECT_EQ(again.cell(1, kColumnName), "c");
    EXPECT_EQ(again.cell(2, kColumnName), "a");
}

TEST_F(BatchListTest, EmptyListDeletesTheFile) {
    write_records({job("a.avi", "a.mpg")});
    JobListModel empty;
    std::string error;
    EXPECT_TRUE(save_batch_list(list_path(), empty, error)) << error;
    EXPECT_FALSE(fs::exists(list_path()));
    EXPECT_TRUE(save_batch_list(list_path(), empty, error)) << error;  // already gone: fine
}

TEST_F(BatchListTest, FailedWriteKeepsThePreviousList) {
    write_records({job("a.avi", "a.mpg")});
    const std::string before = read_bytes(list_path());
    JobListModel model;
    for (const char* n : {"x", "y", "z"})
        add(model, job(std::string(n) + ".avi", std::string(n) + ".mpg"));

    // A disk that fills up after 1000 bytes: the second record cannot be written.
    struct sigaction ignore {
    }, old_action{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string error;
    const bool saved = save_batch_list(list_path(), model, error);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &old_action, nullptr);

    EXPECT_FALSE(saved);
    EXPECT_NE(error.find(list_path()), std::string::npos) << error;
    EXPECT_EQ(read_bytes(list_path()), before);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_ / "cfg")) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"batchJobList.dat"});  // no temporary file left
}

TEST_F(BatchListTest, UnwritableFolderIsReported) {
    std::ofstream(dir_ / "cfg") << "a file where the folder should be";
    JobListModel model;
    add(model, job("a.avi", "a.mpg"));
    std::string error;
    EXPECT_FALSE(save_batch_list(list_path(), model, error));
    EXPECT_NE(error.find("Could not save the batch list"), std::string::npos) << error;
}

TEST(BatchListLocation, EnvironmentChoosesTheFolder) {
    const auto restore = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    const char* old_override = std::getenv("ZENTROVA_CONFIG_DIR");
    const std::string saved_override = old_override ? old_override : "";
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_xdg = old_xdg ? old_xdg : "";
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";

    ::setenv("ZENTROVA_CONFIG_DIR", "/tmp/cfg-test", 1);
    EXPECT_EQ(batch_list_path(), "/tmp/cfg-test/batchJobList.dat");
    ::unsetenv("ZENTROVA_CONFIG_DIR");
    ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(config_directory(), "/xdg/zentrova");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(config_directory(), "/home/someone/.config/zentrova");

    restore("ZENTROVA_CONFIG_DIR", old_override ? saved_override.c_str() : nullptr);
    restore("XDG_CONFIG_HOME", old_xdg ? saved_xdg.c_str() : nullptr);
    restore("HOME", old_home ? saved_home.c_str() : nullptr);
}

}  // namespace
}  // namespace zentrova
