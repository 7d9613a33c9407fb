#include "common/temp_name.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace zentrova {

std::string temp_directory() {
    std::string dir;
    if (const char* tmp = std::getenv("TMP")) dir = tmp;
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
        dir = dir.substr(1, dir.size() - 2);
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return "./";
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::string TempNameGenerator::make(std::string_view prefix) {
    if (prefix.size() > last_prefix_length_) counter_ = 0;
    last_prefix_length_ = prefix.size();
    const std::string base = temp_directory() + std::string(prefix);
    for (;;) {
        std::string name = base + std::to_string(++counter_);
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(name, ec))) return name;
    }
}

std::string make_temp_name(std::string_view prefix) {
    static std::mutex mutex;
    static TempNameGenerator generator;
    std::lock_guard lock(mutex);
    return generator.make(prefix);
}

}  // namespace zentrova
