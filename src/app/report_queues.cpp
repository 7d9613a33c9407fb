/*
 * Keeps three FIFO text queues behind one mutex, and gives worker code a Reporter that pushes each
 * error, log line or progress percentage onto its queue and then sends the matching notice to the
 * UI mailbox. The UI side drains a queue with pop until it returns nothing.
 */
#include "app/report_queues.h"

#include <cstdlib>

namespace zentrova {

std::deque<std::string>& ReportQueues::queue(ReportChannel channel) {
    switch (channel) {
        case ReportChannel::Error:
            return errors_;
        case ReportChannel::Log:
            return logs_;
        default:
            // Progress, and any other channel value, lands here.
            return progress_;
    }
}

void ReportQueues::push(ReportChannel channel, std::string_view text) {
    // The text is cut to 254 characters before the lock is taken, so the copy is made outside the
    // critical section.
    std::string item(text.substr(0, kMaxItemLength));
    std::lock_guard lock(mutex_);
    queue(channel).push_back(std::move(item));
}

std::optional<std::string> ReportQueues::pop(ReportChannel channel) {
    std::lock_guard lock(mutex_);
    auto& q = queue(channel);
    if (q.empty()) return std::nullopt;
    std::string item = std::move(q.front());
    q.pop_front();
    return item;
}

void ReportQueues::clear() {
    std::lock_guard lock(mutex_);
    errors_.clear();
    logs_.clear();
    progress_.clear();
}

void QueueReporter::error(std::string_view text) {
    queues_.push(ReportChannel::Error, text);
    ui_.send(Message::ErrorQueued);
}

void QueueReporter::log(std::string_view text) {
    queues_.push(ReportChannel::Log, text);
    ui_.send(Message::LogQueued);
}

void QueueReporter::progress(int percent) {
    queues_.push(ReportChannel::Progress, std::to_string(percent));
    ui_.send(Message::ProgressQueued);
}

void QueueReporter::debug(std::string_view text) {
    // Read once, on the first call in the process; later changes to the variable are not seen.
    static const bool enabled = [] {
        const char* level = std::getenv("ZENTROVA_LOG_LEVEL");
        return level != nullptr && std::string_view(level) == "debug";
    }();
    if (enabled) log(text);
}

}  // namespace zentrova
