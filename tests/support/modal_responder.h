#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace toolkit {

// Answers the next modal dialog of type T once it is up. Gives up after a few
// seconds, failing the test and closing whatever is modal, unless the dialog
// was only allowed, not required. Deleting the returned timer calls it off.
template <typename T>
QPointer<QTimer> answerModal(std::function<void(T*)> answer, int timeoutMs = 5000,
                             bool mustAppear = true) {
    auto* timer = new QTimer(qApp);
    QElapsedTimer clock;
    clock.start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, answer, timeoutMs, mustAppear] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<T*>(modal)) {
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        } else if (clock.elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            if (mustAppear) {
                ADD_FAILURE() << "no dialog of the expected type came up";
                if (modal) {
                    modal->close();
                }
            }
        }
    });
    timer->start();
    return timer;
}

}  // namespace toolkit
