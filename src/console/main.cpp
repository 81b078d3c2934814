// Program entry: the application object, the one window, the message loop.

#include "console/Unit4.h"
#include "platform/audio/PulseBackend.h"
#include "platform/audio/SoundBackend.h"
#include "platform/ui/Application.h"
#include "platform/ui/WorkingSet.h"

#include <QIcon>
#include <QTimer>

#include <chrono>

#include <exception>

using talu::console::Form1;
using talu::console::TForm1;
using talu::platform::audio::PulseBackend;
using talu::platform::audio::SoundBackend;
using talu::platform::ui::TApplication;

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    app.setTitle(QStringLiteral("TALU"));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("talu"));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("talu")));
    SoundBackend::install(PulseBackend::create());

    int exitCode = 0;
    try {
        auto* form = new TForm1();
        form->show();
        // Once the window is up and the line monitor runs, what only the
        // start needed goes back; one shot, nothing periodic.
        QTimer::singleShot(std::chrono::seconds(2), &app, [] { talu::platform::ui::trimStartupPages(); });
        exitCode = app.exec();
        delete form;
    } catch (const std::exception& e) {
        exitCode = TApplication::reportStartupError(e);
    }
    SoundBackend::install(nullptr);
    return exitCode;
}
