#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/batch_list_file.h"
#include "app/batch_run_lock.h"
#include "app/driver_view.h"
#include "app/encoding_job.h"
#include "app/job_list_model.h"
#include "app/pipeline.h"
#include "app/probe_hook.h"
#include "common/reporter.h"
#include "ui/control_ids.h"
#include "video/preview_placement.h"

class QAction;
class QFileSystemWatcher;
class QTimer;
class QLineEdit;
class QProgressBar;
class QTreeWidgetItem;

namespace zentrova::ui {

class EtchedLine;
class IconButton;
class JobListWidget;
class LogPane;
class PreviewArea;
class UserPrompts;

// Where the video engine draws its preview: the area's inner size and a thread-safe sink.
struct PreviewTarget {
    int width = 0;
    int height = 0;
    PreviewCallback show;
};

// Builds the window's engines; the preview target lets the video engine paint the picture.
using WindowEngineFactory =
    std::function<PipelineEngines(const EngineContext&, const PreviewTarget&)>;

// Probes a source, writing its description through the reporter (the log pane).
using SourceProber =
    std::function<bool(const std::string& path, ProbedSource& probe, Reporter& log)>;

struct MainWindowSetup {
    WindowEngineFactory engines;
    SourceProber probe;
    std::string batch_list_path;     // empty: the list is neither loaded nor saved
    UserPrompts* prompts = nullptr;  // null: the real dialogs
};

// The application window: the job list, log pane, preview, progress bar, buttons and
// menu. It shows the job-list model (collection, rows, selection, flows) in its widgets,
// owns the encoding pipeline and is the driver's view.
class MainWindow : public QMainWindow, public DriverView, private JobListPrompts {
    Q_OBJECT

  public:
    explicit MainWindow(MainWindowSetup setup, QWidget* parent = nullptr);
    // A window whose engines need no preview (stand-ins, tests).
    static WindowEngineFactory without_preview(EngineFactory factory);
    ~MainWindow() override;

    // Commands of the buttons, menu and keys.
    void add_job();
    void edit_job();
    void delete_jobs();
    void toggle_status();
    void encoding_command();
    void sort_by_column(int column);
    void show_help();
    void show_about();
    void open_maker_page();
    void play_source();
    void play_target();
    // Options > Preferences: edits the preferences file; the next job uses the new choices.
    void edit_preferences();
    // Tools > Verify: each selected Done job's output verified, its table in the log pane
    // and the result in a box.
    void verify_jobs();
    // Tools > Make DVD Image / Make Video CD Image: an image of the selected Done jobs'
    // outputs, at a file the person chooses; the tools' lines go to the log pane.
    void make_disc_image(bool dvd);
    // The choices the next job starts with (read from the preferences file at start-up).
    const Preferences& preferences() const { return pipeline_->preferences(); }

    // DriverView
    JobQueue& job_queue() override { return model_.queue(); }
    std::vector<JobId> job_order() const override { return model_.ids_in_view_order(); }
    void job_changed(JobId id, bool saved) override;
    void select_job(JobId id) override;
    void refresh_jobs() override;
    void log_line(const std::string& text) override;
    void set_progress(int percent) override;
    void set_running(bool running) override;
    void repaint() override;
    void show_error(const std::string& text) override;
    void show_info(const std::string& text) override;   // also the job list's
    bool ask_yes_no(const std::string& text) override;  // also the job list's

    // Reads the batch list file again (another window or the command line changed it) and
    // shows it; what the reader found goes to the log pane, a damaged list also to a box.
    void reload_job_list();

    // State, for tests and the single-instance hand-over.
    bool running() const;
    std::vector<EncodingJob> jobs() const { return model_.jobs(); }
    const JobListModel& model() const { return model_; }
    JobListWidget* job_list() const { return job_list_; }
    LogPane* log_pane() const { return log_; }
    PreviewArea* preview_area() const { return preview_; }
    QProgressBar* progress_bar() const { return progress_; }
    QLineEdit* source_name_box() const { return source_name_; }
    QLineEdit* target_name_box() const { return target_name_; }
    IconButton* button(ControlId id) const;
    QAction* menu_action(MenuCommand id) const;
    bool placeholder_shown() const;
    void bring_to_front();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // Target paths of the selected rows whose job is Done.
    std::vector<std::string> selected_done_targets(std::vector<JobId>* ids = nullptr) const;

    class LogReporter;

    void watch_job_list();
    void show_list_notes(const std::vector<std::string>& notes);
    void build_controls();
    void build_menu();
    void connect_commands();
    void start_pipeline(const WindowEngineFactory& engines);
    // The preferences file next to the batch list; empty when the window keeps no list.
    std::string preferences_file() const;
    // What an accepted Add or Edit will write, in the log pane.
    void log_output_description(const OptionState& state);
    void show_warning(const std::string& text) override;  // JobListPrompts
    bool probe(const std::string& path, ProbedSource& out);
    ProbeFunction probe_function();

    // The model's rows and selection shown in the list widget, and the widget's selection
    // taken back into the model.
    void show_rows();
    void take_selection();
    void selection_changed();

    std::unique_ptr<UserPrompts> own_prompts_;  // the real dialogs, when none were given
    UserPrompts& prompts_;
    SourceProber probe_;
    std::string batch_list_path_;
    BatchRunLock run_lock_;                  // held while this window encodes the list
    std::unique_ptr<BatchListStore> store_;  // null: no list file
    QFileSystemWatcher* list_watcher_ = nullptr;
    QTimer* reload_timer_ = nullptr;
    std::unique_ptr<Reporter> log_reporter_;  // probe lines to the log pane

    JobListModel model_;
    std::string selected_source_path_;
    std::string selected_target_path_;
    bool closed_ = false;
    bool showing_rows_ = false;

    JobListWidget* job_list_ = nullptr;
    LogPane* log_ = nullptr;
    PreviewArea* preview_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLineEdit* source_name_ = nullptr;
    QLineEdit* target_name_ = nullptr;
    std::vector<std::pair<ControlId, IconButton*>> buttons_;
    std::vector<std::pair<MenuCommand, QAction*>> actions_;

    std::unique_ptr<EncodingPipeline> pipeline_;  // last: built after the controls
};

}  // namespace zentrova::ui
