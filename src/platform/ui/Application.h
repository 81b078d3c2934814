// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

namespace talu::platform::ui {

// The application object: the title, and the default reporting of errors
// that escape from an event handler or from building the main window.
//
// Reports go to an error sink, (title, text), when one is installed (tests
// do). Without one, a report is a message box with an error icon and an OK
// button that waits for OK; on the "offscreen" platform, where nobody could
// press OK, it is written to standard error instead. A start-up error is
// written to standard error in every case. UI thread only.
class TApplication : public QApplication {
    Q_OBJECT

public:
    using ErrorSink = std::function<void(const QString& title, const QString& text)>;

    TApplication(int& argc, char** argv);

    // The application title, kept as the application name (the task bar's
    // text). It is not a display name, so window captions stay as set.
    QString Title() const;
    void setTitle(const QString& title);

    // Delivers the event; an exception that leaves a handler is reported
    // with reportHandlerError and the event counts as not handled. A last
    // resort: Qt's own frames between here and the handler are built
    // without exception support, so unwinding through them leaks a little
    // and may leave Qt's state half updated. Controls that run the
    // console's handlers (TFreeButton) catch and report themselves.
    bool notify(QObject* receiver, QEvent* event) override;

    // Runs deliver(); an exception leaving it is reported as notify does
    // and false is returned instead.
    template <class Deliver>
    static bool deliverReporting(Deliver&& deliver);

    // Box titled with the application title showing the message, with a
    // full stop added when its last character sorts after '.'.
    static void reportHandlerError(const QString& message);

    // For an error that left the building of the main window: the
    // "Application Error" report, always also on standard error. Returns the
    // program's exit code, 1. address is the code address to name; null
    // names the caller.
    static int reportStartupError(const std::exception& error, const void* address = nullptr);

    // The text of that report: "Exception <class> in module <module> at
    // <address>.\r\n<message><full stop unless it ends in one>\r\n".
    static QString startupErrorText(const QString& className, const QString& module, const void* address,
                                    const QString& message);

    // message plus a full stop when its last character sorts after '.'.
    static QString withFullStop(const QString& message);

    // The class name of an exception object, without namespaces.
    static QString exceptionClassName(const std::exception& error);

    // Replaces where reports go; an empty sink restores the default.
    static void setErrorSink(ErrorSink sink);

    static constexpr const char* kModuleName = "talu";
    static constexpr const char* kStartupErrorTitle = "Application Error";
};

template <class Deliver>
bool TApplication::deliverReporting(Deliver&& deliver)
{
    try {
        return deliver();
    } catch (const std::exception& error) {
        reportHandlerError(QString::fromUtf8(error.what()));
    } catch (...) {
        reportHandlerError(QStringLiteral("Unknown exception"));
    }
    return false;
}

}  // namespace talu::platform::ui
