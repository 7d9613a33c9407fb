#include "app/worker.h"

namespace zentrova {

Worker::Worker(Engine& engine, Message completion, Mailbox& ui)
    : engine_(engine),
      completion_(completion),
      ui_(ui),
      mailbox_([this](Message m, intptr_t p) { return handle(m, p); }) {
    thread_ = std::thread([this] {
        mailbox_.bind_current_thread();
        while (mailbox_.wait_and_dispatch_one()) {
        }
        finished_ = true;
    });
}

Worker::~Worker() {
    shut_down();
}

void Worker::shut_down() {
    if (!thread_.joinable()) return;
    mailbox_.send(Message::ShutDown);
    // A run that was in flight may still be sending its completion notice to us: keep
    // answering sends until the thread has ended, or both threads would wait forever.
    Mailbox* self = Mailbox::current();
    while (!finished_) {
        if (self != nullptr)
            self->serve_sent_for(std::chrono::milliseconds(5));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
}

intptr_t Worker::handle(Message message, intptr_t) {
    switch (message) {
        case Message::Prepare:
            return engine_.prepare() ? 1 : 0;
        case Message::Run: {
            const bool ok = engine_.run();
            ui_.send(completion_, ok ? 1 : 0);
            return 0;
        }
        case Message::Stop:
            engine_.stop();
            return 0;
        case Message::ShutDown:
            mailbox_.quit();
            return 0;
        default:
            return 0;
    }
}

}  // namespace zentrova
