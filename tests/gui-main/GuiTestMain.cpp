#include "ui/theme/AppTheme.h"

#include <QApplication>
#include <gtest/gtest.h>

// Widget tests need one QApplication for the whole run, styled as the
// program is, so that what the tests see is what the user sees.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    AppTheme::aplicar(app);
    return RUN_ALL_TESTS();
}
