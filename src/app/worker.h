#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "app/mailbox.h"
#include "common/engine.h"

namespace zentrova {

// One long-lived worker thread driving one engine by messages: prepare (sent, answers the
// engine's result), run (posted; when the engine's run ends the worker sends its
// completion message to the UI mailbox with the success flag), stop (sent), shut down.
class Worker {
  public:
    Worker(Engine& engine, Message completion, Mailbox& ui);
    ~Worker();  // shuts down if still running
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    Mailbox& mailbox() { return mailbox_; }

    bool prepare() { return mailbox_.send(Message::Prepare) != 0; }
    void run() { mailbox_.post(Message::Run); }
    void stop() { mailbox_.send(Message::Stop); }
    // Sends the shut-down message and waits until the thread has ended.
    void shut_down();

  private:
    intptr_t handle(Message message, intptr_t param);

    Engine& engine_;
    Message completion_;
    Mailbox& ui_;
    Mailbox mailbox_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace zentrova
