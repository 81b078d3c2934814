// SPDX-License-Identifier: Apache-2.0
// Pictures of the whole window as the operator sees it, one per calling
// mode, and the window at a device pixel ratio of 2.
//
// The pictures land in <build>/screenshots/. With TALU_UPDATE_SCREENSHOTS=1
// in the environment they are also written to docs/screenshots/ in the
// source tree, where the user guide takes them from, each only when its
// pixels changed (scripts/screenshots.sh does this).
#include "console/Unit4.h"
#include "platform/ui/ButtonLook.h"
#include "platform/ui/Colors.h"
#include "support/Eventually.h"
#include "support/PulseChild.h"
#include "support/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QTest>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace talu::console;
using talu::platform::ui::clMaroon;
using talu::platform::ui::faceShades;
using talu::platform::ui::TColor;

namespace talu::test {
namespace {

using namespace std::chrono_literals;

constexpr TColor kMode0CallColor = 0x10805840;
constexpr TColor kMode1CallColor = 0x10305840;
constexpr TColor kMode2CallColor = 0x01234672;
constexpr TColor kGridInnerColor = 0x038769;
constexpr TColor kGridOuterColor = 0xFF8C8C;
constexpr TColor kGridDiagonalColor = 0x444444;

const QSize kClientSize(621, 537);

QString buildPicturePath(const QString& name)
{
    return QStringLiteral(TALU_BINARY_DIR "/screenshots/") + name;
}

// Writes the picture unless the file already holds the same pixels, so
// that an unchanged window leaves the guide's files untouched.
bool saveIfChanged(const QImage& image, const QString& path)
{
    const QImage stored(path);
    const auto pixels = [](const QImage& i) { return i.convertToFormat(QImage::Format_ARGB32); };
    if (!stored.isNull() && pixels(stored) == pixels(image)) return true;
    return image.save(path);
}

// Saves into the build folder and, when asked and the picture belongs in
// the guide, into docs/screenshots/.
bool savePicture(const QImage& image, const QString& name, bool forGuide = true)
{
    QDir().mkpath(QStringLiteral(TALU_BINARY_DIR "/screenshots"));
    bool ok = image.save(buildPicturePath(name));
    if (forGuide && qEnvironmentVariableIntValue("TALU_UPDATE_SCREENSHOTS") == 1) {
        QDir().mkpath(QStringLiteral(TALU_SOURCE_DIR "/docs/screenshots"));
        ok = saveIfChanged(image, QStringLiteral(TALU_SOURCE_DIR "/docs/screenshots/") + name) && ok;
    }
    return ok;
}

// A point of a button's face, in window coordinates, that is flat face
// colour at rest: inside the outline and the bevel, clear of the rounded
// corner, left of any caption the window's buttons carry, above the lamp.
QPoint faceProbe(const QWidget* button, const QWidget* window)
{
    return button->mapTo(window, QPoint(6, 5));
}

QColor restingFace(TColor drawColor)
{
    return faceShades(drawColor).face;
}

QColor pixelAt(const QImage& image, QPoint logical)
{
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(int(std::lround(logical.x() * dpr)), int(std::lround(logical.y() * dpr)));
}

class Screenshots : public WindowFixture {
protected:
    // Puts a steady 1207 Hz tone on the line input and captures until the
    // readout has measured it, so the scopes and the readout show a signal.
    void feedLine()
    {
        card->setInputSignal([](uint64_t frame) {
            return int16_t(std::lround(700.0 * std::sin(2 * std::numbers::pi * 1207.0 * double(frame) / 22050.0)));
        });
        for (int buffer = 0; buffer < 8; ++buffer) card->step(1024);
        ASSERT_TRUE(
            eventually([this] { return readout() != "00000" && readout() != "0"; }, 5s, WhileWaiting::ProcessEvents))
            << "the readout never showed the line's tone";
    }

    QImage picture()
    {
        QCoreApplication::processEvents();
        return form->grab().toImage();
    }
};

struct ModeShot {
    const char* file;
    std::function<TFreeButton*(TForm1&)> modeButton;
    const char* modeText;
    // What the face of call button 1's place shows; for the DTIV mode the
    // grid's diagonal button (1, 1), which lies over it.
    TColor callButtonPlace;
};

TEST_F(Screenshots, EveryModeAsTheOperatorSeesIt)
{
    feedLine();
    const ModeShot shots[] = {
        {"mode-talu.png", [](TForm1& f) { return f.FreeButton37; }, "Mode TALU", kMode0CallColor},
        {"mode-sr34sip1.png", [](TForm1& f) { return f.FreeButton38; }, "Mode SR34sip1", kMode1CallColor},
        {"mode-sr34sip2.png", [](TForm1& f) { return f.FreeButton39; }, "Mode SR34sip2", kMode2CallColor},
        {"mode-dtiv.png", [](TForm1& f) { return f.FreeButton42; }, "Mode DTIV", kGridDiagonalColor},
    };
    for (const ModeShot& shot : shots) {
        SCOPED_TRACE(shot.file);
        click(shot.modeButton(*form));
        ASSERT_EQ(display(), shot.modeText);
        const QImage image = picture();
        EXPECT_TRUE(savePicture(image, shot.file));
        EXPECT_EQ(image.size(), kClientSize * image.devicePixelRatio());
        EXPECT_EQ(pixelAt(image, faceProbe(form->FreeButton1, form.get())), restingFace(shot.callButtonPlace));
    }
    // The last picture is the DTIV mode: the grid and the circular calls.
    const QImage dtiv = picture();
    EXPECT_EQ(pixelAt(dtiv, faceProbe(form->dtivButton(3, 5), form.get())), restingFace(kGridInnerColor));
    EXPECT_EQ(pixelAt(dtiv, faceProbe(form->dtivButton(8, 2), form.get())), restingFace(kGridOuterColor));
    EXPECT_EQ(pixelAt(dtiv, faceProbe(form->FreeButton43, form.get())), restingFace(clMaroon));
}

// Runs in every process of the widget ring at its own scale, and under
// QT_SCALE_FACTOR=2 in the child process of the next test.
TEST_F(Screenshots, LayoutHoldsAtTheProcessScale)
{
    const qreal dpr = form->devicePixelRatioF();
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        EXPECT_DOUBLE_EQ(dpr, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    }
    feedLine();
    EXPECT_EQ(form->size(), kClientSize);
    EXPECT_EQ(form->FreeButton1->geometry(), QRect(36, 288, 89, 33));
    EXPECT_EQ(form->FreeButton31->geometry(), QRect(406, 496, 209, 33));
    EXPECT_EQ(form->ILSegmentText1->geometry(), QRect(16, 176, 281, 40));

    const QImage image = picture();
    EXPECT_DOUBLE_EQ(image.devicePixelRatio(), dpr);
    EXPECT_EQ(image.size(), QSize(int(std::lround(621 * dpr)), int(std::lround(537 * dpr))));
    EXPECT_EQ(pixelAt(image, faceProbe(form->FreeButton1, form.get())), restingFace(kMode0CallColor));
    // At scale 1 this is the mode-TALU picture again; only a scaled one goes
    // to the guide.
    EXPECT_TRUE(savePicture(image, QStringLiteral("window-x%1.png").arg(dpr), dpr > 1));
}

// At twice the pixels Qt's raster engine fills long runs of spans on its own
// thread pool, handed over with futexes that ThreadSanitizer cannot see in
// the uninstrumented Qt libraries. The scaled child therefore ignores races
// reported inside Qt; the same window code runs in this process at scale 1
// with every report on.
QString childTsanOptions()
{
    const QString file = buildPicturePath(QStringLiteral("qt-raster-threads.supp"));
    QFile supp(file);
    if (supp.open(QIODevice::WriteOnly | QIODevice::Truncate)) supp.write("race:libQt6Gui.so\nrace:libQt6Core.so\n");
    QString options = qEnvironmentVariable("TSAN_OPTIONS");
    if (!options.isEmpty()) options += u' ';
    return options + QStringLiteral("suppressions=") + file;
}

// Qt's own high-DPI scaling, as a desktop with a 200 % scale gets it: the
// widget ring runs itself again with QT_SCALE_FACTOR=2. The child is spawned
// with posix_spawn (PulseChild): started through QProcess, it left
// ThreadSanitizer reporting races in the later tests of this process that
// were not there.
TEST(ScreenshotsHighDpi, WindowAtScaleFactorTwo)
{
    const QString out = buildPicturePath(QStringLiteral("window-x2.png"));
    const QString log = buildPicturePath(QStringLiteral("window-x2.log"));
    QDir().mkpath(QStringLiteral(TALU_BINARY_DIR "/screenshots"));
    QFile::remove(out);
    QFile::remove(log);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TSAN_OPTIONS"), childTsanOptions());
    std::vector<std::string> childEnv;
    for (const QString& entry : env.toStringList()) childEnv.push_back(entry.toStdString());

    const std::optional<int> exit = PulseChild::run({QCoreApplication::applicationFilePath().toStdString(),
                                                     "--gtest_filter=Screenshots.LayoutHoldsAtTheProcessScale"},
                                                    childEnv, std::chrono::seconds(60), log.toStdString());
    QFile logFile(log);
    const std::string output = logFile.open(QIODevice::ReadOnly) ? logFile.readAll().toStdString() : std::string();
    ASSERT_TRUE(exit.has_value()) << "the child did not finish\n" << output;
    ASSERT_EQ(*exit, 0) << output;

    const QImage image(out);
    ASSERT_FALSE(image.isNull()) << "no picture at " << out.toStdString() << "\n" << output;
    EXPECT_EQ(image.size(), QSize(1242, 1074));
    // Call button 1's face probe (42, 293) at twice the coordinates, and the
    // window background just right of the calling area's frame.
    EXPECT_EQ(image.pixelColor(84, 586), restingFace(kMode0CallColor));
    EXPECT_EQ(image.pixelColor(2 * 620, 2 * 280), QColor(191, 205, 219));
}

}  // namespace
}  // namespace talu::test

namespace talu::test {
namespace {

// The call stack after a few calls: two this console sent and the line
// carried back, one it sent that the line did not carry, and that same call
// from elsewhere.
TEST_F(Screenshots, TheCallStackBesideTheWindow)
{
    // paced: the line's time passes as the wall clock's does, so that a call
    // heard from elsewhere shows the time it sounded, not seconds before the
    // rows sent ahead of it (the card alone runs faster than real time).
    const auto run = [this](double seconds, bool paced = false) {
        const auto began = std::chrono::steady_clock::now();
        for (int i = 0; i < int(seconds * 22050 / 1024) + 1; ++i) {
            if (paced)
                std::this_thread::sleep_until(began + std::chrono::microseconds(int64_t(i) * 1024 * 1000000 / 22050));
            const uint64_t delivered = form->ALAudioIn1->deliveredBuffers();
            card->step(1024);
            eventually([&] { return form->ALAudioIn1->deliveredBuffers() != delivered; }, 2s);
            if (i % 43 == 42) form->callStack().lineDecoder().waitDecoded();
        }
        form->callStack().lineDecoder().waitDecoded();
        QCoreApplication::processEvents();
    };
    card->setInputLoopback(true);
    click(form->FreeButton5);
    run(2.0);
    click(form->FreeButton31);
    run(2.0);
    card->setInputLoopback(false);
    const uint64_t from = card->now();
    click(form->FreeButton38);
    click(form->FreeButton12);
    run(3.0);
    const std::vector<int16_t> call = card->streamSignal("Tone output", from);
    const uint64_t start = card->now();
    card->setInputSignal([&call, start](uint64_t frame) -> int16_t {
        return frame >= start && frame - start < call.size() ? call[size_t(frame - start)] : int16_t(0);
    });
    run(2.0, true);
    const auto& model = form->callStack().model();
    ASSERT_EQ(model.rowCount(), 4);
    // Newest on top, by the clock too: the heard call sounded after the sends.
    EXPECT_GE(model.index(0, 0).data().toString(), model.index(1, 0).data().toString());

    CallStackWindow& window = form->callStack().window();
    window.show();
    QCoreApplication::processEvents();
    const QImage image = window.grab().toImage();
    EXPECT_EQ(image.size() / image.devicePixelRatio(), window.size());
    EXPECT_TRUE(savePicture(image, QStringLiteral("call-stack.png")));
}

}  // namespace
}  // namespace talu::test
