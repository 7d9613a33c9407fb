#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "app/messages.h"

namespace zentrova {

// A thread's inbox. Messages are either posted (queued, no answer) or sent (the sender
// waits for the result). A thread waiting for the answer to its own send keeps serving
// the messages sent to it, so a worker blocked in a notice to the UI thread still answers
// the stop message the UI's handler sends back to it: the two can never deadlock.
class Mailbox {
  public:
    using Handler = std::function<intptr_t(Message, intptr_t)>;

    explicit Mailbox(Handler handler);
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // Called (on the pushing thread) whenever something arrives; an event loop that does
    // not wait on this mailbox itself (Qt) uses it to schedule dispatch_pending().
    void set_wake_hook(std::function<void()> hook);

    // Queue a message for the owner thread; returns at once.
    void post(Message message, intptr_t param = 0);

    // Deliver a message to the owner thread and wait for its result. The calling thread
    // must own a mailbox (bind_current_thread) so it can be served while it waits; when
    // the caller is the owner thread itself, the message is handled directly.
    intptr_t send(Message message, intptr_t param = 0);

    // Owner thread: wait for the next message and handle it (sent ones first). Returns
    // false once quit() was called and nothing sent is left.
    bool wait_and_dispatch_one();

    // Owner thread: handle everything that is waiting, without blocking.
    void dispatch_pending();

    // Owner thread: wait up to `timeout` for one sent message and handle it. Lets a thread
    // that waits for something else (a worker's end) keep answering the sends it gets.
    void serve_sent_for(std::chrono::milliseconds timeout);

    // Makes wait_and_dispatch_one return false after the current message.
    void quit();

    // Declares the mailbox the calling thread serves while it waits in send().
    void bind_current_thread();
    static Mailbox* current();

  private:
    struct Pending;
    struct Item {
        Message message;
        intptr_t param;
        std::shared_ptr<Pending> reply;  // null for posted messages
    };

    void push(Item item);
    bool pop_locked(Item& out, bool sent_only);
    void handle(Item& item);
    void wait_for_reply(const std::shared_ptr<Pending>& pending);

    Handler handler_;
    std::function<void()> wake_hook_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> sent_;
    std::deque<Item> posted_;
    bool quit_ = false;
};

}  // namespace zentrova
