// SPDX-License-Identifier: Apache-2.0
#include "support/XScreen.h"

#include <dlfcn.h>

// Last: Xlib defines macros (Bool, Status, None, True) that other headers
// must not see.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace talu::test {

// Looks up a few Xlib functions at run time and uses them to read pixels and window positions from
// an X server. One function table, built on first use, serves every XScreen. When the library or
// the display cannot be opened, m_display stays null and the queries return nothing. A grab
// relative to a window asks placeOf for the origin and passes the shifted rectangle to the grab of
// the screen.
struct XScreen::Api {
    Api() : handle(dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL))
    {
        if (!handle) return;
        openDisplay = reinterpret_cast<decltype(openDisplay)>(dlsym(handle, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype(closeDisplay)>(dlsym(handle, "XCloseDisplay"));
        rootWindow = reinterpret_cast<decltype(rootWindow)>(dlsym(handle, "XDefaultRootWindow"));
        getImage = reinterpret_cast<decltype(getImage)>(dlsym(handle, "XGetImage"));
        attributes = reinterpret_cast<decltype(attributes)>(dlsym(handle, "XGetWindowAttributes"));
        translate = reinterpret_cast<decltype(translate)>(dlsym(handle, "XTranslateCoordinates"));
        setErrorHandler = reinterpret_cast<decltype(setErrorHandler)>(dlsym(handle, "XSetErrorHandler"));
    }
    bool loaded() const
    {
        // One missing symbol rules out the whole table, so the constructor's single check covers
        // each later call through it.
        return openDisplay && closeDisplay && rootWindow && getImage && attributes && translate && setErrorHandler;
    }

    void* handle;
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    Window (*rootWindow)(Display*) = nullptr;
    XImage* (*getImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    Status (*attributes)(Display*, Window, XWindowAttributes*) = nullptr;
    Bool (*translate)(Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
    XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
};

namespace {
// A window that went away between two requests is an answer, not a crash.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
}  // namespace

const XScreen::Api& XScreen::api()
{
    static const Api loaded;
    return loaded;
}

XScreen::XScreen(const std::string& display)
{
    if (!api().loaded()) return;
    // Xlib keeps one handler for the whole process, and its default one exits on a protocol error,
    // so this must be set before any request is made.
    api().setErrorHandler(ignoreXError);
    m_display = api().openDisplay(display.c_str());
}

XScreen::~XScreen()
{
    if (m_display) api().closeDisplay(static_cast<Display*>(m_display));
}

std::optional<XScreen::Rect> XScreen::placeOf(WindowId window) const
{
    if (!m_display) return std::nullopt;
    auto* d = static_cast<Display*>(m_display);
    XWindowAttributes a{};
    // A window that has gone makes the request return 0. One that is mapped inside an unmapped
    // parent is not IsViewable either.
    if (!api().attributes(d, window, &a) || a.map_state != IsViewable) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give x and y relative to the parent; translating the window's own (0, 0) to
    // the root gives its place on the screen.
    if (!api().translate(d, window, api().rootWindow(d), 0, 0, &x, &y, &child)) return std::nullopt;
    return Rect{x, y, a.width, a.height};
}

std::vector<uint32_t> XScreen::grab(const Rect& rect) const
{
    if (!m_display || rect.width <= 0 || rect.height <= 0) return {};
    auto* d = static_cast<Display*>(m_display);
    // A rectangle that reaches beyond the screen is a protocol error, which yields a null image
    // and so an empty result.
    XImage* image = api().getImage(d, api().rootWindow(d), rect.x, rect.y, unsigned(rect.width), unsigned(rect.height),
                                   AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(rect.width) * size_t(rect.height));
    // The mask drops the byte above the 24 colour bits, so its content cannot make equal colours
    // differ.
    for (int row = 0; row < rect.height; ++row)
        for (int col = 0; col < rect.width; ++col) pixels.push_back(uint32_t(XGetPixel(image, col, row)) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

std::vector<uint32_t> XScreen::grab(WindowId window, const Rect& inWindow) const
{
    const auto place = placeOf(window);
    if (!place) return {};
    return grab(Rect{place->x + inWindow.x, place->y + inWindow.y, inWindow.width, inWindow.height});
}

double differingShare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    // Two empty grabs also count as wholly different, so a pair of failed grabs cannot pass for a
    // match, and the division below never meets zero.
    if (a.size() != b.size() || a.empty()) return 1.0;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i] ? 1u : 0u;
    return double(differing) / double(a.size());
}

}  // namespace talu::test
