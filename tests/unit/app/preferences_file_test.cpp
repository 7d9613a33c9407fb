/*
 * Checks the preferences file: loading a missing file, saving and loading back, warnings for bad
 * values, and a save whose folder cannot be created. Each test works inside the fixture's dir_,
 * and the file sits under a cfg folder that only write() creates.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/preferences_file.h"
#include "job_list_fixtures.h"

namespace zentrova {
namespace {

using namespace job_list_fixtures;

class PreferencesFileTest : public TempFolderTest {
  protected:
    std::string path() const { return (dir_ / "cfg" / "zentrova.ini").string(); }
    void write(const std::string& text) {
        std::filesystem::create_directories(dir_ / "cfg");
        std::ofstream(path()) << text;
    }
};

TEST_F(PreferencesFileTest, MissingFileKeepsTheDefaults) {
    Preferences prefs;
    std::vector<std::string> warnings;
    // cfg has not been made, so the file is missing; loading must leave every field at its default
    // and add no warning.
    load_preferences(path(), prefs, warnings);
    EXPECT_EQ(prefs, Preferences{});
    EXPECT_EQ(prefs.colour_range, ColourRange::Studio);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(PreferencesFileTest, SavedPreferencesLoadBackUnchanged) {
    Preferences saved;
    saved.colour_range = ColourRange::Full;
    saved.scale = ScaleMode::Crop;
    saved.dvd_audio = DvdAudio::Lpcm;
    saved.video_quality = VideoQuality::High;
    saved.two_pass = true;
    saved.verify_output = false;
    std::string error;
    // Nothing here creates cfg first, so success means the save made the folder itself.
    ASSERT_TRUE(save_preferences(path(), saved, error)) << error;
    Preferences loaded;
    std::vector<std::string> warnings;
    load_preferences(path(), loaded, warnings);
    EXPECT_EQ(loaded, saved);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(PreferencesFileTest, BadValuesAreReportedWithTheirLineAndKeepTheDefault) {
    write("[encoding]\n  scale = fit \ncolour_range=purple\n[other]\nscale=crop\nfuture_key=1\n");
    Preferences prefs;
    std::vector<std::string> warnings;
    load_preferences(path(), prefs, warnings);
    EXPECT_EQ(prefs.scale, ScaleMode::Fit);  // the [other] section is not ours
    EXPECT_EQ(prefs.colour_range, ColourRange::Studio);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("line 3"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("purple"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(path()), std::string::npos) << warnings[0];
}

TEST_F(PreferencesFileTest, SaveIntoAFolderThatIsAFileFailsNamingTheFile) {
    // A plain file named blocker stands where the folder must go, so the save cannot create it.
    std::ofstream((dir_ / "blocker").string()) << "x";
    const std::string target = (dir_ / "blocker" / "zentrova.ini").string();
    std::string error;
    EXPECT_FALSE(save_preferences(target, Preferences{}, error));
    EXPECT_NE(error.find(target), std::string::npos) << error;
}

}  // namespace
}  // namespace zentrova
