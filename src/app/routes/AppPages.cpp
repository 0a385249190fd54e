#include "app/routes/AppPages.h"

#include "app/routes/AppRoutes.h"

QList<AppPage> AppPages::routes()
{
    return {};
}
