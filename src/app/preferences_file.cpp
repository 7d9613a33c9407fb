/*
 * Reads and writes the INI preferences file and the text names of the option enums. Each enum has
 * a table of value and name pairs that both name_of and parse_named walk. The keys() table pairs
 * each file key with a reader and a writer built from those, so loading, writing and the
 * command-line names all come from the same tables. Loading applies a key only from the [encoding]
 * section and only when its value parses; saving writes preferences_text through
 * replace_file_contents.
 */
#include "app/preferences_file.h"

#include <array>
#include <fstream>
#include <functional>
#include <span>
#include <sstream>
#include <string_view>

#include "app/atomic_file.h"
#include "app/batch_list_file.h"
#include "common/text_format.h"

namespace zentrova {
namespace {

template <class E>
struct Named {
    E value;
    const char* name;
};

constexpr std::array<Named<ColourRange>, 2> kColourRanges{
    {{ColourRange::Studio, "studio"}, {ColourRange::Full, "full"}}};
constexpr std::array<Named<ScaleMode>, 3> kScaleModes{
    {{ScaleMode::Off, "off"}, {ScaleMode::Fit, "fit"}, {ScaleMode::Crop, "crop"}}};
constexpr std::array<Named<DvdAudio>, 2> kDvdAudio{
    {{DvdAudio::Layer2, "mp2"}, {DvdAudio::Lpcm, "lpcm"}}};
constexpr std::array<Named<VideoQuality>, 2> kVideoQualities{
    {{VideoQuality::Standard, "standard"}, {VideoQuality::High, "high"}}};
constexpr std::array<Named<bool>, 2> kBooleans{{{false, "false"}, {true, "true"}}};

// A value missing from the table, such as an out-of-range enum cast, gets the first entry's name,
// so writing always produces a name that parse_named accepts when read back.
template <class E, std::size_t N>
const char* name_of(const std::array<Named<E>, N>& table, E v) {
    for (const auto& n : table)
        if (n.value == v) return n.name;
    return table[0].name;
}

// Exact, case-sensitive match, so "Full" fails; v is left untouched when no name fits.
template <class E, std::size_t N>
bool parse_named(const std::array<Named<E>, N>& table, const std::string& text, E& v) {
    for (const auto& n : table)
        if (text == n.name) {
            v = n.value;
            return true;
        }
    return false;
}

// Strips spaces, tabs and carriage returns, so files with CRLF line ends and padded keys like
// "scale = fit" still match; all-blank input gives an empty string.
std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return std::string(s.substr(first, last - first + 1));
}

// One key of the file: its name, how it reads a value and how it writes the current one.
struct Key {
    const char* name;
    std::function<bool(const std::string&, Preferences&)> read;
    std::function<std::string(const Preferences&)> write;
};

// Built once on first call; the order of this table is the order preferences_text writes the keys.
const std::array<Key, 6>& keys() {
    static const std::array<Key, 6> table{{
        {"colour_range",
         [](const std::string& t, Preferences& p) { return parse_colour_range(t, p.colour_range); },
         [](const Preferences& p) { return std::string(colour_range_name(p.colour_range)); }},
        {"scale", [](const std::string& t, Preferences& p) { return parse_scale_mode(t, p.scale); },
         [](const Preferences& p) { return std::string(scale_mode_name(p.scale)); }},
        {"dvd_audio",
         [](const std::string& t, Preferences& p) { return parse_dvd_audio(t, p.dvd_audio); },
         [](const Preferences& p) { return std::string(dvd_audio_name(p.dvd_audio)); }},
        {"video_quality",
         [](const std::string& t, Preferences& p) {
             return parse_video_quality(t, p.video_quality);
         },
         [](const Preferences& p) { return std::string(video_quality_name(p.video_quality)); }},
        {"two_pass",
         [](const std::string& t, Preferences& p) { return parse_named(kBooleans, t, p.two_pass); },
         [](const Preferences& p) { return std::string(name_of(kBooleans, p.two_pass)); }},
        {"verify_output",
         [](const std::string& t, Preferences& p) {
             return parse_named(kBooleans, t, p.verify_output);
         },
         [](const Preferences& p) { return std::string(name_of(kBooleans, p.verify_output)); }},
    }};
    return table;
}

constexpr const char* kSection = "encoding";

}  // namespace

const char* colour_range_name(ColourRange v) {
    return name_of(kColourRanges, v);
}
const char* scale_mode_name(ScaleMode v) {
    return name_of(kScaleModes, v);
}
const char* dvd_audio_name(DvdAudio v) {
    return name_of(kDvdAudio, v);
}
const char* video_quality_name(VideoQuality v) {
    return name_of(kVideoQualities, v);
}
bool parse_colour_range(const std::string& t, ColourRange& v) {
    return parse_named(kColourRanges, t, v);
}
bool parse_scale_mode(const std::string& t, ScaleMode& v) {
    return parse_named(kScaleModes, t, v);
}
bool parse_dvd_audio(const std::string& t, DvdAudio& v) {
    return parse_named(kDvdAudio, t, v);
}
bool parse_video_quality(const std::string& t, VideoQuality& v) {
    return parse_named(kVideoQualities, t, v);
}

std::string preferences_path() {
    return config_directory() + "/" + kPreferencesFileName;
}

void load_preferences(const std::string& path, Preferences& prefs,
                      std::vector<std::string>& warnings) {
    std::ifstream in(path);
    // A missing or unreadable file leaves prefs as they were and adds no warning.
    if (!in) return;
    std::string line;
    std::string section;
    // Counts every physical line from 1, comments and blanks included, so warnings point at the
    // line an editor shows.
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string text = trim(line);
        if (text.empty() || text[0] == ';' || text[0] == '#') continue;
        if (text.front() == '[' && text.back() == ']') {
            // The section name is trimmed too, so "[ encoding ]" selects the same section; each
            // new header ends the previous one.
            section = trim(std::string_view(text).substr(1, text.size() - 2));
            continue;
        }
        // Lines before any header or under other sections are skipped, as are lines without '='.
        if (section != kSection) continue;
        const auto eq = text.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = trim(std::string_view(text).substr(0, eq));
        const std::string value = trim(std::string_view(text).substr(eq + 1));
        for (const Key& key : keys()) {
            if (name != key.name) continue;
            // The value is parsed into a copy so a failed read cannot touch prefs; a later line
            // with the same key overrides an earlier one.
            Preferences changed = prefs;
            if (key.read(value, changed)) {
                prefs = changed;
            } else {
                warnings.push_back(strprintf("%s, line %d: %s cannot be \"%s\"; using %s",
                                             path.c_str(), number, key.name, value.c_str(),
                                             key.write(prefs).c_str()));
            }
        }
    }
}

std::string preferences_text(const Preferences& prefs) {
    std::ostringstream out;
    // This line starts with ';', so load_preferences skips it when the file is read back.
    out << "; Zentrova preferences; command-line flags override them for one run.\n";
    out << "[" << kSection << "]\n";
    for (const Key& key : keys()) out << key.name << "=" << key.write(prefs) << "\n";
    return out.str();
}

bool save_preferences(const std::string& path, const Preferences& prefs, std::string& error) {
    const std::string text = preferences_text(prefs);
    // The text goes over as raw bytes; on failure replace_file_contents fills reason, which is
    // folded into error together with the path.
    const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
    std::string reason;
    if (replace_file_contents(path, bytes, reason)) return true;
    error = strprintf("Could not save the preferences %s: %s", path.c_str(), reason.c_str());
    return false;
}

}  // namespace zentrova
