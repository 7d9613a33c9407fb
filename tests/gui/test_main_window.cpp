// The main window's flows, driven through its widgets with scripted prompts.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "app/row_texts.h"
#include "app/source_probe.h"
#include "app/stand_in_engine.h"
#include "avigen/avi_writer.h"
#include "gui_support.h"
#include "ui/icon_button.h"
#include "ui/job_list_widget.h"
#include "ui/log_pane.h"
#include "ui/option_dialog.h"
#include "ui/preferences_dialog.h"
#include "ui/preview_area.h"
#include "ui/program_setup.h"

using namespace zentrova;
using namespace zentrova::ui;
using namespace zentrova::ui::test;

// Each private slot is one QTest case. Each case builds its own WindowFixture, so every case gets
// a fresh temporary folder, batch list and prompt script, and the cases do not depend on each
// other's order.
class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    // Adds a job for `source` whose target is `target` (typed into the output box).
    static void add(WindowFixture& f, MainWindow& w, const QString& source,
                    const QString& target = {}) {
        // The target is typed only into an OptionDialog and only when one is given. Otherwise the
        // dialog's proposed target stays, for example a.avi becomes a.mpg in the same folder.
        // on_dialog is cleared afterwards, which also drops any handler the test set before
        // calling add.
        f.prompts.files.push_back(source);
        f.prompts.on_dialog = [target](QDialog& dialog) {
            auto* options = qobject_cast<OptionDialog*>(&dialog);
            if (options && !target.isEmpty()) options->output_box()->setText(target);
            dialog.accept();
            return dialog.result() == QDialog::Accepted;
        };
        w.add_job();
        f.prompts.on_dialog = nullptr;
    }

    // row counts visual rows, which after a header sort need not match the order of jobs().
    static QString cell(MainWindow& w, int row, int column) {
        return w.job_list()->topLevelItem(row)->text(column);
    }

    // Clearing first leaves exactly one row selected, which the edit and delete commands then act
    // on.
    static void select_row(MainWindow& w, int row) {
        w.job_list()->clearSelection();
        w.job_list()->topLevelItem(row)->setSelected(true);
    }

    // The click at the row's centre selects it before the double click. visualItemRect is only
    // meaningful once the list is laid out, so the tests that use this show the window first.
    static void double_click_row(MainWindow& w, int row) {
        QTreeWidget* list = w.job_list();
        const QRect r = list->visualItemRect(list->topLevelItem(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }

  private slots:
    // The first window lives in its own scope, so it is destroyed and its preferences are written
    // before the second window reads them. Index 1 of each list is the value that the checks after
    // edit_preferences() expect: Full, Fit, Lpcm and High.
    void preferences_are_stored_next_to_the_list_and_used_by_the_next_window() {
        WindowFixture f;
        {
            MainWindow w(f.setup());
            QVERIFY(w.menu_action(MenuCommand::preferences) != nullptr);
            QCOMPARE(w.preferences().colour_range, ColourRange::Studio);
            bool verify_was_on = false;
            f.prompts.on_dialog = [&verify_was_on](QDialog& d) {
                auto* p = qobject_cast<PreferencesDialog*>(&d);
                if (p == nullptr) return false;
                p->colour_range_list()->setCurrentIndex(1);
                p->scale_list()->setCurrentIndex(1);
                p->dvd_audio_list()->setCurrentIndex(1);
                verify_was_on = p->verify_output_box()->isChecked();
                p->verify_output_box()->setChecked(false);
                p->quality_list()->setCurrentIndex(1);
                p->two_pass_box()->setChecked(true);
                d.accept();
                return true;
            };
            w.edit_preferences();
            QCOMPARE(w.preferences().colour_range, ColourRange::Full);
            QCOMPARE(w.preferences().scale, ScaleMode::Fit);
            QCOMPARE(w.preferences().dvd_audio, DvdAudio::Lpcm);
            QVERIFY(verify_was_on);  // on by default
            QVERIFY(!w.preferences().verify_output);
            QCOMPARE(w.preferences().video_quality, VideoQuality::High);
            QVERIFY(w.preferences().two_pass);
        }
        // The preferences file sits in the fixture's folder, next to the batch list named in the
        // setup.
        const QString ini = f.dir.filePath("zentrova.ini");
        QVERIFY(QFile::exists(ini));
        // The handler captured verify_was_on, which went out of scope with the first window, so it
        // is cleared before the next window can run a dialog.
        f.prompts.on_dialog = {};
        MainWindow again(f.setup());
        QCOMPARE(again.preferences().colour_range, ColourRange::Full);
        QCOMPARE(again.preferences().scale, ScaleMode::Fit);
        QVERIFY(!again.preferences().verify_output);
        QCOMPARE(again.preferences().video_quality, VideoQuality::High);
        QVERIFY(again.preferences().two_pass);
    }

    void opens_with_placeholder_and_columns() {
        WindowFixture f;
        MainWindow w(f.setup());
        w.show();
        QVERIFY(w.placeholder_shown());
        QCOMPARE(cell(w, 0, 0), QString("Empty---------"));
        QCOMPARE(w.job_list()->columnCount(), 8);
        QCOMPARE(w.job_list()->headerItem()->text(7), QString("Target full path"));
        QCOMPARE(w.windowTitle(), QString("Zentrova"));
        QCOMPARE(w.button(ControlId::encoding)->text(), QString("Encoding"));
        save_screenshot(w, "main_window_empty");
    }

    // A source with several audio tracks: Add asks which one, the job and the batch list keep
    // it, Edit leaves it; cancelling the choice adds nothing; a one-track source is not asked.
    void add_asks_for_the_audio_track_and_the_list_keeps_it() {
        WindowFixture f;
        f.source.audio_tracks = 3;
        MainWindow w(f.setup());
        // A -1 cancels the track choice. dialogs_run stays 0, so the option dialog never opened
        // and nothing was added.
        f.prompts.tracks = {-1};
        add(f, w, f.make_file("cancelled.avi"));
        QVERIFY(w.jobs().empty());
        QCOMPARE(f.prompts.dialogs_run, 0);

        f.prompts.tracks = {2};
        add(f, w, f.make_file("concert.avi"));
        // Both the cancelled and the accepted add offered three tracks, because audio_tracks was
        // set before setup() copied the source into the prober.
        QCOMPARE(f.prompts.track_counts, (std::vector<int>{3, 3}));
        QCOMPARE(w.jobs().size(), size_t(1));
        QCOMPARE(w.jobs().front().audio_track, 2);
        QCOMPARE(f.stored().size(), size_t(1));
        QCOMPARE(f.stored().front().audio_track, 2);

        select_row(w, 0);
        f.prompts.on_dialog = [](QDialog& dialog) {
            dialog.accept();
            return true;
        };
        w.edit_job();
        f.prompts.on_dialog = nullptr;
        QCOMPARE(f.stored().front().audio_track, 2);
        QCOMPARE(f.prompts.track_counts.size(), size_t(2));  // Edit does not ask again

        // A new fixture has the default single audio track, so no track is asked and the job uses
        // track 0.
        WindowFixture one;
        MainWindow w1(one.setup());
        add(one, w1, one.make_file("single.avi"));
        QVERIFY(one.prompts.track_counts.empty());
        QCOMPARE(w1.jobs().front().audio_track, 0);
    }

    void add_accepts_any_case_of_avi_and_ignores_other_files() {
        WindowFixture f;
        MainWindow w(f.setup());
        const QString mpg = f.make_file("clip.mpg");
        // A .mpg path never reaches the probe (probe_calls stays 0), so the window checks the
        // extension before probing.
        f.prompts.files.push_back(mpg);
        w.add_job();
        QCOMPARE(f.probe_calls, 0);
        QCOMPARE(f.prompts.dialogs_run, 0);
        QVERIFY(w.placeholder_shown());

        // Mixed case "AvI" is accepted, and the default target keeps the stem "Holiday" with the
        // extension replaced by .mpg.
        add(f, w, f.make_file("Holiday.AvI"));
        QCOMPARE(w.jobs().size(), size_t(1));
        QVERIFY(!w.placeholder_shown());
        const EncodingJob job = w.jobs().front();
        QCOMPARE(QString::fromStdString(job.target_path), f.dir.filePath("Holiday.mpg"));
        QCOMPARE(QString::fromStdString(job.status), QString("Waiting"));
        QCOMPARE(cell(w, 0, kColumnName), QString("Holiday"));
        QCOMPARE(cell(w, 0, kColumnStatus), QString("Waiting"));
        QCOMPARE(cell(w, 0, kColumnVideo), QString("352x288, 24bpp"));
        QCOMPARE(cell(w, 0, kColumnAudio), QString("stereo,44kHz,16bit"));
        QCOMPARE(cell(w, 0, kColumnTarget), f.dir.filePath("Holiday.mpg"));
        // The new row is the selected one, and the name boxes show it.
        QVERIFY(w.job_list()->topLevelItem(0)->isSelected());
        QCOMPARE(w.source_name_box()->text(), QString("Holiday.AvI"));
        QCOMPARE(w.target_name_box()->text(), QString("Holiday.mpg"));
        // The probe wrote its description into the log pane.
        QVERIFY(w.log_pane()->lines().contains("AVI file :"));
        w.show();
        save_screenshot(w, "main_window_one_job");
    }

    void add_cancelled_or_unprobed_adds_nothing() {
        WindowFixture f;
        MainWindow w(f.setup());
        // These three adds fail in different ways. An empty path is a cancelled file dialog, and
        // missing.avi was never created, so the fake probe returns false before any option dialog.
        // The third add's handler returns false. None of them produces a message.
        f.prompts.files.push_back(QString());  // file dialog cancelled
        w.add_job();
        f.prompts.files.push_back(f.dir.filePath("missing.avi"));  // probe fails
        w.add_job();
        QCOMPARE(f.prompts.dialogs_run, 0);
        f.prompts.files.push_back(f.make_file("a.avi"));
        f.prompts.on_dialog = [](QDialog&) { return false; };  // option dialog cancelled
        w.add_job();
        QVERIFY(w.jobs().empty());
        QVERIFY(w.placeholder_shown());
        QVERIFY(f.prompts.messages.isEmpty());
    }

    void duplicate_target_is_replaced_only_on_yes() {
        struct Case {
            bool replace;
            size_t jobs;
            const char* first_name;
        };
        // The list is a(shared), other, then b(shared). Answering No drops b, while Yes puts b in
        // place of a. Both cases end with two jobs, and one of them targets shared.
        for (const Case& c : {Case{false, 2, "a"}, Case{true, 2, "b"}}) {
            WindowFixture f;
            MainWindow w(f.setup());
            const QString shared = f.dir.filePath("shared.mpg");
            add(f, w, f.make_file("a.avi"), shared);
            add(f, w, f.make_file("other.avi"));
            // The only scripted answer goes to the "same job" question, which value(0) then reads.
            f.prompts.answers = {c.replace};
            add(f, w, f.make_file("b.avi"), shared);
            QCOMPARE(f.prompts.questions.value(0),
                     QString("The same job is on the list! Replace it?"));
            QCOMPARE(w.jobs().size(), c.jobs);
            QCOMPARE(w.job_list()->topLevelItemCount(), int(c.jobs));
            // Never both jobs for one target.
            int with_shared = 0;
            const std::vector<EncodingJob> jobs = w.jobs();
            for (const EncodingJob& job : jobs)
                with_shared += QString::fromStdString(job.target_path) == shared;
            QCOMPARE(with_shared, 1);
            const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) {
                return QString::fromStdString(j.target_path) == shared;
            });
            QCOMPARE(QString::fromStdString(file_stem(it->source_path)), QString(c.first_name));
        }
    }

    // shared.mpg exists from the start, so the first add also asks whether to create it. In the
    // second add, the answers are used in the order they are asked: replace first, then the
    // existing file.
    void replace_refused_by_target_check_keeps_old_job() {
        WindowFixture f;
        MainWindow w(f.setup());
        const QString shared = f.make_file("shared.mpg");  // the target file exists
        f.prompts.answers = {true};                        // "create it?" Yes
        add(f, w, f.make_file("a.avi"), shared);
        QCOMPARE(w.jobs().size(), size_t(1));
        // Replace: Yes; existing target file: No.
        f.prompts.answers = {true, false};
        add(f, w, f.make_file("b.avi"), shared);
        QCOMPARE(f.prompts.questions.last(),
                 QString("A MPEG file with the same filename is existing. Do you want to "
                         "create it?"));
        QCOMPARE(w.jobs().size(), size_t(1));
        QCOMPARE(QString::fromStdString(file_stem(w.jobs()[0].source_path)), QString("a"));
    }

    void unusable_targets_are_refused_with_their_messages() {
        struct Case {
            QString target;
            QString message;
            MessageKind kind;
        };
        // One fixture serves every case, so messages accumulate and each case checks last().
        WindowFixture f;
        QDir(f.dir.path()).mkdir("folder.mpg");
        const Case cases[] = {
            // Exists but cannot be opened for writing.
            {f.dir.filePath("folder.mpg"),
             "The MPEG file " + f.dir.filePath("folder.mpg") +
                 " cannot be written: Is a directory.",
             MessageKind::Information},
            // Does not exist and cannot be created.
            {"/proc/zentrova-test.mpg",
             "Make sure the MPEG filename once again.\n\n/proc/zentrova-test.mpg: No such file "
             "or directory",
             MessageKind::Warning},
            // A folder name the folder check refuses.
            {f.dir.filePath("what?/x.mpg"),
             "The folder:\n\n" + f.dir.filePath("what?") + "\n\nis invalid. Please reenter.",
             MessageKind::Warning},
        };
        for (const Case& c : cases) {
            // A new window per case, all reading the same still-empty batch list.
            MainWindow w(f.setup());
            // An option dialog whose OK is refused stays open: the script cancels it then.
            f.prompts.on_dialog = [&](QDialog& dialog) {
                // The cast assumes the only dialog reached is the option dialog, which holds
                // because each path here probes successfully.
                qobject_cast<OptionDialog*>(&dialog)->output_box()->setText(c.target);
                dialog.accept();
                return dialog.result() == QDialog::Accepted;
            };
            f.prompts.files.push_back(f.make_file("a.avi"));
            w.add_job();
            QVERIFY(w.jobs().empty());
            QCOMPARE(f.prompts.messages.last(), c.message);
            QVERIFY(f.prompts.message_kinds.back() == c.kind);
        }
    }

    // Two jobs writing one file would lose one result: refused with a message naming it.
    void edit_to_another_jobs_target_is_refused() {
        WindowFixture f;
        MainWindow w(f.setup());
        add(f, w, f.make_file("a.avi"));
        add(f, w, f.make_file("b.avi"));
        // Read from the list before editing, so the check compares against the path the window
        // itself stored.
        const QString target_b = cell(w, 1, kColumnTarget);
        select_row(w, 0);
        f.prompts.on_dialog = [&](QDialog& dialog) {
            qobject_cast<OptionDialog*>(&dialog)->output_box()->setText(target_b);
            dialog.accept();
            return dialog.result() == QDialog::Accepted;
        };
        w.edit_job();
        QCOMPARE(QString::fromStdString(w.jobs()[0].target_path), f.dir.filePath("a.mpg"));
        QCOMPARE(cell(w, 0, kColumnTarget), f.dir.filePath("a.mpg"));
        QVERIFY(f.prompts.questions.isEmpty());
        // Job 2 is b's position counted from one. The refusal asks no question and keeps a's own
        // target.
        QCOMPARE(f.prompts.messages.last(),
                 "The MPEG file " + target_b +
                     " is already the target of job 2. Choose another MPEG file name.");
        QVERIFY(f.prompts.message_kinds.back() == MessageKind::Warning);
    }

    void edit_cancel_leaves_job_unchanged() {
        WindowFixture f;
        MainWindow w(f.setup());
        add(f, w, f.make_file("a.avi"));
        const EncodingJob before = w.jobs()[0];
        select_row(w, 0);
        f.prompts.on_dialog = [](QDialog& dialog) {
            auto* options = qobject_cast<OptionDialog*>(&dialog);
            // The preset clicks change the dialog's fields before the reject, so the test shows
            // that a rejected edit discards those changes.
            options->family_button()->click();  // MPEG-2 presets
            options->preset_button(6)->click();
            dialog.reject();
            return false;
        };
        w.edit_job();
        // Comparing whole records checks every stored field, not only the ones shown in the list.
        QCOMPARE(w.jobs()[0].to_record(), before.to_record());
    }

    void delete_of_last_job_restores_placeholder_and_clears_names() {
        WindowFixture f;
        MainWindow w(f.setup());
        add(f, w, f.make_file("a.avi"));
        add(f, w, f.make_file("b.avi"));
        add(f, w, f.make_file("c.avi"));
        // Deleting the middle row moves c to index 1, and the selection follows that index.
        select_row(w, 1);
        w.delete_jobs();
        QCOMPARE(w.jobs().size(), size_t(2));
        QCOMPARE(cell(w, 1, kColumnName), QString("c"));
        QVERIFY(w.job_list()->topLevelItem(1)->isSelected());  // the row now at that index
        // Deleting every job brings the placeholder back and empties both name boxes.
        w.job_list()->selectAll();
        w.delete_jobs();
        QVERIFY(w.jobs().empty());
        QVERIFY(w.placeholder_shown());
        QVERIFY(w.source_name_box()->text().isEmpty());
        QVERIFY(w.target_name_box()->text().isEmpty());
        // The play buttons no longer name a file.
        w.play_source();
        QVERIFY(f.prompts.opened.empty());
    }

    void double_click_toggles_status() {
        WindowFixture f;
        MainWindow w(f.setup());
        w.show();
        add(f, w, f.make_file("a.avi"));
        double_click_row(w, 0);
        QCOMPARE(cell(w, 0, kColumnStatus), QString("Skip"));
        QCOMPARE(QString::fromStdString(w.jobs()[0].status), QString("Skip"));
        double_click_row(w, 0);
        QCOMPARE(cell(w, 0, kColumnStatus), QString("Waiting"));
        // The state is set on the queue directly, and job_changed passes it to the window, so the
        // next double click starts from Done. Done still toggles to Skip.
        const JobId id = w.jobs()[0].id;
        w.job_queue().set_state(id, JobState::Done);
        w.job_changed(id, true);
        double_click_row(w, 0);
        QCOMPARE(cell(w, 0, kColumnStatus), QString("Skip"));
    }

    void list_keys_run_the_commands() {
        WindowFixture f;
        MainWindow w(f.setup());
        w.show();
        QTreeWidget* list = w.job_list();
        list->setFocus();
        f.prompts.files.push_back(f.make_file("a.avi"));
        QTest::keyClick(list, Qt::Key_Insert);
        QCOMPARE(w.jobs().size(), size_t(1));
        QTest::keyClick(list, Qt::Key_Return);
        // Insert ran Add and Return ran Edit on the new job. Each opened one option dialog.
        QCOMPARE(f.prompts.dialogs_run, 2);  // Add's and Edit's option dialog
        // Keyboard focus is only reported inside the active window, so the window is activated
        // before the Tab check.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(w.button(ControlId::add)->hasFocus());
        list->setFocus();
        w.job_list()->topLevelItem(0)->setSelected(true);
        QTest::keyClick(list, Qt::Key_Delete);
        QVERIFY(w.jobs().empty());
    }

    void escape_closes_and_saves_the_list() {
        WindowFixture f;
        MainWindow w(f.setup());
        w.show();
        add(f, w, f.make_file("a.avi"));
        add(f, w, f.make_file("b.avi"));
        w.job_list()->setFocus();
        // Escape on the list closes the window, and the file then holds both jobs in the order
        // they were added.
        QTest::keyClick(w.job_list(), Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        const std::vector<EncodingJob> stored = f.stored();
        QCOMPARE(stored.size(), size_t(2));
        QCOMPARE(QString::fromStdString(file_stem(stored[1].source_path)), QString("b"));
    }

    // A source on a disk that is not mounted: the job stays, shown as missing, and is said so.
    void job_whose_source_is_missing_stays_in_the_list() {
        WindowFixture f;
        // The source path is never created, so the fake probe fails for it when the window loads
        // the list.
        std::vector<EncodingJob> old(1);
        old[0].source_path = f.dir.filePath("gone.avi").toStdString();  // no longer probes
        old[0].target_path = f.dir.filePath("gone.mpg").toStdString();
        f.store(old);
        MainWindow w(f.setup());
        QVERIFY(!w.placeholder_shown());
        QCOMPARE(cell(w, 0, kColumnStatus), QString("Missing"));
        // The load's probe lines are not kept; what it found is.
        QCOMPARE(w.log_pane()->lines(),
                 QStringList{"The source of job 1 is missing: " + f.dir.filePath("gone.avi") +
                             ". The job stays in the list and runs once the source is back."});
        w.show();
        w.close();
        QCOMPARE(f.stored().size(), size_t(1));
    }

    void damaged_list_is_kept_aside_and_reported() {
        WindowFixture f;
        EncodingJob job;
        job.source_path = f.make_file("a.avi").toStdString();
        job.target_path = f.dir.filePath("a.mpg").toStdString();
        f.store({job});
        QFile file(f.batch_file);
        file.open(QIODevice::Append);
        // A record and one extra byte. The window keeps the one whole job, sets the file aside
        // under a ".damaged-" name and warns exactly once.
        file.write("x");  // one byte too many
        file.close();
        MainWindow w(f.setup());
        QCOMPARE(w.jobs().size(), size_t(1));
        QCOMPARE(f.prompts.messages.size(), 1);
        QVERIFY2(f.prompts.messages[0].contains(f.batch_file + ".damaged-"),
                 qPrintable(f.prompts.messages[0]));
        QVERIFY(f.prompts.message_kinds.back() == MessageKind::Warning);
        QCOMPARE(QDir(f.dir.path()).entryList({"batchJobList.dat.damaged-*"}).size(), 1);
    }

    // The command line adds a job while the window is open: the window shows it, and the
    // window's own changes keep it.
    void window_and_command_line_share_the_list() {
        WindowFixture f;
        MainWindow w(f.setup());
        w.show();
        add(f, w, f.make_file("a.avi"));
        EncodingJob outside;
        outside.source_path = f.make_file("cli.avi").toStdString();
        outside.target_path = f.dir.filePath("cli.mpg").toStdString();
        // The outside write happens while the window is open. The window picks it up through its
        // own event handling, so the test waits instead of checking at once.
        f.add_from_outside(outside);
        QVERIFY(wait_until([&] { return w.jobs().size() == 2; }));
        QCOMPARE(cell(w, 1, kColumnName), QString("cli"));
        w.job_list()->topLevelItem(0)->setSelected(true);
        w.job_list()->topLevelItem(1)->setSelected(false);
        w.toggle_status();
        // The toggle is written back without losing the job the command line added at index 1.
        const std::vector<EncodingJob> stored = f.stored();
        QCOMPARE(stored.size(), size_t(2));
        QCOMPARE(QString::fromStdString(stored[0].status), QString("Skip"));
        QCOMPARE(QString::fromStdString(stored[1].source_path),
                 QString::fromStdString(outside.source_path));
        w.close();
        QCOMPARE(f.stored().size(), size_t(2));
    }

    void stored_jobs_come_back_with_their_status() {
        WindowFixture f;
        std::vector<EncodingJob> old;
        for (const char* name : {"a", "b"}) {
            EncodingJob job;
            job.source_path = f.make_file(QString(name) + ".avi").toStdString();
            job.target_path = f.dir.filePath(QString(name) + ".mpg").toStdString();
            // Statuses differ so each row's restored text can be told apart.
            job.status = name[0] == 'a' ? "Done" : "Skip";
            old.push_back(job);
        }
        f.store(old);
        MainWindow w(f.setup());
        QCOMPARE(w.job_list()->topLevelItemCount(), 2);
        QCOMPARE(cell(w, 0, kColumnStatus), QString("Done"));
        QCOMPARE(cell(w, 1, kColumnStatus), QString("Skip"));
    }

    void header_click_sorts_rows_but_not_the_collection() {
        WindowFixture f;
        MainWindow w(f.setup());
        w.show();
        for (const char* name : {"b", "c", "a"}) add(f, w, f.make_file(QString(name) + ".avi"));
        // Status is the initial sort column, before any header click.
        QCOMPARE(w.job_list()->sort_header()->sort_column(), int(kColumnStatus));
        w.sort_by_column(kColumnName);
        QCOMPARE(cell(w, 0, kColumnName), QString("a"));
        QCOMPARE(cell(w, 2, kColumnName), QString("c"));
        // "a" was added last, and adding selects the new row, so after sorting the selected row is
        // at the top.
        QVERIFY(w.job_list()->topLevelItem(0)->isSelected());  // "a" was the selected row
        QCOMPARE(w.job_list()->sort_header()->sort_column(), int(kColumnName));
        QVERIFY(w.job_list()->sort_header()->ascending());
        w.sort_by_column(kColumnName);
        QCOMPARE(cell(w, 0, kColumnName), QString("c"));
        QVERIFY(!w.job_list()->sort_header()->ascending());
        // The second click reverses the rows only: jobs() keeps insertion order, with b first.
        QCOMPARE(QString::fromStdString(file_stem(w.jobs()[0].source_path)), QString("b"));
        save_screenshot(w, "main_window_sorted");
    }

    void encoding_shows_percentages_and_done() {
        WindowFixture f;
        // Ten steps of 15 ms each leave time to see the running state and an intermediate
        // percentage.
        f.engines = stand_in_factory(10, 15);
        MainWindow w(f.setup());
        w.show();
        add(f, w, f.make_file("a.avi"));
        add(f, w, f.make_file("b.avi"));
        w.job_list()->topLevelItem(0)->setSelected(false);
        w.job_list()->topLevelItem(1)->setSelected(true);
        w.toggle_status();  // Waiting -> Skip
        QStringList statuses;
        // The spy collects every status text the list shows, so the transient percentages can be
        // checked after the run.
        connect(w.job_list(), &QTreeWidget::itemChanged, this,
                [&](QTreeWidgetItem* item, int column) {
                    if (column == kColumnStatus) statuses << item->text(column);
                });
        w.button(ControlId::encoding)->click();
        QVERIFY(w.running());
        QCOMPARE(w.button(ControlId::encoding)->text(), QString("Stop"));
        QVERIFY(!w.button(ControlId::add)->isEnabled());
        QVERIFY(!w.menu_action(MenuCommand::add)->isEnabled());
        QCOMPARE(w.menu_action(MenuCommand::encoding)->text(), QString("Stop encoding..."));
        QVERIFY(wait_until([&] { return statuses.contains("50%"); }));
        save_screenshot(w, "main_window_encoding");
        QVERIFY(wait_until([&] { return !w.running(); }));
        QCOMPARE(cell(w, 0, kColumnStatus), QString("Done"));
        // b was toggled to Skip before the run, so the batch passes over it.
        QCOMPARE(cell(w, 1, kColumnStatus), QString("Skip"));
        QVERIFY(statuses.contains("100%"));
        QCOMPARE(QString::fromStdString(w.jobs()[0].status), QString("Done"));
        QCOMPARE(w.button(ControlId::encoding)->text(), QString("Encoding"));
        QVERIFY(w.button(ControlId::add)->isEnabled());
        // After the batch the progress bar is back at zero.
        QCOMPARE(w.progress_bar()->value(), 0);
        const QStringList log = w.log_pane()->lines();
        QVERIFY(log.contains("Encoding AVI file :"));
        QVERIFY(std::any_of(log.begin(), log.end(), [](const QString& l) {
            return l.startsWith("    Encoding finished : ");
        }));
        save_screenshot(w, "main_window_done");
    }

    void encoding_waits_while_another_process_runs_the_list() {
        WindowFixture f;
        f.engines = stand_in_factory(2, 3);
        MainWindow w(f.setup());
        w.show();
        add(f, w, f.make_file("a.avi"));
        std::string error;
        // The lock is held as the command line would hold it, so the window must refuse to start
        // and leave the job Waiting.
        BatchRunLock command_line = BatchRunLock::take(f.batch_file.toStdString(), error);
        QVERIFY(command_line.held());
        w.button(ControlId::encoding)->click();
        QVERIFY(!w.running());
        QVERIFY(!f.prompts.messages.isEmpty());
        QVERIFY(f.prompts.messages.last().contains("being encoded by another process"));
        QCOMPARE(cell(w, 0, kColumnStatus), QString("Waiting"));
        command_line.release();
        w.button(ControlId::encoding)->click();
        QVERIFY(w.running());
        // While the window runs, a command line may not.
        QVERIFY(!BatchRunLock::take(f.batch_file.toStdString(), error).held());
        QVERIFY(wait_until([&] { return !w.running(); }));
        QCOMPARE(cell(w, 0, kColumnStatus), QString("Done"));
        QVERIFY(BatchRunLock::take(f.batch_file.toStdString(), error).held());
    }

    void stop_takes_the_abort_path_and_exit_is_ignored_while_running() {
        WindowFixture f;
        // Four steps of 10 ms, but the video stage keeps running until Stop, so the window stays
        // busy for every check below.
        f.engines = stand_in_factory(4, 10, /*wait_for_abort=*/true);
        MainWindow w(f.setup());
        w.show();
        add(f, w, f.make_file("a.avi"));
        w.encoding_command();
        QVERIFY(w.running());
        // The exit attempts are only meaningful once a stage has reported progress.
        QVERIFY(wait_until([&] { return cell(w, 0, kColumnStatus).endsWith('%'); }));

        // Exit, Alt+X and Escape do nothing while a batch runs.
        w.button(ControlId::exit)->click();
        w.close();
        QTest::keyClick(&w, Qt::Key_X, Qt::AltModifier);
        QTest::keyClick(w.job_list(), Qt::Key_Escape);
        QVERIFY(w.isVisible());
        // The list keys and Alt+A are ignored too.
        f.prompts.files.push_back(f.make_file("b.avi"));
        QTest::keyClick(w.job_list(), Qt::Key_Insert);
        QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
        QCOMPARE(w.jobs().size(), size_t(1));

        // Stop: "No" keeps running, "Yes" aborts.
        f.prompts.answers = {false};
        w.button(ControlId::encoding)->click();
        QCOMPARE(f.prompts.questions.last(), QString("Are you sure to quite?"));
        QVERIFY(w.running());
        f.prompts.answers = {true};
        w.button(ControlId::encoding)->click();
        QVERIFY(wait_until([&] { return !w.running(); }));
        QCOMPARE(cell(w, 0, kColumnStatus), QString("Waiting"));
        QCOMPARE(w.log_pane()->lines().last(), QString("    Encoding aborted"));
        QCOMPARE(w.button(ControlId::encoding)->text(), QString("Encoding"));
        w.close();
        QVERIFY(!w.isVisible());
        QCOMPARE(f.stored().size(), size_t(1));
    }

    void real_source_is_probed_encoded_and_previewed() {
        WindowFixture f;
        avigen::AviDesc desc;
        desc.video.width = 160;
        desc.video.height = 120;
        desc.video.rate = 25;
        desc.video.scale = 1;
        desc.video.frames = 20;
        desc.audio.enabled = true;
        const QString source = f.dir.filePath("Real.AvI");
        // A real 160x120, 25 fps, 20-frame AVI with audio, so the real probe and engines run end
        // to end.
        const avigen::WriteResult written = avigen::write_avi(desc, source.toStdString());
        QVERIFY2(written.ok, written.error.c_str());

        MainWindowSetup setup = f.setup();
        setup.probe = [](const std::string& path, ProbedSource& probe, Reporter& log) {
            return probe_source(path, probe, log);
        };
        setup.engines = real_engines_with_preview();
        MainWindow w(setup);
        w.show();
        add(f, w, source);
        QCOMPARE(w.jobs().size(), size_t(1));
        QCOMPARE(cell(w, 0, kColumnVideo), QString("160x120, 24bpp"));
        QCOMPARE(cell(w, 0, kColumnAudio), QString("stereo,44kHz,16bit"));
        QCOMPARE(cell(w, 0, kColumnFps), QString("25.00"));
        QVERIFY(w.log_pane()->lines().contains("   Width = 160"));

        QStringList statuses;
        connect(w.job_list(), &QTreeWidget::itemChanged, this,
                [&](QTreeWidgetItem* item, int column) {
                    if (column != kColumnStatus) return;
                    statuses << item->text(column);
                    // The README's picture of a running encode: real source, real preview.
                    static bool grabbed = false;
                    if (!grabbed && w.running() && w.preview_area()->has_picture() &&
                        item->text(column).endsWith('%')) {
                        grabbed = true;
                        save_screenshot(w, "main_window_real_running");
                    }
                });
        w.encoding_command();
        // Real encoding gets 60 s, compared with the default 10 s.
        QVERIFY(wait_until([&] { return !w.running(); }, 60000));
        QVERIFY2(f.prompts.messages.isEmpty(), qPrintable(f.prompts.messages.join("; ")));
        QCOMPARE(cell(w, 0, kColumnStatus), QString("Done"));
        QVERIFY(statuses.contains("100%"));
        QVERIFY(w.preview_area()->has_picture());
        const QFileInfo target(f.dir.filePath("Real.mpg"));
        QVERIFY(target.exists());
        QVERIFY(target.size() > 2048);
        save_screenshot(w, "main_window_real_encode");
    }

    void tools_menu_verifies_done_jobs_and_refuses_files_unfit_for_a_disc() {
        WindowFixture f;
        avigen::AviDesc desc;
        desc.video.width = 160;
        desc.video.height = 120;
        desc.video.frames = 20;
        const QString source = f.dir.filePath("clip.avi");
        QVERIFY(avigen::write_avi(desc, source.toStdString()).ok);
        MainWindowSetup setup = f.setup();
        setup.probe = [](const std::string& path, ProbedSource& probe, Reporter& log) {
            return probe_source(path, probe, log);
        };
        setup.engines = real_engines_with_preview();
        MainWindow w(setup);
        QVERIFY(w.menu_action(MenuCommand::verify) != nullptr &&
                w.menu_action(MenuCommand::dvd_image) != nullptr &&
                w.menu_action(MenuCommand::vcd_image) != nullptr);
        add(f, w, source);
        // Nothing Done is selected yet.
        w.verify_jobs();
        QCOMPARE(f.prompts.messages.last(),
                 QString("Select one or more Done jobs to verify their MPEG files."));
        w.encoding_command();
        QVERIFY(wait_until([&] { return !w.running(); }, 60000));
        QCOMPARE(cell(w, 0, kColumnStatus), QString("Done"));
        // The job verified its own output at the end (the preference is on by default).
        const QStringList after_job = w.log_pane()->lines();
        QVERIFY(std::any_of(after_job.begin(), after_job.end(),
                            [](const QString& l) { return l.startsWith("    Verify: "); }));

        select_row(w, 0);
        w.verify_jobs();
        const QString target = f.dir.filePath("clip.mpg");
        QVERIFY(f.prompts.messages.last().startsWith(target + "\nVerify: "));
        const QStringList log = w.log_pane()->lines();
        // A video-only MPEG-1 job at 25 fps writes the video stream alone.
        QVERIFY(log.contains(target + ": video elementary stream, rules: mpeg1"));
        QVERIFY(std::any_of(log.begin(), log.end(), [](const QString& l) {
            return l.startsWith("  Sequence and GOP  pass");
        }));

        // An MPEG-1 file is no Video CD file: the window asks before vcdimager runs, and No
        // makes nothing.
        f.prompts.files.push_back(f.dir.filePath("disc.cue"));
        f.prompts.answers.push_back(false);
        w.make_disc_image(false);
        QVERIFY2(f.prompts.questions.last().contains(target + ": Verify: FAIL"),
                 qPrintable(f.prompts.questions.last()));
        QVERIFY(f.prompts.questions.last().endsWith("Put the file on the disc all the same?"));
        QVERIFY(!QFile::exists(f.dir.filePath("disc.bin")));
        QVERIFY(w.log_pane()->lines().contains("Video CD image :"));
        // A cancelled file dialog makes nothing.
        const qsizetype shown = f.prompts.messages.size();
        // An empty path cancels the file dialog for the DVD image, and no new message follows.
        f.prompts.files.push_back("");
        w.make_disc_image(true);
        QCOMPARE(f.prompts.messages.size(), shown);
    }

    void failed_stage_shows_its_message_marks_the_job_skip_and_the_window_goes_on() {
        WindowFixture f;
        StandInEngine::Behaviour failing;
        failing.run_ok = false;
        // Only the video stage fails. Audio and mux use default behaviour, so the failure comes
        // from the first stage.
        f.engines = MainWindow::without_preview([failing](const EngineContext& context) {
            PipelineEngines engines;
            engines.video =
                std::make_unique<StandInEngine>(context, StandInEngine::Stage::Video, failing);
            engines.audio = std::make_unique<StandInEngine>(context, StandInEngine::Stage::Audio,
                                                            StandInEngine::Behaviour{});
            engines.mux = std::make_unique<StandInEngine>(context, StandInEngine::Stage::Mux,
                                                          StandInEngine::Behaviour{});
            return engines;
        });
        MainWindow w(f.setup());
        add(f, w, f.make_file("a.avi"));
        w.encoding_command();
        QVERIFY(wait_until([&] { return !w.running(); }));
        QVERIFY(
            std::any_of(f.prompts.messages.begin(), f.prompts.messages.end(), [](const QString& m) {
                return m.startsWith("Video encoding process failed.") && m.contains("a.avi") &&
                       !m.contains("Exit the application");
            }));
        // The failure is shown as an error. The job is stored as Skip, no target file is written
        // and the window stays usable.
        QVERIFY(f.prompts.message_kinds.back() == MessageKind::Error);
        QCOMPARE(cell(w, 0, kColumnStatus), QString("Skip"));
        const std::vector<EncodingJob> stored = f.stored();
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(QString::fromStdString(stored[0].status), QString("Skip"));
        QVERIFY(!QFile::exists(f.dir.filePath("a.mpg")));
        QVERIFY(w.button(ControlId::add)->isEnabled());  // the window is idle and usable
    }

    void play_help_about_and_maker_go_to_the_desktop() {
        WindowFixture f;
        MainWindow w(f.setup());
        add(f, w, f.make_file("a.avi"));
        w.button(ControlId::play_source)->click();
        w.button(ControlId::play_target)->click();
        w.button(ControlId::maker)->click();
        w.button(ControlId::help)->click();
        // The four URLs are opened in click order: source, target, maker, help.
        QCOMPARE(f.prompts.opened.size(), size_t(4));
        QCOMPARE(f.prompts.opened[0].toLocalFile(), f.dir.filePath("a.avi"));
        QCOMPARE(f.prompts.opened[1].toLocalFile(), f.dir.filePath("a.mpg"));
        QVERIFY(f.prompts.opened[2].scheme().startsWith("http"));
        QVERIFY(f.prompts.opened[3].toLocalFile().endsWith("index.html"));
        QVERIFY(QFile::exists(f.prompts.opened[3].toLocalFile()));
        QString about_title;
        // Returning true without calling accept() is enough, because the script's return value is
        // the dialog's result.
        f.prompts.on_dialog = [&](QDialog& dialog) {
            about_title = dialog.windowTitle();
            save_screenshot(dialog, "about_box");
            return true;
        };
        w.menu_action(MenuCommand::about)->trigger();
        QCOMPARE(about_title, QString("About Zentrova"));
    }
};

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
