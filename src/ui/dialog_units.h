#pragma once

#include <QFont>
#include <QRect>

namespace zentrova::ui {

// Converts the layout's dialog units into pixels with the font's metrics: a horizontal
// unit is a quarter of the average character width, a vertical unit an eighth of the
// character height, so the windows keep their proportions with any font.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);

    int x(int units) const;
    int y(int units) const;
    QRect rect(int x, int y, int width, int height) const;
    QSize size(int width, int height) const;

  private:
    int base_x_ = 6;
    int base_y_ = 13;
};

}  // namespace zentrova::ui
