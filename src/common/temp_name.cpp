#include "common/temp_name.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace zentrova {
namespace {

// The files made by this process that are still to be removed.
struct Registry {
    std::mutex mutex;
    std::set<std::string> names;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: used up to the last exit step
    return *r;
}

void remember(const std::string& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.names.insert(name);
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkstemps over a name pattern; the name made, or empty.
std::string make_exclusive(std::string pattern, int suffix_length) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), suffix_length);
    if (fd < 0) return {};
    ::close(fd);
    std::string made = name.data();
    remember(made);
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
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string made = make_exclusive(folder + "/." + name + ".XXXXXX.part", 5);
    if (made.empty()) {
        reason = std::strerror(errno);
        return {};
    }
    // mkstemp makes 0600; the target gets what any new file would.
    ::chmod(made.c_str(), 0666 & ~process_umask());
    return made;
}

void remove_temp_file(const std::string& name) {
    if (name.empty()) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    ::unlink(name.c_str());
    r.names.erase(name);
}

void forget_temp_file(const std::string& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.names.erase(name);
}

void remove_all_temp_files() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const std::string& name : r.names) ::unlink(name.c_str());
    r.names.clear();
}

std::size_t registered_temp_file_count() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.names.size();
}

}  // namespace zentrova
