/*
 * Drives the editor through its window's own controls. start() makes that window, and the other
 * helpers need it to exist before they are called.
 */
#include "penwick_fixture.h"

#include <QTest>

namespace penwick {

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
    form->txtContent->setSelStart(start);
    form->txtContent->setSelLength(length);
}

double PenwickTest::heightForInner(double innerHeight) const {
    // Height() less ScaleHeight() is what surrounds the inner area, and that part stays the same
    // at any height.
    return innerHeight + form->Height() - form->ScaleHeight();
}

}  // namespace penwick
