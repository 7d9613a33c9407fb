#pragma once

#include <QWidget>

namespace zentrova::ui {

// A two-pixel sunken line across the middle of the control: horizontal when it is wider
// than high, else vertical.
class EtchedLine : public QWidget {
    Q_OBJECT

  public:
    explicit EtchedLine(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zentrova::ui
