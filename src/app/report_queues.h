#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/mailbox.h"
#include "common/reporter.h"

namespace zentrova {

enum class ReportChannel { Error, Log, Progress };

// The three report queues (error texts, log lines, progress percentages) under one lock.
// Items are texts of at most 254 characters; longer ones are cut.
class ReportQueues {
  public:
    static constexpr std::size_t kMaxItemLength = 254;

    void push(ReportChannel channel, std::string_view text);
    // Removes and returns the head of a queue, or nothing when it is empty.
    std::optional<std::string> pop(ReportChannel channel);
    void clear();

  private:
    std::deque<std::string>& queue(ReportChannel channel);

    std::mutex mutex_;
    std::deque<std::string> errors_, logs_, progress_;
};

// Reporter for code running on a worker thread: queues the text, then sends the queue's
// notice to the UI mailbox and waits until the UI thread has handled it.
class QueueReporter final : public Reporter {
  public:
    QueueReporter(ReportQueues& queues, Mailbox& ui) : queues_(queues), ui_(ui) {}
    void error(std::string_view text) override;
    void log(std::string_view text) override;
    void progress(int percent) override;
    // Into the log when ZENTROVA_LOG_LEVEL=debug.
    void debug(std::string_view text) override;

  private:
    ReportQueues& queues_;
    Mailbox& ui_;
};

}  // namespace zentrova
