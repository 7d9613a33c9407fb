#pragma once

#include <QIcon>
#include <QString>

namespace zentrova::ui {

// Registers the pictures and the help pages compiled into the program; every window calls
// it before it loads any (the resources live in a static library).
void ensure_resources();

// The program's pictures by their resource numbers (the numbers the layouts name):
// each maps to one of our drawings, in its active or its muted normal look.
QString icon_resource_path(int id);  // empty for an unknown number
QIcon icon_by_id(int id);            // a null icon for an unknown number
QIcon application_icon();

// Numbers the windows use.
namespace icon_id {
inline constexpr int kApplication = 128;
inline constexpr int kFamilyMpeg1Active = 138, kFamilyMpeg1 = 139;
inline constexpr int kFamilyMpeg2Active = 140, kFamilyMpeg2 = 141;
inline constexpr int kPlayTargetActive = 150, kPlayTarget = 151;
inline constexpr int kPlaySource = 152, kPlaySourceActive = 153;
inline constexpr int kOk = 154, kCancel = 155;
inline constexpr int kAddActive = 175, kAdd = 176;
inline constexpr int kEditActive = 177, kEdit = 178;
inline constexpr int kDeleteActive = 179, kDelete = 180;
inline constexpr int kHelp = 181, kHelpActive = 184;
inline constexpr int kEncodeActive = 182, kEncode = 183;
inline constexpr int kMakerActive = 185, kMaker = 186;
inline constexpr int kExitActive = 187, kExit = 188;
}  // namespace icon_id

// Icon pair (active first, normal second) of a preset button of a family and slot.
struct IconPair {
    int active;
    int normal;
};
IconPair preset_icons(int family, int slot);
IconPair family_icons(int family);

}  // namespace zentrova::ui
