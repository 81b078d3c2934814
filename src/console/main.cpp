// SPDX-License-Identifier: Apache-2.0
// Program entry: the application object, the one window, the message loop.

#include "console/Options.h"
#include "console/StartChecks.h"
#include "console/Unit4.h"
#include "platform/audio/PulseBackend.h"
#include "platform/audio/SoundBackend.h"
#include "platform/ui/Application.h"
#include "platform/ui/QuitSignals.h"

#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <variant>

using talu::console::TForm1;
using talu::platform::audio::PulseBackend;
using talu::platform::audio::SoundBackend;
using talu::platform::ui::QuitSignals;
using talu::platform::ui::TApplication;

namespace {

int printTo(std::FILE* stream, const std::string& text, int exitCode)
{
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
    return exitCode;
}

}  // namespace

int main(int argc, char** argv)
{
    namespace console = talu::console;
    if (const auto text = console::informationRequested(argc, argv)) return printTo(stdout, *text, 0);
    if (const auto reason = console::missingDisplay(argc, argv,
                                                    [](const char* name) -> const char* { return std::getenv(name); }))
        return printTo(stderr, *reason, console::kExitNoDisplay);

    std::unique_ptr<TApplication> created;
    {
        const console::QtFatalAsExit fatalAsExit;
        created = std::make_unique<TApplication>(argc, argv);
    }
    TApplication& app = *created;
    const auto parsed = console::parseOptions(QCoreApplication::arguments());
    if (const auto* complaint = std::get_if<std::string>(&parsed))
        return printTo(stderr, *complaint, console::kExitBadUsage);
    const auto& options = *std::get_if<console::ConsoleOptions>(&parsed);

    app.setTitle(QStringLiteral("TALU"));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("talu"));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("talu")));
    // A signal closes every window, as the close box closes the console's.
    const QuitSignals quitSignals([](int) { QApplication::closeAllWindows(); });
    SoundBackend::install(PulseBackend::create());

    int exitCode = 0;
    try {
        auto* form = new TForm1();
        form->windowKeys().setPushToTalkKey(options.pushToTalkKey);
        form->transmitLimit().setLimit(options.transmitLimit);
        form->show();
        form->showCallStack();
        // A signal taken while the window was being built found it not
        // yet shown.
        if (!quitSignals.received()) exitCode = app.exec();
        delete form;
    } catch (const std::exception& e) {
        exitCode = TApplication::reportStartupError(e);
    }
    SoundBackend::install(nullptr);
    return exitCode;
}
