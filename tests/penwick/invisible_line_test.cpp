// The largest file penwick opens, one line of NUL bytes, opened through the
// menu and edited as a person would, within a stated time and memory.
#include <fcntl.h>
#include <unistd.h>

#include <QTest>

#include "penwick_fixture.h"
#include "watchdog.h"

using namespace penwick;
using testing_support::kMiB;
using testing_support::Watchdog;

class PenwickLargestFile : public PenwickTest {};

TEST_F(PenwickLargestFile, OneLineOfNulOpensTakesKeysAndGoesIdle) {
    start();
    // Sparse: it costs the disk nothing.
    const off_t size = static_cast<off_t>(files::kMaxTextFileSize) - 1;
    {
        const int fd = ::open(path("zeros.bin").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    // The document's own bytes, and a little for the rest.
    Watchdog dog(120, static_cast<long>(size) + 400 * kMiB);
    dog.step("open");
    desktop.fileAnswers.push_back({DialogAnswer::Accepted, path("zeros.bin")});
    click(form->mnuOpenItem);
    QApplication::processEvents();
    TextBox* text = form->txtContent;
    ASSERT_EQ(text->document().charCount(), static_cast<std::size_t>(size) + 1);

    dog.step("End");
    QTest::keyClick(text, Qt::Key_End);
    QApplication::processEvents();
    EXPECT_EQ(text->caretPosition(), static_cast<std::size_t>(size));
    dog.step("a typed letter");
    QTest::keyClicks(text, QStringLiteral("x"));
    QApplication::processEvents();
    EXPECT_EQ(text->document().charCount(), static_cast<std::size_t>(size) + 2);
    dog.step("Home");
    QTest::keyClick(text, Qt::Key_Home);
    QApplication::processEvents();
    EXPECT_EQ(text->caretPosition(), 0u);
    dog.step("a click");
    QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 8));
    QApplication::processEvents();
    EXPECT_GT(text->caretPosition(), 0u);
}
