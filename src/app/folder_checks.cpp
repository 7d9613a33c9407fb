/*
 * Checks and creates output folders and derives the folder browser's texts from the output field.
 * validate_folder first checks every component without touching the disk, then optionally creates
 * each missing prefix in turn. check_output_folder wraps it with the user's warnings and the
 * create question. The two text helpers split or join the output text at its last '/'.
 */
#include "app/folder_checks.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "common/text_format.h"

namespace zentrova {
namespace {

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool valid_component(std::string_view name) {
    if (name.empty()) return false;
    // A component such as " a", "a." or ".hidden" is refused, while "a.b" is accepted.
    const auto edge = [](char c) { return c == ' ' || c == '\t' || c == '.'; };
    if (edge(name.front()) || edge(name.back())) return false;
    return name.find_first_of("\"*:<>?\\|") == std::string_view::npos;
}

}  // namespace

int validate_folder(const std::string& path, bool create) {
    if (path.empty() || path.front() != '/') return kFolderInvalid;
    if (path == "/") return kFolderValid;  // the root always exists

    // Check every component first so nothing is created for a path that is invalid further on.
    std::size_t begin = 1;
    while (true) {
        const std::size_t end = path.find('/', begin);
        // For "/a/b" the loop sees "a" then "b"; for "/a/" the last component is empty and so
        // refused.
        const std::string_view component = std::string_view(path).substr(
            begin, end == std::string::npos ? std::string::npos : end - begin);
        if (!valid_component(component)) return kFolderInvalid;
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    if (!create) return kFolderValid;

    std::size_t end = 0;
    do {
        // Each pass extends the prefix by one component, "/a" and then "/a/b"; on the last pass
        // find gives npos and substr takes the whole path.
        end = path.find('/', end + 1);
        const std::string prefix = path.substr(0, end);
        // An EEXIST failure is let through here; the check below still refuses a prefix that
        // exists as something other than a folder.
        if (!is_directory(prefix) && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return kFolderCannotCreate;
        if (!is_directory(prefix)) return kFolderCannotCreate;
    } while (end != std::string::npos);
    return kFolderValid;
}

int check_output_folder(const std::string& path, OptionView& view) {
    const auto warn_for = [&](int result) {
        if (result == kFolderInvalid)
            view.warn(strprintf("The folder:\n\n%s\n\nis invalid. Please reenter.", path.c_str()));
        else if (result == kFolderCannotCreate)
            view.warn(strprintf("The folder:\n\n%s\n\ncan not be created. Please double check.",
                                path.c_str()));
        return result;
    };
    if (const int result = validate_folder(path, false); result != kFolderValid)
        return warn_for(result);
    // An existing folder is accepted without a question; only a missing one reaches the create
    // prompt.
    if (is_directory(path)) return kFolderValid;
    if (!view.ask_yes_no(
            strprintf("The folder:\n\n%s\n\ndoes not exist. Do you want the folder to be created?",
                      path.c_str())))
        return kFolderNotCreated;
    return warn_for(validate_folder(path, true));
}

std::string browse_start_folder(const std::string& output_text) {
    const std::size_t slash = output_text.rfind('/');
    if (slash == std::string::npos) return {};
    // For "/movie.mpg" the start is "/", and for "/v/movie.mpg" it is "/v".
    return slash == 0 ? "/" : output_text.substr(0, slash);
}

std::string target_in_folder(const std::string& folder, const std::string& output_text) {
    const std::size_t slash = output_text.rfind('/');
    const std::string name =
        slash == std::string::npos ? output_text : output_text.substr(slash + 1);
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace zentrova
