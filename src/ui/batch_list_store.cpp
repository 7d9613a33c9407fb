/*
 * Chooses where the batch job list lives and builds a BatchListStore whose load and save closures
 * capture the path by value. The file is a plain run of fixed-size EncodingJob records with no
 * header. Saving writes a sibling ".new" file and renames it over the list, while an empty list
 * deletes the file.
 */
#include "ui/batch_list_store.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zentrova::ui {

std::string default_batch_list_path() {
    std::string folder;
    // An empty variable counts as unset and falls through to the next choice. Without HOME, the
    // folder is relative to the working directory.
    if (const char* dir = std::getenv("ZENTROVA_CONFIG_DIR"); dir && *dir) {
        folder = dir;
    } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        folder = std::string(xdg) + "/zentrova";
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home ? home : ".") + "/.config/zentrova";
    }
    return folder + "/batchJobList.dat";
}

BatchListStore batch_list_store(const std::string& path) {
    BatchListStore store;
    store.load = [path] {
        std::vector<EncodingJob> jobs;
        std::ifstream in(path, std::ios::binary);
        if (!in) return jobs;
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        // The size is checked before any read, so a partial trailing record never becomes a job.
        if (ec || size % EncodingJob::kRecordSize != 0) {
            in.close();
            std::filesystem::remove(path, ec);  // a damaged list is dropped
            return jobs;
        }
        EncodingJob::Record record;
        // The read fails at end of file, which ends the loop after the last whole record.
        while (in.read(reinterpret_cast<char*>(record.data()), record.size()))
            jobs.push_back(EncodingJob::from_record(record));
        return jobs;
    };
    store.save = [path](const std::vector<EncodingJob>& jobs) {
        std::error_code ec;
        if (jobs.empty()) {
            std::filesystem::remove(path, ec);
            return;
        }
        // Errors creating the folder are ignored here; they show up as a failed write of the
        // temporary file.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        const std::string temp = path + ".new";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            for (const EncodingJob& job : jobs) {
                const EncodingJob::Record record = job.to_record();
                out.write(reinterpret_cast<const char*>(record.data()), record.size());
            }
            out.flush();
            // After the flush, the stream state reflects a failed open or any failed write. A
            // partly written temporary file is then discarded, and the existing list stays as it
            // was.
            if (!out) {
                std::fprintf(stderr, "zentrova: cannot write the batch list %s\n", temp.c_str());
                out.close();
                std::filesystem::remove(temp, ec);
                return;
            }
        }
        // The rename replaces any existing list. If it fails, the .new file remains and the error
        // is reported on stderr.
        std::filesystem::rename(temp, path, ec);
        if (ec)
            std::fprintf(stderr, "zentrova: cannot write the batch list %s: %s\n", path.c_str(),
                         ec.message().c_str());
    };
    return store;
}

}  // namespace zentrova::ui
