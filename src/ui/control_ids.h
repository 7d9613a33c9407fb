#pragma once

// The ids of the window's and the option dialog's controls and of the menu commands. A
// control's object name is "id" and its number ("id1007"), which is how tests and
// accessibility tools find it, so the numbers stay as they are.

#include <QString>

namespace zentrova::ui {

enum class ControlId : int {
    add = 1004,
    edit = 1005,
    remove = 1006,
    encoding = 1007,
    help = 1009,
    exit = 1010,
    job_list = 1012,
    log = 1013,
    maker = 1015,
    preview = 1016,
    play_source = 1017,
    play_target = 1018,
    source_name = 1019,
    target_name = 1020,  // the option dialog's output path too
    browse = 1021,
    first_preset = 1022,  // the seven preset buttons are 1022..1028
    video_only = 1030,
    vbr = 1031,
    kbps = 1032,
    audio_rate = 1033,
    frame_rate = 1034,
    family = 1035,
    chroma = 1037,
    aspect = 1038,
    dc_precision = 1039,
    ok = 1041,
    cancel = 1042,
    rate_label = 1043,
    progress = 1052,
};

enum class MenuCommand : int {
    about = 16,
    add = 32771,
    edit = 32772,
    remove = 32773,
    encoding = 32774,
    preferences = 32780,
    verify = 32790,
    dvd_image = 32791,
    vcd_image = 32792,
    exit = 57665,
    help_topics = 57670,
};

inline QString object_name(ControlId id, int offset = 0) {
    return QString("id%1").arg(static_cast<int>(id) + offset);
}

}  // namespace zentrova::ui
