/*
 * Tests the report queues that carry text by channel, and that a worker's stage, once it reports
 * an error, waits until the UI side has drained the error queue before going on. In the second
 * test the engine's run reports an error and then sets a flag. The UI handler sleeps for each
 * error as if a box were open, and records whether the flag was already set by then.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/report_queues.h"
#include "app/worker.h"

namespace zentrova {
namespace {

TEST(ReportQueues, ItemsAreCutTo254CharactersAndKeptInOrderPerChannel) {
    ReportQueues queues;
    queues.push(ReportChannel::Log, std::string(300, 'x'));
    queues.push(ReportChannel::Log, "second");
    queues.push(ReportChannel::Error, "boom");
    // The 300-character item is cut to 254. Channels are separate, so the Error item does not
    // appear on Log, and Progress stays empty.
    EXPECT_EQ(queues.pop(ReportChannel::Log)->size(), 254u);
    EXPECT_EQ(*queues.pop(ReportChannel::Log), "second");
    EXPECT_FALSE(queues.pop(ReportChannel::Log).has_value());
    EXPECT_FALSE(queues.pop(ReportChannel::Progress).has_value());
    EXPECT_EQ(*queues.pop(ReportChannel::Error), "boom");
}

// An error reported by a running stage is shown while the stage waits: the stage goes on
// only after the UI side has taken (and the user has closed) the box.
TEST(WorkerReports, StageWaitsUntilItsErrorHasBeenShown) {
    ReportQueues queues;
    std::atomic<bool> stage_went_on{false};
    std::atomic<bool> went_on_before_box_closed{false};
    bool done = false;
    // The handler runs on the thread bound below. The flags it reads are atomic because the engine
    // may set them from another thread.
    Mailbox ui([&](Message m, intptr_t) -> intptr_t {
        if (m == Message::ErrorQueued) {
            while (auto text = queues.pop(ReportChannel::Error)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // box is open
                if (stage_went_on) went_on_before_box_closed = true;
            }
        }
        if (m == Message::VideoDone) done = true;
        return 0;
    });
    ui.bind_current_thread();
    QueueReporter reporter(queues, ui);
    struct ReportingEngine final : Engine {
        Reporter* reporter = nullptr;
        std::atomic<bool>* went_on = nullptr;
        bool prepare() override { return true; }
        bool run() override {
            reporter->error("Unable to write to video stream");
            *went_on = true;
            return false;
        }
        void stop() override {}
    } engine;
    engine.reporter = &reporter;
    engine.went_on = &stage_went_on;
    Worker worker(engine, Message::VideoDone, ui);
    worker.run();
    while (!done) ui.wait_and_dispatch_one();
    EXPECT_TRUE(stage_went_on);
    EXPECT_FALSE(went_on_before_box_closed);
}

}  // namespace
}  // namespace zentrova
