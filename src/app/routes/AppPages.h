#pragma once

#include "app/routes/AppPage.h"

#include <QList>

namespace AppPages {
// The route table, in the order of the navigation: a screen appears here
// once it is built.
QList<AppPage> routes();
} // namespace AppPages
