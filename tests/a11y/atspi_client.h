#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <ostream>
#include <vector>

class QWidget;

// A screen reader's side of AT-SPI, in the process of the program it reads:
// it talks to the program over the accessibility bus as any client does, and
// keeps the event loop running while it waits, so that the program can answer.
class AtspiClient : public QObject {
    Q_OBJECT
public:
    // Connects to the accessibility bus and waits until this program is
    // registered there; false (and why, in error()) when it never is.
    bool start();
    QString error() const { return error_; }

    // The object path under which the bridge shows a widget.
    static QString pathOf(QWidget* widget);

    // A method call to the program, answered while the event loop runs.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {});

    // org.a11y.atspi.Text, as a screen reader calls it.
    struct AttributeRun {
        QMap<QString, QString> attributes;
        int start = -1;
        int end = -1;
        bool ok = false;
    };
    AttributeRun attributeRun(const QString& path, int offset, bool withDefaults);
    QMap<QString, QString> defaultAttributes(const QString& path);
    QString text(const QString& path, int start, int end);

    // object:text-changed as it arrives, in order.
    struct TextChange {
        QString kind;  // "insert" or "delete"
        int offset = 0;
        int length = 0;
        QString text;
        bool operator==(const TextChange&) const = default;
    };
    // Asks the registry for text-changed events of `path` and waits until
    // `poke` (a change of the text) brings one: from then on the program sends
    // them. The events of the poke are dropped.
    bool listenForTextChanges(const QString& path, const std::function<void()>& poke);
    // The changes that came since the last call, after the event loop has run
    // until no more come.
    std::vector<TextChange> takeTextChanges();

private slots:
    void onTextChanged(const QDBusMessage& message);

private:
    QDBusMessage callOn(const QString& service, const QString& path, const QString& interface,
                        const QString& method, const QVariantList& arguments);

    QDBusConnection bus_{QString()};
    QString app_;  // this program's name on the bus
    QString error_;
    std::vector<TextChange> changes_;
};

// How a change and a string are printed when a test fails.
void PrintTo(const AtspiClient::TextChange& change, std::ostream* out);
void PrintTo(const QString& text, std::ostream* out);
