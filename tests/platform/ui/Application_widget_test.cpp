// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/DeviceError.h"
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace talu::platform::ui;
using talu::platform::audio::EALAudioError;
using talu::platform::audio::kCantOpenDevice;

namespace talu::test {
namespace {

// Checks the wording of error messages and the way from a thrown exception to a report. The plain
// suites call TApplication's text helpers directly: closing full stop, startup text and class
// name. The Reports fixture installs an error sink that collects title and text, so the tests can
// compare what reportStartupError() and deliverReporting() hand over. Application name and sink
// are shared by the whole process, which is why the fixture resets both after each test.
struct Report {
    QString title, text;
    bool operator==(const Report&) const = default;
};

// Collects reports instead of showing boxes; restores the default after.
class Reports : public ::testing::Test {
protected:
    std::vector<Report> reports;
    // Read while the fixture is constructed, before SetUp() puts in the test's own name.
    QString savedName = QCoreApplication::applicationName();
    void SetUp() override
    {
        QCoreApplication::setApplicationName("TALU");
        TApplication::setErrorSink([this](const QString& title, const QString& text) {
            reports.push_back({title, text});
        });
    }
    void TearDown() override
    {
        // The installed sink points to this fixture, so it has to go before the fixture is
        // destroyed.
        TApplication::setErrorSink({});
        QCoreApplication::setApplicationName(savedName);
    }
};

TEST(FullStop, AddedWhenTheLastCharacterSortsAfterTheFullStop)
{
    // The character codes decide: '/' is 0x2F, just above the full stop's 0x2E, so "path/" gains
    // one. '-' (0x2D), '!' and ')' lie below it and stay as they are, and so does an empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"Can't open audio device. - 32 - 20", "Can't open audio device. - 32 - 20."},
        {"Can't open audio device.", "Can't open audio device."},
        {"Stop!", "Stop!"},
        {"minus -", "minus -"},
        {"(bracket)", "(bracket)"},
        {"path/", "path/."},
        {"word", "word."},
        {"Ошибка", "Ошибка."},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TApplication::withFullStop(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(StartupError, Text)
{
    // Printed as sixteen upper-case hex digits with leading zeros, so 0x4A1B2C becomes
    // 00000000004A1B2C.
    const void* address = reinterpret_cast<const void*>(quintptr(0x4A1B2C));
    EXPECT_EQ(TApplication::startupErrorText("EALAudioError", "talu", address, "Can't open audio device. - 32 - 20"),
              "Exception EALAudioError in module talu at 00000000004A1B2C.\r\n"
              "Can't open audio device. - 32 - 20.\r\n");
    EXPECT_EQ(TApplication::startupErrorText("E", "talu", address, "Ends in a stop."),
              "Exception E in module talu at 00000000004A1B2C.\r\nEnds in a stop.\r\n");
    // Differs from withFullStop(), which leaves "Stop!" alone: here a text ending in '!' still
    // gets a full stop.
    EXPECT_EQ(TApplication::startupErrorText("E", "talu", address, "Bang!"),
              "Exception E in module talu at 00000000004A1B2C.\r\nBang!.\r\n")
        << "only a full stop counts here";
}

TEST(StartupError, ClassNameWithoutNamespaces)
{
    EXPECT_EQ(TApplication::exceptionClassName(EALAudioError(kCantOpenDevice, 32)), "EALAudioError");
    EXPECT_EQ(TApplication::exceptionClassName(std::runtime_error("x")), "runtime_error");
    EXPECT_EQ(TApplication::exceptionClassName(std::out_of_range("x")), "out_of_range");
}

TEST_F(Reports, StartupErrorGoesToTheSinkAndStandardErrorAndGivesExitCodeOne)
{
    const EALAudioError error(kCantOpenDevice, 32);
    // Capturing has to begin before the call, or the text would go to the real standard error and
    // written would be empty.
    testing::internal::CaptureStderr();
    const int code = TApplication::reportStartupError(error, reinterpret_cast<const void*>(quintptr(0x10)));
    const std::string written = testing::internal::GetCapturedStderr();

    EXPECT_EQ(code, 1);
    const QString text = "Exception EALAudioError in module talu at 0000000000000010.\r\n"
                         "Can't open audio device. - 32 - 20.\r\n";
    ASSERT_EQ(reports, (std::vector<Report>{{"Application Error", text}}));
    EXPECT_EQ(written, "Application Error: Exception EALAudioError in module talu at 0000000000000010.\n"
                       "Can't open audio device. - 32 - 20.\n")
        << "a terminal's lines end in a bare line feed";
}

TEST_F(Reports, HandlerErrorIsReportedUnderTheTitleAndDeliveryGoesOn)
{
    // The return type is spelled out because a body that only throws would be deduced as void. A
    // handler that throws counts as false.
    EXPECT_FALSE(TApplication::deliverReporting([]() -> bool { throw EALAudioError(kCantOpenDevice, 32); }));
    // An int is not a std::exception and carries no message, so the fixed text "Unknown
    // exception." is expected for it.
    EXPECT_FALSE(TApplication::deliverReporting([]() -> bool { throw 42; }));
    EXPECT_TRUE(TApplication::deliverReporting([] { return true; }));
    EXPECT_EQ(reports,
              (std::vector<Report>{{"TALU", "Can't open audio device. - 32 - 20."}, {"TALU", "Unknown exception."}}));
}

}  // namespace
}  // namespace talu::test
