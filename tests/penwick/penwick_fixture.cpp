#include "penwick_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QTextCursor>
#include <fstream>
#include <sstream>

namespace penwick {

void PenwickTest::SetUp() {
    ASSERT_TRUE(folder.isValid());
    sandbox_.emplace([this] { ++programEnds; });
}

void PenwickTest::TearDown() {
    // Deleted, not unloaded: no shutdown prompt is scripted for them.
    sandbox_.reset();
    EXPECT_TRUE(desktop.allAnswersUsed()) << "a scripted answer was never asked for";
}

std::string PenwickTest::path(const std::string& name) const {
    return QDir(folder.path()).filePath(QString::fromStdString(name)).toStdString();
}

void PenwickTest::writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream file(path(name), std::ios::binary | std::ios::trunc);
    file << bytes;
    ASSERT_TRUE(file.good()) << name;
}

std::optional<std::string> PenwickTest::readFile(const std::string& name) const {
    std::ifstream file(path(name), std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void PenwickTest::blockWrites(const std::string& name) const {
    QFile::remove(QString::fromStdString(path(name)));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path(name))));
}

void PenwickTest::start() {
    form = new Form1(desktop, folder.path().toStdString());
    form->Show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.data()));
}

void PenwickTest::openFile(const std::string& name, const std::string& bytes) {
    writeFile(name, bytes);
    desktop.fileAnswers.push_back({DialogAnswer::Accepted, path(name)});
    click(form->mnuOpenItem);
}

void PenwickTest::type(const std::string& keys) {
    QTest::keyClicks(form->txtContent, QString::fromStdString(keys));
}

void PenwickTest::select(int start, int length) {
    QTextCursor cursor = form->txtContent->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    form->txtContent->setTextCursor(cursor);
}

void PenwickTest::click(MenuItem* item) {
    item->action()->trigger();
}

double PenwickTest::heightForInner(double innerHeight) const {
    return innerHeight + form->Height() - form->ScaleHeight();
}

}  // namespace penwick
