// The main window's links to the outside: help, the About box, the maker's page, and the
// desktop's player.

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "ui/about_box.h"
#include "ui/icon_resources.h"
#include "ui/main_window.h"
#include "ui/product.h"
#include "ui/user_prompts.h"

namespace zentrova::ui {
namespace {

// The manual ships inside the program; the desktop's browser needs it as a file.
QString extract_help() {
    ensure_resources();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty()) folder = QDir::tempPath() + "/zentrova";
    folder += "/help";
    QDir().mkpath(folder);
    const QDir source(":/help");
    for (const QString& name : source.entryList(QDir::Files)) {
        const QString target = folder + "/" + name;
        QFile::remove(target);
        QFile::copy(source.filePath(name), target);
        QFile::setPermissions(
            target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    return folder + "/index.html";
}

}  // namespace

void MainWindow::show_help() {
    const QString page = extract_help();
    if (QFile::exists(page)) {
        prompts_.open_url(QUrl::fromLocalFile(page));
    } else {
        prompts_.message(this, MessageKind::Error,
                         "The help pages could not be written to " + page + ".");
    }
}

void MainWindow::show_about() {
    AboutBox box(this);
    prompts_.run_dialog(box);
}

void MainWindow::open_maker_page() {
    prompts_.open_url(QUrl(maker_url()));
}

}  // namespace zentrova::ui
