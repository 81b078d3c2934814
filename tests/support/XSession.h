// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talu::test {

// A private X server for whole-program tests: Xvfb on a display number it
// picks itself (-displayfd, so parallel tests never race for one), reached
// only through its local socket (-nolisten tcp), with no window manager.
// Mouse input goes in as real X events through xdotool; a close request is
// the WM_DELETE_WINDOW message that a window manager sends when the user
// clicks the close box. The destructor stops the server by its PID and
// removes the session's folder (logs and command output).
//
// Not thread-safe; call from the test's thread.
class XSession {
public:
    using WindowId = unsigned long;

    static constexpr const char* kDefaultScreen = "1280x1024x24";

    // A window's place on the screen, in the server's pixels.
    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // `screen` is Xvfb's WIDTHxHEIGHTxDEPTH.
    explicit XSession(std::string screen = kDefaultScreen);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts Xvfb and waits until it accepts clients. False (see
    // lastError()) when it could not.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // SIGTERM by PID, SIGKILL if it does not go; waits for it.
    void stop();

    bool isRunning() const;
    // ":N" once started.
    const std::string& display() const { return m_display; }
    const std::string& folder() const { return m_dir; }
    const std::string& lastError() const { return m_error; }

    // What an X client of this server needs: DISPLAY and PATH.
    std::vector<std::string> environment() const;

    // The console's main window and its call stack's, by their titles.
    static constexpr const char* kConsoleWindowName = "ТАЛУ";
    static constexpr const char* kCallStackWindowName = "Вызовы";

    // Waits until process `pid` has a viewable top-level window named `name`
    // (found by its _NET_WM_PID and WM_NAME); its id, or nullopt on a timeout.
    std::optional<WindowId> waitForWindow(pid_t pid, std::chrono::milliseconds timeout,
                                          const std::string& name = kConsoleWindowName) const;
    // Waits until a viewable window with this title (WM_NAME) exists, for
    // clients that do not tell their PID; nullopt on a timeout.
    std::optional<WindowId> waitForWindowNamed(const std::string& title, std::chrono::milliseconds timeout) const;
    // Every viewable top-level window of process `pid` (its main window, the
    // call stack's, and a message box while one is up); empty when there is none.
    std::vector<WindowId> visibleWindows(pid_t pid) const;
    // Those of them that are neither the console's window nor its call
    // stack's: the message boxes up.
    std::vector<WindowId> messageBoxes(pid_t pid) const;
    // The window's title as UTF-8; empty when it cannot be read.
    std::string windowName(WindowId window) const;

    // Where the window lies on the screen, and the screen's own size (the
    // root window's); nullopt when the server cannot tell.
    std::optional<Geometry> windowGeometry(WindowId window) const;
    std::optional<Geometry> screenGeometry() const;

    // Writes the whole screen as a PNG picture; false when it could not.
    bool saveScreen(const std::string& path) const;

    // Pointer to (x, y) in the window's client coordinates, then a left
    // click, press or release there. True when xdotool reported success;
    // the events are then in the server's queue, in this order.
    bool click(WindowId window, int x, int y) const;
    bool pressLeft(WindowId window, int x, int y) const;
    bool releaseLeft(WindowId window, int x, int y) const;

    // Gives the window the keyboard focus (XSetInputFocus, as a click of
    // a window manager would). True once the server has done it.
    bool focus(WindowId window) const;
    // Key strokes as real X events (XTEST) to the window with the focus;
    // `keys` are X key names as xdotool takes them ("F5", "space", "5",
    // "Return", "Down"), separated by blanks for key(). True when xdotool
    // reported success.
    bool key(const std::string& keys) const;
    bool keyDown(const std::string& key) const;
    bool keyUp(const std::string& key) const;
    // Makes `layout` ("us", "ru", "us,ru") the keyboard's layout, compiled
    // on this side and loaded into the server. False when that failed.
    bool useLayout(const std::string& layout) const;

    // Sends the window's client the WM_DELETE_WINDOW protocol message, as
    // a window manager does for the close box. True once the server has
    // taken it.
    bool requestClose(WindowId window) const;

private:
    // The first window an xdotool search finds, looked for until the
    // timeout or until `giveUp` says it will never come.
    std::optional<WindowId> waitForSearch(const std::vector<std::string>& search, const std::function<bool()>& giveUp,
                                          std::chrono::milliseconds timeout) const;
    bool xdotool(const std::vector<std::string>& args, std::string* output = nullptr) const;

    std::string m_screen;
    std::string m_dir;
    std::string m_display;
    std::string m_error;
    pid_t m_pid = -1;
};

}  // namespace talu::test
