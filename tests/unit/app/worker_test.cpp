#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/mailbox.h"
#include "app/worker.h"

namespace zentrova {
namespace {

class ScriptedEngine final : public Engine {
  public:
    bool prepare() override { return prepare_result; }
    bool run() override {
        ++runs;
        return run_result;
    }
    void stop() override { ++stops; }
    bool prepare_result = true;
    bool run_result = true;
    std::atomic<int> runs{0}, stops{0};
};

// The UI side of a test: a mailbox bound to the test thread with a scripted handler.
struct UiSide {
    std::function<intptr_t(Message, intptr_t)> on_message;
    Mailbox mailbox{[this](Message m, intptr_t p) { return on_message ? on_message(m, p) : 0; }};
    UiSide() { mailbox.bind_current_thread(); }
};

TEST(WorkerProtocol, PrepareAnswersTheEnginesResult) {
    UiSide ui;
    ScriptedEngine engine;
    Worker worker(engine, Message::VideoDone, ui.mailbox);
    EXPECT_TRUE(worker.prepare());
    engine.prepare_result = false;
    EXPECT_FALSE(worker.prepare());
}

TEST(WorkerProtocol, StopSentInsideTheCompletionNoticeIsServedWithoutDeadlock) {
    UiSide ui;
    ScriptedEngine engine;
    Worker worker(engine, Message::AudioDone, ui.mailbox);
    bool completed = false;
    intptr_t success = -1;
    ui.on_message = [&](Message m, intptr_t p) {
        if (m == Message::AudioDone) {
            success = p;
            worker.stop();  // the worker is still blocked in its completion send
            completed = true;
        }
        return intptr_t{0};
    };
    worker.run();
    while (!completed) ui.mailbox.wait_and_dispatch_one();
    EXPECT_EQ(success, 1);
    EXPECT_EQ(engine.runs, 1);
    EXPECT_EQ(engine.stops, 1);
}

TEST(WorkerProtocol, FailedRunReportsSuccessZero) {
    UiSide ui;
    ScriptedEngine engine;
    engine.run_result = false;
    Worker worker(engine, Message::MuxDone, ui.mailbox);
    intptr_t success = -1;
    ui.on_message = [&](Message m, intptr_t p) {
        if (m == Message::MuxDone) success = p;
        return intptr_t{0};
    };
    worker.run();
    while (success < 0) ui.mailbox.wait_and_dispatch_one();
    EXPECT_EQ(success, 0);
}

TEST(WorkerProtocol, WaitingSenderServesMessagesSentToIt) {
    // The UI thread waits for a prepare answer while the worker, inside prepare, sends a
    // notice to the UI thread (an error box during preparation).
    UiSide ui;
    std::atomic<int> notices{0};
    ui.on_message = [&](Message m, intptr_t) {
        if (m == Message::ErrorQueued) ++notices;
        return intptr_t{0};
    };
    struct NoticeInPrepare final : Engine {
        Mailbox* ui = nullptr;
        bool prepare() override {
            ui->send(Message::ErrorQueued);
            return false;
        }
        bool run() override { return true; }
        void stop() override {}
    } engine;
    engine.ui = &ui.mailbox;
    Worker worker(engine, Message::VideoDone, ui.mailbox);
    EXPECT_FALSE(worker.prepare());
    EXPECT_EQ(notices, 1);
}

TEST(WorkerProtocol, ShutDownWaitsForTheThreadAndMayBeRepeated) {
    UiSide ui;
    ScriptedEngine engine;
    Worker worker(engine, Message::VideoDone, ui.mailbox);
    worker.run();
    // A run in flight may send its completion while we wait: the wait serves it.
    worker.shut_down();
    worker.shut_down();
    EXPECT_LE(engine.runs, 1);
}

}  // namespace
}  // namespace zentrova
