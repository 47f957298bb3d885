/*
 * Runs top-level windows measured in twips on top of Qt's pixel geometry, with load, resize and
 * unload handlers called around Qt's own events. A size or position asked for is checked, recorded
 * as pending and turned into an inner rectangle with the best known frame margins; a timer places
 * the window again once the real margins arrive. Loading enters a form in a registry shared by all
 * forms, and unloading the last one there ends the program. The loaded flag gates the resize,
 * unload and deactivate handlers, so it is set before Form_Load and cleared before a window is
 * hidden for good.
 */
#include "toolkit/form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <optional>

#include "toolkit/textcodec.h"
#include "toolkit/twips.h"

namespace toolkit {

namespace {

// Loaded forms in load order. The pointers do not own: a form must leave the list before it is
// destroyed.
std::vector<Form*>& registry() {
    static std::vector<Form*> forms;
    return forms;
}

// Does nothing when the form is absent, so the destructor can call it again after Unload or End
// has already taken the form out.
void forget(Form* form) {
    auto& forms = registry();
    forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
}

// Beyond any size or position a window can take: refused, not wrapped round to another value.
std::optional<int> windowPixels(double twipsValue, const QWidget* widget) {
    // The range is tested on the double, before the conversion to int. At 15 twips a pixel, 150
    // twips give 10 pixels; a NaN or an infinity gives nothing.
    const double pixels = twipsValue / twips::perPixel(widget);
    if (!std::isfinite(pixels) || std::fabs(pixels) > QWIDGETSIZE_MAX) {
        return std::nullopt;
    }
    return twips::toPixels(twipsValue, widget);
}

// The primary screen first.
std::vector<ScreenArea> screenAreas() {
    std::vector<ScreenArea> areas;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) {
        // Both rectangles go in: the whole screen first, then the part that taskbars and docks
        // leave free.
        areas.push_back(
            {primary->geometry(), primary->availableGeometry(), primary->devicePixelRatio()});
    }
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) {
            areas.push_back(
                {screen->geometry(), screen->availableGeometry(), screen->devicePixelRatio()});
        }
    }
    return areas;
}

Qt::WindowState qtState(Form::State state) {
    switch (state) {
        case Form::State::Minimized:
            return Qt::WindowMinimized;
        case Form::State::Maximized:
            return Qt::WindowMaximized;
        case Form::State::Normal:
            break;
    }
    return Qt::WindowNoState;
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

// Walks from the item up to its top menu. Disabling a menu leaves the actions inside it enabled in
// Qt's eyes, so the item's own flag is not enough.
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
    // Set from the start of Load until Unload or End; the resize, unload and deactivate handlers
    // run only while it is true.
    bool loaded = false;
    bool inLoad = false;
    // Hide sets it while Form_Load runs; Show clears it before loading and reads it afterwards.
    bool hiddenDuringLoad = false;
    // Set at the first show the program asks for and never cleared. Before that, resize and state
    // events run no Form_Resize.
    bool shownOnce = false;
    // The activation last seen, so that changeEvent can tell a loss of activation from a repeated
    // event.
    bool active = false;
    bool hasMenuBar = false;
    bool sizable = true;
    bool minButton = true;
    bool maxButton = true;
    bool controlBox = true;
    bool showInTaskbar = true;
    Pointer mousePointer = Pointer::Default;
    // Kept until the frame is known, because the menu bar may still grow and
    // the frame's thickness is a guess before the window is shown.
    OuterGeometry geometry;
    // The outer position last designed or set, twips as given: what Top and
    // Left give where the window system keeps the real one to itself.
    double heldTop = 0;
    double heldLeft = 0;
    QTimer frameWatch;
    // Ticks since watchFrame; the watch gives up at the 101st, about half a second at 5 ms each.
    int frameWatchTries = 0;
};

Form::Form(QWidget* parent)
    : QMainWindow(parent), d_(std::make_unique<Private>()), client_(new QWidget(this)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCentralWidget(client_);
    // Frame margins can arrive a little after the window is mapped, and after
    // it leaves the maximized state, with no event to say so.
    d_->frameWatch.setInterval(5);
    connect(&d_->frameWatch, &QTimer::timeout, this, [this] {
        const bool lastTry = ++d_->frameWatchTries > 100;
        // Geometry still waiting is applied when the margins are known, or on the last tick with
        // an estimate, so a window that reports no frame is still placed. With nothing waiting,
        // the tick looks for margins that changed after the window was settled.
        if (d_->geometry.pending()) {
            if (frameKnown() || lastTry) {
                d_->frameWatch.stop();
                applyGeometry();
            }
        } else if (frameKnown() && windowState() == Qt::WindowNoState) {
            // A rectangle comes back when the window has to be placed again for the margins it has
            // now; otherwise the watch goes on until its last try.
            if (std::optional<QRect> again =
                    d_->geometry.resettle(windowHandle()->frameMargins())) {
                d_->frameWatch.stop();
                placeOuter(*again);
            }
        }
        if (lastTry) {
            d_->frameWatch.stop();
        }
    });
}

Form::~Form() {
    forget(this);
    // Override cursors are a stack for the whole application: one left behind by a destroyed form
    // would show the hourglass over the remaining windows.
    if (d_->mousePointer == Pointer::Hourglass) {
        QApplication::restoreOverrideCursor();
    }
}

std::string Form::Caption() const {
    return TextCodec::fromQString(windowTitle());
}

void Form::setCaption(const std::string& caption) {
    setWindowTitle(TextCodec::toQString(caption));
}

// ---- geometry

bool Form::frameKnown() const {
    // Margins of zero count as not known yet, since a frame not reported looks the same as no
    // frame.
    return isVisible() && windowHandle() && !windowHandle()->frameMargins().isNull();
}

// Tries the window's real margins, then those kept with the geometry, then another loaded form's,
// and last no frame at all. Callers therefore get a usable value before the first show, but it may
// change later.
QMargins Form::frameEstimate() const {
    if (windowHandle() && !windowHandle()->frameMargins().isNull()) {
        return windowHandle()->frameMargins();
    }
    if (d_->geometry.frame()) {
        return *d_->geometry.frame();
    }
    // Not shown yet: another window's frame is the best guess.
    for (const Form* other : registry()) {
        if (other != this && other->frameKnown()) {
            return other->windowHandle()->frameMargins();
        }
    }
    return {};
}

QRect Form::outerRect() const {
    // A minimized or maximized window, or one with nothing waiting, is where it is.
    if (!d_->geometry.pending() || (frameKnown() && WindowState() != State::Normal)) {
        return geometry().marginsAdded(frameEstimate());
    }
    // While a request waits, the answer comes from what was asked, so a Height just set reads back
    // before the window system has acted on it.
    return d_->geometry.outer(geometry(), menuBarHeight(), frameEstimate(), screenAreas());
}

int Form::menuBarHeight() const {
    // Tested first because QMainWindow::menuBar() creates a bar when there is none.
    if (!d_->hasMenuBar) {
        return 0;
    }
    QMenuBar* bar = menuBar();
    int height = bar->sizeHint().boundedTo(bar->maximumSize()).height();
    // A menu bar wraps onto more rows in a narrow window, so its height depends on the current
    // width.
    if (bar->hasHeightForWidth()) {
        height = bar->heightForWidth(width());
    }
    return height;
}

// Pins minimum and maximum to the present size. It must run after each new size, or the old limits
// would hold the window back.
void Form::keepFixedSize() {
    if (!d_->sizable) {
        setFixedSize(size());
    }
}

void Form::applyGeometry() {
    // A normal geometry set now would drop the state: it waits for the return
    // to the normal state.
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) {
        return;
    }
    placeOuter(outerRect());
}

void Form::placeOuter(const QRect& outer) {
    // The limits set by keepFixedSize would clamp setGeometry to the old size, so they are lifted
    // first and set again below.
    if (!d_->sizable) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    // Qt's setGeometry takes the area inside the frame, so the margins come off the outer
    // rectangle.
    setGeometry(outer.marginsRemoved(frameEstimate()));
    keepFixedSize();
    // Settled only with real margins. Placed by an estimate, the geometry is not settled here, and
    // frameWatch can correct it later.
    if (frameKnown()) {
        d_->geometry.settle(outer, windowHandle()->frameMargins());
    }
}

// Puts one side into the current outer rectangle and checks the result before recording anything,
// so a refused value leaves the geometry as it was. On a visible window setGeometry can send a
// resize event too, so Form_Resize may run twice for one change and must bear repeating.
bool Form::changeOuter(OuterGeometry::Side side, int pixels) {
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) {
        return false;
    }
    const QRect outer = OuterGeometry::withSide(outerRect(), side, pixels);
    if (!OuterGeometry::showable(side, outer, frameEstimate(), screenAreas())) {
        return false;
    }
    d_->geometry.ask(side, pixels);
    applyGeometry();
    // A move changes no size: no Resize.
    if (side == OuterGeometry::Side::Height || side == OuterGeometry::Side::Width) {
        runResize();
    }
    return true;
}

double Form::Height() const {
    return twips::fromPixels(outerRect().height(), this);
}

bool Form::setHeight(double value) {
    const std::optional<int> pixels = windowPixels(value, this);
    // The sign is tested on the twips, since a small negative value could round to 0 pixels and
    // pass. The order matters too: the optional is read only after it is known to hold a value.
    return value >= 0 && pixels && changeOuter(OuterGeometry::Side::Height, *pixels);
}

double Form::Width() const {
    return twips::fromPixels(outerRect().width(), this);
}

bool Form::setWidth(double value) {
    const std::optional<int> pixels = windowPixels(value, this);
    return value >= 0 && pixels && changeOuter(OuterGeometry::Side::Width, *pixels);
}

double Form::Top() const {
    // The first pair of parentheses fetches the replaceable function, the second calls it.
    return windowsPlaceable()() ? twips::fromPixels(outerRect().top(), this) : d_->heldTop;
}

bool Form::setTop(double value) {
    const std::optional<int> pixels = windowPixels(value, this);
    if (!pixels || !changeOuter(OuterGeometry::Side::Top, *pixels)) {
        return false;
    }
    // Kept only once the change is accepted, and in the twips given, so it reads back without
    // rounding to pixels.
    d_->heldTop = value;
    return true;
}

double Form::Left() const {
    return windowsPlaceable()() ? twips::fromPixels(outerRect().left(), this) : d_->heldLeft;
}

bool Form::setLeft(double value) {
    const std::optional<int> pixels = windowPixels(value, this);
    if (!pixels || !changeOuter(OuterGeometry::Side::Left, *pixels)) {
        return false;
    }
    d_->heldLeft = value;
    return true;
}

double Form::ScaleHeight() const {
    // The client area starts under the menu bar, so the bar's height comes off; a window shorter
    // than its bar gives 0, not a negative height.
    return twips::fromPixels(std::max(0, height() - menuBarHeight()), this);
}

double Form::ScaleWidth() const {
    return twips::fromPixels(width(), this);
}

void Form::designInnerArea(double left, double top, double width, double height) {
    d_->geometry.design(QRect(twips::toPixels(left, this), twips::toPixels(top, this),
                              twips::toPixels(width, this), twips::toPixels(height, this)));
    // Read after the design is recorded, so the held position is that of the frame's corner, not
    // of the inner area's. It rests on the frame estimate of this moment.
    const QRect outer = outerRect();
    d_->heldTop = twips::fromPixels(outer.top(), this);
    d_->heldLeft = twips::fromPixels(outer.left(), this);
    applyGeometry();
}

// Goes through the cases instead of casting, so a stored 7 gives nothing and not a State without a
// name.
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
    // Minimized is tested first because Qt can set both flags at once: a maximized window that was
    // then minimized reports Minimized.
    if (state & Qt::WindowMinimized) {
        return State::Minimized;
    }
    if (state & Qt::WindowMaximized) {
        return State::Maximized;
    }
    return State::Normal;
}

bool Form::setWindowState(State state) {
    // An enum class can still hold a number cast into it, so the value is checked before use.
    if (!stateFromNumber(static_cast<int>(state))) {
        return false;
    }
    if (!isVisible()) {
        QMainWindow::setWindowState(qtState(state));
        // Before the first show changeEvent runs no Resize; a program change still does.
        if (!d_->shownOnce) {
            runResize();
        }
        return true;
    }
    // Qt sends the state change at once (changeEvent runs Resize, and a
    // geometry waiting for the normal state is applied there); the window
    // system's new size follows as a resize event.
    if (state == State::Normal) {
        showNormal();
    } else if (state == State::Minimized) {
        showMinimized();
    } else {
        showMaximized();
    }
    return true;
}

Form::Pointer Form::MousePointer() const {
    return d_->mousePointer;
}

void Form::setMousePointer(Pointer pointer) {
    // The hourglass stays over every control, the text box included.
    const bool hourglass = pointer == Pointer::Hourglass;
    // The override cursor is pushed and popped only when the hourglass comes or goes. Setting
    // Hourglass twice pushes one cursor, and one Default takes it off again.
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
    // Set before Form_Load so that a Load or Show called from the handler does not run it a second
    // time, and so that sizes set there run Form_Resize.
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
        // Form_Load may have called Hide, Unload or End. After the last two the form is no longer
        // loaded and waits for deletion, so it must not be shown.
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

// Form_Unload runs first, with the form still loaded and registered, so a cancel leaves nothing to
// undo. A form that is not loaded counts as closed and gets no handler call.
bool Form::Unload() {
    if (!d_->loaded) {
        return true;
    }
    bool cancel = false;
    Form_Unload(cancel);
    if (cancel) {
        return false;
    }
    // Cleared before hide(), so that the loss of activation this causes does not run
    // Form_Deactivate and Form_LostFocus on a closing form.
    d_->loaded = false;
    setMousePointer(Pointer::Default);
    forget(this);
    hide();
    // Deletion waits for the event loop, because this call may come from one of the form's own
    // handlers or from closeEvent.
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
    // Works on a copy with the registry already empty, so nothing that happens while the windows
    // are hidden can disturb the loop. Form_Unload is not called, and programEnder runs once,
    // after the last window.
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
        // Quitting is posted to the event loop, because quit() has no effect before the loop runs:
        // a program ended during start-up still stops once it gets there.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    };
    return ender;
}

std::function<bool()>& Form::windowsPlaceable() {
    static std::function<bool()> placeable = [] {
        // A prefix test, so that platform names such as "wayland-egl" match as well.
        return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    };
    return placeable;
}

std::vector<Form*> Form::loadedForms() {
    // Returned as a copy, so a caller can unload forms while going through the list.
    return registry();
}

void Form::watchFrame() {
    // Each watch starts with the full number of tries, even when an earlier one is still running.
    d_->frameWatchTries = 0;
    d_->frameWatch.start();
}

void Form::runResize() {
    if (d_->loaded) {
        Form_Resize();
    }
}

// ---- decorations

void Form::updateFlags() {
    Qt::WindowFlags flags = d_->showInTaskbar ? Qt::Window : Qt::Dialog;
    // CustomizeWindowHint turns off the default decorations, so each button must be asked for.
    // Without the control box only the title remains, whatever minButton and maxButton say.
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
    // setWindowFlags hides the window, so a visible one has to be shown again.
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
    // The item wraps the menu's own action, so disabling it or reading its caption acts on the
    // entry shown in the bar. The form owns the item as its QObject parent.
    auto* item = new MenuItem(this, menu->menuAction(), menu, nullptr);
    menuItems_.push_back(item);
    return item;
}

MenuItem* Form::addMenu(MenuItem* parentMenu, const std::string& caption) {
    // The parent must be an item made by addMenu; one made by addItem has a null menu().
    QMenu* menu = parentMenu->menu()->addMenu(TextCodec::toQString(caption));
    auto* item = new MenuItem(this, menu->menuAction(), menu, parentMenu);
    menuItems_.push_back(item);
    return item;
}

MenuItem* Form::addItem(MenuItem* menu, const std::string& caption, const QKeySequence& shortcut) {
    QAction* action = menu->menu()->addAction(TextCodec::toQString(caption));
    // A caption of "-" makes a separating line, which still gets a MenuItem and a place in
    // menuItems().
    if (caption == "-") {
        action->setSeparator(true);
    }
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    auto* item = new MenuItem(this, action, nullptr, menu);
    connect(action, &QAction::triggered, item, [item] {
        // Checked again at the trigger, because the action itself may be enabled while a menu
        // above it is not.
        if (item->effectivelyEnabled()) {
            emit item->Click();
        }
    });
    menuItems_.push_back(item);
    return item;
}

Form::MenuKey Form::menuKey(const QKeyEvent* event) const {
    const int key = event->key();
    // A modifier pressed alone is no shortcut; the key that follows it carries the modifier in its
    // own event.
    if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Shift || key == Qt::Key_Control ||
        key == Qt::Key_Alt || key == Qt::Key_Meta) {
        return MenuKey::None;
    }
    // The keypad flag is dropped so that Ctrl+5 typed on the keypad matches a shortcut of Ctrl+5.
    const QKeySequence pressed(
        QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(key)));
    for (const MenuItem* item : menuItems_) {
        if (item->menu() || item->action()->shortcut().isEmpty()) {
            continue;
        }
        if (item->action()->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
            // The first item with the shortcut decides, in the order added: if it is disabled the
            // answer is Disabled, even when a later item shares the key.
            return item->effectivelyEnabled() ? MenuKey::Enabled : MenuKey::Disabled;
        }
    }
    return MenuKey::None;
}

// ---- events

void Form::closeEvent(QCloseEvent* event) {
    // No handler has a say over a form that is not loaded, so the close simply goes through.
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
    // Sizes that arrive before the first show are passed over; showEvent runs one Form_Resize for
    // them at its end.
    if (d_->shownOnce) {
        runResize();
    }
}

void Form::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        // Back to normal, the window takes the geometry that waited while it
        // was minimized or maximized, whoever brought it back.
        if (WindowState() == State::Normal && d_->geometry.pending() && frameKnown()) {
            applyGeometry();
            // The frame may still change just after the state does, so the watch goes on after
            // this placing.
            watchFrame();
        }
        if (d_->shownOnce) {
            runResize();
        }
    } else if (event->type() == QEvent::ActivationChange) {
        const bool active = isActiveWindow();
        // Acts on the step from active to inactive alone, Deactivate before LostFocus.
        if (d_->active && !active && d_->loaded) {
            Form_Deactivate();
            Form_LostFocus();
        }
        d_->active = active;
    }
}

void Form::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimized window is restored; it
    // is not the program's first show.
    if (d_->shownOnce || event->spontaneous()) {
        return;
    }
    d_->shownOnce = true;
    if (frameKnown()) {
        applyGeometry();
    } else if (d_->geometry.pending()) {
        // The pending geometry stays put until the margins come or the tries run out.
        watchFrame();
    }
    runResize();
}

}  // namespace toolkit
