/*
 * Checks the rules that an output target's folder must pass: validate_folder's syntax rules for
 * each path component and its optional creation of every missing level. check_output_folder warns
 * without asking on an invalid folder, asks about a missing one and creates it only on Yes, and
 * warns when creation fails. The options dialog's confirm runs that check on the target's folder,
 * and the browse helpers derive a starting folder and a new target path. A scripted view records
 * warnings and questions and returns a preset answer.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/folder_checks.h"
#include "app/option_state.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;

// The same answer is returned to every question, so a test can flip it between calls to walk both
// branches.
class ScriptedView final : public OptionView {
  public:
    void warn(const std::string& text) override { warnings.push_back(text); }
    bool ask_yes_no(const std::string& text) override {
        questions.push_back(text);
        return answer;
    }
    void log_line(const std::string&) override {}
    std::vector<std::string> warnings, questions;
    bool answer = true;
};

class FolderTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zentrova_folder_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST(FolderSyntax, ComponentRules) {
    struct Case {
        const char* path;
        int result;
    };
    // Paths must be absolute with no empty component or trailing slash, and no component may
    // contain ? * " : < > | or a backslash, begin or end with a blank or tab, or begin or end with
    // a dot; "/" alone is valid and inner spaces are allowed.
    const Case cases[] = {
        {"/", kFolderValid},
        {"/videos", kFolderValid},
        {"/videos/out put", kFolderValid},
        {"/a/b.c/d", kFolderValid},
        {"", kFolderInvalid},
        {"videos/out", kFolderInvalid},
        {"/videos/", kFolderInvalid},
        {"/videos//out", kFolderInvalid},
        {"//", kFolderInvalid},
        {"/what?", kFolderInvalid},
        {"/a/b*", kFolderInvalid},
        {"/a/\"q\"", kFolderInvalid},
        {"/a/b:c", kFolderInvalid},
        {"/a/<b>", kFolderInvalid},
        {"/a/b|c", kFolderInvalid},
        {"/a/b\\c", kFolderInvalid},
        {"/a/ b", kFolderInvalid},
        {"/a/b ", kFolderInvalid},
        {"/a/\tb", kFolderInvalid},
        {"/a/.hidden", kFolderInvalid},
        {"/a/b.", kFolderInvalid},
        {"/a/..", kFolderInvalid},
    };
    // With false, only the syntax is checked and nothing is created.
    for (const auto& c : cases) EXPECT_EQ(validate_folder(c.path, false), c.result) << c.path;
}

TEST_F(FolderTest, CreatesEveryMissingLevel) {
    const fs::path deep = dir_ / "one" / "two" / "three";
    EXPECT_EQ(validate_folder(deep.string(), true), kFolderValid);
    EXPECT_TRUE(fs::is_directory(deep));
    // A second call on the now existing folder is still valid, so repeated creation is harmless.
    EXPECT_EQ(validate_folder(deep.string(), true), kFolderValid);  // existing is fine
}

TEST_F(FolderTest, InvalidLaterComponentCreatesNothing) {
    const fs::path bad = dir_ / "fresh" / "bad?";
    // All components are checked before any is created, so the invalid last one leaves even
    // "fresh" absent.
    EXPECT_EQ(validate_folder(bad.string(), true), kFolderInvalid);
    EXPECT_FALSE(fs::exists(dir_ / "fresh"));
}

TEST_F(FolderTest, AFileInTheWayCannotBecomeAFolder) {
    std::ofstream(dir_ / "plain") << "x";
    // A regular file in the path gives kFolderCannotCreate rather than kFolderInvalid, because its
    // syntax is fine.
    EXPECT_EQ(validate_folder((dir_ / "plain" / "sub").string(), true), kFolderCannotCreate);

    ScriptedView view;
    const std::string path = (dir_ / "plain").string();
    EXPECT_EQ(check_output_folder(path, view), kFolderCannotCreate);
    ASSERT_EQ(view.warnings.size(), 1u);
    EXPECT_EQ(view.warnings[0],
              "The folder:\n\n" + path + "\n\ncan not be created. Please double check.");
}

TEST_F(FolderTest, MissingFolderIsCreatedOnlyAfterYes) {
    const std::string path = (dir_ / "new").string();
    ScriptedView view;
    view.answer = false;
    // No returns kFolderNotCreated and creates nothing; the same path then passes once the answer
    // becomes Yes.
    EXPECT_EQ(check_output_folder(path, view), kFolderNotCreated);
    ASSERT_EQ(view.questions.size(), 1u);
    EXPECT_EQ(view.questions[0], "The folder:\n\n" + path +
                                     "\n\ndoes not exist. Do you want the folder to be created?");
    EXPECT_FALSE(fs::exists(path));

    view.answer = true;
    EXPECT_EQ(check_output_folder(path, view), kFolderValid);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(view.warnings.empty());
}

TEST(FolderCheck, InvalidFolderWarnsWithoutAsking) {
    ScriptedView view;
    EXPECT_EQ(check_output_folder("/tmp/why?", view), kFolderInvalid);
    ASSERT_EQ(view.warnings.size(), 1u);
    EXPECT_EQ(view.warnings[0], "The folder:\n\n/tmp/why?\n\nis invalid. Please reenter.");
    EXPECT_TRUE(view.questions.empty());
}

TEST_F(FolderTest, OkChecksTheTargetFolder) {
    ProbedSource probe;
    probe.width = 352;
    probe.height = 240;
    probe.frame_rate = 30.0f;
    probe.has_usable_audio = 1;
    probe.is_stereo = 1;

    // Directly in the root: no check, no question.
    ScriptedView root_view;
    // A target directly under "/" skips the folder check altogether.
    OptionState in_root = options_for_add("/clip.avi", probe);
    open_options(in_root);
    EXPECT_EQ(in_root.target_path, "/clip.mpg");
    EXPECT_TRUE(confirm(in_root, root_view));
    EXPECT_TRUE(root_view.questions.empty());
    EXPECT_TRUE(root_view.warnings.empty());

    // A missing folder is asked for; No keeps the dialog open.
    ScriptedView view;
    view.answer = false;
    OptionState s = options_for_add((dir_ / "clip.avi").string(), probe);
    open_options(s);
    s.target_path = (dir_ / "missing" / "clip.mpg").string();
    // confirm returns false while the creation question is answered No, and true once Yes creates
    // the folder.
    EXPECT_FALSE(confirm(s, view));
    EXPECT_EQ(view.questions.size(), 1u);
    view.answer = true;
    EXPECT_TRUE(confirm(s, view));
    EXPECT_TRUE(fs::is_directory(dir_ / "missing"));

    // A question mark in the folder is refused.
    s.target_path = (dir_ / "a?b" / "clip.mpg").string();
    EXPECT_FALSE(confirm(s, view));
    EXPECT_EQ(view.warnings.size(), 1u);

    // A relative path has no valid folder.
    s.target_path = "clip.mpg";
    // A relative target has no folder that can pass, so confirm refuses it.
    EXPECT_FALSE(confirm(s, view));
}

TEST(FolderBrowse, StartFolderAndNewTarget) {
    // browse_start_folder drops the file name, keeps "/" for a file in the root and is empty for a
    // relative path; target_in_folder keeps only the old target's file name and joins it to the
    // folder without doubling the root slash.
    EXPECT_EQ(browse_start_folder("/videos/out/clip.mpg"), "/videos/out");
    EXPECT_EQ(browse_start_folder("/clip.mpg"), "/");
    EXPECT_EQ(browse_start_folder("clip.mpg"), "");
    EXPECT_EQ(target_in_folder("/", "/videos/clip.mpg"), "/clip.mpg");
    EXPECT_EQ(target_in_folder("/media/disk", "/videos/clip.mpg"), "/media/disk/clip.mpg");
    EXPECT_EQ(target_in_folder("/media/disk", "clip.mpg"), "/media/disk/clip.mpg");
}

}  // namespace
}  // namespace zentrova
