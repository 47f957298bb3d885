#pragma once

// A text view as a person sees it, for the widget benchmarks: shown, focused
// and painted, keys sent to it, and a wait for the paint they asked for.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QTimer>
#include <string>

#include "toolkit/textview.h"

namespace bench {

// Counts the view's paints.
struct PaintCount : QObject {
    long paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// A view shown, focused and painted once.
struct Shown {
    toolkit::TextView view;
    PaintCount count;
    explicit Shown(std::string text) {
        view.resize(800, 600);
        view.setText(std::move(text));
        view.show();
        view.activateWindow();
        view.setFocus();
        view.viewport()->installEventFilter(&count);
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }
    ~Shown() { view.viewport()->removeEventFilter(&count); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = {}) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&view, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(&view, &up);
    }
    // Lets the event loop paint what the view asked to be painted, waiting
    // without using the processor; gives up after 50 ms.
    void paint() {
        const long before = count.paints;
        QElapsedTimer waited;
        waited.start();
        QTimer wake;
        wake.start(10);
        while (count.paints == before && waited.elapsed() < 50) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
};

}  // namespace bench
