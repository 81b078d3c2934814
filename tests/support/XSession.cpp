// SPDX-License-Identifier: Apache-2.0
#include "support/XSession.h"

#include "support/Eventually.h"
#include "support/PulseChild.h"

#include <QImage>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

// Last: Xlib defines macros (Bool, Status, None, True) that other headers
// must not see.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace talu::test {

using namespace std::chrono_literals;

namespace {

// Xvfb writes its display number to this descriptor once it serves.
constexpr int kDisplayFd = 3;

std::string makeTempDir()
{
    // mkdtemp writes the unique name over the X's in place, so the string must be a writable copy.
    // An empty result means failure, which start() turns into its error text.
    std::string pattern = (std::filesystem::temp_directory_path() / "talu-x-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as empty, so callers cannot tell it from an empty one.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Spawns argv with stdout and stderr to `log` and `passFd` as kDisplayFd.
pid_t spawnWithFd(const std::vector<std::string>& argv, const std::string& log, int passFd)
{
    // The child carries the actions out in the order they are added, so stderr can be copied from
    // stdout only after stdout has been opened on the log.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Appending keeps the log of an earlier start() in the same session folder.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The copy made by dup2 has no close-on-exec flag and so survives into the new program, while
    // a passFd that has the flag is closed there.
    posix_spawn_file_actions_adddup2(&actions, passFd, kDisplayFd);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers lead into argv's own strings, which must stay unchanged until the spawn call
    // has returned.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // The result is an error number, not -1 with errno. The program is looked up in PATH and gets
    // this process's whole environment.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Reads the display number that Xvfb writes, up to its newline; nullopt on
// a timeout or when the pipe closes first (Xvfb gave up).
std::optional<int> readDisplayNumber(int fd, std::chrono::milliseconds timeout)
{
    // One fixed deadline for the whole number: each poll gets only the time that is left, so bytes
    // that trickle in cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string digits;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        // A timeout and an interrupted poll both come back to the check above, which decides
        // whether time is left.
        if (poll(&p, 1, int(left.count())) <= 0) continue;
        char c = 0;
        // End of file also lands here. It comes only when no write end is open any more, so the
        // caller must have closed its own.
        if (read(fd, &c, 1) != 1) return std::nullopt;
        if (c == '\n') break;
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    }
    // stoi would throw on an empty string. The bytes "99" and a newline give 99.
    if (digits.empty()) return std::nullopt;
    return std::stoi(digits);
}

// Waits for our child `pid` to end and reaps it; false on a timeout.
bool reapWithin(pid_t pid, std::chrono::milliseconds timeout)
{
    // A waitpid error counts as ended too: a child that was already reaped elsewhere would
    // otherwise be waited for until the timeout.
    return eventually(
        [pid] {
            const pid_t r = waitpid(pid, nullptr, WNOHANG);
            return r == pid || r < 0;
        },
        timeout, WhileWaiting::Sleep, 2ms);
}

// The few Xlib calls a close request needs, taken from the library at run
// time: the X client library is there wherever the console's Qt platform
// plugin runs, and the test program then needs no link to it.
class Xlib {
public:
    Xlib() : m_handle(dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL))
    {
        // Without the library every pointer stays null, and loaded() and picturesLoaded() say so.
        // A single missing symbol shows in the same way, as dlsym then gives null.
        if (!m_handle) return;
        openDisplay = reinterpret_cast<decltype(openDisplay)>(dlsym(m_handle, "XOpenDisplay"));
        internAtom = reinterpret_cast<decltype(internAtom)>(dlsym(m_handle, "XInternAtom"));
        sendEvent = reinterpret_cast<decltype(sendEvent)>(dlsym(m_handle, "XSendEvent"));
        sync = reinterpret_cast<decltype(sync)>(dlsym(m_handle, "XSync"));
        closeDisplay = reinterpret_cast<decltype(closeDisplay)>(dlsym(m_handle, "XCloseDisplay"));
        setErrorHandler = reinterpret_cast<decltype(setErrorHandler)>(dlsym(m_handle, "XSetErrorHandler"));
        defaultRootWindow = reinterpret_cast<decltype(defaultRootWindow)>(dlsym(m_handle, "XDefaultRootWindow"));
        defaultScreen = reinterpret_cast<decltype(defaultScreen)>(dlsym(m_handle, "XDefaultScreen"));
        displayWidth = reinterpret_cast<decltype(displayWidth)>(dlsym(m_handle, "XDisplayWidth"));
        displayHeight = reinterpret_cast<decltype(displayHeight)>(dlsym(m_handle, "XDisplayHeight"));
        getImage = reinterpret_cast<decltype(getImage)>(dlsym(m_handle, "XGetImage"));
    }
    ~Xlib()
    {
        // The function pointers are dead after this, so no display may still be in use through
        // them.
        if (m_handle) dlclose(m_handle);
    }
    Xlib(const Xlib&) = delete;
    Xlib& operator=(const Xlib&) = delete;

    // Covers what requestClose needs; saveScreen must ask picturesLoaded() as well.
    bool loaded() const { return openDisplay && internAtom && sendEvent && sync && closeDisplay && setErrorHandler; }

    Display* (*openDisplay)(const char*) = nullptr;
    Atom (*internAtom)(Display*, const char*, Bool) = nullptr;
    Status (*sendEvent)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
    // For pictures of the screen.
    Window (*defaultRootWindow)(Display*) = nullptr;
    int (*defaultScreen)(Display*) = nullptr;
    int (*displayWidth)(Display*, int) = nullptr;
    int (*displayHeight)(Display*, int) = nullptr;
    XImage* (*getImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;

    bool picturesLoaded() const
    {
        return defaultRootWindow && defaultScreen && displayWidth && displayHeight && getImage;
    }

private:
    void* m_handle;
};

// Xlib's default handler ends the process on a protocol error (a window
// that is already gone): count the error instead.
std::atomic<int> g_xErrors{0};

int countXError(Display*, XErrorEvent*)
{
    // The count only grows, so a caller compares it with a value taken before its own requests.
    ++g_xErrors;
    return 0;
}

}  // namespace

XSession::XSession(std::string screen) : m_screen(std::move(screen)) {}

XSession::~XSession()
{
    // The server must be gone before its folder is removed, since its log lies there.
    stop();
    if (!m_dir.empty()) {
        // With an error code remove_all reports a failure instead of throwing, which in a
        // destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

bool XSession::start(std::chrono::milliseconds timeout)
{
    if (isRunning()) return true;
    m_error.clear();
    // The folder outlives stop(), so a later start() uses it again.
    if (m_dir.empty()) m_dir = makeTempDir();
    if (m_dir.empty()) {
        m_error = "cannot make a session folder";
        return false;
    }
    int fds[2];
    // Close-on-exec keeps both ends out of the child, apart from the copy spawnWithFd makes on
    // purpose.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = "no pipe";
        return false;
    }
    // dup2 onto itself would keep close-on-exec set.
    if (fds[1] == kDisplayFd) {
        // Gives the lowest free descriptor from 4 up, so the dup2 in the child has two different
        // numbers to work with. A read end that lies on 3 needs no move, as the child's copy of it
        // is simply replaced.
        const int moved = fcntl(fds[1], F_DUPFD_CLOEXEC, kDisplayFd + 1);
        close(fds[1]);
        fds[1] = moved;
    }
    const std::string log = m_dir + "/xvfb.log";
    // With -displayfd the server picks a free display number itself, so sessions can run side by
    // side. Without -noreset it would reset whenever its last client left, which could happen
    // after any short xdotool run.
    m_pid = spawnWithFd({"Xvfb", "-displayfd", std::to_string(kDisplayFd), "-nolisten", "tcp", "-noreset", "-screen",
                         "0", m_screen},
                        log, fds[1]);
    // Closed before reading: while this process held a write end, a dying Xvfb would not show as
    // end of file, and the wait would run to its full timeout.
    close(fds[1]);
    const auto number = m_pid > 0 ? readDisplayNumber(fds[0], timeout) : std::nullopt;
    close(fds[0]);
    if (!number) {
        // The text is made before stop(), which sets m_pid to -1 and would make each failure look
        // like a failed spawn.
        m_error = m_pid > 0 ? "Xvfb did not come up: " + readFile(log) : "cannot start Xvfb (is it installed?)";
        stop();
        return false;
    }
    m_display = ":" + std::to_string(*number);
    return true;
}

void XSession::stop()
{
    // More than a shortcut: kill with -1 would signal every process this user may signal, and with
    // 0 the whole process group.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    // SIGTERM lets the server clean up after itself. SIGKILL cannot be ignored, so the blocking
    // wait after it comes to an end.
    if (!reapWithin(m_pid, 3s)) {
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    // A second stop(), such as the destructor's, now returns at once and cannot hit a reused
    // process number.
    m_pid = -1;
}

bool XSession::isRunning() const
{
    return processAlive(m_pid);
}

std::vector<std::string> XSession::environment() const
{
    // HOME points into the session folder, so what programs write there goes away with it. PATH
    // needs a fallback because a std::string cannot be built from a null pointer.
    return {
        "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
        "DISPLAY=" + m_display,
        "HOME=" + m_dir,
    };
}

bool XSession::xdotool(const std::vector<std::string>& args, std::string* output) const
{
    const std::string file = m_dir + "/xdotool.out";
    // Output left by an earlier run must not be taken for this one's. All calls of a session share
    // this file, so they must not overlap.
    std::filesystem::remove(file);
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto rc = PulseChild::run(argv, environment(), 5s, file);
    // Filled in even when the command failed, so callers check the result before they use the
    // text.
    if (output) *output = readFile(file);
    return rc == 0;
}

std::optional<XSession::WindowId> XSession::waitForSearch(const std::vector<std::string>& search,
                                                          const std::function<bool()>& giveUp,
                                                          std::chrono::milliseconds timeout) const
{
    std::optional<WindowId> found;
    eventually(
        [&] {
            // Asked before each search, so a dead process costs no further xdotool run. The wait
            // then ends with `found` still empty.
            if (giveUp()) return true;
            std::string out;
            if (xdotool(search, &out)) {
                std::istringstream lines(out);
                WindowId id = 0;
                if (lines >> id && id != 0) found = id;
            }
            return found.has_value();
        },
        timeout, WhileWaiting::Sleep, 50ms);
    return found;
}

std::optional<XSession::WindowId> XSession::waitForWindow(pid_t pid, std::chrono::milliseconds timeout,
                                                          const std::string& name) const
{
    // --all makes a window match both the process and the name, where xdotool would otherwise
    // accept either. The name is a regular expression, anchored so that a longer title does not
    // match.
    return waitForSearch(
        {"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^" + name + "$"},
        [pid] { return !processAlive(pid); }, timeout);
}

std::optional<XSession::WindowId> XSession::waitForWindowNamed(const std::string& title,
                                                               std::chrono::milliseconds timeout) const
{
    // There is no process to watch here, so a window that never comes costs the whole timeout.
    return waitForSearch(
        {"search", "--onlyvisible", "--name", "^" + title + "$"}, [] { return false; }, timeout);
}

std::vector<XSession::WindowId> XSession::visibleWindows(pid_t pid) const
{
    std::string out;
    std::vector<WindowId> windows;
    // A failed command and a process without visible windows both give an empty list.
    if (!xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid)}, &out)) return windows;
    std::istringstream lines(out);
    for (WindowId id = 0; lines >> id;) windows.push_back(id);
    return windows;
}

std::vector<XSession::WindowId> XSession::messageBoxes(pid_t pid) const
{
    std::vector<WindowId> boxes = visibleWindows(pid);
    // Message boxes are told by exclusion: every visible window that has neither of the two known
    // names. One whose name cannot be read has an empty name and stays in the list. Each window
    // costs one xdotool run.
    std::erase_if(boxes, [&](WindowId id) {
        const std::string name = windowName(id);
        return name == kConsoleWindowName || name == kCallStackWindowName;
    });
    return boxes;
}

std::string XSession::windowName(WindowId window) const
{
    std::string out;
    if (!xdotool({"getwindowname", std::to_string(window)}, &out)) return {};
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // The line end is off by now; with it the comparisons in messageBoxes would not match.
    return out;
}

namespace {

// The values of xdotool's --shell output ("X=12" lines).
std::optional<int> shellValue(const std::string& output, const std::string& name)
{
    std::istringstream lines(output);
    std::string line;
    // The name must start the line and be followed at once by "=", so "X" finds "X=12" and gives
    // 12 but passes over a longer key. A value that is not a number makes stoi throw.
    while (std::getline(lines, line))
        if (line.rfind(name + "=", 0) == 0) return std::stoi(line.substr(name.size() + 1));
    return std::nullopt;
}

}  // namespace

std::optional<XSession::Geometry> XSession::windowGeometry(WindowId window) const
{
    std::string out;
    if (!xdotool({"getwindowgeometry", "--shell", std::to_string(window)}, &out)) return std::nullopt;
    const auto x = shellValue(out, "X"), y = shellValue(out, "Y");
    const auto w = shellValue(out, "WIDTH"), h = shellValue(out, "HEIGHT");
    // All four values or none: a partly read place is not handed out.
    if (!x || !y || !w || !h) return std::nullopt;
    return Geometry{*x, *y, *w, *h};
}

std::optional<XSession::Geometry> XSession::screenGeometry() const
{
    std::string out;
    if (!xdotool({"getdisplaygeometry"}, &out)) return std::nullopt;
    // The command prints width and height alone, such as "1280 1024".
    std::istringstream in(out);
    Geometry g;
    if (!(in >> g.width >> g.height)) return std::nullopt;
    return g;
}

bool XSession::saveScreen(const std::string& path) const
{
    // Loaded on the first call and kept until the process ends; requestClose holds an instance of
    // its own.
    static Xlib xlib;
    if (!xlib.loaded() || !xlib.picturesLoaded()) return false;
    Display* display = xlib.openDisplay(m_display.c_str());
    if (!display) return false;
    const int screen = xlib.defaultScreen(display);
    const int width = xlib.displayWidth(display, screen), height = xlib.displayHeight(display, screen);
    // Taken from the root window with all planes, so the picture shows the screen as it is
    // composed, overlapping windows included.
    XImage* shot = xlib.getImage(display, xlib.defaultRootWindow(display), 0, 0, unsigned(width), unsigned(height),
                                 ~0UL, ZPixmap);
    bool saved = false;
    // Xvfb's 24-bit screens are 32 bits a pixel, blue first: Qt's RGB32.
    if (shot && shot->bits_per_pixel == 32) {
        QImage picture(width, height, QImage::Format_RGB32);
        // Copied row by row because the two images may pad their rows differently.
        for (int row = 0; row < height; ++row)
            std::memcpy(picture.scanLine(row), shot->data + size_t(row) * size_t(shot->bytes_per_line),
                        size_t(width) * 4);
        saved = picture.save(QString::fromStdString(path), "PNG");
    }
    // This is a macro that calls through a pointer in the image itself, so it needs no symbol from
    // the Xlib class.
    if (shot) XDestroyImage(shot);
    xlib.closeDisplay(display);
    return saved;
}

bool XSession::click(WindowId window, int x, int y) const
{
    // Moving and clicking go in one command, with the position relative to the window's top left
    // corner.
    return xdotool(
        {"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y), "click", "1"});
}

bool XSession::pressLeft(WindowId window, int x, int y) const
{
    // The button stays down in the server after the command has ended, until releaseLeft lets it
    // go.
    return xdotool(
        {"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y), "mousedown", "1"});
}

bool XSession::releaseLeft(WindowId window, int x, int y) const
{
    // The pointer moves before the button goes up, so a point other than the pressed one makes a
    // drag.
    return xdotool(
        {"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y), "mouseup", "1"});
}

bool XSession::focus(WindowId window) const
{
    // --sync waits until the window really has the focus, so keys sent next do not go elsewhere.
    return xdotool({"windowfocus", "--sync", std::to_string(window)});
}

bool XSession::key(const std::string& keys) const
{
    std::vector<std::string> args = {"key", "--delay", "30"};
    std::istringstream names(keys);
    // Split at white space, each name one keystroke: "ctrl+a Return" sends two, with the delay
    // between them.
    for (std::string name; names >> name;) args.push_back(name);
    return xdotool(args);
}

bool XSession::keyDown(const std::string& key) const
{
    // Held in the server until keyUp, so keys and clicks sent meanwhile come with it down.
    return xdotool({"keydown", key});
}

bool XSession::keyUp(const std::string& key) const
{
    return xdotool({"keyup", key});
}

bool XSession::useLayout(const std::string& layout) const
{
    // Xvfb does not compile a keymap that setxkbmap asks it for by name;
    // one compiled here and loaded is taken.
    const std::string source = m_dir + "/layout.xkb";
    const std::string compiled = m_dir + "/layout.xkm";
    // -print only writes the keymap's description to its output, caught in `source`, and leaves
    // the server's layout alone. The three steps build on one another, so the first failure ends
    // the call.
    if (PulseChild::run({"setxkbmap", "-layout", layout, "-print"}, environment(), 5s, source) != 0) return false;
    if (PulseChild::run({"xkbcomp", "-w", "0", "-xkm", source, compiled}, environment(), 5s, m_dir + "/xkbcomp.out")
        != 0)
        return false;
    return PulseChild::run({"xkbcomp", "-w", "0", compiled, m_display}, environment(), 5s, m_dir + "/xkbcomp.out") == 0;
}

bool XSession::requestClose(WindowId window) const
{
    static Xlib xlib;
    if (!xlib.loaded()) return false;
    Display* display = xlib.openDisplay(m_display.c_str());
    if (!display) return false;
    // The handler is process-wide, so it is put back before returning, and other Xlib use in this
    // process should not run meanwhile.
    const XErrorHandler previous = xlib.setErrorHandler(countXError);
    const int errorsBefore = g_xErrors.load();

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = xlib.internAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // Format 32 data is passed as longs, whatever their size here. The first names the protocol,
    // the second carries the time.
    event.xclient.data.l[0] = long(xlib.internAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // No event mask: the event goes to the client that made the window.
    const Status sent = xlib.sendEvent(display, window, False, NoEventMask, &event);
    // sendEvent only queues the request. Sync waits until the server has dealt with it, so the
    // error for a window that is gone has been counted before the check below.
    xlib.sync(display, False);
    // True says that the request was delivered, not that the window has closed: the program may
    // still ask or refuse.
    const bool ok = sent != 0 && g_xErrors.load() == errorsBefore;

    xlib.setErrorHandler(previous);
    xlib.closeDisplay(display);
    return ok;
}

}  // namespace talu::test
