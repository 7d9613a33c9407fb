/*
 * Builds the fixed-size About dialog on a grid. A 48-pixel application icon spans two rows at the
 * left. The bold product name with the build's version and a one-line description sit to its
 * right, with an OK button that accepts the dialog below them.
 */
#include "ui/about_box.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/icon_resources.h"
#include "ui/product.h"

#ifndef ZENTROVA_VERSION
// Builds without a ZENTROVA_VERSION definition show version "0".
#define ZENTROVA_VERSION "0"
#endif

namespace zentrova::ui {

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About " + kProductName);
    auto* layout = new QGridLayout(this);
    layout->setHorizontalSpacing(16);
    auto* icon = new QLabel(this);
    icon->setPixmap(application_icon().pixmap(48, 48));
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    auto* name = new QLabel(kProductName + " " + ZENTROVA_VERSION, this);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    layout->addWidget(name, 0, 1);
    layout->addWidget(
        new QLabel("AVI to MPEG-1, VCD, MPEG-2 and DVD. Made by " + kMakerName + ".", this), 1, 1);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    layout->addWidget(ok, 2, 1, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Fixing the size to the layout's size hint keeps the user from resizing the dialog.
    setFixedSize(sizeHint());
}

}  // namespace zentrova::ui
