#pragma once

#include <string>
#include <string_view>

namespace zentrova {

// Names for temporary streams: "<dir>/<prefix><n>" where <dir> is the folder named by the
// TMP environment variable when that folder exists (surrounding quotes removed), else "./",
// and <n> counts up until the name is free. The name is only reserved by not existing.
class TempNameGenerator {
  public:
    std::string make(std::string_view prefix);

  private:
    unsigned counter_ = 0;
    std::size_t last_prefix_length_ = 0;
};

// The folder part of a temporary name, with its trailing separator.
std::string temp_directory();

// The process-wide generator, shared by every stage that needs a temporary file.
std::string make_temp_name(std::string_view prefix);

}  // namespace zentrova
