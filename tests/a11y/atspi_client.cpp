/*
 * Reads this program's own accessible objects over AT-SPI, with client and program sharing one
 * thread. start() must succeed first: it asks the session bus for the accessibility bus, connects
 * bus_ to it and finds the program's service name, app_, which later requests are sent to.
 * Requests pass through callOn, which sends them without blocking and runs the event loop until
 * the reply is in. Text signals take another way: listenForTextChanges subscribes to them,
 * onTextChanged queues them in changes_, and takeTextChanges empties that queue.
 */
#include "atspi_client.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QWidget>

namespace {

// kRegistry serves both as the registry's service name and as the interface that has
// RegisterEvent.
const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kText = QStringLiteral("org.a11y.atspi.Text");
const QString kEventObject = QStringLiteral("org.a11y.atspi.Event.Object");
constexpr int kWaitMs = 10000;

// Runs the event loop until `done` or the wait is over.
bool spinUntil(const std::function<bool()>& done, int ms = kWaitMs) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds without running
    // any events. The time limit is looked at only between tests: a slow `done` can overrun it.
    while (!done()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QMap<QString, QString> stringMap(const QVariant& value) {
    QMap<QString, QString> map;
    value.value<QDBusArgument>() >> map;
    return map;
}

}  // namespace

QDBusMessage AtspiClient::callOn(const QString& service, const QString& path,
                                 const QString& interface, const QString& method,
                                 const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // The program answers on this thread, so the call must not block it.
    QDBusPendingCall pending = bus_.asyncCall(message, kWaitMs);
    // Waits a second longer than the call's own limit, 11000 ms against 10000, so that a call
    // nobody answers ends as an error reply before this wait gives up. Callers tell the outcome by
    // the reply's type.
    spinUntil([&] { return pending.isFinished(); }, kWaitMs + 1000);
    return pending.reply();
}

bool AtspiClient::start() {
    // This call may block: the accessibility bus launcher that answers it is another process and
    // does not need this event loop.
    const QDBusMessage address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty()) {
        error_ = QStringLiteral("no accessibility bus: ") + address.errorMessage();
        return false;
    }
    bus_ = QDBusConnection::connectToBus(address.arguments().at(0).toString(),
                                         QStringLiteral("atspi-client"));
    if (!bus_.isConnected()) {
        error_ = QStringLiteral("cannot connect to the accessibility bus: ") +
                 bus_.lastError().message();
        return false;
    }
    // The bridge registers the program with the registry once it has found the bus.
    const QString name = QCoreApplication::applicationName();
    // The lambda is a full attempt, repeated until the program is listed. It waits inside callOn,
    // so spinUntil runs nested here, and one attempt can outlast the outer 10 seconds.
    const bool found = spinUntil([&] {
        if (!QAccessible::isActive()) {
            return false;
        }
        const QDBusMessage reply =
            callOn(kRegistry, QStringLiteral("/org/a11y/atspi/accessible/root"), kAccessible,
                   QStringLiteral("GetChildren"), {});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return false;
        }
        // The reply is an array of (service name, object path) pairs, unpacked by hand in exactly
        // that order. Only the service name is kept, as each application's root has the same fixed
        // path.
        const QDBusArgument children = reply.arguments().at(0).value<QDBusArgument>();
        QStringList services;
        children.beginArray();
        while (!children.atEnd()) {
            QString service;
            QDBusObjectPath path;
            children.beginStructure();
            children >> service >> path;
            children.endStructure();
            services << service;
        }
        children.endArray();
        for (const QString& service : services) {
            // A bus name says nothing about which program owns it, so each root is asked for its
            // Name. The first equal to applicationName() wins, which requires that name to be set
            // and not shared with another running program.
            const QDBusMessage named =
                callOn(service, QStringLiteral("/org/a11y/atspi/accessible/root"),
                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                       {kAccessible, QStringLiteral("Name")});
            if (named.type() == QDBusMessage::ReplyMessage && !named.arguments().isEmpty() &&
                named.arguments().at(0).value<QDBusVariant>().variant().toString() == name) {
                app_ = service;
                return true;
            }
        }
        return false;
    });
    if (!found) {
        error_ = QStringLiteral("the program never showed on the accessibility bus");
    }
    return found;
}

QString AtspiClient::pathOf(QWidget* widget) {
    // The id is looked up directly in QAccessible, which works because the widget lives in this
    // same process; a client elsewhere would have to walk the tree.
    return QStringLiteral("/org/a11y/atspi/accessible/") +
           QString::number(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget)));
}

QDBusMessage AtspiClient::call(const QString& path, const QString& interface, const QString& method,
                               const QVariantList& arguments) {
    return callOn(app_, path, interface, method, arguments);
}

AtspiClient::AttributeRun AtspiClient::attributeRun(const QString& path, int offset,
                                                    bool withDefaults) {
    AttributeRun run;
    const QDBusMessage reply =
        call(path, kText, QStringLiteral("GetAttributeRun"), {offset, withDefaults});
    // GetAttributeRun answers with three values: the attributes, then the start and end of the
    // run. With anything else the result keeps ok false and both offsets at -1.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 3) {
        return run;
    }
    run.attributes = stringMap(reply.arguments().at(0));
    run.start = reply.arguments().at(1).toInt();
    run.end = reply.arguments().at(2).toInt();
    run.ok = true;
    return run;
}

// A failed call gives an empty map, the same as an object without default attributes.
QMap<QString, QString> AtspiClient::defaultAttributes(const QString& path) {
    const QDBusMessage reply = call(path, kText, QStringLiteral("GetDefaultAttributeSet"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return stringMap(reply.arguments().at(0));
}

QString AtspiClient::text(const QString& path, int start, int end) {
    const QDBusMessage reply = call(path, kText, QStringLiteral("GetText"), {start, end});
    return reply.arguments().isEmpty() ? QString() : reply.arguments().at(0).toString();
}

bool AtspiClient::listenForTextChanges(const QString& path, const std::function<void()>& poke) {
    const QDBusMessage registered =
        callOn(kRegistry, QStringLiteral("/org/a11y/atspi/registry"), kRegistry,
               QStringLiteral("RegisterEvent"), {QStringLiteral("object:text-changed")});
    if (registered.type() != QDBusMessage::ReplyMessage) {
        error_ = QStringLiteral("RegisterEvent: ") + registered.errorMessage();
        return false;
    }
    // The slot is found by its text signature, so renaming onTextChanged or changing its parameter
    // breaks this at run time, not at compile time.
    if (!bus_.connect(app_, path, kEventObject, QStringLiteral("TextChanged"), this,
                      SLOT(onTextChanged(QDBusMessage)))) {
        error_ = QStringLiteral("cannot listen to TextChanged");
        return false;
    }
    // The program learns of the listener from the registry in its own time.
    const bool heard = spinUntil([&] {
        // `poke` runs again on each attempt, about every 200 ms and so up to some 50 times in 10
        // seconds. It must really change the text each time, or no event follows.
        poke();
        return spinUntil([&] { return !changes_.empty(); }, 200);
    });
    // Fetches and discards what the pokes caused, including events still on their way, so that the
    // caller's first takeTextChanges starts from an empty queue.
    takeTextChanges();
    if (!heard) {
        error_ = QStringLiteral("no text-changed event ever came");
    }
    return heard;
}

std::vector<AtspiClient::TextChange> AtspiClient::takeTextChanges() {
    // Signals come in order on one connection; a round trip to the program
    // after the change has been made comes back after them.
    call(QStringLiteral("/org/a11y/atspi/accessible/root"), kAccessible,
         QStringLiteral("GetChildCount"));
    // callOn stops as soon as its reply is finished; this pass delivers signals that have arrived
    // but not yet reached the slot.
    QCoreApplication::processEvents();
    std::vector<TextChange> taken;
    // The swap leaves changes_ empty, so a change is handed out once.
    taken.swap(changes_);
    return taken;
}

void AtspiClient::onTextChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    // The signal carries kind, offset, length and the text wrapped in a variant; a shorter message
    // is ignored, as the fourth value is read below.
    if (args.size() < 4) {
        return;
    }
    TextChange change;
    change.kind = args.at(0).toString();
    change.offset = args.at(1).toInt();
    change.length = args.at(2).toInt();
    change.text = args.at(3).value<QDBusVariant>().variant().toString();
    changes_.push_back(change);
}

// Inserting "ab" at offset 3 prints as insert@3+2 "ab". GoogleTest finds both PrintTo functions by
// argument type, so they have to stay in the global namespace with those types.
void PrintTo(const AtspiClient::TextChange& change, std::ostream* out) {
    *out << change.kind.toStdString() << "@" << change.offset << "+" << change.length << " ";
    PrintTo(change.text, out);
}

void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
