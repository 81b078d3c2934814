// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/Application.h"

#include <QMessageBox>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace talu::platform::ui {

namespace {

// The report's own line breaks are the box's "\r\n"; a terminal's are "\n".
void writeToStderr(const QString& title, const QString& text)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!lines.endsWith(u'\n')) lines += u'\n';
    std::fprintf(stderr, "%s: %s", title.toLocal8Bit().constData(), lines.toLocal8Bit().constData());
    std::fflush(stderr);
}

bool nobodyToPressOk()
{
    return qgetenv("QT_QPA_PLATFORM") == "offscreen" || !qobject_cast<QApplication*>(QCoreApplication::instance());
}

void showBox(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // exec() runs an event loop of its own until the box closes, so other events still pass
    // through notify() and a failing handler can open a second box.
    box.exec();
}

// Empty: the default reporting.
TApplication::ErrorSink& installedSink()
{
    static TApplication::ErrorSink sink;
    return sink;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

QString TApplication::Title() const
{
    return applicationName();
}

void TApplication::setTitle(const QString& title)
{
    setApplicationName(title);
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // The base class is named because an unqualified notify() would call this override again
    // without end.
    return deliverReporting([&] { return QApplication::notify(receiver, event); });
}

void TApplication::reportHandlerError(const QString& message)
{
    const QString title = QCoreApplication::applicationName();
    const QString text = withFullStop(message);
    if (installedSink())
        installedSink()(title, text);
    else if (nobodyToPressOk())
        writeToStderr(title, text);
    else
        showBox(title, text);
}

int TApplication::reportStartupError(const std::exception& error, const void* address)
{
    // Has to be read in this function itself: a helper would get an address in here, not one in
    // the caller.
    if (!address) address = __builtin_return_address(0);
    const QString text = startupErrorText(exceptionClassName(error), QLatin1String(kModuleName), address,
                                          QString::fromUtf8(error.what()));
    const QString title = QLatin1String(kStartupErrorTitle);
    // Comes before the sink or the box, so the text is already out while a box waits for OK.
    writeToStderr(title, text);
    if (installedSink())
        installedSink()(title, text);
    else if (!nobodyToPressOk())
        showBox(title, text);
    return 1;
}

QString TApplication::startupErrorText(const QString& className, const QString& module, const void* address,
                                       const QString& message)
{
    // Two digits per pointer byte: with 8-byte pointers, 0x401abc becomes 0000000000401ABC.
    const QString hexAddress =
        QStringLiteral("%1").arg(quintptr(address), int(sizeof(void*) * 2), 16, QLatin1Char('0')).toUpper();
    const QString stop = message.endsWith(u'.') ? QString() : QStringLiteral(".");
    // One arg() call fills all places in a single pass, so a "%1" inside the message stays as it
    // is; chained calls would replace it.
    return QStringLiteral("Exception %1 in module %2 at %3.\r\n%4%5\r\n")
        .arg(className, module, hexAddress, message, stop);
}

QString TApplication::withFullStop(const QString& message)
{
    // Compares character codes: "- 6 - 6" ends in '6', which sorts after '.', and gains a stop;
    // "Failed!" does not, though startupErrorText would make it "Failed!.". The empty test must
    // come first, as back() needs a character.
    if (!message.isEmpty() && message.back() > u'.') return message + u'.';
    return message;
}

QString TApplication::exceptionClassName(const std::exception& error)
{
    // The reference is to a polymorphic type, so this names the class actually thrown, not
    // std::exception.
    const char* mangled = typeid(error).name();
    int status = 0;
    // The demangler returns a malloc'd buffer, or null on failure, when the mangled name is used
    // instead.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    // Drop namespaces, unless templates make "::" ambiguous.
    if (!name.contains(u'<')) name = name.section(QStringLiteral("::"), -1);
    return name;
}

void TApplication::setErrorSink(ErrorSink sink)
{
    installedSink() = std::move(sink);
}

}  // namespace talu::platform::ui
