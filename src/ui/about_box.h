#pragma once

#include <QDialog>

namespace zentrova::ui {

// "About Zentrova": the application icon, the product name, the maker's line and OK.
class AboutBox : public QDialog {
    Q_OBJECT

  public:
    explicit AboutBox(QWidget* parent = nullptr);
};

}  // namespace zentrova::ui
