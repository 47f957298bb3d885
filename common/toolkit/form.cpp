#include "toolkit/form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <optional>

#include "toolkit/textcodec.h"
#include "toolkit/twips.h"

namespace toolkit {

namespace {

std::vector<Form*>& registry() {
    static std::vector<Form*> forms;
    return forms;
}

void forget(Form* form) {
    auto& forms = registry();
    forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
}

// Beyond any size or position a window can take: refused, not wrapped round to another value.
std::optional<int> windowPixels(double twipsValue, const QWidget* widget) {
    const double pixels = twipsValue / twips::perPixel(widget);
    if (!std::isfinite(pixels) || std::fabs(pixels) > QWIDGETSIZE_MAX) {
        return std::nullopt;
    }
    return twips::toPixels(twipsValue, widget);
}

bool onSomeScreen(const QRect& outer) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        return true;
    }
    const QRect area(outer.topLeft(), outer.size().expandedTo(QSize(1, 1)));
    return std::any_of(screens.begin(), screens.end(),
                       [&](QScreen* screen) { return screen->geometry().intersects(area); });
}

}  // namespace

// ---- MenuItem

MenuItem::MenuItem(QObject* parent, QAction* action, QMenu* menu, MenuItem* parentItem)
    : QObject(parent), action_(action), menu_(menu), parentItem_(parentItem) {}

bool MenuItem::Enabled() const {
    return action_->isEnabled();
}

void MenuItem::setEnabled(bool enabled) {
    action_->setEnabled(enabled);
}

std::string MenuItem::Caption() const {
    return TextCodec::fromQString(action_->text());
}

QKeySequence MenuItem::Shortcut() const {
    return action_->shortcut();
}

bool MenuItem::effectivelyEnabled() const {
    for (const MenuItem* item = this; item; item = item->parentItem_) {
        if (!item->action_->isEnabled()) {
            return false;
        }
    }
    return true;
}

// ---- Form

struct Form::Private {
    bool loaded = false;
    bool inLoad = false;
    bool hiddenDuringLoad = false;
    bool shownOnce = false;
    bool active = false;
    bool hasMenuBar = false;
    bool sizable = true;
    bool minButton = true;
    bool maxButton = true;
    bool controlBox = true;
    bool showInTaskbar = true;
    Pointer mousePointer = Pointer::Default;
    // Outer sides (pixels) asked for while the frame was unknown.
    std::optional<int> pending[4];
    // The designed inner area (pixels, on screen), kept until the first show
    // because the menu bar may still grow.
    std::optional<QRect> designedInner;
    QTimer frameWatch;
    int frameWatchTries = 0;
    QSize normalSize;
    bool changingState = false;
};

Form::Form(QWidget* parent) : QMainWindow(parent), d_(new Private), client_(new QWidget(this)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCentralWidget(client_);
    // Frame margins can arrive a little after the window is mapped.
    d_->frameWatch.setInterval(5);
    connect(&d_->frameWatch, &QTimer::timeout, this, [this] {
        if (frameKnown() || ++d_->frameWatchTries > 100) {
            d_->frameWatch.stop();
            applyGeometry();
        }
    });
}

Form::~Form() {
    forget(this);
    if (d_->mousePointer == Pointer::Hourglass) {
        QApplication::restoreOverrideCursor();
    }
    delete d_;
}

std::string Form::Caption() const {
    return TextCodec::fromQString(windowTitle());
}

void Form::setCaption(const std::string& caption) {
    setWindowTitle(TextCodec::toQString(caption));
}

// ---- geometry

namespace {
// The frame of the last window whose frame was known: the best guess for a
// window not yet shown.
QMargins& lastSeenMargins() {
    static QMargins margins;
    return margins;
}
}  // namespace

bool Form::frameKnown() const {
    return isVisible() && windowHandle() && !windowHandle()->frameMargins().isNull();
}

QMargins Form::frameEstimate() const {
    if (windowHandle() && !windowHandle()->frameMargins().isNull()) {
        if (isVisible()) {
            lastSeenMargins() = windowHandle()->frameMargins();
        }
        return windowHandle()->frameMargins();
    }
    return lastSeenMargins();
}

bool Form::geometryPending() const {
    return d_->designedInner || std::any_of(std::begin(d_->pending), std::end(d_->pending),
                                            [](const auto& side) { return side.has_value(); });
}

QRect Form::baseOuterRect() const {
    const QMargins frame = frameEstimate();
    if (d_->designedInner) {
        return d_->designedInner->adjusted(0, -menuBarHeight(), 0, 0).marginsAdded(frame);
    }
    return geometry().marginsAdded(frame);
}

QRect Form::outerRect() const {
    // A minimized or maximized window, or one with nothing waiting, is where it is.
    if (!geometryPending() || (frameKnown() && WindowState() != State::Normal)) {
        return geometry().marginsAdded(frameEstimate());
    }
    QRect outer = baseOuterRect();
    const auto& pending = d_->pending;
    if (pending[HeightSide]) {
        outer.setHeight(*pending[HeightSide]);
    }
    if (pending[WidthSide]) {
        outer.setWidth(*pending[WidthSide]);
    }
    if (pending[TopSide]) {
        outer.moveTop(*pending[TopSide]);
    }
    if (pending[LeftSide]) {
        outer.moveLeft(*pending[LeftSide]);
    }
    return outer;
}

int Form::menuBarHeight() const {
    if (!d_->hasMenuBar) {
        return 0;
    }
    QMenuBar* bar = menuBar();
    int height = bar->sizeHint().boundedTo(bar->maximumSize()).height();
    if (bar->hasHeightForWidth()) {
        height = bar->heightForWidth(width());
    }
    return height;
}

void Form::keepFixedSize() {
    if (!d_->sizable) {
        setFixedSize(size());
    }
}

void Form::applyGeometry() {
    // A normal geometry set now would drop the state; Qt keeps it for later.
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) {
        return;
    }
    const QRect outer = outerRect();
    if (!d_->sizable) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    setGeometry(outer.marginsRemoved(frameEstimate()));
    keepFixedSize();
    if (frameKnown()) {
        // Exact from here on: the frame is known.
        d_->designedInner.reset();
        for (auto& side : d_->pending) {
            side.reset();
        }
    }
}

bool Form::changeOuter(Side side, int pixels) {
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) {
        return false;
    }
    QRect outer = outerRect();
    switch (side) {
        case HeightSide:
            outer.setHeight(pixels);
            break;
        case WidthSide:
            outer.setWidth(pixels);
            break;
        case TopSide:
            outer.moveTop(pixels);
            break;
        case LeftSide:
            outer.moveLeft(pixels);
            break;
    }
    if (!onSomeScreen(outer)) {
        return false;
    }
    d_->pending[side] = pixels;
    applyGeometry();
    // A move changes no size: no Resize.
    if (side == HeightSide || side == WidthSide) {
        runResize();
    }
    return true;
}

double Form::Height() const {
    return twips::fromPixels(outerRect().height(), this);
}

bool Form::setHeight(double value) {
    const std::optional<int> pixels = windowPixels(value, this);
    return value >= 0 && pixels && changeOuter(HeightSide, *pixels);
}

double Form::Width() const {
    return twips::fromPixels(outerRect().width(), this);
}

bool Form::setWidth(double value) {
    const std::optional<int> pixels = windowPixels(value, this);
    return value >= 0 && pixels && changeOuter(WidthSide, *pixels);
}

double Form::Top() const {
    return twips::fromPixels(outerRect().top(), this);
}

bool Form::setTop(double value) {
    const std::optional<int> pixels = windowPixels(value, this);
    return pixels && changeOuter(TopSide, *pixels);
}

double Form::Left() const {
    return twips::fromPixels(outerRect().left(), this);
}

bool Form::setLeft(double value) {
    const std::optional<int> pixels = windowPixels(value, this);
    return pixels && changeOuter(LeftSide, *pixels);
}

double Form::ScaleHeight() const {
    return twips::fromPixels(std::max(0, height() - menuBarHeight()), this);
}

double Form::ScaleWidth() const {
    return twips::fromPixels(width(), this);
}

void Form::designInnerArea(double left, double top, double width, double height) {
    d_->designedInner = QRect(twips::toPixels(left, this), twips::toPixels(top, this),
                              twips::toPixels(width, this), twips::toPixels(height, this));
    for (auto& side : d_->pending) {
        side.reset();
    }
    applyGeometry();
}

std::optional<Form::State> Form::stateFromNumber(int number) {
    switch (number) {
        case static_cast<int>(State::Normal):
            return State::Normal;
        case static_cast<int>(State::Minimized):
            return State::Minimized;
        case static_cast<int>(State::Maximized):
            return State::Maximized;
        default:
            return std::nullopt;
    }
}

Form::State Form::WindowState() const {
    const Qt::WindowStates state = windowState();
    if (state & Qt::WindowMinimized) {
        return State::Minimized;
    }
    if (state & Qt::WindowMaximized) {
        return State::Maximized;
    }
    return State::Normal;
}

bool Form::setWindowState(State state) {
    if (!stateFromNumber(static_cast<int>(state))) {
        return false;
    }
    static const Qt::WindowState states[] = {Qt::WindowNoState, Qt::WindowMinimized,
                                             Qt::WindowMaximized};
    if (!isVisible()) {
        QMainWindow::setWindowState(states[static_cast<int>(state)]);
        runResize();
        return true;
    }
    // The normal size, so the wait below knows when the window system has
    // answered (Qt's own normalGeometry follows the window manager's races).
    if (WindowState() == State::Normal) {
        d_->normalSize = size();
    }
    const QSize normal = d_->normalSize.isValid() ? d_->normalSize : normalGeometry().size();
    d_->changingState = true;
    if (state == State::Normal) {
        showNormal();
    } else if (state == State::Minimized) {
        showMinimized();
    } else {
        showMaximized();
    }
    const auto answered = [&] {
        return WindowState() == state &&
               (state == State::Minimized || (size() == normal) == (state == State::Normal));
    };
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (answered()) {
            break;
        }
        QThread::msleep(2);
    } while (clock.elapsed() < 500);
    d_->changingState = false;
    if (state == State::Normal && geometryPending()) {
        applyGeometry();
    }
    runResize();
    return true;
}

Form::Pointer Form::MousePointer() const {
    return d_->mousePointer;
}

void Form::setMousePointer(Pointer pointer) {
    // The hourglass stays over every control, the text box included.
    const bool hourglass = pointer == Pointer::Hourglass;
    const bool hadHourglass = d_->mousePointer == Pointer::Hourglass;
    if (hourglass && !hadHourglass) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (!hourglass && hadHourglass) {
        QApplication::restoreOverrideCursor();
    }
    d_->mousePointer = pointer;
}

// ---- life cycle

void Form::Load() {
    if (d_->loaded) {
        return;
    }
    d_->loaded = true;
    registry().push_back(this);
    d_->inLoad = true;
    Form_Load();
    d_->inLoad = false;
}

void Form::Show() {
    if (!d_->loaded) {
        d_->hiddenDuringLoad = false;
        Load();
        if (d_->hiddenDuringLoad || !d_->loaded) {
            return;
        }
    }
    show();
    raise();
    activateWindow();
}

void Form::Hide() {
    if (d_->inLoad) {
        d_->hiddenDuringLoad = true;
    }
    hide();
}

bool Form::Unload() {
    if (!d_->loaded) {
        return true;
    }
    bool cancel = false;
    Form_Unload(cancel);
    if (cancel) {
        return false;
    }
    d_->loaded = false;
    setMousePointer(Pointer::Default);
    forget(this);
    hide();
    deleteLater();
    if (registry().empty()) {
        programEnder()();
    }
    return true;
}

bool Form::isLoaded() const {
    return d_->loaded;
}

void Form::End() {
    const std::vector<Form*> forms = registry();
    registry().clear();
    for (Form* form : forms) {
        form->d_->loaded = false;
        form->setMousePointer(Pointer::Default);
        form->hide();
        form->deleteLater();
    }
    programEnder()();
}

std::function<void()>& Form::programEnder() {
    static std::function<void()> ender = [] {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    };
    return ender;
}

std::vector<Form*> Form::loadedForms() {
    return registry();
}

void Form::runResize() {
    if (d_->loaded) {
        Form_Resize();
    }
}

// ---- decorations

void Form::updateFlags() {
    Qt::WindowFlags flags = d_->showInTaskbar ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (d_->controlBox) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (d_->minButton) {
            flags |= Qt::WindowMinimizeButtonHint;
        }
        if (d_->maxButton && d_->sizable) {
            flags |= Qt::WindowMaximizeButtonHint;
        }
    }
    if (!d_->sizable) {
        flags |= Qt::MSWindowsFixedSizeDialogHint;
    }
    const bool visible = isVisible();
    setWindowFlags(flags);
    if (visible) {
        show();
    }
}

void Form::setSizable(bool sizable) {
    d_->sizable = sizable;
    if (sizable) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        keepFixedSize();
    }
    updateFlags();
}

void Form::setMinButton(bool shown) {
    d_->minButton = shown;
    updateFlags();
}

void Form::setMaxButton(bool shown) {
    d_->maxButton = shown;
    updateFlags();
}

void Form::setControlBox(bool shown) {
    d_->controlBox = shown;
    updateFlags();
}

void Form::setShowInTaskbar(bool shown) {
    d_->showInTaskbar = shown;
    updateFlags();
}

void Form::setIcon(const QIcon& icon) {
    setWindowIcon(icon);
}

// ---- menus

MenuItem* Form::addMenu(const std::string& caption) {
    if (!d_->hasMenuBar) {
        d_->hasMenuBar = true;
        // A menu bar of our own, so the inner area is the same everywhere.
        menuBar()->setNativeMenuBar(false);
    }
    QMenu* menu = menuBar()->addMenu(TextCodec::toQString(caption));
    auto* item = new MenuItem(this, menu->menuAction(), menu, nullptr);
    menuItems_.push_back(item);
    return item;
}

MenuItem* Form::addMenu(MenuItem* parentMenu, const std::string& caption) {
    QMenu* menu = parentMenu->menu()->addMenu(TextCodec::toQString(caption));
    auto* item = new MenuItem(this, menu->menuAction(), menu, parentMenu);
    menuItems_.push_back(item);
    return item;
}

MenuItem* Form::addItem(MenuItem* menu, const std::string& caption, const QKeySequence& shortcut) {
    QAction* action = menu->menu()->addAction(TextCodec::toQString(caption));
    if (caption == "-") {
        action->setSeparator(true);
    }
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    auto* item = new MenuItem(this, action, nullptr, menu);
    connect(action, &QAction::triggered, item, [item] {
        if (item->effectivelyEnabled()) {
            emit item->Click();
        }
    });
    menuItems_.push_back(item);
    return item;
}

Form::MenuKey Form::menuKey(const QKeyEvent* event) const {
    const int key = event->key();
    if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Shift || key == Qt::Key_Control ||
        key == Qt::Key_Alt || key == Qt::Key_Meta) {
        return MenuKey::None;
    }
    const QKeySequence pressed(
        QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(key)));
    for (const MenuItem* item : menuItems_) {
        if (item->menu() || item->action()->shortcut().isEmpty()) {
            continue;
        }
        if (item->action()->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
            return item->effectivelyEnabled() ? MenuKey::Enabled : MenuKey::Disabled;
        }
    }
    return MenuKey::None;
}

// ---- events

void Form::closeEvent(QCloseEvent* event) {
    if (!d_->loaded) {
        event->accept();
        return;
    }
    // Unloading decides; it hides and destroys the window itself.
    event->ignore();
    Unload();
}

void Form::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (windowState() == Qt::WindowNoState && !d_->changingState) {
        d_->normalSize = size();
    }
    if (d_->shownOnce) {
        runResize();
    }
}

void Form::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        if (d_->shownOnce) {
            runResize();
        }
    } else if (event->type() == QEvent::ActivationChange) {
        const bool active = isActiveWindow();
        if (d_->active && !active && d_->loaded) {
            Form_Deactivate();
            Form_LostFocus();
        }
        d_->active = active;
    }
}

void Form::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (d_->shownOnce || event->spontaneous()) {
        return;
    }
    d_->shownOnce = true;
    if (frameKnown()) {
        applyGeometry();
    } else if (geometryPending()) {
        d_->frameWatchTries = 0;
        d_->frameWatch.start();
    }
    runResize();
}

bool Form::eventFilter(QObject* watched, QEvent* event) {
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace toolkit
