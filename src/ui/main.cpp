// zentrova: the desktop window.

#include <QApplication>

#include <cstdio>
#include <cstring>

#include "ui/main_window.h"
#include "ui/program_setup.h"
#include "ui/single_instance.h"

namespace {

constexpr const char* kUsage =
    "Usage: zentrova [--help] [--version]\n"
    "Zentrova: batch encoder from AVI to MPEG-1, Video CD, MPEG-2 and DVD (the window).\n"
    "The batch list is ~/.config/zentrova/batchJobList.dat, shared with zentrova-cli.\n"
    "Qt's own options (-platform, -style, ...) are accepted too.\n"
    "See also: zentrova-cli --help, man zentrova.\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before Qt starts: they need no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            // The version macro must be a string literal for this concatenation to compile.
            std::puts("zentrova " ZENTROVA_VERSION);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("zentrova");
    QApplication::setApplicationDisplayName("Zentrova");
    QApplication::setDesktopFileName("zentrova");

    // When the hand-over succeeds, this process exits with 0 and builds no window; otherwise it
    // listens for later starts.
    zentrova::ui::SingleInstance instance;
    if (instance.hand_over_to_running_instance()) return 0;
    instance.listen();

    zentrova::ui::MainWindow window(zentrova::ui::program_setup());
    // A later start then raises this window and restores it if it is minimized.
    QObject::connect(&instance, &zentrova::ui::SingleInstance::activation_requested, &window,
                     &zentrova::ui::MainWindow::bring_to_front);
    window.show();
    return app.exec();
}
