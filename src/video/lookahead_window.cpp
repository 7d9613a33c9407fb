/*
 * Keeps each picture read ahead in a queue until the coding pass takes it, and reuses plane
 * storage rather than reallocating it. read_next fills a spare store, or allocates one, and passes
 * the newest held picture (or, when none is held, the last one taken) as the previous picture.
 * take hands the oldest picture's planes to the caller and moves the caller's old planes into the
 * spares.
 */
#include "video/lookahead_window.h"

#include <utility>

namespace zentrova {

bool LookaheadWindow::configure(const FrameInputConfig& config, FrameGetter getter,
                                PreviewCallback preview) {
    geometry_ = config.geometry;
    pictures_.clear();
    spare_.clear();
    first_ = 0;
    last_taken_ = FrameStore{};
    if (!input_.configure(config, std::move(getter))) return false;
    input_.set_preview(std::move(preview));
    input_.start_sequence();
    return true;
}

const FrameStore& LookaheadWindow::read_next() {
    FrameStore store;
    if (!spare_.empty()) {
        store = std::move(spare_.back());
        spare_.pop_back();
    }
    if (store.planes[0].empty()) store.allocate(geometry_);
    // fetch_into gets a previous picture from which a repeated source frame can be copied;
    // last_taken_ covers an empty window.
    const FrameStore& previous = pictures_.empty() ? last_taken_ : pictures_.back();
    input_.fetch_into(store, previous, read_count());
    pictures_.push_back(std::move(store));
    return pictures_.back();
}

void LookaheadWindow::take(int picture, FrameStore& store) {
    (void)picture;  // always first_: the coding pass takes the pictures in display order
    FrameStore& held = pictures_.front();
    if (pictures_.size() == 1) {
        // The next picture read may repeat this one's source frame and copy it.
        for (int c = 0; c < 3; ++c) store.planes[c] = held.planes[c];
        // With no other picture held, this store becomes last_taken_ so a later read can still
        // copy from it, and the store that was last_taken_ goes to the spares.
        std::swap(last_taken_, held);
        spare_.push_back(std::move(held));
    } else {
        // The caller's old planes end up in the spare store, to be reused by a later read_next.
        std::swap(store.planes, held.planes);
        spare_.push_back(std::move(held));
    }
    pictures_.pop_front();
    ++first_;
}

}  // namespace zentrova
