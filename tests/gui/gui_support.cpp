/*
 * Test helpers that let the main window run with no real dialogs, media or encoders.
 * ScriptedPrompts answers each prompt from a queue and records what the window showed. fake_prober
 * turns a FakeSource into a probe callable, and stand_in_factory builds StandInEngine pipelines.
 * WindowFixture ties these to a temporary folder and its batch list file, and setup() passes them
 * to a MainWindow. stored(), store() and add_from_outside() read or write that file around the
 * window, and wait_until() pumps events while the engines run on their own.
 */
#include "gui_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QThread>
#include <QWidget>

#include <cstring>
#include "app/batch_list_file.h"
#include "app/stand_in_engine.h"
#include "common/text_format.h"

namespace zentrova::ui::test {

// An empty queue answers with an empty string, the same answer a queued cancel gives.
QString ScriptedPrompts::choose_source_file(QWidget*) {
    if (files.empty()) return {};
    QString next = files.front();
    files.pop_front();
    return next;
}

void ScriptedPrompts::message(QWidget*, MessageKind kind, const QString& text) {
    messages << text;
    message_kinds.push_back(kind);
}

// The question is recorded before the script is consulted, so questions lists every prompt even
// after the answers have run out and No is returned.
bool ScriptedPrompts::ask_yes_no(QWidget*, const QString& text) {
    questions << text;
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

// Every dialog is counted, including those passed to on_dialog. Without a handler, the result is
// read back after accept(), so a dialog that refuses its own OK reports false.
bool ScriptedPrompts::run_dialog(QDialog& dialog) {
    ++dialogs_run;
    if (on_dialog) return on_dialog(dialog);
    dialog.accept();
    return dialog.result() == QDialog::Accepted;
}

SourceProber fake_prober(const FakeSource& source, int* calls) {
    // Captures a copy of source, so a window sees the FakeSource as it was when setup() ran. The
    // counter goes up before the existence check, so failed probes are counted too.
    return [source, calls](const std::string& path, ProbedSource& probe, Reporter& log) {
        if (calls) ++*calls;
        log.log(" ");
        log.log("AVI file :");
        log.log("   " + path);
        if (!QFileInfo::exists(QString::fromStdString(path))) {
            log.log("    Could not open filename " + path + "!");
            return false;
        }
        // Every field is reset first, and then 24 bpp is set, which gives "352x288, 24bpp" with
        // the default source.
        probe = ProbedSource{};
        probe.width = source.width;
        probe.height = source.height;
        probe.frame_rate = source.frame_rate;
        probe.length_frames = source.frames;
        probe.bits_per_pixel = 24;
        probe.suggested_video_kbps = 1160;
        probe.audio_track_count = source.audio_tracks;
        // Audio is described only for a positive channel count, and only exactly 2 channels count
        // as stereo.
        if (source.channels > 0) {
            probe.has_usable_audio = 1;
            probe.is_stereo = source.channels == 2;
            probe.channels = static_cast<uint32_t>(source.channels);
            probe.sample_rate = 44100;
            probe.bits_per_sample = 16;
        }
        return true;
    };
}

WindowEngineFactory stand_in_factory(int steps, int step_delay_ms, bool wait_for_abort) {
    StandInEngine::Behaviour behaviour;
    behaviour.steps = steps;
    behaviour.step_delay = std::chrono::milliseconds(step_delay_ms);
    // Only the video copy can wait for an abort; the audio and mux stages always end after their
    // steps.
    StandInEngine::Behaviour video = behaviour;
    video.wait_for_abort = wait_for_abort;
    return MainWindow::without_preview([behaviour, video](const EngineContext& context) {
        PipelineEngines engines;
        engines.video =
            std::make_unique<StandInEngine>(context, StandInEngine::Stage::Video, video);
        engines.audio =
            std::make_unique<StandInEngine>(context, StandInEngine::Stage::Audio, behaviour);
        engines.mux =
            std::make_unique<StandInEngine>(context, StandInEngine::Stage::Mux, behaviour);
        return engines;
    });
}

// dir is declared before batch_file, so it is already constructed when its path is used here.
WindowFixture::WindowFixture()
    : batch_file(dir.filePath("batchJobList.dat")), engines(stand_in_factory(4, 5)) {
    // Temporary streams of the stand-in engines go to the test's own folder.
    qputenv("TMPDIR", dir.path().toLocal8Bit());
}

// Reads whole records only: a file with two records and one stray byte gives two jobs.
std::vector<EncodingJob> WindowFixture::stored() const {
    std::vector<EncodingJob> jobs;
    QFile file(batch_file);
    if (!file.open(QIODevice::ReadOnly)) return jobs;
    const QByteArray bytes = file.readAll();
    for (qsizetype at = 0; at + qsizetype(EncodingJob::kRecordSize) <= bytes.size();
         at += EncodingJob::kRecordSize) {
        EncodingJob::Record record;
        std::memcpy(record.data(), bytes.constData() + at, record.size());
        jobs.push_back(EncodingJob::from_record(record));
    }
    return jobs;
}

bool WindowFixture::batch_file_exists() const {
    return QFile::exists(batch_file);
}

void WindowFixture::store(const std::vector<EncodingJob>& jobs) const {
    QFile file(batch_file);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const std::vector<std::byte> bytes = batch_list_bytes(jobs);
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

void WindowFixture::add_from_outside(const EncodingJob& job) const {
    const BatchListStore list(batch_file.toStdString());
    BatchListRead read;
    std::string error;
    list.update(
        [&](std::vector<EncodingJob>& jobs) {
            jobs.push_back(job);
            return true;
        },
        read, error);
}

// The setup holds pointers to prompts and probe_calls, so the fixture must outlive every window
// built from it.
MainWindowSetup WindowFixture::setup() {
    MainWindowSetup s;
    s.engines = engines;
    s.probe = fake_prober(source, &probe_calls);
    s.batch_list_path = batch_file.toStdString();
    s.prompts = &prompts;
    return s;
}

// Writes four bytes so the file exists, which is all the fake probe checks.
QString WindowFixture::make_file(const QString& name) const {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("RIFF");
    return path;
}

void save_screenshot(QWidget& widget, const QString& name) {
    QDir().mkpath(GUI_SCREENSHOT_DIR);
    widget.grab().save(QString(GUI_SCREENSHOT_DIR) + "/" + name + ".png");
}

// Each round handles events for up to 20 ms, then sleeps 2 ms. done() is checked once more at the
// end, so a condition that turns true at the timeout still passes.
bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

}  // namespace zentrova::ui::test
