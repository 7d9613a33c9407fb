/*
 * Maps the numbers the layouts use to compiled-in picture paths and builds icons from them. The
 * resource bundle is registered once, on the first lookup. Fixed tables give each preset slot of
 * the two families its active and normal pair.
 */
#include "ui/icon_resources.h"

#include <QFile>
#include <array>

// Kept at global scope because Q_INIT_RESOURCE cannot be used inside a namespace.
static void register_zentrova_resources() {
    Q_INIT_RESOURCE(zentrova);
}

namespace zentrova::ui {
namespace {

struct IconEntry {
    int id;
    const char* file;  // stem of the PNG in the resources
};

// Searched linearly by id. Each id appears once, and the stem becomes ":/icons/png/<stem>.png".
constexpr std::array kIcons = {
    IconEntry{138, "family_mpeg1_active"},
    IconEntry{139, "family_mpeg1"},
    IconEntry{140, "family_mpeg2_active"},
    IconEntry{141, "family_mpeg2"},
    IconEntry{150, "play_target_active"},
    IconEntry{151, "play_target"},
    IconEntry{152, "play_source"},
    IconEntry{153, "play_source_active"},
    IconEntry{154, "ok_active"},
    IconEntry{155, "cancel_active"},
    IconEntry{158, "preset_high_level_active"},
    IconEntry{160, "preset_high_level"},
    IconEntry{161, "preset_high1440_level"},
    IconEntry{162, "preset_high1440_level_active"},
    IconEntry{163, "preset_main_level"},
    IconEntry{164, "preset_main_level_active"},
    IconEntry{165, "preset_low_level"},
    IconEntry{166, "preset_low_level_active"},
    IconEntry{175, "add_active"},
    IconEntry{176, "add"},
    IconEntry{177, "edit_active"},
    IconEntry{178, "edit"},
    IconEntry{179, "delete_active"},
    IconEntry{180, "delete"},
    IconEntry{181, "help"},
    IconEntry{182, "encode_active"},
    IconEntry{183, "encode"},
    IconEntry{184, "help_active"},
    IconEntry{185, "maker_active"},
    IconEntry{186, "maker"},
    IconEntry{187, "exit_active"},
    IconEntry{188, "exit"},
    IconEntry{206, "preset_auto_active"},
    IconEntry{207, "preset_auto"},
    IconEntry{208, "preset_low_band_active"},
    IconEntry{209, "preset_low_band"},
    IconEntry{210, "preset_half_screen_active"},
    IconEntry{211, "preset_half_screen"},
    IconEntry{212, "preset_full_screen_active"},
    IconEntry{213, "preset_full_screen"},
    IconEntry{214, "preset_ntsc_active"},
    IconEntry{215, "preset_ntsc"},
    IconEntry{216, "preset_pal_active"},
    IconEntry{217, "preset_pal"},
    IconEntry{218, "preset_disc_active"},
    IconEntry{219, "preset_disc"},
};

// Indexed by slot-1, each pair with the active id first; the MPEG-2 table repeats some pairs.
constexpr std::array<IconPair, 7> kMpeg1Presets = {
    IconPair{206, 207}, {208, 209}, {210, 211}, {212, 213}, {214, 215}, {216, 217}, {218, 219}};
constexpr std::array<IconPair, 7> kMpeg2Presets = {
    IconPair{158, 160}, {162, 161}, {164, 163}, {158, 160}, {162, 161}, {218, 219}, {166, 165}};

}  // namespace

void ensure_resources() {
    // A function-local static makes registration run only on the first call.
    static const bool registered = [] {
        register_zentrova_resources();
        return true;
    }();
    (void)registered;
}

QString icon_resource_path(int id) {
    ensure_resources();
    // The application number maps to the 32 px file.
    if (id == icon_id::kApplication) return QStringLiteral(":/icons/png/app_32.png");
    for (const IconEntry& entry : kIcons) {
        if (entry.id == id) return QStringLiteral(":/icons/png/%1.png").arg(entry.file);
    }
    return {};
}

QIcon icon_by_id(int id) {
    const QString path = icon_resource_path(id);
    if (path.isEmpty()) return {};
    // The application icon gets all four sizes, not the single path.
    if (id == icon_id::kApplication) return application_icon();
    QIcon icon(path);
    const QString doubled = path.chopped(4) + "@2x.png";
    if (QFile::exists(doubled)) icon.addFile(doubled);
    return icon;
}

QIcon application_icon() {
    QIcon icon;
    for (int size : {16, 32, 48, 128})
        icon.addFile(QStringLiteral(":/icons/png/app_%1.png").arg(size), QSize(size, size));
    return icon;
}

IconPair preset_icons(int family, int slot) {
    // Slots outside 1..7 give {0, 0}, and 0 looks up as a null icon.
    if (slot < 1 || slot > 7) return {0, 0};
    // Family 0 picks the MPEG-1 table and any other value the MPEG-2 one: preset_icons(1, 6) is
    // {218, 219}.
    return family == 0 ? kMpeg1Presets[slot - 1] : kMpeg2Presets[slot - 1];
}

IconPair family_icons(int family) {
    // The same rule applies: family 0 is MPEG-1 and any other value MPEG-2.
    return family == 0 ? IconPair{icon_id::kFamilyMpeg1Active, icon_id::kFamilyMpeg1}
                       : IconPair{icon_id::kFamilyMpeg2Active, icon_id::kFamilyMpeg2};
}

}  // namespace zentrova::ui
