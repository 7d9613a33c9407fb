/*
 * Implements the per-thread inbox. push files an item under mutex_ into sent_ when it expects a
 * reply, else into posted_, then wakes waiters and calls the wake hook. The owner thread drains
 * items through wait_and_dispatch_one, dispatch_pending or serve_sent_for, always taking sent
 * before posted. A send shares a Pending with the receiver; handle stores the result and wakes
 * either the sender's own mailbox or the Pending's own condition variable.
 */
#include "app/mailbox.h"

namespace zentrova {

struct Mailbox::Pending {
    Mailbox* waiter = nullptr;  // mailbox the sender serves while it waits, or null
    bool done = false;
    intptr_t result = 0;
    // Used only when the sender has no mailbox of its own.
    std::mutex mutex;
    std::condition_variable cv;
};

namespace {
// Set only by bind_current_thread; null on any thread that never bound a mailbox.
thread_local Mailbox* current_mailbox = nullptr;
}

Mailbox::Mailbox(Handler handler) : handler_(std::move(handler)) {}

void Mailbox::set_wake_hook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    wake_hook_ = std::move(hook);
}

void Mailbox::bind_current_thread() {
    current_mailbox = this;
}

Mailbox* Mailbox::current() {
    return current_mailbox;
}

void Mailbox::push(Item item) {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        (item.reply ? sent_ : posted_).push_back(std::move(item));
        // The hook is copied under the lock and called after it is released, so a hook that
        // dispatches on this mailbox can take mutex_ again without deadlocking.
        hook = wake_hook_;
    }
    wake_.notify_all();
    if (hook) hook();
}

void Mailbox::post(Message message, intptr_t param) {
    push({message, param, nullptr});
}

intptr_t Mailbox::send(Message message, intptr_t param) {
    Mailbox* self = current_mailbox;
    // A send to the calling thread's own mailbox runs the handler inline; queuing it would leave
    // the thread waiting for itself.
    if (self == this) return handler_(message, param);
    // Shared ownership keeps the Pending alive for both the sender and the handler, whichever
    // finishes last.
    auto pending = std::make_shared<Pending>();
    pending->waiter = self;
    push({message, param, pending});
    wait_for_reply(pending);
    return pending->result;
}

void Mailbox::wait_for_reply(const std::shared_ptr<Pending>& pending) {
    Mailbox* self = pending->waiter;
    if (self == nullptr) {
        std::unique_lock lock(pending->mutex);
        pending->cv.wait(lock, [&] { return pending->done; });
        return;
    }
    // Serve messages sent to us until our own answer arrives.
    for (;;) {
        Item item;
        {
            std::unique_lock lock(self->mutex_);
            // handle sets done under this waiter's mutex_ and notifies wake_, so this predicate
            // cannot miss the reply.
            self->wake_.wait(lock, [&] { return pending->done || !self->sent_.empty(); });
            if (pending->done) return;
            // Only sent messages are served while waiting; posted ones stay queued for the owner's
            // normal loop.
            self->pop_locked(item, /*sent_only=*/true);
        }
        self->handle(item);
    }
}

bool Mailbox::pop_locked(Item& out, bool sent_only) {
    if (!sent_.empty()) {
        out = std::move(sent_.front());
        sent_.pop_front();
        return true;
    }
    if (sent_only || posted_.empty()) return false;
    out = std::move(posted_.front());
    posted_.pop_front();
    return true;
}

void Mailbox::handle(Item& item) {
    const intptr_t result = handler_(item.message, item.param);
    if (!item.reply) return;
    Pending& p = *item.reply;
    if (p.waiter != nullptr) {
        {
            std::lock_guard lock(p.waiter->mutex_);
            p.result = result;
            p.done = true;
        }
        p.waiter->wake_.notify_all();
    } else {
        {
            std::lock_guard lock(p.mutex);
            p.result = result;
            p.done = true;
        }
        p.cv.notify_all();
    }
}

bool Mailbox::wait_and_dispatch_one() {
    Item item;
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || !sent_.empty() || !posted_.empty(); });
        // After quit only sent items are taken. With nothing sent left this returns false, even if
        // posted items remain.
        if (!pop_locked(item, /*sent_only=*/quit_)) return false;
    }
    handle(item);
    return true;
}

void Mailbox::dispatch_pending() {
    for (;;) {
        Item item;
        {
            std::lock_guard lock(mutex_);
            if (!pop_locked(item, /*sent_only=*/false)) return;
        }
        handle(item);
    }
}

void Mailbox::serve_sent_for(std::chrono::milliseconds timeout) {
    Item item;
    {
        std::unique_lock lock(mutex_);
        // wait_for returns false on timeout, so nothing is handled in that case.
        if (!wake_.wait_for(lock, timeout, [&] { return !sent_.empty(); })) return;
        pop_locked(item, /*sent_only=*/true);
    }
    handle(item);
}

void Mailbox::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

}  // namespace zentrova
