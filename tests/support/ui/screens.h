#pragma once
// Screenshots are made by `scripts/screens`, which names the folder they go to
// (TAVRINO_SCREENS_DIR) and runs the makers: the tests whose suite ends in "Screens" (pictures
// only, left out of the test run) and in "Layout" (tests of a layout that also take its picture).
// Without the folder nothing is written, so no test run leaves pictures in the build folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

namespace tavrino::test {

// The folder to write into, made when missing; empty when no pictures are wanted.
inline QString screensDir() {
    const QString dir = qEnvironmentVariable("TAVRINO_SCREENS_DIR");
    if (!dir.isEmpty()) QDir().mkpath(dir);
    return dir;
}

// Saves the widget's picture as <folder>/<name>.png; true when saved or when none is wanted.
inline bool saveScreen(QWidget* w, const QString& name) {
    const QString dir = screensDir();
    if (dir.isEmpty()) return true;
    const QImage image = w->grab().toImage();
    return !image.isNull() && image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace tavrino::test

// Opens a picture-only test: `dir` is the folder to write into; without one the test is skipped.
#define TAVRINO_SCREENS_DIR_OR_SKIP(dir)                 \
    const QString dir = ::tavrino::test::screensDir(); \
    if (dir.isEmpty()) GTEST_SKIP() << "pictures are made by scripts/screens"
