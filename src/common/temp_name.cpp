#include "common/temp_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace zentrova {
namespace {

// The files made by this process that are still to be removed, each with a descriptor that
// holds an advisory lock on it while this process lives: a file whose lock can be taken was
// left by a process that is gone (killed), and may be removed by the next one.
struct Registry {
    std::mutex mutex;
    std::map<std::string, int> names;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: used up to the last exit step
    return *r;
}

void remember(const std::string& name, int fd) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.names[name] = fd;
}

// Forgets `name` (the registry's lock held), releasing its lock.
void drop(Registry& r, const std::string& name) {
    const auto it = r.names.find(name);
    if (it == r.names.end()) return;
    if (it->second >= 0) ::close(it->second);
    r.names.erase(it);
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkstemps over a name pattern; the name made, or empty.
// A target path as its folder ("." for a bare name) and its file name.
std::pair<std::string, std::string> folder_and_name(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos) return {".", target};
    return {target.substr(0, slash), target.substr(slash + 1)};
}

std::string make_exclusive(std::string pattern, int suffix_length) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemps(name.data(), suffix_length, O_CLOEXEC);
    if (fd < 0) return {};
    ::flock(fd, LOCK_EX | LOCK_NB);  // a new file: nobody else holds it
    std::string made = name.data();
    remember(made, fd);
    return made;
}

// The process's file creation mask, read without changing it (umask() would, for every
// thread at once).
mode_t process_umask() {
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned mask = 0;
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                std::fclose(f);
                return static_cast<mode_t>(mask);
            }
        }
        std::fclose(f);
    }
    return 022;
}

}  // namespace

std::string temp_directory() {
    if (const char* dir = std::getenv("TMPDIR"); dir != nullptr && dir[0] != '\0') {
        std::string folder = dir;
        if (is_folder(folder)) return folder.back() == '/' ? folder : folder + "/";
    }
    return "/tmp/";
}

std::string make_temp_name(std::string_view prefix) {
    return make_exclusive(temp_directory() + "zentrova-" + std::string(prefix) + "-XXXXXX", 0);
}

std::string make_target_temp_name(const std::string& target, std::string& reason) {
    const auto [folder, name] = folder_and_name(target);
    std::string made = make_exclusive(folder + "/." + name + ".XXXXXX.part", 5);
    if (made.empty()) {
        reason = std::strerror(errno);
        return {};
    }
    // mkstemp makes 0600; the target gets what any new file would.
    ::chmod(made.c_str(), 0666 & ~process_umask());
    return made;
}

int remove_abandoned_target_temp_files(const std::string& target) {
    const auto [folder, name] = folder_and_name(target);
    return remove_abandoned_temp_files(folder, "." + name + ".", ".part");
}

void remove_temp_file(const std::string& name) {
    if (name.empty()) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    ::unlink(name.c_str());
    drop(r, name);
}

void forget_temp_file(const std::string& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    drop(r, name);
}

void remove_all_temp_files() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& [name, fd] : r.names) {
        ::unlink(name.c_str());
        if (fd >= 0) ::close(fd);
    }
    r.names.clear();
}

int remove_abandoned_temp_files(const std::string& folder, std::string_view prefix,
                                std::string_view suffix) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    int removed = 0;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(suffix))
            continue;
        const std::string path = folder + (folder.ends_with('/') ? "" : "/") + std::string(name);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat st {};
        // A file made a moment ago may not be locked by its maker yet.
        const bool settled = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                             st.st_uid == ::geteuid() && now - st.st_mtime > 60;
        if (settled && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

std::size_t registered_temp_file_count() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.names.size();
}

}  // namespace zentrova
