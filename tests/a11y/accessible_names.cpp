#include "accessible_names.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QWidget>

namespace {

// Roles a screen reader announces by role alone, or that only hold other controls.
bool needsNoName(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Client:
        case QAccessible::Pane:
        case QAccessible::MenuBar:
        case QAccessible::PopupMenu:
        case QAccessible::Separator:
        case QAccessible::ScrollBar:
        case QAccessible::Indicator:
        case QAccessible::Grip:
        case QAccessible::Whitespace:
        case QAccessible::Border:
            return true;
        default:
            return false;
    }
}

QString roleName(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Window:
            return QStringLiteral("window");
        case QAccessible::Dialog:
            return QStringLiteral("dialog");
        case QAccessible::MenuItem:
            return QStringLiteral("menu item");
        case QAccessible::PushButton:
            return QStringLiteral("button");
        case QAccessible::EditableText:
            return QStringLiteral("text box");
        case QAccessible::StaticText:
            return QStringLiteral("label");
        case QAccessible::Graphic:
            return QStringLiteral("picture");
        case QAccessible::Grouping:
            return QStringLiteral("frame");
        default:
            return QStringLiteral("role %1").arg(static_cast<int>(role));
    }
}

// A menu's items are reachable through the menu bar while the menu is closed,
// so an item is hidden only when its action is.
bool hidden(QAccessibleInterface* node, QWidget* window) {
    QObject* object = node->object();
    if (auto* action = qobject_cast<QAction*>(object)) {
        return !action->isVisible();
    }
    if (qobject_cast<QMenu*>(object)) {
        return false;
    }
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        return widget != window && !widget->isVisibleTo(window);
    }
    return node->state().invisible;
}

QString describe(QAccessibleInterface* node) {
    QString what = roleName(node->role());
    if (QObject* object = node->object()) {
        what += QStringLiteral(" (%1").arg(QString::fromLatin1(object->metaObject()->className()));
        if (!object->objectName().isEmpty()) {
            what += QLatin1Char(' ') + object->objectName();
        }
        what += QLatin1Char(')');
    }
    return what;
}

QString join(const QString& where, const QString& step) {
    return where.isEmpty() ? step : where + QStringLiteral(" > ") + step;
}

void collect(QAccessibleInterface* node, QWidget* window, const QString& where, int depth,
             QStringList& unnamed) {
    // Menus and widgets nest only a few levels; the bound keeps a cycle from hanging.
    if (node == nullptr || !node->isValid() || depth > 32 || hidden(node, window)) {
        return;
    }
    const QAccessible::Role role = node->role();
    if (role == QAccessible::ScrollBar) {
        return;
    }
    const QString name = node->text(QAccessible::Name).trimmed();
    if (!needsNoName(role) && name.isEmpty()) {
        unnamed << join(where, describe(node));
    }
    // Unnamed containers stay out of the path: a screen reader does not speak them either.
    const QString here = !name.isEmpty()     ? join(where, name)
                         : needsNoName(role) ? where
                                             : join(where, describe(node));
    for (int i = 0; i < node->childCount(); ++i) {
        collect(node->child(i), window, here, depth + 1, unnamed);
    }
}

}  // namespace

QStringList unnamedControls(QWidget* window) {
    QStringList unnamed;
    collect(QAccessible::queryAccessibleInterface(window), window, QString(), 0, unnamed);
    return unnamed;
}
