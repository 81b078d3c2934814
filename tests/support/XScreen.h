// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talu::test {

// Reads what a private X server shows, for whole-program tests that judge
// the window by its pixels: a rectangle of the screen as it is composed now
// (whatever lies on top shows), and where a window lies on it. One
// connection per object; Xlib is loaded at run time, as XSession does.
//
// Not thread-safe; call from the test's thread.
class XScreen {
public:
    using WindowId = unsigned long;

    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    explicit XScreen(const std::string& display);
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool isOpen() const { return m_display != nullptr; }

    // The window's client area in screen coordinates; nullopt when it is
    // gone or not viewable.
    std::optional<Rect> placeOf(WindowId window) const;
    // The screen's pixels (0xRRGGBB, row by row) in `rect`; empty on failure.
    std::vector<uint32_t> grab(const Rect& rect) const;
    // The same for a rectangle given in a window's client coordinates.
    std::vector<uint32_t> grab(WindowId window, const Rect& inWindow) const;

private:
    struct Api;
    static const Api& api();

    void* m_display = nullptr;
};

// The share (0..1) of pixels that differ between two grabs of one size; 1
// when the sizes differ.
double differingShare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

}  // namespace talu::test
