#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/geometry.h"

class QMenu;
class QAction;
class QKeyEvent;

// Names. The programs' view of a window keeps the names their handlers use, in
// capitals (Show, Hide, Height, Width, Top, Left, WindowState, Caption); Qt's
// own names, in lower case, keep Qt's meaning beside them. They differ:
// Show() loads the form and runs Form_Load, show() only maps the window;
// Height() is the outer frame in twips, height() the inner area in pixels.
// Where a name of the programs' view is also Qt's (Form::setWindowState here,
// Form1::saveGeometry and restoreGeometry in larkspur), it hides Qt's function
// in that class, and its declaration says so.

namespace toolkit {

// A menu, submenu or menu command of a Form's menu bar. Its shortcut belongs to
// the menu: it runs Click while a text box of the window has the focus, even
// where the text box has its own binding for the key, and while the item is
// disabled the key does nothing at all.
class MenuItem : public QObject {
    Q_OBJECT
public:
    bool Enabled() const;
    void setEnabled(bool enabled);
    std::string Caption() const;
    QKeySequence Shortcut() const;
    QAction* action() const { return action_; }
    QMenu* menu() const { return menu_; }  // null for a command
    // Enabled, and so is every menu above it.
    bool effectivelyEnabled() const;

signals:
    void Click();

private:
    friend class Form;
    MenuItem(QObject* parent, QAction* action, QMenu* menu, MenuItem* parentItem);
    QAction* action_;
    QMenu* menu_;
    MenuItem* parentItem_;
};

// A top-level window with the toolkit's view: outer size and position in twips,
// the inner area (below the menu bar) in twips, the window state, and the Load,
// Resize, Unload, Deactivate and LostFocus events as virtual handlers.
class Form : public QMainWindow {
    Q_OBJECT
public:
    // Numbered as the settings files store them.
    enum class State { Normal = 0, Minimized = 1, Maximized = 2 };
    enum class Pointer { Default = 0, Hourglass = 11 };

    // A state read back as a number; nothing for a number that is no state.
    static std::optional<State> stateFromNumber(int number);

    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    std::string Caption() const;
    void setCaption(const std::string& caption);

    // Outer size and position, twips. A setter returns false when the window
    // refuses the value: while minimized or maximized, a negative size, a size
    // that no screen could show whole (nothing inside the frame, or more than
    // every screen's available area), a position that leaves no part of the
    // window on any screen, or a value beyond any window's size or position.
    double Height() const;
    bool setHeight(double twips);
    double Width() const;
    bool setWidth(double twips);
    double Top() const;
    bool setTop(double twips);
    double Left() const;
    bool setLeft(double twips);

    // The inner area below the menu bar, twips.
    double ScaleHeight() const;
    double ScaleWidth() const;

    State WindowState() const;
    // Hides QWidget::setWindowState(Qt::WindowStates): Qt's flags do not
    // convert to a State, so Qt's idiom does not compile here.
    // The state is the new one on return, and Form_Resize has run for it; the
    // size the window system gives the new state arrives as an event of its
    // own, with a Resize of its own. Nothing waits for it here.
    bool setWindowState(State state);

    Pointer MousePointer() const;
    void setMousePointer(Pointer pointer);

    // Runs Form_Load once; does not show the window.
    void Load();
    // Loads if need be, then shows the window modeless and brings it forward.
    // A Hide() during Form_Load keeps the window hidden after that load.
    void Show();
    void Hide();
    // Closes the window: Form_Unload runs (and may keep it open), then it is
    // destroyed. Returns false when Form_Unload kept it open.
    bool Unload();

    bool isLoaded() const;

    // Ends the program at once: every window closes with no further Unload.
    static void End();
    // What ending the program does; tests replace it to watch for the end.
    // The default quits the event loop. It also runs when the last loaded
    // Form has been unloaded.
    static std::function<void()>& programEnder();
    // Whether the window system places windows where a program asks and tells
    // it where they are. Wayland does neither: there Top and Left give back
    // what was last set or designed, not a position the window never reports.
    // Tests replace it to act as such a window system.
    static std::function<bool()>& windowsPlaceable();
    static std::vector<Form*> loadedForms();

    // The inner area; controls are placed in it with twips::place.
    QWidget* client() const { return client_; }

    // Window decorations, set before the window is first shown.
    void setSizable(bool sizable);  // false: fixed dialog border
    void setMinButton(bool shown);
    void setMaxButton(bool shown);
    void setControlBox(bool shown);  // false: no window menu, no close button
    void setShowInTaskbar(bool shown);
    void setIcon(const QIcon& icon);

    // Menu bar building.
    MenuItem* addMenu(const std::string& caption);
    MenuItem* addMenu(MenuItem* parentMenu, const std::string& caption);
    MenuItem* addItem(MenuItem* menu, const std::string& caption,
                      const QKeySequence& shortcut = QKeySequence());
    const std::vector<MenuItem*>& menuItems() const { return menuItems_; }

    // Whether a key pressed in a text box of this window is a menu item's
    // shortcut, and if so whether the item may run.
    enum class MenuKey { None, Enabled, Disabled };
    MenuKey menuKey(const QKeyEvent* event) const;

protected:
    // The designed inner area: its size and where its top-left corner lies on
    // the screen, twips.
    void designInnerArea(double left, double top, double width, double height);

    virtual void Form_Load() {}
    virtual void Form_Resize() {}
    // Set `cancel` to keep the window open.
    virtual void Form_Unload(bool& cancel) { (void)cancel; }
    virtual void Form_Deactivate() {}
    virtual void Form_LostFocus() {}

    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QRect outerRect() const;
    QMargins frameEstimate() const;
    bool changeOuter(OuterGeometry::Side side, int pixels);
    void applyGeometry();
    void placeOuter(const QRect& outer);
    void watchFrame();
    bool frameKnown() const;
    int menuBarHeight() const;
    void updateFlags();
    void keepFixedSize();
    void runResize();

    struct Private;
    std::unique_ptr<Private> d_;
    QWidget* client_;
    std::vector<MenuItem*> menuItems_;
};

}  // namespace toolkit
