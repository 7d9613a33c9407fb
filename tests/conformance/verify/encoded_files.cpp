/*
 * Builds test inputs the way a user would: avigen writes an AVI with the recipe's size, frame
 * rate, length and audio switch, and the CLI then encodes it to an .mpg, both in the process
 * scratch folder. Results are cached by recipe name for the rest of the process, so a later call
 * for the same name skips both steps. A failed write or encode is not cached: it records a test
 * failure and returns an empty path. The byte helpers read and write whole files.
 */
#include "encoded_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "avigen/avi_writer.h"
#include "support/process_scratch_dir.h"
#include "support/shell_command.h"

namespace zentrova::testing {

std::string verify_scratch_dir() {
    return process_scratch_dir("zentrova_verify").string();
}

std::string encoded_file(const EncodeRecipe& r) {
    // Keyed by name alone: a second recipe with the same name but other flags or sizes gets the
    // first recipe's file.
    static std::map<std::string, std::string> done;
    if (const auto it = done.find(r.name); it != done.end()) return it->second;
    const std::string dir = verify_scratch_dir();
    const std::string source = dir + "/" + r.name + ".avi";
    const std::string target = dir + "/" + r.name + ".mpg";
    avigen::AviDesc d;
    d.video.width = r.width;
    d.video.height = r.height;
    d.video.rate = r.rate;
    d.video.scale = r.scale;
    d.video.frames = r.frames;
    d.audio.enabled = r.audio;
    if (!avigen::write_avi(d, source).ok) {
        ADD_FAILURE() << "avigen could not write " << source;
        return {};
    }
    // HOME, ZENTROVA_CONFIG_DIR and TMP point at the scratch folder for this one command, and the
    // recipe's flags come last, after --yes.
    const CommandOutput o = run_command("HOME='" + dir + "' ZENTROVA_CONFIG_DIR='" + dir +
                                        "' TMP='" + dir + "' '" + ZENTROVA_CLI_PATH "' encode '" +
                                        source + "' -o '" + target + "' --yes " + r.flags);
    if (o.status != 0) {
        ADD_FAILURE() << "encode " << r.name << " failed:\n" << o.text;
        return {};
    }
    // Only a successful encode is cached, so a failed one is tried again on the next call.
    done[r.name] = target;
    return target;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An unopenable path gives an empty vector, since the stream iterator starts at its end.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zentrova::testing
