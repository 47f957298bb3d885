#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <csignal>
#include <ctime>
#include <functional>
#include <string>

#include "files/safewrite.h"
#include "limited_child.h"

namespace support {

// What a program's application setup must settle, checked the same way for
// each program: it ends with its last Form, names its desktop entry, and a
// save past the file size limit fails with its reason (the save runs in a
// child, so that a signal would end the child and not the tests), while the
// next good save removes what a save of this program cut short long ago.
inline void expectApplicationSetUp(const std::function<void()>& setUp,
                                   const std::string& programName,
                                   const std::string& desktopFileName) {
    QGuiApplication::setDesktopFileName(QString());
    QApplication::setQuitOnLastWindowClosed(true);
    std::signal(SIGXFSZ, SIG_DFL);
    files::setProgramName("editor");
    setUp();
    const bool quitsOnLastWindow = QApplication::quitOnLastWindowClosed();
    // As every other test runs.
    QApplication::setQuitOnLastWindowClosed(false);
    EXPECT_FALSE(quitsOnLastWindow);
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), desktopFileName);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string file = folder.filePath(QStringLiteral("big.txt")).toStdString();
    ASSERT_TRUE(files::replaceFileContents(file, "old"));
    const std::string leftoverName = ".big.txt." + programName + "-save-Ab12Cd";
    const std::string leftover =
        folder.filePath(QString::fromStdString(leftoverName)).toStdString();
    ASSERT_TRUE(files::replaceFileContents(leftover, "cut short"));
    const timespec longAgo[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), longAgo, 0), 0);

    const ChildEnd end = runUnderFileSizeLimit(4096, [&] {
        const files::Status saved = files::replaceFileContents(file, std::string(8192, 'x'));
        return !saved && saved.error.find("File too large") != std::string::npos ? 0 : 3;
    });
    ASSERT_TRUE(end.started);
    ASSERT_FALSE(end.signalled) << "ended by signal " << end.code;
    EXPECT_EQ(end.code, 0) << "the save did not fail with \"File too large\"";
    EXPECT_EQ(fileNamesIn(folder.path()), leftoverName + " big.txt");

    ASSERT_TRUE(files::replaceFileContents(file, "new"));
    EXPECT_EQ(fileNamesIn(folder.path()), "big.txt");
}

}  // namespace support
