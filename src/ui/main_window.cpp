/*
 * Builds the fixed-size encoder window in dialog units and wires its buttons, menu actions and
 * list keys to shared command slots. It starts the encoding pipeline, whose driver reports back
 * through the DriverView methods. The job-list model holds the jobs and the selection, and
 * show_rows pushes them into the widget. When a list path is given, the batch list file is loaded
 * at start and reloaded after changes in its folder settle. Worker notices reach the UI thread
 * through the mailbox wake hook; while a batch runs, the run lock is held and closing is refused.
 */
#include "ui/main_window.h"

#include <type_traits>

#include <QAction>
#include <QCloseEvent>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QMenuBar>

#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>
#include "app/atomic_file.h"
#include "app/output_preview.h"
#include "app/preferences_file.h"
#include "ui/preferences_dialog.h"

#include "app/atomic_file.h"
#include "app/batch_list_file.h"
#include "app/row_texts.h"
#include "ui/dialog_units.h"
#include "ui/etched_line.h"
#include "ui/icon_button.h"
#include "ui/icon_resources.h"
#include "ui/job_list_widget.h"
#include "ui/log_pane.h"
#include "ui/preview_area.h"
#include "ui/product.h"
#include "ui/user_prompts.h"

namespace zentrova::ui {
namespace {

const QColor kHoverBackground(220, 220, 220);

}  // namespace

// Probe lines go straight to the log pane; a probe's error texts become message boxes.
class MainWindow::LogReporter final : public Reporter {
  public:
    explicit LogReporter(MainWindow& window) : window_(window) {}
    void error(std::string_view text) override { window_.show_error(std::string(text)); }
    void log(std::string_view text) override { window_.log_line(std::string(text)); }
    // Probe progress is discarded, so the bar moves only through set_progress.
    void progress(int) override {}

  private:
    MainWindow& window_;
};

// Members initialise in declaration order, so own_prompts_ exists before prompts_ binds. The
// reference targets the given prompts, or the owned dialogs when none were passed.
MainWindow::MainWindow(MainWindowSetup setup, QWidget* parent)
    : QMainWindow(parent),
      own_prompts_(setup.prompts ? nullptr : std::make_unique<DialogPrompts>()),
      prompts_(setup.prompts ? *setup.prompts : *own_prompts_),
      probe_(std::move(setup.probe)),
      batch_list_path_(std::move(setup.batch_list_path)),
      log_reporter_(std::make_unique<LogReporter>(*this)) {
    setWindowTitle(kProductName);
    setWindowIcon(application_icon());
    build_controls();
    build_menu();
    connect_commands();
    // Must follow build_controls, because it reads the preview area's size and captures its
    // pointer.
    start_pipeline(setup.engines);
    std::vector<std::string> notes;
    // With no list path there is no store, nothing is loaded and no watcher starts.
    if (!batch_list_path_.empty()) {
        store_ = std::make_unique<BatchListStore>(batch_list_path_);
        model_.attach_store(store_.get(), probe_function());
        std::string error;
        // On a failed reload the rows are still shown, and the error is added to the notes so it
        // is logged.
        if (!model_.reload(notes, error)) notes.push_back(error);
    }
    // The probe lines of the load are not kept; what the load found is.
    log_->clear();
    show_rows();
    show_list_notes(notes);
    if (store_) watch_job_list();
}

void MainWindow::watch_job_list() {
    // The list is replaced by a rename on every change, so its folder is watched.
    list_watcher_ = new QFileSystemWatcher(this);
    list_watcher_->addPath(QString::fromStdString(folder_of(batch_list_path_)));
    reload_timer_ = new QTimer(this);
    reload_timer_->setSingleShot(true);
    reload_timer_->setInterval(150);  // one reload for a burst of changes
    // Each folder change restarts the single-shot timer. Changes spaced under 150 ms apart
    // therefore yield one reload, 150 ms after the last.
    connect(list_watcher_, &QFileSystemWatcher::directoryChanged, reload_timer_,
            qOverload<>(&QTimer::start));
    connect(reload_timer_, &QTimer::timeout, this, &MainWindow::reload_job_list);
}

void MainWindow::reload_job_list() {
    // Does nothing without a store or once closeEvent has set closed_. refresh_jobs also lands
    // here.
    if (!store_ || closed_) return;
    std::vector<std::string> notes;
    std::string error;
    if (!model_.reload(notes, error)) notes.push_back(error);
    show_rows();
    show_list_notes(notes);
}

void MainWindow::show_list_notes(const std::vector<std::string>& notes) {
    for (const std::string& note : notes) log_line(note);
    // A note also gets a warning box only when it starts with "The batch list" or "Could not". For
    // example, "Could not read …" is both logged and boxed; other notes are only logged.
    for (const std::string& note : notes)
        if (note.rfind("The batch list", 0) == 0 || note.rfind("Could not", 0) == 0)
            show_warning(note);
}

MainWindow::~MainWindow() {
    // The wake hook captures this, so it is cleared after shut_down and before the window goes
    // away.
    if (pipeline_) {
        pipeline_->shut_down();
        pipeline_->ui_mailbox().set_wake_hook({});
    }
}

// Adapts a context-only factory by ignoring the preview target, so it fits where a
// WindowEngineFactory is needed.
WindowEngineFactory MainWindow::without_preview(EngineFactory factory) {
    return [factory = std::move(factory)](const EngineContext& context, const PreviewTarget&) {
        return factory(context);
    };
}

void MainWindow::build_controls() {
    auto* client = new QWidget(this);
    setCentralWidget(client);
    // All geometry is in dialog units of the window font, so the fixed 459 by 263 unit client area
    // scales with the font.
    const DialogUnits du(font());
    client->setFixedSize(du.size(459, 263));

    // Each button is stored in buttons_ under its id, which is where button() looks it up. The
    // active icon id comes before the normal one.
    const auto add_button = [&](ControlId id, const QString& caption, QRect r, int active,
                                int normal) {
        auto* b = new IconButton(caption, client);
        b->setObjectName(object_name(id));
        b->setGeometry(r);
        b->set_icons(active, normal);
        b->set_active_background(kHoverBackground);
        // Tab focus only, so clicking a button leaves keyboard focus where it was.
        b->setFocusPolicy(Qt::TabFocus);
        buttons_.emplace_back(id, b);
        return b;
    };

    (new EtchedLine(client))->setGeometry(du.rect(7, 0, 445, 8));
    add_button(ControlId::add, "Add", du.rect(7, 6, 60, 18), icon_id::kAddActive, icon_id::kAdd);
    add_button(ControlId::edit, "Edit", du.rect(67, 6, 60, 18), icon_id::kEditActive,
               icon_id::kEdit);
    add_button(ControlId::remove, "Delete", du.rect(139, 6, 60, 18), icon_id::kDeleteActive,
               icon_id::kDelete);
    add_button(ControlId::maker, kMakerName, du.rect(392, 6, 60, 18), icon_id::kMakerActive,
               icon_id::kMaker)
        ->set_tooltip("Visit the maker's web page");

    job_list_ = new JobListWidget(client);
    job_list_->setObjectName(object_name(ControlId::job_list));
    job_list_->setGeometry(du.rect(7, 25, 445, 93));
    job_list_->setColumnCount(kColumnCount);
    QStringList captions;
    for (int c = 0; c < kColumnCount; ++c) captions << column_caption(c);
    job_list_->setHeaderLabels(captions);
    for (int c = 0; c < kColumnCount; ++c) job_list_->setColumnWidth(c, column_width(c));
    // The header's sort marker starts from the model's sort column and direction.
    job_list_->sort_header()->set_sort_column(model_.sort_marker_column(), model_.sort_ascending());

    log_ = new LogPane(client);
    log_->setObjectName(object_name(ControlId::log));
    log_->setGeometry(du.rect(7, 123, 185, 96));

    add_button(ControlId::encoding, "Encoding", du.rect(197, 128, 65, 23), icon_id::kEncodeActive,
               icon_id::kEncode);
    auto* play_source = add_button(ControlId::play_source, QString(), du.rect(197, 175, 21, 18),
                                   icon_id::kPlaySourceActive, icon_id::kPlaySource);
    play_source->set_tooltip("Play the source");
    source_name_ = new QLineEdit(client);
    source_name_->setObjectName(object_name(ControlId::source_name));
    source_name_->setGeometry(du.rect(220, 180, 44, 14));
    // Disabled, so these boxes can be neither edited nor focused.
    source_name_->setEnabled(false);
    auto* play_target = add_button(ControlId::play_target, QString(), du.rect(197, 200, 21, 18),
                                   icon_id::kPlayTargetActive, icon_id::kPlayTarget);
    play_target->set_tooltip("Play the target");
    target_name_ = new QLineEdit(client);
    target_name_->setObjectName(object_name(ControlId::target_name));
    target_name_->setGeometry(du.rect(220, 205, 44, 14));
    target_name_->setEnabled(false);

    preview_ = new PreviewArea(client);
    preview_->setObjectName(object_name(ControlId::preview));
    preview_->setGeometry(du.rect(267, 123, 185, 107));

    progress_ = new QProgressBar(client);
    progress_->setObjectName(object_name(ControlId::progress));
    progress_->setGeometry(du.rect(7, 224, 185, 6));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);

    (new EtchedLine(client))->setGeometry(du.rect(7, 230, 445, 8));
    add_button(ControlId::help, "Help", du.rect(312, 238, 60, 18), icon_id::kHelpActive,
               icon_id::kHelp);
    add_button(ControlId::exit, "Exit", du.rect(392, 237, 60, 18), icon_id::kExitActive,
               icon_id::kExit);

    // The fixed client size covers only the central widget, so the window adds the menu bar's
    // height hint.
    setFixedSize(client->width(), client->height() + menuBar()->sizeHint().height());
}

void MainWindow::build_menu() {
    // Each action carries its command id as data and is kept in actions_ for menu_action().
    // WindowShortcut makes its keys work anywhere in this window, and an empty sequence sets no
    // shortcut.
    const auto add_action = [&](QMenu* menu, MenuCommand id, const QString& text,
                                const QKeySequence& keys) {
        QAction* action = menu->addAction(text);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setData(static_cast<int>(id));
        actions_.emplace_back(id, action);
        return action;
    };
    QMenu* file = menuBar()->addMenu("&File");
    add_action(file, MenuCommand::add, "&Add", QKeySequence("Alt+A"));
    add_action(file, MenuCommand::edit, "&Edit", QKeySequence("Alt+E"));
    add_action(file, MenuCommand::remove, "&Delete", QKeySequence("Alt+D"));
    file->addSeparator();
    add_action(file, MenuCommand::encoding, "En&coding", QKeySequence("Alt+C"));
    file->addSeparator();
    add_action(file, MenuCommand::exit, "E&xit", QKeySequence("Alt+X"));
    QMenu* options = menuBar()->addMenu("&Options");
    add_action(options, MenuCommand::preferences, "&Preferences...", QKeySequence());
    QMenu* tools = menuBar()->addMenu("&Tools");
    add_action(tools, MenuCommand::verify, "&Verify", QKeySequence());
    tools->addSeparator();
    add_action(tools, MenuCommand::dvd_image, "Make &DVD Image...", QKeySequence());
    add_action(tools, MenuCommand::vcd_image, "Make Video &CD Image...", QKeySequence());
    QMenu* help = menuBar()->addMenu("&Help");
    add_action(help, MenuCommand::help_topics, "&Help Topics", QKeySequence(Qt::Key_F1));
    help->addSeparator();
    add_action(help, MenuCommand::about, "&About Zentrova...", QKeySequence());
}

void MainWindow::connect_commands() {
    // The id's type chooses at compile time between a button's clicked signal and an action's
    // triggered signal. An id with no registered control is skipped.
    const auto on = [&](auto id, auto slot) {
        if constexpr (std::is_same_v<decltype(id), ControlId>) {
            if (IconButton* b = button(id)) connect(b, &QPushButton::clicked, this, slot);
        } else {
            if (QAction* a = menu_action(id)) connect(a, &QAction::triggered, this, slot);
        }
    };
    on(ControlId::add, &MainWindow::add_job);
    on(MenuCommand::add, &MainWindow::add_job);
    on(ControlId::edit, &MainWindow::edit_job);
    on(MenuCommand::edit, &MainWindow::edit_job);
    on(ControlId::remove, &MainWindow::delete_jobs);
    on(MenuCommand::remove, &MainWindow::delete_jobs);
    on(ControlId::encoding, &MainWindow::encoding_command);
    on(MenuCommand::encoding, &MainWindow::encoding_command);
    // Exit goes through close(), so closeEvent's running check applies to it too.
    on(ControlId::exit, [this] { close(); });
    on(MenuCommand::exit, [this] { close(); });
    on(ControlId::help, &MainWindow::show_help);
    on(MenuCommand::help_topics, &MainWindow::show_help);
    on(MenuCommand::about, &MainWindow::show_about);
    on(MenuCommand::preferences, &MainWindow::edit_preferences);
    on(MenuCommand::verify, &MainWindow::verify_jobs);
    on(MenuCommand::dvd_image, [this] { make_disc_image(true); });
    on(MenuCommand::vcd_image, [this] { make_disc_image(false); });
    on(ControlId::maker, &MainWindow::open_maker_page);
    on(ControlId::play_source, &MainWindow::play_source);
    on(ControlId::play_target, &MainWindow::play_target);

    // The list's own keys are ignored while a batch runs.
    const auto idle_only = [this](auto slot) {
        return [this, slot] {
            if (!running()) (this->*slot)();
        };
    };
    // Buttons and menu items are disabled by set_running, but these key signals bypass that, which
    // is why running() is checked here. Escape likewise closes only when idle.
    connect(job_list_, &JobListWidget::insert_pressed, this, idle_only(&MainWindow::add_job));
    connect(job_list_, &JobListWidget::enter_pressed, this, idle_only(&MainWindow::edit_job));
    connect(job_list_, &JobListWidget::delete_pressed, this, idle_only(&MainWindow::delete_jobs));
    connect(job_list_, &JobListWidget::escape_pressed, this, [this] {
        if (!running()) close();
    });
    connect(job_list_, &JobListWidget::tab_pressed, this,
            [this] { button(ControlId::add)->setFocus(); });
    connect(job_list_, &QTreeWidget::itemDoubleClicked, this, &MainWindow::toggle_status);
    // Selection changes in the widget are taken back into the model.
    connect(job_list_, &QTreeWidget::itemSelectionChanged, this, &MainWindow::take_selection);
    connect(job_list_->sort_header(), &QHeaderView::sectionClicked, this,
            &MainWindow::sort_by_column);
}

void MainWindow::start_pipeline(const WindowEngineFactory& engines) {
    // The target size is the area's size less 2 in each direction; for example, 300 by 200 gives
    // 298 by 198. The sink captures the area pointer, not this.
    PreviewTarget preview{
        preview_->width() - 2, preview_->height() - 2,
        [area = preview_](const PreviewPicture& picture, const PreviewPlacement& placement) {
            area->show_picture(picture, placement);
        }};
    // The factory lambda captures engines and preview by reference, so it is valid only while
    // start_pipeline runs.
    pipeline_ = std::make_unique<EncodingPipeline>(
        *this, [&](const EngineContext& context) { return engines(context, preview); });
    std::vector<std::string> warnings;
    // Preferences are read only when a list path gives them a folder. Their warnings go to the log
    // with a "warning: " prefix.
    if (!preferences_file().empty())
        load_preferences(preferences_file(), pipeline_->preferences(), warnings);
    for (const std::string& w : warnings) log_line("warning: " + w);
    // Worker notices are delivered on the UI thread from the event loop; the worker waits
    // in its send meanwhile and keeps serving what the handler sends back to it.
    pipeline_->ui_mailbox().set_wake_hook([this] {
        // With this as context, each wake queues one dispatch_pending call to run in the window's
        // thread.
        QMetaObject::invokeMethod(
            this, [this] { pipeline_->ui_mailbox().dispatch_pending(); }, Qt::QueuedConnection);
    });
}

// A linear search that returns null for an id that was never added.
IconButton* MainWindow::button(ControlId id) const {
    for (const auto& [button_id, b] : buttons_)
        if (button_id == id) return b;
    return nullptr;
}

QAction* MainWindow::menu_action(MenuCommand id) const {
    for (const auto& [action_id, a] : actions_)
        if (action_id == id) return a;
    return nullptr;
}

bool MainWindow::running() const {
    // False while there is no pipeline; otherwise the driver decides.
    return pipeline_ && pipeline_->driver().running();
}

void MainWindow::encoding_command() {
    // One command both starts and stops. When idle with a list file, the run lock is taken first,
    // and a failed lock shows its error and starts nothing. Without a list path no lock is taken.
    if (!running() && !batch_list_path_.empty()) {
        // Starting: no command line may run the same list meanwhile.
        std::string error;
        run_lock_ = BatchRunLock::take(batch_list_path_, error);
        if (!run_lock_.held()) {
            show_warning(error);
            return;
        }
    }
    pipeline_->driver().encoding_command();
    // If the driver did not start, or this call stopped it, the lock is released at once rather
    // than held.
    if (!running()) run_lock_.release();
}

void MainWindow::edit_preferences() {
    PreferencesDialog dialog(pipeline_->preferences(), this);
    // A cancelled dialog changes nothing.
    if (!prompts_.run_dialog(dialog)) return;
    const Preferences chosen = dialog.preferences();
    std::string error;
    // A failed save only warns; the chosen preferences still take effect for this session.
    if (!preferences_file().empty() && !save_preferences(preferences_file(), chosen, error))
        show_warning(error);
    pipeline_->preferences() = chosen;
}

std::string MainWindow::preferences_file() const {
    // Empty without a list path, so preferences are then neither read nor saved.
    if (batch_list_path_.empty()) return {};
    return folder_of(batch_list_path_) + "/" + kPreferencesFileName;
}

void MainWindow::log_output_description(const OptionState& state) {
    const OutputFacts facts = output_facts_for(state, pipeline_->preferences());
    for (const std::string& line : describe_output(facts, preview_output(facts), "   "))
        log_line(line);
}

void MainWindow::bring_to_front() {
    // A minimized window is restored first, so raise and activate act on a visible window.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A close is refused while a batch runs, whether it comes from Exit, the menu or the title
    // bar.
    if (running()) {
        event->ignore();
        return;
    }
    // closed_ ensures a later close does not shut the pipeline down again, and it stops further
    // reloads.
    if (!closed_) {
        // Every change is in the list file already. Workers end in the order multiplexer, audio,
        // video, each waited for.
        pipeline_->shut_down();
        pipeline_->ui_mailbox().set_wake_hook({});
        closed_ = true;
    }
    event->accept();
}

// --- DriverView -------------------------------------------------------------------------

void MainWindow::job_changed(JobId id, bool saved) {
    // A saved change copies the queue's current state into the model and then redraws every row.
    // When set_state fails with a save error, that error is logged.
    if (saved) {
        if (const QueuedJob* e = model_.queue().find(id); e != nullptr) {
            if (!model_.set_state(id, e->state) && !model_.last_save_error().empty())
                log_line(model_.last_save_error());
        }
        show_rows();
        return;
    }
    const int row = model_.row_of_id(id);
    // An unsaved change only rewrites the status cell, and only when the job has a row; row_of_id
    // giving -1 skips it.
    if (QTreeWidgetItem* item = row >= 0 ? job_list_->topLevelItem(row) : nullptr)
        item->setText(kColumnStatus, QString::fromStdString(model_.row_status(row)));
}

void MainWindow::select_job(JobId id) {
    // The driver's job becomes the only selected row.
    model_.select_only_row(model_.row_of_id(id));
    show_rows();
}

void MainWindow::refresh_jobs() {
    reload_job_list();
}

void MainWindow::log_line(const std::string& text) {
    log_->append_line(QString::fromStdString(text));
}

void MainWindow::set_progress(int percent) {
    // Out-of-range values are clamped; for example, 130 shows as 100 and -5 as 0.
    progress_->setValue(std::clamp(percent, 0, 100));
}

void MainWindow::set_running(bool is_running) {
    // The run lock is released whenever a run ends, whatever ended it.
    if (!is_running) run_lock_.release();
    // Encoding stays enabled during a run because it doubles as the Stop command.
    for (ControlId id :
         {ControlId::add, ControlId::edit, ControlId::remove, ControlId::play_source,
          ControlId::play_target, ControlId::help, ControlId::maker, ControlId::exit})
        button(id)->setEnabled(!is_running);
    button(ControlId::encoding)->setText(is_running ? "Stop" : "Encoding");
    menu_action(MenuCommand::encoding)->setText(is_running ? "Stop encoding..." : "En&coding");
    for (MenuCommand id :
         {MenuCommand::add, MenuCommand::edit, MenuCommand::remove, MenuCommand::exit})
        menu_action(id)->setEnabled(!is_running);
    // Sorting is off while running so the driver's row stays where it is.
    job_list_->sort_header()->setSectionsClickable(!is_running);
}

void MainWindow::repaint() {
    QMainWindow::repaint();
}

void MainWindow::show_error(const std::string& text) {
    prompts_.message(this, MessageKind::Error, QString::fromStdString(text));
}

void MainWindow::show_info(const std::string& text) {
    prompts_.message(this, MessageKind::Information, QString::fromStdString(text));
}

bool MainWindow::ask_yes_no(const std::string& text) {
    return prompts_.ask_yes_no(this, QString::fromStdString(text));
}

void MainWindow::show_warning(const std::string& text) {
    prompts_.message(this, MessageKind::Warning, QString::fromStdString(text));
}

}  // namespace zentrova::ui
