#include "vHighDpi.h"

#include <QGuiApplication>

void vHighDpi::beforeApplication()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Widgets are laid out in whole units: at a fractional factor (125 %,
    // 150 %) Qt 5 leaves seams and cut-off lines, and the area selector's
    // units would straddle screen pixels. Factors round to whole numbers,
    // x.5 down, so a 150 % screen keeps compact windows; texts still follow
    // the screen's exact font resolution. QT_SCALE_FACTOR is applied as given.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor);
}
