#pragma once

#include <QString>

namespace zentrova::ui {

inline const QString kProductName = QStringLiteral("Zentrova");
inline const QString kMakerName = QStringLiteral("Kelvaro");

// The maker's web page: ZENTROVA_MAKER_URL from the environment, else the build's default.
QString maker_url();

}  // namespace zentrova::ui
