/*
 * Returns the maker's web address, which the environment can override.
 */
#include "ui/product.h"

#include <QByteArray>
#include <cstdlib>

#ifndef ZENTROVA_DEFAULT_MAKER_URL
#define ZENTROVA_DEFAULT_MAKER_URL "https://kelvaro.example/zentrova/"
#endif

namespace zentrova::ui {

QString maker_url() {
    const QByteArray configured = qgetenv("ZENTROVA_MAKER_URL");
    // An unset or empty variable falls back to the address fixed at build time.
    if (!configured.isEmpty()) return QString::fromUtf8(configured);
    return QStringLiteral(ZENTROVA_DEFAULT_MAKER_URL);
}

}  // namespace zentrova::ui
