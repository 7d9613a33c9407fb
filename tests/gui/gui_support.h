#pragma once

// Shared pieces of the window tests: scripted answers for every prompt, a fake source
// probe, temporary folders and screenshots.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/probe_hook.h"
#include "ui/main_window.h"
#include "ui/user_prompts.h"

namespace zentrova::ui::test {

// Answers the windows' prompts from a script and records what they showed.
class ScriptedPrompts final : public UserPrompts {
  public:
    QString choose_source_file(QWidget*) override;
    QString choose_image_file(QWidget*, bool) override { return choose_source_file(nullptr); }
    void message(QWidget*, MessageKind kind, const QString& text) override;
    bool ask_yes_no(QWidget*, const QString& text) override;
    bool run_dialog(QDialog& dialog) override;
    int choose_audio_track(QWidget*, int count) override {
        track_counts.push_back(count);
        if (tracks.empty()) return 0;
        const int track = tracks.front();
        tracks.pop_front();
        return track;
    }
    void open_url(const QUrl& url) override { opened.push_back(url); }

    std::deque<QString> files;      // next answers of the file dialogs ("" = cancel)
    std::deque<bool> answers;       // next Yes/No answers; No when the script is empty
    std::deque<int> tracks;         // next audio-track choices (0-based, -1 = cancel); 0 when empty
    std::vector<int> track_counts;  // the track counts offered
    // Acts on a modal dialog and returns whether it was accepted. By default dialogs are
    // confirmed with OK (accept()) and the result is what the dialog then says.
    std::function<bool(QDialog&)> on_dialog;
    int dialogs_run = 0;

    QStringList questions;
    QStringList messages;
    std::vector<MessageKind> message_kinds;
    std::vector<QUrl> opened;
};

// A probe that knows every path ending in .avi (any case) that exists, with the given
// properties; it logs like the real one's first lines.
struct FakeSource {
    uint32_t width = 352;
    uint32_t height = 288;
    float frame_rate = 25.0f;
    uint32_t frames = 250;
    int channels = 2;  // 0 = no usable audio
    int audio_tracks = 1;
};
SourceProber fake_prober(const FakeSource& source, int* calls = nullptr);

// Stand-in engines; with wait_for_abort the video stage runs until Stop.
WindowEngineFactory stand_in_factory(int steps, int step_delay_ms, bool wait_for_abort = false);

// A setup with scripted prompts, a fake probe, stand-in engines and an in-memory list.
struct WindowFixture {
    WindowFixture();
    MainWindowSetup setup();

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    FakeSource source;
    int probe_calls = 0;
    QString batch_file;  // the batch list in the temporary folder
    WindowEngineFactory engines;

    // The records of the batch list file; empty when there is no file.
    std::vector<EncodingJob> stored() const;
    bool batch_file_exists() const;
    // Writes the batch list file as an earlier run would have left it.
    void store(const std::vector<EncodingJob>& jobs) const;
    // Appends a job to the batch list file as the command line does, under the lock.
    void add_from_outside(const EncodingJob& job) const;

    // Creates an empty file in the temporary folder and returns its path.
    QString make_file(const QString& name) const;
};

// Saves a grab of the widget as <build>/gui-screenshots/<name>.png.
void save_screenshot(QWidget& widget, const QString& name);

// Runs the event loop until `done` holds or the time is up; returns `done()`.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000);

}  // namespace zentrova::ui::test
