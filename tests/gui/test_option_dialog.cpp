// The option dialog: its controls mirror the option rules, clicks go through them, OK
// checks the bit-rate box and the target folder, and the folder browser.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include "app/option_state.h"
#include "gui_support.h"
#include "ui/folder_browser.h"
#include "ui/icon_button.h"
#include "ui/option_dialog.h"

using namespace zentrova;
using namespace zentrova::ui;
using namespace zentrova::ui::test;

namespace {

// Builds a probe with fixed length (100 frames), 24 bits per pixel and a suggested video rate of
// 1160 kbps, which is the figure the MPEG-1 default shows in the bit-rate box. The audio fields
// are set only when channels is above 0, and only channels == 2 marks the source as stereo. With 0
// the audio fields keep their default-constructed values, and the video-only test relies on that.
ProbedSource probe_of(uint32_t width, uint32_t height, float fps, int channels) {
    ProbedSource p;
    p.width = width;
    p.height = height;
    p.frame_rate = fps;
    p.length_frames = 100;
    p.bits_per_pixel = 24;
    p.suggested_video_kbps = 1160;
    if (channels > 0) {
        p.has_usable_audio = 1;
        p.is_stereo = channels == 2;
        p.channels = static_cast<uint32_t>(channels);
        p.sample_rate = 44100;
        p.bits_per_sample = 16;
    }
    return p;
}

// Returns the one latched preset slot (1..7), 0 when none is latched and -1 when more than one is.
// The first latched slot s stores s, and any later latched slot sees a nonzero value and stores
// -1. For example, slots 3 and 6 both latched give 3, then -1.
int latched_slot(const OptionDialog& dialog) {
    int slot = 0;
    for (int s = 1; s <= 7; ++s)
        if (dialog.preset_button(s)->latched()) slot = slot ? -1 : s;
    return slot;
}

}  // namespace

class OptionDialogTest : public QObject {
    Q_OBJECT

  private:
    // Holds the source path clip.avi, which is only named and never created; the dialog proposes
    // clip.mpg beside it as the output.
    QTemporaryDir dir_;
    // Records the messages and questions the dialog raises and supplies the scripted yes/no
    // answers and dialog hook; init resets it before each test.
    ScriptedPrompts prompts_;
    // Collects every line the dialog passes to its log callback, so the tests can check warnings
    // such as the bit-rate cut.
    QStringList log_;

    // The log lambda captures this and appends to log_, so each dialog built here logs into the
    // test object that owns it.
    std::unique_ptr<OptionDialog> open(uint32_t width, uint32_t height, float fps,
                                       int channels = 2) {
        const std::string source = dir_.filePath("clip.avi").toStdString();
        auto dialog = std::make_unique<OptionDialog>(
            options_for_add(source, probe_of(width, height, fps, channels)), prompts_,
            [this](const std::string& line) { log_ << QString::fromStdString(line); });
        return dialog;
    }

  private slots:
    // QtTest runs init before every test slot, so message counts, answers and log lines from one
    // test never reach the next.
    void init() {
        prompts_ = ScriptedPrompts{};
        log_.clear();
    }

    void opens_with_the_add_inputs() {
        auto d = open(352, 288, 25.0f);
        QCOMPARE(d->windowTitle(), QString("Option"));
        QCOMPARE(d->output_box()->text(), dir_.filePath("clip.mpg"));
        QCOMPARE(d->family_button()->text(), QString("MPEG-1 Profiles"));
        // A new job opens in the MPEG-1 family with preset slot 1 latched, and the box shows the
        // probe's suggested 1160 kbps.
        QCOMPARE(latched_slot(*d), 1);
        QCOMPARE(d->rate_label()->text(), QString("CBR : "));
        QCOMPARE(d->kbps_box()->text(), QString("1160"));
        QVERIFY(d->vbr_box()->isEnabled());
        QVERIFY(!d->chroma_list()->isEnabled());
        QCOMPARE(d->frame_rate_list()->currentIndex(), 2);  // 25 fps
        QCOMPARE(d->audio_list()->currentText(), QString("112"));
        QCOMPARE(d->aspect_list()->count(), 14);
        QCOMPARE(d->preset_button(1)->toolTip(),
                 QString("It automatically sets the optimal bit rate for the screen size."));
        d->show();
        save_screenshot(*d, "option_dialog_mpeg1");
    }

    // With the two-pass preference a VBR MPEG-2 job's box holds the average, open to edit;
    // constant-rate and MPEG-1 jobs are as without it.
    void two_passes_open_the_bit_rate_box_for_the_average() {
        const std::string source = dir_.filePath("clip.avi").toStdString();
        // The state is built by hand rather than through open() so that kbps_is_average can be set
        // before the dialog is constructed.
        OptionState state = options_for_add(source, probe_of(720, 480, 29.97f, 2));
        state.kbps_is_average = true;
        OptionDialog d(std::move(state), prompts_, [](const std::string&) {});
        QVERIFY(!d.kbps_box()->isEnabled());  // MPEG-1 Auto: the preset's own rate
        // The family button switches to MPEG-2, where VBR is on. With the average preference the
        // label reads AVG rather than MAX, and the box becomes editable.
        d.family_button()->click();
        QVERIFY(d.vbr_box()->isChecked());
        QCOMPARE(d.rate_label()->text(), QString("AVG : "));
        QVERIFY(d.kbps_box()->isEnabled());
        d.kbps_box()->setText("4000");
        d.accept();
        QCOMPARE(d.state().kbps, 4000);
        QVERIFY(d.state().vbr);
    }

    // For a 720x576 25 fps source, switching to MPEG-2 latches slot 6. The box shows a maximum of
    // 15000 and is disabled, yet OK stores 9000, so under VBR the stored rate is not the box's
    // text.
    void family_button_picks_dvd_for_a_pal_source_and_ok_stores_the_limit() {
        auto d = open(720, 576, 25.0f);
        d->family_button()->click();
        QCOMPARE(d->family_button()->text(), QString("MPEG-2 Profiles"));
        QCOMPARE(latched_slot(*d), 6);
        QVERIFY(d->vbr_box()->isChecked());
        QCOMPARE(d->rate_label()->text(), QString("MAX : "));
        QCOMPARE(d->kbps_box()->text(), QString("15000"));
        QVERIFY(!d->kbps_box()->isEnabled());
        QCOMPARE(d->aspect_list()->count(), 4);
        QCOMPARE(d->frame_rate_list()->currentIndex(), 2);  // DVD keeps PAL material at 25 fps
        // The list offers only the DVD-Video rates.
        {
            // qobject_cast gives null if the combo's model is not a QStandardItemModel, so it is
            // checked before items are read. Only rows 2 and 3 may stay enabled.
            auto* rates = qobject_cast<QStandardItemModel*>(d->frame_rate_list()->model());
            QVERIFY(rates != nullptr);
            for (int i = 0; i < rates->rowCount(); ++i)
                QCOMPARE(rates->item(i)->isEnabled(), i == 2 || i == 3);
        }
        d->show();
        save_screenshot(*d, "option_dialog_mpeg2");
        d->ok_button()->click();
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(d->state().kbps, 9000);
        QCOMPARE(d->state().family, 1);
        QCOMPARE(d->state().slot, 6);
        QVERIFY(log_.isEmpty());  // VBR on: no warning line
    }

    // With CBR and 90000 typed into the box, OK still accepts but cuts the rate to 80000 and
    // writes exactly one log line saying so.
    void cbr_above_the_limit_is_logged_and_cut() {
        auto d = open(1920, 1152, 25.0f);
        d->family_button()->click();
        d->preset_button(1)->click();  // High Profile, High Level
        QCOMPARE(latched_slot(*d), 1);
        d->vbr_box()->click();  // off: CBR, box enabled
        QVERIFY(!d->vbr_box()->isChecked());
        QVERIFY(d->kbps_box()->isEnabled());
        d->kbps_box()->setText("90000");
        d->ok_button()->click();
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(d->state().kbps, 80000);
        QCOMPARE(log_, QStringList{"   Video bit rate greater than maximum, setting to maximum."});
    }

    // "12a" fails the integer check: one message appears and result stays Rejected. The same
    // dialog then accepts once a valid number is typed.
    void letters_in_the_bit_rate_box_keep_the_dialog_open() {
        auto d = open(1920, 1152, 25.0f);
        d->family_button()->click();
        d->vbr_box()->click();
        d->kbps_box()->setText("12a");
        d->ok_button()->click();
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QCOMPARE(prompts_.messages.size(), 1);
        QVERIFY(prompts_.messages[0].contains("integer"));
        d->kbps_box()->setText("4000");
        d->ok_button()->click();
        QCOMPARE(d->result(), int(QDialog::Accepted));
    }

    void video_cd_rules_through_the_buttons() {
        // Stereo 352x288 at 25 fps: a PAL Video CD at 25 fps and no warning; 29.97 fps
        // afterwards warns about the size.
        auto d = open(352, 288, 25.0f);
        // Slot 7 forces 224 kbps audio and locks the audio list. This raises no message because
        // the 352x288 25 fps stereo source already suits it.
        d->preset_button(7)->click();
        QCOMPARE(latched_slot(*d), 7);
        QCOMPARE(d->frame_rate_list()->currentIndex(), 2);
        QCOMPARE(d->audio_list()->currentText(), QString("224"));
        QVERIFY(!d->audio_list()->isEnabled());
        QCOMPARE(prompts_.messages.size(), 0);
        // Index 3 is a rate the size does not match, so the frame-rate change itself raises the
        // size warning.
        d->frame_rate_list()->setCurrentIndex(3);
        QCOMPARE(prompts_.messages.size(), 1);
        QVERIFY(prompts_.messages[0].startsWith("The size of the screen is not 352 X 240."));

        // Mono source: refused with its message, the previous preset stays pressed.
        prompts_.messages.clear();
        auto mono = open(352, 288, 25.0f, 1);
        // Slot 3 is latched first so the refused click on 7 can be seen leaving it pressed.
        mono->preset_button(3)->click();
        mono->preset_button(7)->click();
        QCOMPARE(latched_slot(*mono), 3);
        QCOMPARE(prompts_.messages,
                 QStringList{"It is available only when the audio format of the source file is "
                             "in stereo."});
    }

    // Under preset 5, choosing index 2 (25 fps) is redirected to index 4, which the test name
    // calls 30.
    void ntsc_preset_turns_25_fps_into_30() {
        auto d = open(352, 240, 29.97f);
        d->preset_button(5)->click();
        d->frame_rate_list()->setCurrentIndex(2);
        QCOMPARE(d->frame_rate_list()->currentIndex(), 4);
    }

    void video_only_box_follows_the_rules() {
        // With channels 0 the video-only box starts checked, and clicking it cannot clear it.
        auto d = open(352, 288, 25.0f, 0);  // no usable audio: stays video-only
        QVERIFY(d->video_only_box()->isChecked());
        QVERIFY(!d->audio_list()->isEnabled());
        d->video_only_box()->click();
        QVERIFY(d->video_only_box()->isChecked());
        auto s = open(352, 288, 25.0f, 2);
        // For a stereo source, checking video-only sets audio to 0 and locks the list, and
        // clearing it restores 112.
        s->video_only_box()->click();
        QVERIFY(!s->audio_list()->isEnabled());
        QCOMPARE(s->audio_list()->currentText(), QString("0"));
        s->video_only_box()->click();
        QVERIFY(s->audio_list()->isEnabled());
        QCOMPARE(s->audio_list()->currentText(), QString("112"));
    }

    void ok_asks_before_creating_a_missing_folder() {
        const QString folder = dir_.filePath("new/deeper");
        // Runs once answering no and once answering yes. The folder must exist only after yes, and
        // the dialog is accepted only then. questions.last() is used because prompts_ keeps
        // entries from the earlier pass.
        for (bool yes : {false, true}) {
            auto d = open(352, 288, 25.0f);
            d->output_box()->setText(folder + "/out.mpg");
            prompts_.answers = {yes};
            d->ok_button()->click();
            QCOMPARE(prompts_.questions.last(),
                     "The folder:\n\n" + folder +
                         "\n\ndoes not exist. Do you want the folder to be created?");
            QCOMPARE(d->result(), int(yes ? QDialog::Accepted : QDialog::Rejected));
            QCOMPARE(QDir(folder).exists(), yes);
        }
    }

    void browsing_replaces_the_folder_of_the_output_text() {
        // The pure helpers keep the file name and swap its folder, with no doubled slash under the
        // root. browse_start_folder yields the folder, "/" for a root file, and an empty string
        // for a bare name.
        QCOMPARE(output_text_after_browse("/", "/home/a/clip.mpg"), QString("/clip.mpg"));
        QCOMPARE(output_text_after_browse("/srv/video", "/home/a/clip.mpg"),
                 QString("/srv/video/clip.mpg"));
        QCOMPARE(browse_start_folder("/home/a/clip.mpg"), QString("/home/a"));
        QCOMPARE(browse_start_folder("/clip.mpg"), QString("/"));
        QCOMPARE(browse_start_folder("clip.mpg"), QString());

        auto d = open(352, 288, 25.0f);
        const QString target_folder = dir_.filePath("chosen");
        QDir().mkpath(target_folder);
        QString start_text;
        bool ok_after_typing = false;
        bool ok_after_erasing = true;
        // The hook sees each dialog raised through prompts_ and ignores anything that is not a
        // FolderBrowser. It captures the locals by reference, and they are read after the browse
        // click returns.
        prompts_.on_dialog = [&](QDialog& dialog) {
            auto* browser = qobject_cast<FolderBrowser*>(&dialog);
            if (!browser) return false;
            start_text = browser->edit_box()->text();
            browser->show();
            save_screenshot(*browser, "folder_browser");
            // Typing enables OK exactly when the box is not empty.
            browser->edit_box()->clear();
            QTest::keyClicks(browser->edit_box(), "x");
            ok_after_typing = browser->ok_button()->isEnabled();
            QTest::keyClick(browser->edit_box(), Qt::Key_Backspace);
            ok_after_erasing = browser->ok_button()->isEnabled();
            browser->edit_box()->setText(target_folder);
            browser->accept();
            return browser->result() == QDialog::Accepted;
        };
        d->browse_button()->click();
        // The browser starts from the folder of the current output text, which is the temporary
        // directory.
        QCOMPARE(start_text, dir_.path());  // the output text's folder
        QVERIFY(ok_after_typing);
        QVERIFY(!ok_after_erasing);
        QCOMPARE(d->output_box()->text(), target_folder + "/clip.mpg");
    }

    void folder_browser_refuses_an_invalid_folder_and_stays_open() {
        // A minimal OptionView that only keeps warnings; it declines every question and drops log
        // lines.
        struct RulesView final : OptionView {
            QStringList warnings;
            void warn(const std::string& text) override {
                warnings << QString::fromStdString(text);
            }
            bool ask_yes_no(const std::string&) override { return false; }
            void log_line(const std::string&) override {}
        } view;
        FolderBrowser browser(dir_.path(), view);
        QCOMPARE(browser.windowTitle(), QString("Select Folder"));
        QCOMPARE(browser.edit_box()->text(), dir_.path());
        QVERIFY(browser.ok_button()->isEnabled());
        // A name containing '?' is refused, and the browser stays open with one warning.
        browser.edit_box()->setText(dir_.filePath("bad?name"));
        browser.accept();
        QCOMPARE(browser.result(), int(QDialog::Rejected));
        QCOMPARE(view.warnings.size(), 1);
        QVERIFY(view.warnings[0].endsWith("is invalid. Please reenter."));
        browser.edit_box()->setText(dir_.path());
        browser.accept();
        QCOMPARE(browser.result(), int(QDialog::Accepted));
        QCOMPARE(browser.chosen_folder(), dir_.path());
    }
};

QTEST_MAIN(OptionDialogTest)
#include "test_option_dialog.moc"
