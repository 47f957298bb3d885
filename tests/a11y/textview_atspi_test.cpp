#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <vector>

#include "atspi_client.h"
#include "textview_probe.h"
#include "toolkit/controls.h"

using toolkit::TextBox;
using Change = AtspiClient::TextChange;

namespace {

int32_t rgb(int r, int g, int b) {
    return r + 256 * g + 65536 * b;
}

// One text box in a shown window, read over AT-SPI.
class AtspiTextBox : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 300);
        box = new TextBox(&window);
        box->setGeometry(10, 10, 380, 280);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        box->setFocus();
        ASSERT_TRUE(client.start()) << client.error().toStdString();
        path = AtspiClient::pathOf(box);
    }

    // Until the registry has told the program of the listener, changes go
    // unheard; each poke is a new text, as the same one would change nothing.
    void listen() {
        int pokes = 0;
        ASSERT_TRUE(client.listenForTextChanges(path, [&] {
            box->setText("poke " + std::to_string(++pokes));
        })) << client.error().toStdString();
    }

    // With a listener on the bus, the bridge lets the registry see each key
    // first and hands it to the box later: wait for the change it makes.
    void act(const std::function<void()>& action) {
        QSignalSpy changed(box, &TextBox::changed);
        action();
        if (changed.isEmpty()) {
            ASSERT_TRUE(changed.wait(5000)) << "the box never changed";
        }
    }

    QWidget window;
    TextBox* box = nullptr;
    AtspiClient client;
    QString path;
};

}  // namespace

// What the box shows, in the names AT-SPI gives them; the whole text is one
// run, from wherever in it a reader asks.
TEST_F(AtspiTextBox, AttributeRunIsTheFontAndColoursShown) {
    box->setText("one two\r\nthree");
    box->setFontName("Attribute Test Sans");
    box->setFontSize(13.75);
    box->setFontBold(true);
    box->setFontItalic(true);
    box->setForeColor(rgb(10, 20, 30));
    box->setBackColor(rgb(200, 210, 220));
    const QMap<QString, QString> expected{
        {"family-name", "\"Attribute Test Sans\""},
        {"size", "14"},
        {"weight", "bold"},
        {"style", "italic"},
        {"fg-color", "10,20,30"},
        {"bg-color", "200,210,220"},
    };
    for (int offset : {0, 5, 8, 13}) {
        for (bool withDefaults : {false, true}) {
            const AtspiClient::AttributeRun run = client.attributeRun(path, offset, withDefaults);
            ASSERT_TRUE(run.ok) << offset;
            EXPECT_EQ(run.attributes, expected) << "at " << offset;
            EXPECT_EQ(run.start, 0);
            EXPECT_EQ(run.end, 13);
        }
    }

    // Back to plain: a normal weight is left out, as the bridge does for Qt's
    // own widgets.
    box->setFontName("Second Family");
    box->setFontSize(9);
    box->setFontBold(false);
    box->setFontItalic(false);
    box->setForeColor(rgb(255, 255, 255));
    box->setBackColor(rgb(0, 0, 128));
    const AtspiClient::AttributeRun plain = client.attributeRun(path, 2, true);
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.attributes, (QMap<QString, QString>{
                                    {"family-name", "\"Second Family\""},
                                    {"size", "9"},
                                    {"style", "normal"},
                                    {"fg-color", "255,255,255"},
                                    {"bg-color", "0,0,128"},
                                }));
}

// A name the bridge would split wrongly loses only those characters.
TEST_F(AtspiTextBox, AFontNameWithSeparatorsStaysReadable) {
    box->setText("x");
    box->setFontName("Odd;Name:Here");
    const AtspiClient::AttributeRun run = client.attributeRun(path, 0, false);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.attributes.value("family-name"), "\"OddNameHere\"");
    EXPECT_TRUE(run.attributes.contains("fg-color"));
}

// Each edit reaches the reader as what went (its text, where the view made the
// edit) and what came, in that order, at the place it happened; a client that
// applies them keeps the text the box holds.
TEST_F(AtspiTextBox, EveryChangeTellsWhatWentAndWhatCame) {
    listen();
    struct Case {
        const char* name;
        const char* text;
        int anchor;
        int caret;
        std::function<void()> act;
        std::vector<Change> expected;
    };
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        return [this, k, mods] { QTest::keyClick(box, k, mods); };
    };
    const std::vector<Case> cases{
        {"typing",
         "hello world",
         5,
         5,
         [&] { QTest::keyClicks(box, "X"); },
         {{"insert", 5, 1, "X"}}},
        {"typing over a selection",
         "hello world",
         0,
         5,
         [&] { QTest::keyClicks(box, "J"); },
         {{"delete", 0, 5, "hello"}, {"insert", 0, 1, "J"}}},
        {"Backspace", "hello world", 3, 3, key(Qt::Key_Backspace), {{"delete", 2, 1, "l"}}},
        {"Backspace over a line end",
         "ab\r\ncd",
         3,
         3,
         key(Qt::Key_Backspace),
         {{"delete", 2, 1, "\n"}}},
        {"Delete", "hello world", 0, 0, key(Qt::Key_Delete), {{"delete", 0, 1, "h"}}},
        {"Delete of a selection",
         "hello world",
         6,
         11,
         key(Qt::Key_Delete),
         {{"delete", 6, 5, "world"}}},
        {"Ctrl+Backspace",
         "hello world",
         11,
         11,
         key(Qt::Key_Backspace, Qt::ControlModifier),
         {{"delete", 6, 5, "world"}}},
        {"paste over a selection",
         "hello world",
         0,
         5,
         [&] {
             QApplication::clipboard()->setText("a\nb");
             box->paste();
         },
         {{"delete", 0, 5, "hello"}, {"insert", 0, 3, "a\nb"}}},
        {"cut", "hello world", 5, 11, [&] { box->cut(); }, {{"delete", 5, 6, " world"}}},
        {"a new text",
         "hello world",
         0,
         0,
         [&] { box->setText("new"); },
         {{"delete", 0, 11, "           "}, {"insert", 0, 3, "new"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box->setText(c.text);
        box->setSelStart(c.anchor);
        box->setSelLength(c.caret - c.anchor);
        client.takeTextChanges();
        act(c.act);
        EXPECT_EQ(client.takeTextChanges(), c.expected);
    }
}

// Undo and redo tell the reader too: the text they take out, and what they
// put back.
TEST_F(AtspiTextBox, UndoAndRedoTellWhatTheyChange) {
    listen();
    box->setText("hello world");
    box->setSelStart(6);
    box->setSelLength(5);
    act([&] { QTest::keyClicks(box, "there"); });
    while (toolkit::TextViewProbe::shownText(*box) != "hello there") {
        act([] {});  // the rest of the keys
    }
    client.takeTextChanges();

    box->undo();
    EXPECT_EQ(client.takeTextChanges(),
              (std::vector<Change>{{"delete", 6, 5, "there"}, {"insert", 6, 5, "world"}}));
    box->redo();
    EXPECT_EQ(client.takeTextChanges(),
              (std::vector<Change>{{"delete", 6, 5, "world"}, {"insert", 6, 5, "there"}}));
    EXPECT_EQ(client.text(path, 0, -1), "hello there");
}

namespace {

// Drops from itself are moves, as a drag out of the box is.
class MovingBox : public TextBox {
public:
    using TextBox::TextBox;

protected:
    bool isOwnDrag(const QDropEvent*) const override { return true; }
};

}  // namespace

// A move is one undo step of two changes; undone, the first takes out what
// the move put in (its text known), the second puts back what it took.
TEST_F(AtspiTextBox, AMoveUndoneAndRedone) {
    delete box;
    box = new MovingBox(&window);
    box->setGeometry(10, 10, 380, 280);
    box->show();
    path = AtspiClient::pathOf(box);
    listen();
    box->setText("one two three");
    box->setSelStart(0);
    box->setSelLength(4);
    QMimeData data;
    data.setText("one ");
    const QPoint end(box->viewport()->width() - 4, 8);  // past the end of the line
    client.takeTextChanges();
    act([&] {
        QDragEnterEvent enter(end, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box->viewport(), &enter);
        QDragMoveEvent move(end, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box->viewport(), &move);
        QDropEvent drop(end, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box->viewport(), &drop);
    });
    ASSERT_EQ(toolkit::TextViewProbe::shownText(*box), "two threeone ");
    EXPECT_EQ(client.takeTextChanges(),
              (std::vector<Change>{{"delete", 0, 4, "one "}, {"insert", 9, 4, "one "}}));
    box->undo();
    EXPECT_EQ(client.takeTextChanges(),
              (std::vector<Change>{{"delete", 9, 4, "one "}, {"insert", 0, 4, "one "}}));
    box->redo();
    EXPECT_EQ(client.takeTextChanges(),
              (std::vector<Change>{{"delete", 0, 4, "one "}, {"insert", 9, 4, "one "}}));
}

// A text converted to UTF-8 shows every character as it was: the reader hears
// only the edit that needed it, and its undo.
TEST_F(AtspiTextBox, AChangeOfCharacterSetAloneSaysNothing) {
    listen();
    box->askConvertToUtf8 = [](const std::string&) { return true; };
    box->setText("caf\xE9 ok");
    ASSERT_EQ(box->Charset(), "windows-1252");
    box->setSelStart(5);
    client.takeTextChanges();
    act([&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u0151"));
        QApplication::sendEvent(box, &key);
    });
    ASSERT_EQ(box->Charset(), "UTF-8");
    EXPECT_EQ(client.takeTextChanges(), (std::vector<Change>{{"insert", 5, 1, "\u0151"}}));
    box->undo();
    EXPECT_EQ(client.takeTextChanges(), (std::vector<Change>{{"delete", 5, 1, "\u0151"}}));
    box->undo();
    EXPECT_EQ(box->Charset(), "windows-1252");
    EXPECT_EQ(client.takeTextChanges(), std::vector<Change>{});
}
