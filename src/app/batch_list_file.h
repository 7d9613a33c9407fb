#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/encoding_job.h"

namespace zentrova {

inline constexpr const char* kBatchListFileName = "batchJobList.dat";

// The folder of the batch list: $ZENTROVA_CONFIG_DIR when set (tests), else
// $XDG_CONFIG_HOME/zentrova, else ~/.config/zentrova.
std::string config_directory();
// The batch list file in that folder.
std::string batch_list_path();

// The jobs of the list as read, and what the reader had to say about the file (a damaged
// list kept aside, refused records), one line each.
struct BatchListRead {
    std::vector<EncodingJob> jobs;
    std::vector<std::string> notes;
};

// The batch list file, shared by every window and command line at once. Each access holds
// an advisory lock (flock on "<list>.lock" next to it) and works on the file as it is now:
// a change re-reads the list, applies only itself and writes the list back (to a temporary
// name, renamed into place), so changes made by others meanwhile are kept.
//
// What a read mends, under the same lock: a list whose length is not a whole number of
// records, or that holds a record with a field out of range, is copied to
// "<list>.damaged-<time>" and reported; its readable records stay. Jobs without an id (or
// sharing one) get fresh ids. Temporary files left by a writer that was killed are removed.
class BatchListStore {
  public:
    explicit BatchListStore(std::string path);
    const std::string& path() const { return path_; }

    // The list as it is (empty when there is no file). False with a message naming the
    // file and the system's reason in `error` when it cannot be read at all.
    bool load(BatchListRead& out, std::string& error) const;

    // Applies `change` to the list as it is now and writes the result back (an empty list
    // deletes the file). `change` returns false to leave the file as it is. `out` receives
    // the list after the change. Jobs appended with id 0 get a fresh id.
    using Change = std::function<bool(std::vector<EncodingJob>& jobs)>;
    bool update(const Change& change, BatchListRead& out, std::string& error) const;

  private:
    std::string path_;
};

// The record bytes of a list, in order (also what the store writes).
std::vector<std::byte> batch_list_bytes(const std::vector<EncodingJob>& jobs);

}  // namespace zentrova
