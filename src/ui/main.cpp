// zentrova: the desktop window.

#include <QApplication>

#include "ui/main_window.h"
#include "ui/program_setup.h"
#include "ui/single_instance.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("zentrova");
    QApplication::setApplicationDisplayName("Zentrova");
    QApplication::setDesktopFileName("zentrova");

    zentrova::ui::SingleInstance instance;
    if (instance.hand_over_to_running_instance()) return 0;
    instance.listen();

    zentrova::ui::MainWindow window(zentrova::ui::program_setup());
    QObject::connect(&instance, &zentrova::ui::SingleInstance::activation_requested, &window,
                     &zentrova::ui::MainWindow::bring_to_front);
    window.show();
    return app.exec();
}
