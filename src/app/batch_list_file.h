#pragma once

#include <string>
#include <vector>

#include "app/job_list_model.h"
#include "app/probe_hook.h"

namespace zentrova {

inline constexpr const char* kBatchListFileName = "batchJobList.dat";

// The folder of the batch list: $ZENTROVA_CONFIG_DIR when set (tests), else
// $XDG_CONFIG_HOME/zentrova, else ~/.config/zentrova.
std::string config_directory();
// The batch list file in that folder.
std::string batch_list_path();

// Appends the stored jobs to the model. Every record's source is probed again; a job whose
// source no longer probes is dropped. A missing file loads nothing; a file whose length
// is not a whole number of records is damaged and deleted. Nothing is reported.
void load_batch_list(const std::string& path, const ProbeFunction& probe, JobListModel& model);

// Writes the collection in its order (not the view's). An empty list deletes the file.
// The records go to a temporary file in the same folder, which is flushed to disk and then
// renamed over the old list, so a failed save leaves the previous list as it was. False,
// with a message naming the file and the problem in `error`, when it could not be saved.
bool save_batch_list(const std::string& path, const JobListModel& model, std::string& error);
// The same for a bare collection (a front end without a job list model, or the fatal-exit
// save of a command-line batch); an empty collection deletes the file.
bool save_batch_list(const std::string& path, const std::vector<EncodingJob>& jobs,
                     std::string& error);

}  // namespace zentrova
