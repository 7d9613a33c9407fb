/*
 * Tests the batch list file through BatchListStore and JobListModel. The file holds fixed-size
 * records of 580 bytes each. A damaged file is copied aside and mended, and a record with a bad
 * field is refused with a note. A job whose source has gone stays in the list as Missing. Status,
 * options and ids survive a reload, changes from several writers merge under a lock file, and
 * leftover temporaries are removed. An empty list deletes the file, and a failed write leaves the
 * old file as it was. write_records bypasses the store to lay down raw bytes. load attaches a
 * model to the store and reloads it, and stored reads the file through the store alone.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "app/batch_list_file.h"
#include "app/job_list_model.h"
#include "job_list_fixtures.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;

using namespace job_list_fixtures;

// Returns the whole file as raw bytes, so a copy can be compared byte for byte.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BatchListTest : public TempFolderTest {
  protected:
    std::string list_path() const { return (dir_ / "cfg" / "batchJobList.dat").string(); }

    // Writes records back to back the way the store lays them out, then extra_bytes zero bytes to
    // give the file a length that is not a whole number of records.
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

    // The list as a window or a command would show it.
    JobListModel load(std::vector<std::string>* notes = nullptr) {
        // A failed reload fails the test, and the notes are handed back only when the caller asks
        // for them.
        JobListModel model;
        model.attach_store(store_.get(), existing_files_probe());
        std::vector<std::string> found;
        std::string error;
        EXPECT_TRUE(model.reload(found, error)) << error;
        if (notes) *notes = found;
        return model;
    }
    // Sorted, so comparisons do not depend on directory iteration order.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_ / "cfg"))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Reads the file through the store with no model involved, so it shows exactly what was
    // written.
    std::vector<EncodingJob> stored() {
        BatchListRead read;
        std::string error;
        EXPECT_TRUE(store_->load(read, error)) << error;
        return read.jobs;
    }
    // update hands the callback the job list as just read from the file, and a true return writes
    // it back.
    bool append_to_file(const EncodingJob& j) {
        BatchListRead read;
        std::string error;
        return store_->update(
            [&](std::vector<EncodingJob>& jobs) {
                jobs.push_back(j);
                return true;
            },
            read, error);
    }

    // list_path() needs dir_, so the store is made only after the base class has set the folder
    // up.
    void SetUp() override {
        TempFolderTest::SetUp();
        store_ = std::make_unique<BatchListStore>(list_path());
    }

    std::unique_ptr<BatchListStore> store_;
};

TEST_F(BatchListTest, RecordCountFollowsTheFileLength) {
    write_records({job("a.avi", "a.mpg"), job("b.avi", "b.mpg")});
    // Two records of 580 bytes each make 1160 bytes.
    ASSERT_EQ(fs::file_size(list_path()), 1160u);
    JobListModel two = load();
    ASSERT_EQ(two.jobs().size(), 2u);
    EXPECT_EQ(two.row_count(), 2);
    EXPECT_EQ(two.cell(1, kColumnName), "b");
    EXPECT_EQ(two.cell(1, kColumnVideo), "352x240, 24bpp");
}

// A list one byte long or short is kept aside, reported, and its whole records stay.
TEST_F(BatchListTest, DamagedListIsKeptReportedAndItsReadableJobsStay) {
    // The longer case leaves 1161 bytes: two whole records and one stray byte. The shorter case
    // cuts to 1159 bytes: one whole record and 579 bytes of the second, so only one job can be
    // read.
    for (const bool longer : {true, false}) {
        fs::remove_all(dir_ / "cfg");
        write_records({job("a.avi", "a.mpg"), job("b.avi", "b.mpg")}, longer ? 1 : 0);
        if (!longer) fs::resize_file(list_path(), 1159);
        const std::string damaged = read_bytes(list_path());
        std::vector<std::string> notes;
        JobListModel model = load(&notes);
        EXPECT_EQ(model.jobs().size(), longer ? 2u : 1u);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find("is damaged"), std::string::npos) << notes[0];
        EXPECT_NE(notes[0].find(list_path() + ".damaged-"), std::string::npos) << notes[0];
        const std::vector<std::string> names = folder_entries();
        // The list, the damaged copy, and the lock file the store creates.
        ASSERT_EQ(names.size(), 3u);  // the list, the copy, the lock
        EXPECT_EQ(names[0], "batchJobList.dat");
        EXPECT_EQ(names[1].rfind("batchJobList.dat.damaged-", 0), 0u) << names[1];
        EXPECT_EQ(read_bytes((dir_ / "cfg" / names[1]).string()), damaged);
        // The mended file keeps only whole records: 2 × 580 or 1 × 580 bytes.
        EXPECT_EQ(fs::file_size(list_path()), (longer ? 2u : 1u) * 580u);  // mended
        std::vector<std::string> again;
        // The file is now whole, so a second load has nothing to report.
        load(&again);
        EXPECT_TRUE(again.empty());  // reported once
    }
}

TEST_F(BatchListTest, RecordWithAFieldOutOfRangeIsRefusedWithAMessage) {
    struct Case {
        const char* field;
        void (*spoil)(EncodingJob&);
    };
    // Each case spoils exactly one field of the second record, so the note must name that field.
    const Case cases[] = {
        {"frame-rate index 99", [](EncodingJob& j) { j.frame_rate_index = 99; }},
        {"frame-rate index -1", [](EncodingJob& j) { j.frame_rate_index = -1; }},
        {"preset family 2", [](EncodingJob& j) { j.profile_family = 2; }},
        {"preset slot 8", [](EncodingJob& j) { j.profile_slot = 8; }},
        {"preset slot 0", [](EncodingJob& j) { j.profile_slot = 0; }},
        {"aspect index 14", [](EncodingJob& j) { j.aspect_index = 14; }},
        {"audio bit-rate index 15", [](EncodingJob& j) { j.audio_bit_rate_index = 15; }},
        {"chroma format index 2", [](EncodingJob& j) { j.chroma_format_index = 2; }},
        {"intra DC precision index 4", [](EncodingJob& j) { j.intra_dc_precision_index = 4; }},
        {"VBR switch 7", [](EncodingJob& j) { j.vbr_enabled = 7; }},
        {"the target path is empty", [](EncodingJob& j) { j.target_path.clear(); }},
        {"source frame rate nan", [](EncodingJob& j) { j.source_frame_rate = std::nanf(""); }},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_ / "cfg");
        EncodingJob bad = job("bad.avi", "bad.mpg");
        c.spoil(bad);
        write_records({job("a.avi", "a.mpg"), bad});
        std::vector<std::string> notes;
        JobListModel model = load(&notes);
        // Only the valid first record is loaded, and the note names record 2 and the spoiled
        // field.
        ASSERT_EQ(model.jobs().size(), 1u) << c.field;
        EXPECT_EQ(model.cell(0, kColumnName), "a");
        ASSERT_EQ(notes.size(), 1u) << c.field;
        EXPECT_NE(notes[0].find(std::string("record 2 was refused: ") + c.field), std::string::npos)
            << notes[0];
    }
}

// An unmounted disk or a renamed folder: the job stays, shown as missing, and shows again
// as waiting once the source is back.
TEST_F(BatchListTest, JobWhoseSourceIsMissingStaysAndComesBack) {
    const EncodingJob gone = job("gone.avi", "gone.mpg");
    write_records({job("a.avi", "a.mpg"), gone, job("c.avi", "c.mpg")});
    // Moving the source away rather than deleting it lets the test bring it back later.
    fs::rename(gone.source_path, dir_ / "away.avi");
    std::vector<std::string> notes;
    JobListModel model = load(&notes);
    ASSERT_EQ(model.jobs().size(), 3u);
    EXPECT_EQ(model.cell(1, kColumnStatus), "Missing");
    EXPECT_EQ(model.cell(1, kColumnName), "gone");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("job 2 is missing: " + gone.source_path), std::string::npos);
    // The file still holds all three jobs: Missing exists only in the model, not in the stored
    // record.
    EXPECT_EQ(stored().size(), 3u);  // still in the file

    fs::rename(dir_ / "away.avi", gone.source_path);
    std::string error;
    // Reloading the same model re-probes every source, so job 2 is Waiting again and shows its
    // video again.
    EXPECT_TRUE(model.reload(notes, error)) << error;
    EXPECT_EQ(model.cell(1, kColumnStatus), "Waiting");
    EXPECT_EQ(model.cell(1, kColumnVideo), "352x240, 24bpp");
}

TEST_F(BatchListTest, StatusAndOptionsSurviveARestart) {
    EncodingJob done = job("a.avi", "a.mpg", "Done");
    done.profile_family = 1;
    done.profile_slot = 6;
    done.vbr_enabled = 1;
    done.video_bit_rate_kbps = 9000;
    // The stored 23.5 must come back unchanged even though the fps column shows 25.00 from the
    // fresh probe.
    done.source_frame_rate = 23.5f;  // stored values stay, whatever the probe says now
    done.duration_seconds = 77;
    // The first update also creates the missing cfg folder.
    ASSERT_TRUE(append_to_file(done));  // creates the folder
    ASSERT_TRUE(append_to_file(job("b.avi", "b.mpg", "Skip")));
    ASSERT_TRUE(append_to_file(job("c.avi", "c.mpg", "Waiting")));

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
    // Every job has an id of its own.
    EXPECT_EQ(again.jobs()[0].id, 1u);
    EXPECT_EQ(again.jobs()[2].id, 3u);
}

TEST_F(BatchListTest, OldListsWithoutIdsGetIdsAndSortingKeepsTheSavedOrder) {
    // Raw records written this way carry no ids, and the store numbers them 1 to 3 in file order.
    write_records({job("b.avi", "b.mpg"), job("c.avi", "c.mpg"), job("a.avi", "a.mpg")});
    JobListModel model = load();
    // Sorting changes only the displayed rows, so row 0 is "a" while the file keeps a as its third
    // record.
    model.sort_by_column(kColumnName);
    ASSERT_EQ(model.cell(0, kColumnName), "a");
    // Toggling a Waiting job makes it Skip and writes the change at that job's place in the saved
    // order.
    model.toggle_status(0);  // a change written to the file
    const std::vector<EncodingJob> jobs = stored();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(file_stem(jobs[0].source_path), "b");
    EXPECT_EQ(file_stem(jobs[2].source_path), "a");
    EXPECT_EQ(jobs[2].status, "Skip");
    EXPECT_EQ(jobs[0].id, 1u);
    EXPECT_EQ(jobs[1].id, 2u);
    EXPECT_EQ(jobs[2].id, 3u);
}

// Every change re-reads the file: two front ends that loaded the same list both keep
// what the other did.
TEST_F(BatchListTest, ChangesMergeWithWhatOthersWroteMeanwhile) {
    write_records({job("a.avi", "a.mpg"), job("b.avi", "b.mpg")});
    JobListModel window = load();
    JobListModel other = load();
    // The file gains job 3 behind the backs of both loaded models.
    ASSERT_TRUE(append_to_file(job("c.avi", "c.mpg")));  // the command line adds one
    other.toggle_status(other.row_of_id(1));             // a second window skips job 1
    window.select_only(window.row_of_id(2));
    // Each change re-reads the file first, so this delete keeps the other window's Skip and the
    // command line's job 3.
    window.delete_selected();  // this one deletes job 2
    const std::vector<EncodingJob> jobs = stored();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(file_stem(jobs[0].source_path), "a");
    EXPECT_EQ(jobs[0].status, "Skip");
    EXPECT_EQ(file_stem(jobs[1].source_path), "c");
    EXPECT_EQ(window.jobs().size(), 2u);  // the window shows the file as it now is
}

TEST_F(BatchListTest, ParallelChangesUnderTheLockLoseNothing) {
    // Eight writers adding ten jobs each should leave exactly 80 jobs.
    constexpr int kWriters = 8, kEach = 10;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            // Each thread has its own store, so the file lock, not a shared object, orders their
            // updates.
            const BatchListStore own(list_path());  // each opens the lock file itself
            for (int i = 0; i < kEach; ++i) {
                EncodingJob j;
                j.source_path = "/nowhere/" + std::to_string(w) + "_" + std::to_string(i) + ".avi";
                j.target_path = j.source_path + ".mpg";
                BatchListRead read;
                std::string error;
                own.update(
                    [&](std::vector<EncodingJob>& jobs) {
                        jobs.push_back(j);
                        return true;
                    },
                    read, error);
            }
        });
    for (auto& t : writers) t.join();
    const std::vector<EncodingJob> jobs = stored();
    ASSERT_EQ(jobs.size(), static_cast<std::size_t>(kWriters * kEach));
    std::set<uint32_t> ids;
    for (const auto& j : jobs) ids.insert(j.id);
    // No two jobs share an id, even though their updates ran concurrently.
    EXPECT_EQ(ids.size(), jobs.size());
}

TEST_F(BatchListTest, TemporariesOfAKilledWriterAreRemoved) {
    write_records({job("a.avi", "a.mpg")});
    // The name looks like one of the list's temporary files, so the load removes it. keep.me does
    // not match and stays.
    std::ofstream(dir_ / "cfg" / "batchJobList.dat.Ab3dE9") << "half a list";
    std::ofstream(dir_ / "cfg" / "keep.me") << "not ours";
    load();
    // The lock file appears because loading takes the lock.
    EXPECT_EQ(folder_entries(),
              (std::vector<std::string>{"batchJobList.dat", "batchJobList.dat.lock", "keep.me"}));
}

TEST_F(BatchListTest, MissingFileLoadsNothingAndAnEmptyListDeletesTheFile) {
    JobListModel model = load();
    EXPECT_TRUE(model.shows_placeholder());
    // An empty model shows one placeholder row instead of no rows.
    EXPECT_EQ(model.cell(0, kColumnName), "Empty---------");

    write_records({job("a.avi", "a.mpg")});
    model = load();
    model.select_only(0);
    model.delete_selected();
    EXPECT_TRUE(model.shows_placeholder());
    // Deleting the last job deletes the file instead of leaving it empty.
    EXPECT_FALSE(fs::exists(list_path()));
}

TEST_F(BatchListTest, FailedWriteKeepsThePreviousList) {
    write_records({job("a.avi", "a.mpg")});
    const std::string before = read_bytes(list_path());
    // A disk that fills up after 1000 bytes: the second record cannot be written.
    struct sigaction ignore {
    }, old_action{};
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of killing the
    // test process.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // 1000 bytes fits the first 580-byte record but not both.
    small.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    BatchListRead read;
    std::string error;
    // update rewrites the list with the new job appended, and that rewrite runs into the size
    // limit.
    const bool saved = store_->update(
        [&](std::vector<EncodingJob>& jobs) {
            jobs.push_back(job("x.avi", "x.mpg"));
            return true;
        },
        read, error);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &old_action, nullptr);

    // The limit and the signal action were restored before these checks, so a failing check cannot
    // leave the process limited.
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find(list_path()), std::string::npos) << error;
    EXPECT_EQ(read_bytes(list_path()), before);
    // No temporary file left.
    EXPECT_EQ(folder_entries(),
              (std::vector<std::string>{"batchJobList.dat", "batchJobList.dat.lock"}));
}

TEST_F(BatchListTest, UnwritableFolderIsReported) {
    // A plain file at the folder's path means neither the folder nor the lock file can be created.
    std::ofstream(dir_ / "cfg") << "a file where the folder should be";
    EXPECT_FALSE(append_to_file(job("a.avi", "a.mpg")));
    BatchListRead read;
    std::string error;
    // Even an update that changes nothing fails, because taking the lock comes first.
    EXPECT_FALSE(store_->update([](std::vector<EncodingJob>&) { return true; }, read, error));
    EXPECT_NE(error.find("Could not lock the batch list"), std::string::npos) << error;
}

TEST(BatchListLocation, EnvironmentChoosesTheFolder) {
    // Puts a variable back as it was, or removes it when it was unset before.
    const auto restore = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    const char* old_override = std::getenv("ZENTROVA_CONFIG_DIR");
    // The values are copied into strings because later setenv and unsetenv calls can invalidate
    // the pointers getenv returned.
    const std::string saved_override = old_override ? old_override : "";
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_xdg = old_xdg ? old_xdg : "";
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";

    ::setenv("ZENTROVA_CONFIG_DIR", "/tmp/cfg-test", 1);
    // The override names the folder itself, and only the file name is appended.
    EXPECT_EQ(batch_list_path(), "/tmp/cfg-test/batchJobList.dat");
    ::unsetenv("ZENTROVA_CONFIG_DIR");
    ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
    // With no override, XDG_CONFIG_HOME gets the zentrova subfolder.
    EXPECT_EQ(config_directory(), "/xdg/zentrova");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/someone", 1);
    // With neither variable set, HOME is used and .config/zentrova is appended.
    EXPECT_EQ(config_directory(), "/home/someone/.config/zentrova");

    // Restores all three variables so later tests see the environment they started with.
    restore("ZENTROVA_CONFIG_DIR", old_override ? saved_override.c_str() : nullptr);
    restore("XDG_CONFIG_HOME", old_xdg ? saved_xdg.c_str() : nullptr);
    restore("HOME", old_home ? saved_home.c_str() : nullptr);
}

}  // namespace
}  // namespace zentrova
