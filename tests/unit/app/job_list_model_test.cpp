/*
 * Tests JobListModel and the free helpers beside it. It covers the placeholder row of an empty
 * list, adding and replacing jobs through finish_add, editing through begin_edit and finish_edit,
 * and deletion and selection. It also covers status toggling, sorting, and the cell texts from
 * row_texts and size_text. Each fixture test gets its own temporary folder from TempFolderTest and
 * answers questions through ScriptedPrompts, which says yes once its script runs out. Sorting only
 * reorders the view: jobs() keeps insertion order, while each row carries its job, selection and
 * status.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/job_list_model.h"
#include "job_list_fixtures.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;

using namespace job_list_fixtures;

// Adds a helper that builds a ready option state for a new source, as the add dialog would hand it
// over.
class JobListTest : public TempFolderTest {
  protected:
    // options_for_add takes its defaults from the fake probe. The caller's target replaces the
    // derived one, and open_options then applies the enable rules to the finished state.
    OptionState add_state(const std::string& source, const std::string& target_path) {
        OptionState s = options_for_add(source, fake_probe());
        s.target_path = target_path;
        open_options(s);
        return s;
    }
};

// An empty model still shows one row, the placeholder, which has no job and cannot be toggled.
TEST_F(JobListTest, PlaceholderComesAndGoes) {
    JobListModel model;
    ASSERT_EQ(model.row_count(), 1);
    EXPECT_TRUE(model.is_placeholder_row(0));
    EXPECT_EQ(model.cell(0, kColumnName), "Empty---------");
    EXPECT_EQ(model.job_for_row(0), nullptr);
    EXPECT_FALSE(model.toggle_status(0));

    add(model, job("a.avi", "a.mpg"));
    // The first real job takes the placeholder's place instead of adding a second row, so the
    // count stays at 1.
    ASSERT_EQ(model.row_count(), 1);
    EXPECT_FALSE(model.is_placeholder_row(0));

    model.select_only(0);
    // Deleting the last job brings the placeholder back and leaves nothing selected.
    model.delete_selected();
    EXPECT_TRUE(model.shows_placeholder());
    EXPECT_EQ(model.cell(0, kColumnName), "Empty---------");
    EXPECT_TRUE(model.selected_rows().empty());
}

TEST_F(JobListTest, AddAppendsAndSelectsTheNewRow) {
    JobListModel model;
    add(model, job("a.avi", "a.mpg"));
    ScriptedPrompts prompts;
    // The mixed-case extension checks that finish_add accepts a source regardless of extension
    // case.
    const std::string src = make_source("clip.AvI");
    EXPECT_TRUE(has_avi_extension(src));
    ASSERT_TRUE(model.finish_add(add_state(src, target("clip.mpg")), fake_probe(), prompts));
    ASSERT_EQ(model.jobs().size(), 2u);
    EXPECT_EQ(model.jobs()[1].target_path, target("clip.mpg"));
    EXPECT_EQ(model.jobs()[1].status, "Waiting");
    // The new job's row becomes the only selection.
    EXPECT_EQ(model.selected_rows(), std::vector<int>{1});
    // The name cell is the source file name without its extension.
    EXPECT_EQ(model.cell(1, kColumnName), "clip");
    EXPECT_FALSE(fs::exists(target("clip.mpg")));  // the test file is gone again
    EXPECT_TRUE(prompts.questions.empty());
}

// An equal target counts as the same job. A no keeps the old job, while the default yes replaces
// it in place, so there is still one job and one row.
TEST_F(JobListTest, DuplicateTargetIsReplacedOnlyOnYes) {
    JobListModel model;
    add(model, job("old.avi", "same.mpg"));
    const std::string src = make_source("new.avi");

    ScriptedPrompts no;
    no.answers = {false};
    EXPECT_FALSE(model.finish_add(add_state(src, target("same.mpg")), fake_probe(), no));
    ASSERT_EQ(no.questions.size(), 1u);
    EXPECT_EQ(no.questions[0], "The same job is on the list! Replace it?");
    ASSERT_EQ(model.jobs().size(), 1u);
    EXPECT_EQ(fs::path(model.jobs()[0].source_path).filename(), "old.avi");

    ScriptedPrompts yes;
    EXPECT_TRUE(model.finish_add(add_state(src, target("same.mpg")), fake_probe(), yes));
    ASSERT_EQ(model.jobs().size(), 1u);
    ASSERT_EQ(model.row_count(), 1);
    EXPECT_EQ(fs::path(model.jobs()[0].source_path).filename(), "new.avi");
    EXPECT_EQ(model.cell(0, kColumnName), "new");
}

// Replacing is asked first and overwriting the existing output second. A no to the second question
// cancels the whole add, including the replacement already agreed to.
TEST_F(JobListTest, RefusingTheFileQuestionKeepsTheReplacedJob) {
    JobListModel model;
    add(model, job("old.avi", "same.mpg"));
    std::ofstream(target("same.mpg")) << "mpeg";  // the old job's finished output
    ScriptedPrompts prompts;
    prompts.answers = {true, false};  // replace: yes; overwrite the file: no
    EXPECT_FALSE(model.finish_add(add_state(make_source("new.avi"), target("same.mpg")),
                                  fake_probe(), prompts));
    ASSERT_EQ(prompts.questions.size(), 2u);
    EXPECT_EQ(prompts.questions[1],
              "A MPEG file with the same filename is existing. Do you want to create it?");
    ASSERT_EQ(model.jobs().size(), 1u);
    EXPECT_EQ(fs::path(model.jobs()[0].source_path).filename(), "old.avi");
    // The 4 bytes are the "mpeg" written above, so the refused add left the file untouched.
    EXPECT_EQ(fs::file_size(target("same.mpg")), 4u);  // never truncated
}

// check_target_file covers three cases: a new path passes without leaving a file behind, a
// read-only file gets an info box, and a path in a missing folder gets a warning that ends with
// the system error text. None of these cases asks a question.
TEST_F(JobListTest, TargetFileChecks) {
    ScriptedPrompts prompts;
    EXPECT_TRUE(check_target_file(target("fresh.mpg"), prompts));
    EXPECT_FALSE(fs::exists(target("fresh.mpg")));

    std::ofstream(target("locked.mpg")) << "x";
    ::chmod(target("locked.mpg").c_str(), 0444);
    EXPECT_FALSE(check_target_file(target("locked.mpg"), prompts));
    ASSERT_EQ(prompts.infos.size(), 1u);
    EXPECT_EQ(prompts.infos[0],
              "The MPEG file " + target("locked.mpg") + " cannot be written: it is read-only.");

    EXPECT_FALSE(check_target_file(target("no/such/folder.mpg"), prompts));
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(prompts.warnings[0], "Make sure the MPEG filename once again.\n\n" +
                                       target("no/such/folder.mpg") +
                                       ": No such file or directory");
    EXPECT_TRUE(prompts.questions.empty());
}

// Editing uses begin_edit and then finish_edit on one selected row.
TEST_F(JobListTest, EditStoresOptionsAndChecksANewTarget) {
    JobListModel model;
    add(model, job("a.avi", "a.mpg", "Done"));
    add(model, job("b.avi", "b.mpg"));
    model.select_only(0);
    const int row = model.single_selected_row();
    ASSERT_EQ(row, 0);

    OptionState s;
    // When the probe reports failure, begin_edit refuses and the edit never opens.
    EXPECT_FALSE(model.begin_edit(
        row, [](const std::string&, ProbedSource&) { return false; }, s));
    ASSERT_TRUE(model.begin_edit(row, existing_files_probe(), s));
    open_options(s);
    EXPECT_EQ(s.target_path, target("a.mpg"));

    // Another job's target or source is refused: one job would overwrite the other's
    // result or its source.
    ScriptedPrompts prompts;
    for (const std::string& taken : {target("b.mpg"), model.jobs()[1].source_path}) {
        s.target_path = taken;
        s.kbps = 999;
        // The refused target leaves the job's target as it was. The warnings below number jobs
        // from 1, so collection index 1 is "job 2".
        EXPECT_FALSE(model.finish_edit(row, s, prompts));
        EXPECT_EQ(model.jobs()[0].target_path, target("a.mpg"));
    }
    ASSERT_EQ(prompts.warnings.size(), 2u);
    EXPECT_EQ(prompts.warnings[0], "The MPEG file " + target("b.mpg") +
                                       " is already the target of job 2. Choose another MPEG "
                                       "file name.");
    EXPECT_EQ(prompts.warnings[1], "The MPEG file " + model.jobs()[1].source_path +
                                       " is the source of job 2. Choose another MPEG file name.");

    s.target_path = target("new.mpg");
    // The 999 from the loop above is still in the state and is stored now. The edit changes
    // options only, so Done is kept.
    ASSERT_TRUE(model.finish_edit(row, s, prompts));
    EXPECT_EQ(model.jobs()[0].target_path, target("new.mpg"));
    EXPECT_EQ(model.jobs()[0].video_bit_rate_kbps, 999);
    EXPECT_EQ(model.jobs()[0].status, "Done");
    EXPECT_EQ(model.cell(0, kColumnTarget), target("new.mpg"));
    EXPECT_EQ(model.cell(0, kColumnStatus), "Done");

    model.select_only(1);
    // Deleting the second job leaves a.avi as the only job and row.
    model.delete_selected();
    ASSERT_EQ(model.jobs().size(), 1u);
    EXPECT_EQ(fs::path(model.jobs()[0].source_path).filename(), "a.avi");
    EXPECT_EQ(model.cell(0, kColumnName), "a");

    // A refused new target changes nothing.
    std::ofstream(target("c.mpg")) << "x";
    // c.mpg already exists, so finish_edit asks about overwriting it. The no refuses the edit, and
    // the bit rate stays at the stored 999 instead of 5.
    prompts.answers = {false};
    s.target_path = target("c.mpg");
    s.kbps = 5;
    EXPECT_FALSE(model.finish_edit(0, s, prompts));
    EXPECT_EQ(model.jobs()[0].video_bit_rate_kbps, 999);
}

// Rows a to e are added and rows 1 (b) and 3 (d) are deleted together. Rows a, c and e remain, and
// the selection moves to row 2 (e), a neighbour of the removed rows.
TEST_F(JobListTest, DeleteMovesTheSelectionToANeighbour) {
    JobListModel model;
    for (const char* n : {"a", "b", "c", "d", "e"})
        add(model, job(std::string(n) + ".avi", std::string(n) + ".mpg"));
    model.set_selected(1, true);
    model.set_selected(3, true);
    model.delete_selected();
    ASSERT_EQ(model.row_count(), 3);
    EXPECT_EQ(model.selected_rows(), std::vector<int>{2});
    EXPECT_EQ(model.cell(2, kColumnName), "e");

    // When the deleted row was the last one, the selection moves to the new last row.
    model.select_only(2);
    model.delete_selected();
    EXPECT_EQ(model.selected_rows(), std::vector<int>{1});  // removed at the end: last row
    ASSERT_EQ(model.jobs().size(), 2u);
    EXPECT_EQ(model.cell(0, kColumnName), "a");
    EXPECT_EQ(model.cell(1, kColumnName), "c");
}

// Done and Waiting both go to Skip, and only Skip goes back to Waiting.
TEST_F(JobListTest, StatusToggleCycles) {
    EXPECT_EQ(toggled_status("Done"), "Skip");
    EXPECT_EQ(toggled_status("Skip"), "Waiting");
    EXPECT_EQ(toggled_status("Waiting"), "Skip");
    EXPECT_EQ(toggled_status("45%"), "Skip");  // any other text is a job still to do

    JobListModel model;
    add(model, job("a.avi", "a.mpg"));
    // toggle_status updates the status cell and the stored job together.
    ASSERT_TRUE(model.toggle_status(0));
    EXPECT_EQ(model.cell(0, kColumnStatus), "Skip");
    EXPECT_EQ(model.jobs()[0].status, "Skip");
    ASSERT_TRUE(model.toggle_status(0));
    EXPECT_EQ(model.jobs()[0].status, "Waiting");
}

// Sorting compares raw bytes, so uppercase comes before lowercase and a name starting with a byte
// above ASCII comes last. Sorting the same column again reverses the order. A new column starts
// ascending again.
TEST_F(JobListTest, SortIsByteWiseAndLeavesTheCollectionAlone) {
    JobListModel model;
    for (const char* n : {"beta", "Alpha", "alpha", "\xc3\xa9t\xc3\xa9", "Beta"})
        add(model, job(std::string(n) + ".avi", std::string(n) + ".mpg"));
    model.sort_by_column(kColumnName);
    std::vector<std::string> names;
    for (int r = 0; r < model.row_count(); ++r) names.push_back(model.cell(r, kColumnName));
    EXPECT_EQ(names,
              (std::vector<std::string>{"Alpha", "Beta", "alpha", "beta", "\xc3\xa9t\xc3\xa9"}));
    EXPECT_TRUE(model.sort_ascending());

    model.sort_by_column(kColumnName);
    EXPECT_FALSE(model.sort_ascending());
    EXPECT_EQ(model.cell(0, kColumnName), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(model.cell(4, kColumnName), "Alpha");

    // The collection still holds the jobs in the order they were added: beta first, and the
    // non-ASCII name fourth.
    EXPECT_EQ(fs::path(model.jobs()[0].source_path).stem(), "beta");
    EXPECT_EQ(fs::path(model.jobs()[3].source_path).stem(), "\xc3\xa9t\xc3\xa9");

    // Rows carry their jobs and state through the sort.
    model.select_only(4);
    model.sort_by_column(kColumnTarget);  // a new column: ascending
    EXPECT_TRUE(model.sort_ascending());
    EXPECT_EQ(model.cell(0, kColumnName), "Alpha");
    // Alpha sorts first by target too and is still selected, because selection moves with the row
    // and not with the index.
    EXPECT_TRUE(model.is_selected(0));
    EXPECT_EQ(model.job_for_row(0)->target_path, model.row_target(0));
    // Progress is set through the queue by the row's id. The row shows it as a percentage, but the
    // job's stored status does not change.
    model.queue().set_progress(model.id_for_row(0), 45);
    EXPECT_EQ(model.row_status(0), "45%");
    EXPECT_EQ(model.job_for_row(0)->status, "Waiting");  // progress is never stored
}

// has_avi_extension checks only the final extension and ignores case. A dot in a folder name, or a
// bare name that ends in avi, does not count.
TEST(JobListNames, AviExtensionIgnoresCase) {
    EXPECT_TRUE(has_avi_extension("/v/a.avi"));
    EXPECT_TRUE(has_avi_extension("/v/a.AVI"));
    EXPECT_FALSE(has_avi_extension("/v/a.mpg"));
    EXPECT_FALSE(has_avi_extension("/v.avi/a"));
    EXPECT_FALSE(has_avi_extension("/v/avi"));
}

// row_texts drops only the last extension from the name. 3u << 20 bytes is 3 MB. The duration is
// 1000 frames at 25 fps, which gives 40 sec.
TEST(JobListRows, CellTexts) {
    EncodingJob job;
    job.source_path = "/v/holiday.part1.avi";
    job.target_path = "/out/holiday.mpg";
    job.status = "Skip";
    ProbedSource p = fake_probe(720, 576, 25.0f);
    p.length_frames = 1000;
    RowTexts cells = row_texts(job, p, 3u << 20);
    EXPECT_EQ(cells[kColumnName], "holiday.part1");
    EXPECT_EQ(cells[kColumnStatus], "Skip");
    EXPECT_EQ(cells[kColumnVideo], "720x576, 24bpp");
    EXPECT_EQ(cells[kColumnAudio], "stereo,44kHz,16bit");
    EXPECT_EQ(cells[kColumnFps], "25.00");
    EXPECT_EQ(cells[kColumnSize], " 3.00MB");
    EXPECT_EQ(cells[kColumnDuration], "40 sec");
    EXPECT_EQ(cells[kColumnTarget], "/out/holiday.mpg");

    // The kHz figure drops the fraction: 44100 gives 44 and 11025 gives 11. Without usable audio
    // the cell is empty.
    p.channels = 1;
    p.sample_rate = 11025;
    p.bits_per_sample = 8;
    EXPECT_EQ(row_texts(job, p, 0)[kColumnAudio], "mono,11kHz,8bit");
    p.has_usable_audio = 0;
    EXPECT_EQ(row_texts(job, p, 0)[kColumnAudio], "");
    p.frame_rate = 0.25f;  // rounds to 0 fps: no division by zero
    EXPECT_EQ(row_texts(job, p, 0)[kColumnDuration], "0 sec");
    // 900 frames at 29.97 fps, taken as 30, give 30 sec.
    p.frame_rate = 29.97f;
    p.length_frames = 900;
    EXPECT_EQ(row_texts(job, p, 0)[kColumnDuration], "30 sec");
}

// size_text has four ranges. Below 1024 bytes it shows whole B. Below 1 MB it shows whole KB,
// truncated, so 1048575 bytes is 1023KB. Below 1 GB it shows MB with two decimals, so one byte
// short of 1 GB rounds to 1024.00MB and overflows the field. From 1 GB on it shows GB. Numbers are
// right-aligned to a fixed width.
TEST(JobListRows, SizeTexts) {
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {{0, "    0B"},           {1023, " 1023B"},
                          {1024, "    1KB"},       {(1u << 20) - 1, " 1023KB"},
                          {1u << 20, " 1.00MB"},   {(1ull << 30) - 1, "1024.00MB"},
                          {1ull << 30, " 1.00GB"}, {5ull << 30, " 5.00GB"}};
    for (const auto& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace zentrova
