// SPDX-License-Identifier: Apache-2.0
// The console's window on small and scaled screens, as the X server shows
// it: its own place where the screen has room, otherwise moved so that the
// whole window (or, where it is taller than the screen, all but the lowest
// strip, its title bar at the top) is on screen, and the controls at its
// right and bottom edges are seen there. A picture of each screen lands in
// <build>/screenshots/.

#include "platform/ui/ButtonLook.h"
#include "platform/ui/Colors.h"
#include "support/ConsoleUnderX.h"
#include "support/Eventually.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace talu::test {
namespace {

using talu::platform::ui::clMaroon;
using talu::platform::ui::faceShades;

struct ScreenCase {
    const char* name;  // of the picture
    const char* screen;
    int scale;
    bool keepsItsPlace;
};

// A point of flat face colour on a button (client coordinates of its
// top-left corner plus (6, 5)), and the colour it has at rest.
struct Probe {
    const char* what;
    int x;
    int y;
    QColor face;
};

// Names the case in test listings.
void PrintTo(const ScreenCase& c, std::ostream* os)
{
    *os << c.name;
}

// At twice the pixels Qt's raster engine paints on its own thread pool,
// handed work with futexes that ThreadSanitizer cannot see in the
// uninstrumented Qt libraries (the screenshot widget test's scaled child
// meets the same). A scaled console under ThreadSanitizer therefore also
// ignores races reported inside Qt Gui and Core; the same window code runs
// unscaled with every report on.
std::optional<std::string> tsanOptionsForScaledChild(const std::string& folder)
{
    const char* options = std::getenv("TSAN_OPTIONS");
    if (!options) return std::nullopt;
    std::istringstream in(options);
    std::string token, result, suppressions;
    while (in >> token) {
        if (token.rfind("suppressions=", 0) == 0) {
            std::ifstream file(token.substr(13));
            suppressions.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            continue;
        }
        result += token + " ";
    }
    const std::string path = folder + "/tsan-scaled.supp";
    std::ofstream(path) << suppressions << "\nrace:libQt6Gui.so\nrace:libQt6Core.so\n";
    return "TSAN_OPTIONS=" + result + "suppressions=" + path;
}

class WindowOnScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(WindowOnScreen, WholeWindowWithinReach)
{
    const ScreenCase c = GetParam();
    ConsoleUnderX console(c.screen);
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    std::vector<std::string> env;
    if (c.scale != 1) {
        env.push_back("QT_SCALE_FACTOR=" + std::to_string(c.scale));
        if (const auto tsan = tsanOptionsForScaledChild(scratch.path().toStdString())) env.push_back(*tsan);
    }
    const std::string failed = console.start(env);
    ASSERT_EQ(failed, "");

    const auto screen = console.x().screenGeometry();
    ASSERT_TRUE(screen);
    std::optional<XSession::Geometry> window;
    // The window maps first and is drawn a moment later.
    eventually(
        [&] {
            window = console.x().windowGeometry(console.window());
            return window.has_value();
        },
        std::chrono::seconds(2), WhileWaiting::Sleep, std::chrono::milliseconds(50));
    ASSERT_TRUE(window);

    EXPECT_EQ(window->width, 621 * c.scale);
    EXPECT_EQ(window->height, 537 * c.scale);
    if (c.keepsItsPlace) {
        EXPECT_EQ(window->x, 535 * c.scale);
        EXPECT_EQ(window->y, 202 * c.scale);
    }
    EXPECT_GE(window->x, 0);
    EXPECT_LE(window->x + window->width, screen->width) << "off the right edge";
    EXPECT_GE(window->y, 0);
    if (window->height <= screen->height)
        EXPECT_LE(window->y + window->height, screen->height) << "off the bottom edge";
    else
        EXPECT_EQ(window->y, 0) << "a window taller than the screen starts at its top";

    const Probe probes[] = {
        {"\"Д Т И В\"", 499 + 6, 240 + 5, faceShades(clMaroon).face},
        {"call button 30", 520 + 6, 448 + 5, faceShades(0x10805840).face},
        {"\"О Т Б О Й\"", 406 + 6, 496 + 5, faceShades(0x444444).face},
    };
    // What the screen shows at a probe, "" when it is off the screen.
    const auto seen = [&](const QImage& shot, const Probe& p) {
        const int x = window->x + p.x * c.scale, y = window->y + p.y * c.scale;
        return shot.valid(x, y) ? shot.pixelColor(x, y).name().toStdString() : std::string();
    };
    QDir().mkpath(QStringLiteral(TALU_BINARY_DIR "/screenshots"));
    const std::string picture = std::string(TALU_BINARY_DIR "/screenshots/") + c.name + ".png";
    // The window is drawn a moment after it maps (longer in a sanitized build).
    QImage shot;
    bool saved = true;
    eventually(
        [&] {
            saved = console.x().saveScreen(picture);
            shot = QImage(QString::fromStdString(picture));
            return !saved || shot.isNull() || std::all_of(std::begin(probes), std::end(probes), [&](const Probe& p) {
                return seen(shot, p) == p.face.name().toStdString();
            });
        },
        std::chrono::seconds(10), WhileWaiting::Sleep, std::chrono::milliseconds(100));
    ASSERT_TRUE(saved);
    ASSERT_FALSE(shot.isNull());
    for (const Probe& p : probes)
        EXPECT_EQ(seen(shot, p), p.face.name().toStdString()) << p.what << "; the program said:\n" << console.log();
    std::cout << c.name << ": screen " << screen->width << " x " << screen->height << ", window at " << window->x
              << ", " << window->y << ", " << window->width << " x " << window->height << "; picture " << picture
              << "\n";
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowOnScreen,
                         ::testing::Values(ScreenCase{"place-1024x768", "1024x768x24", 1, false},
                                           ScreenCase{"place-1280x1024-scale2", "1280x1024x24", 2, false},
                                           ScreenCase{"place-1920x1080", "1920x1080x24", 1, true}),
                         [](const auto& paramInfo) {
                             std::string name = paramInfo.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace talu::test
