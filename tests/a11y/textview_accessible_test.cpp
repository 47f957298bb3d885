#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <string>
#include <vector>

#include "toolkit/textview.h"
#include "toolkit/textview_accessible.h"

using toolkit::TextView;

namespace {

// Qt's own boundary rules over the whole text are what the view's answers
// must match, though it reads only the lines around an offset.
using WholeString = toolkit::AccessibleStretch;

struct Answer {
    QString text;
    int start = -2;
    int end = -2;
    bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& a, std::ostream* out) {
    *out << '"' << QString(a.text).replace('\n', "\\n").toStdString() << "\" " << a.start << ".."
         << a.end;
}

using Ask = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*,
                                                  int*) const;

Answer ask(const QAccessibleTextInterface& from, Ask what, int offset,
           QAccessible::TextBoundaryType type) {
    Answer a;
    a.text = (from.*what)(offset, type, &a.start, &a.end);
    return a;
}

class AccessibleView : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(300, 200);
        view.show();
    }
    QAccessibleTextInterface* text() {
        return QAccessible::queryAccessibleInterface(&view)->textInterface();
    }
    TextView view;
};

}  // namespace

// Words, sentences and characters before, at and after every offset, with
// lines that are empty, that end in CR LF, and sentences that run over a
// line end: the same as Qt's rules give over the whole text.
TEST_F(AccessibleView, WordsSentencesAndCharactersAreQtsOwn) {
    view.setText(
        "One fine day.  Then\r\nanother one?\r\n\r\n\r\nEnd of it, \xC3\xA9t\xC3\xA9 "
        "\xF0\x9F\x98\x80 x.\nlast");
    ASSERT_NE(text(), nullptr);
    const WholeString whole(view.textBetween(0, view.document().charCount()));
    const int count = whole.characterCount();
    ASSERT_EQ(text()->characterCount(), count);
    const std::vector<std::pair<const char*, Ask>> asks{
        {"before", &QAccessibleTextInterface::textBeforeOffset},
        {"at", &QAccessibleTextInterface::textAtOffset},
        {"after", &QAccessibleTextInterface::textAfterOffset},
    };
    for (auto type : {QAccessible::WordBoundary, QAccessible::SentenceBoundary,
                      QAccessible::CharBoundary, QAccessible::NoBoundary}) {
        for (const auto& [name, what] : asks) {
            if (type == QAccessible::CharBoundary && what == asks[1].second) {
                continue;  // the view's own: one code point or one line end
            }
            const bool at = what == asks[1].second && type != QAccessible::NoBoundary;
            for (int offset = 0; offset <= count - (at ? 1 : 0); ++offset) {
                EXPECT_EQ(ask(*text(), what, offset, type), ask(whole, what, offset, type))
                    << name << " " << type << " at " << offset;
            }
            // Qt's own rules never come back from some of these (the word at
            // -1 or at the end): the view answers nothing there.
            for (int offset : {-2, -1, at ? count : -1, count + 1}) {
                if (type == QAccessible::NoBoundary) {
                    break;  // the whole text, from anywhere
                }
                EXPECT_EQ(ask(*text(), what, offset, type), (Answer{QString(), -1, -1}))
                    << name << " " << type << " at " << offset;
            }
        }
    }
}

// In a line longer than the view reads around an offset, words are still
// those of the whole line.
TEST_F(AccessibleView, WordsInAVeryLongLine) {
    std::string line;
    while (line.size() < 300000) {
        line += "word, ";
    }
    view.setText(line + "\r\nnext");
    const WholeString whole(view.textBetween(0, view.document().charCount()));
    const int count = whole.characterCount();
    for (int offset : {0, 1, 70001, count / 2, count - 8, count - 5, count - 1}) {
        for (Ask what :
             {&QAccessibleTextInterface::textBeforeOffset, &QAccessibleTextInterface::textAtOffset,
              &QAccessibleTextInterface::textAfterOffset}) {
            EXPECT_EQ(ask(*text(), what, offset, QAccessible::WordBoundary),
                      ask(whole, what, offset, QAccessible::WordBoundary))
                << offset;
        }
    }
}

// The whole text, as Value gives it, follows every change, undo included.
TEST_F(AccessibleView, ValueFollowsTheText) {
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&view);
    view.setText("ab\r\ncd");
    EXPECT_EQ(access->text(QAccessible::Value), "ab\ncd");
    EXPECT_EQ(access->text(QAccessible::Value), "ab\ncd");
    view.setCaretPosition(1);
    view.insertText("X");
    EXPECT_EQ(access->text(QAccessible::Value), "aXb\ncd");
    view.undo();
    EXPECT_EQ(access->text(QAccessible::Value), "ab\ncd");
    view.setText(std::string());
    EXPECT_EQ(access->text(QAccessible::Value), "");
    EXPECT_FALSE(access->text(QAccessible::Value).isNull());
}
