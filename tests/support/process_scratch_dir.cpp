/*
 * Hands out one scratch folder per prefix for the whole process. The first call with a prefix
 * makes the folder, and later calls return the same path. A function-local static deletes every
 * folder at process exit.
 */
#include "support/process_scratch_dir.h"

#include <unistd.h>

#include <map>
#include <mutex>

namespace zentrova {

namespace {

struct ScratchFolders {
    std::mutex mutex;
    std::map<std::string, std::filesystem::path> by_prefix;

    ~ScratchFolders() {
        for (const auto& [prefix, path] : by_prefix) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

}  // namespace

const std::filesystem::path& process_scratch_dir(const std::string& prefix) {
    static ScratchFolders folders;
    std::lock_guard lock(folders.mutex);
    // try_emplace adds an empty path only for a new prefix, so only the first call creates the
    // folder. Map entries never move, so the returned reference stays valid.
    auto [it, inserted] = folders.by_prefix.try_emplace(prefix);
    if (inserted) {
        it->second =
            std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(it->second);
    }
    return it->second;
}

}  // namespace zentrova
