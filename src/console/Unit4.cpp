// SPDX-License-Identifier: Apache-2.0
#include "console/Unit4.h"

#include "calls/SequenceTiming.h"
#include "console/CallModes.h"
#include "console/ControlNames.h"
#include "console/ScopeLooks.h"
#include "console/WindowPlace.h"
#include "monitor/FrequencyText.h"
#include "monitor/MonitorGraph.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Fonts.h"
#include "tones/Audio.h"
#include "tones/Sequences.h"

namespace talu::console {

using namespace platform::ui;

// Builds the console's window and ties its controls to the line monitor, the call stack, the pilot
// chain and the tone output. The constructor depends on its order: controls first, then the
// components whose pins connect to the scopes, then the event handlers, and only then the
// capture's Loaded() and FormCreate(), which opens the tone output. Tables hold the places and
// captions of the controls and reach the form's fields through pointers to members. The destructor
// closes the tone output before it takes the components apart, and the child widgets are left to
// Qt's parent ownership.
TForm1* Form1 = nullptr;

namespace {

constexpr TColor kButtonBackColor = 0xFCF8F4;

// One row describes a button and names, in `member`, the form's field that will hold it. The
// height is missing because makeButton() gives every button the same.
struct ButtonSpec {
    TFreeButton* TForm1::*member;
    int left, top, width;
    const char* caption;
    TColor color;
    int lightSize;
    // Set on the button and read back with Tag(). The four buttons that share FreeButton33Click()
    // carry 1..4.
    int tag;
};

// Buttons 31..39 in declaration order: the clear, push-to-talk and role
// buttons of the bottom row, then the first three mode buttons.
const ButtonSpec kButtons31to39[] = {
    {&TForm1::FreeButton31, 406, 496, 209, "О Т Б О Й", 0x444444, 8, 0},
    {&TForm1::FreeButton32, 10, 496, 69, "ТАНГ.", 0x0A38C2, 8, 0},
    {&TForm1::FreeButton33, 190, 496, 49, "ДСП", 0x347825, 3, 1},
    {&TForm1::FreeButton34, 241, 496, 49, "ДНЦ", 0xC34D0A, 3, 2},
    {&TForm1::FreeButton35, 293, 496, 49, "ЛОК", 0x0060BF, 3, 3},
    {&TForm1::FreeButton36, 344, 496, 49, "РЕМ", 0x404080, 3, 4},
    {&TForm1::FreeButton37, 36, 240, 110, "Т А Л У", 0x805840, 8, 1},
    {&TForm1::FreeButton38, 160, 240, 150, "С Р 34 - С И П 1", 0x10305840, 8, 1},
    {&TForm1::FreeButton39, 332, 240, 150, "С Р 34 - С И П 2", 0x01234672, 8, 1},
};
// These five stand outside the table because createControls() makes them later, between other
// controls or on a panel. In Qt the order of creation gives siblings their default stacking and
// tab order, so moving them into the loop would change both.
const ButtonSpec kButton40 = {&TForm1::FreeButton40, 80, 496, 49, "ПРД", 0x4242FF, 3, 1};
const ButtonSpec kButton41 = {&TForm1::FreeButton41, 128, 496, 49, "ПРМ", 0x444444, 3, 1};
const ButtonSpec kButton42 = {&TForm1::FreeButton42, 499, 240, 110, "Д Т И В", clMaroon, 8, 1};
// This place and the next are relative to Panel2, not to the window: 6, 14 lies at 316 + 6, 168 +
// 14, which is 322, 182 in the window.
const ButtonSpec kButton43 = {&TForm1::FreeButton43, 6, 14, 140, "Циркуляр 2 / 7", clMaroon, 8, 1};
const ButtonSpec kButton44 = {&TForm1::FreeButton44, 158, 14, 140, "Циркуляр 2 / 11", clMaroon, 8, 1};

// Five columns and six rows, indexed by the column and row that createControls() works out from
// the button's number.
constexpr int kCallButtonLeft[] = {36, 158, 280, 400, 520};
constexpr int kCallButtonTop[] = {288, 320, 352, 384, 416, 448};
// The labels have their own table because their distance to the button varies: 28 pixels in the
// first column, 27 in the second and 29 in the others.
constexpr int kLabelLeft[] = {8, 131, 251, 371, 491};
constexpr int kLabelTop[] = {293, 326, 358, 390, 422, 454};

// The members that hold call button n and its label, index 1..30.
// clang-format off
TFreeButton* TForm1::* const kCallButtonMembers[31] = {
    nullptr,
    &TForm1::FreeButton1, &TForm1::FreeButton2, &TForm1::FreeButton3, &TForm1::FreeButton4, &TForm1::FreeButton5,
    &TForm1::FreeButton6, &TForm1::FreeButton7, &TForm1::FreeButton8, &TForm1::FreeButton9, &TForm1::FreeButton10,
    &TForm1::FreeButton11, &TForm1::FreeButton12, &TForm1::FreeButton13, &TForm1::FreeButton14, &TForm1::FreeButton15,
    &TForm1::FreeButton16, &TForm1::FreeButton17, &TForm1::FreeButton18, &TForm1::FreeButton19, &TForm1::FreeButton20,
    &TForm1::FreeButton21, &TForm1::FreeButton22, &TForm1::FreeButton23, &TForm1::FreeButton24, &TForm1::FreeButton25,
    &TForm1::FreeButton26, &TForm1::FreeButton27, &TForm1::FreeButton28, &TForm1::FreeButton29, &TForm1::FreeButton30,
};
// Slot 0 is null in both tables so that the printed number is the index. Loops must start at 1,
// because using a null member pointer is undefined.
TStaticText* TForm1::* const kLabelMembers[31] = {
    nullptr,
    &TForm1::StaticText1, &TForm1::StaticText2, &TForm1::StaticText3, &TForm1::StaticText4, &TForm1::StaticText5,
    &TForm1::StaticText6, &TForm1::StaticText7, &TForm1::StaticText8, &TForm1::StaticText9, &TForm1::StaticText10,
    &TForm1::StaticText11, &TForm1::StaticText12, &TForm1::StaticText13, &TForm1::StaticText14, &TForm1::StaticText15,
    &TForm1::StaticText16, &TForm1::StaticText17, &TForm1::StaticText18, &TForm1::StaticText19, &TForm1::StaticText20,
    &TForm1::StaticText21, &TForm1::StaticText22, &TForm1::StaticText23, &TForm1::StaticText24, &TForm1::StaticText25,
    &TForm1::StaticText26, &TForm1::StaticText27, &TForm1::StaticText28, &TForm1::StaticText29, &TForm1::StaticText30,
};
// clang-format on

// What every button of the window shares.
TFreeButton* makeButton(QWidget* parent, QRect place)
{
    // The parent owns the button and deletes it, so nothing here or in the form's destructor does.
    auto* b = new TFreeButton(parent);
    b->setGeometry(place);
    b->setBackColor(kButtonBackColor);
    b->setFont(makeFont(QStringLiteral("Verdana"), 13));
    b->setFontColor(clWhite);
    b->setDrawDropShadow(true);
    b->setLightSize(8);
    return b;
}

TFreeButton* makeButton(TForm1& form, QWidget* parent, const ButtonSpec& s)
{
    // The place counts from the top left corner of `parent`, which may be a panel instead of the
    // form.
    TFreeButton* b = makeButton(parent, QRect(s.left, s.top, s.width, 33));
    b->setCaption(QString::fromUtf8(s.caption));
    b->setDrawColor(s.color);
    b->setLightSize(s.lightSize);
    b->setTag(s.tag);
    // Stores the button in the form's field that the row names, also when its parent is a panel.
    form.*s.member = b;
    return b;
}

TBevel* makeBevel(QWidget* parent, QRect place)
{
    auto* bevel = new TBevel(parent);
    bevel->setGeometry(place);
    return bevel;
}

TILSegmentText* makeSegmentText(QWidget* parent, QRect place, int cols, TSegmentsType type)
{
    auto* display = new TILSegmentText(parent);
    display->setGeometry(place);
    display->setRows(1);
    display->setCols(cols);
    display->setSegmentsType(type);
    return display;
}

TPanel* makePanel(QWidget* parent, QRect place)
{
    auto* panel = new TPanel(parent);
    panel->setGeometry(place);
    panel->setColor(clSilver);
    return panel;
}

}  // namespace

// CustomizeWindowHint drops the default title bar, so only the listed parts appear: a title, a
// system menu and a close button, but none to minimize or maximize.
TForm1::TForm1()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_soundIntent([] { tones::ExpectToneSound(); })
{
    installAccessibility();
    setWindowTitle(QStringLiteral("ТАЛУ"));
    setFixedSize(621, 537);
    move(windowPlaceOnScreen(size()));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, toQColor(clInactiveCaption));
    setPalette(p);
    setFont(makeFont(QStringLiteral("MS Sans Serif"), 11));

    // The order matters: the components connect to the scopes made here, and the handlers are hung
    // on both controls and components.
    createControls();
    createComponents();
    bindEvents();

    // Set before Loaded() and FormCreate(), so that code which reaches the window through the
    // global finds it while they run.
    Form1 = this;
    try {
        ALAudioIn1->Loaded();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the components
        // are taken down here, and the global is cleared so as not to point at a window that is
        // gone. The caller gets the exception.
        destroyComponents();
        Form1 = nullptr;
        throw;
    }
    // Registered only once Loaded() has succeeded, so the handler above has no host to take back.
    tones::SetSequenceHost(&m_sequenceHost);
    try {
        FormCreate(this);
    } catch (const std::exception& e) {
        // Unlike a failure of Loaded(), this one is reported and the window stays. Whatever
        // FormCreate() had left to do is then not done.
        TApplication::reportHandlerError(QString::fromUtf8(e.what()));
    }
    // After FormCreate: the DTIV grid it builds takes keys and names too.
    m_windowKeys = std::make_unique<WindowKeys>(*this);
    nameControls(*this);
}

TForm1::~TForm1()
{
    // The keys were given a reference to this form, so they go while its controls and components
    // are still whole.
    m_windowKeys.reset();
    FormDestroy(this);
    // Withdrawn only if it is still this window's, so that a host set by someone else in the
    // meantime stays. Form1 is treated the same way below.
    if (tones::CurrentSequenceHost() == &m_sequenceHost) tones::SetSequenceHost(nullptr);
    destroyComponents();
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::createControls()
{
    for (int n = 1; n <= 30; ++n) {
        // Numbers run down the columns, six to each. Button 8 has c = 7 / 6 = 1 and r = 7 % 6 = 1,
        // so it stands at 158, 320 with its label at 131, 326.
        const int c = (n - 1) / 6, r = (n - 1) % 6;
        this->*kCallButtonMembers[n] = makeButton(this, QRect(kCallButtonLeft[c], kCallButtonTop[r], 89, 33));
    }
    for (int n = 1; n <= 30; ++n) {
        const int c = (n - 1) / 6, r = (n - 1) % 6;
        auto* label = new TStaticText(this);
        label->setGeometry(kLabelLeft[c], kLabelTop[r], 26, 26);
        label->setFont(makeFont(QStringLiteral("Arial"), 19, true));
        // Padded to two digits: 7 shows as "07".
        label->setCaption(QString("%1").arg(n, 2, 10, QChar('0')));
        label->setFontColor(clBlack);
        this->*kLabelMembers[n] = label;
    }
    for (const ButtonSpec& s : kButtons31to39) makeButton(*this, this, s);
    Bevel1 = makeBevel(this, QRect(2, 232, 617, 254));
    ILSegmentText1 = makeSegmentText(this, QRect(16, 176, 281, 40), 13, stSixteen);
    Bevel2 = makeBevel(this, QRect(2, 168, 311, 57));
    SLScope1 = new TSLScope(this);
    SLScope1->setGeometry(316, 2, 300, 167);
    Bevel3 = makeBevel(this, QRect(400, 490, 219, 44));
    makeButton(*this, this, kButton40);
    makeButton(*this, this, kButton41);
    Bevel4 = makeBevel(this, QRect(184, 490, 213, 44));
    Bevel5 = makeBevel(this, QRect(2, 490, 178, 44));
    SLScope2 = new TSLScope(this);
    SLScope2->setGeometry(2, 0, 311, 169);
    Bevel6 = makeBevel(this, QRect(316, 168, 300, 57));
    ILSegmentText2 = makeSegmentText(this, QRect(326, 176, 108, 40), 5, stSeven);
    ILSegmentText2->setText(QStringLiteral("00000"));
    makeButton(*this, this, kButton42);
    // Covers the call buttons and the bottom row while it is visible. It starts at 278, below the
    // mode buttons, which end at 240 + 33 = 273, so a mode can still be chosen.
    Panel1 = makePanel(this, QRect(3, 278, 617, 260));
    // Has the same place as Bevel6 and so hides the frequency readout while it is visible.
    Panel2 = makePanel(this, QRect(316, 168, 300, 57));
    makeButton(*this, Panel2, kButton43);
    makeButton(*this, Panel2, kButton44);

    // Frames lie under everything; the panels over everything.
    for (TBevel* bevel : {Bevel1, Bevel2, Bevel3, Bevel4, Bevel5, Bevel6}) bevel->lower();
    Panel1->raise();
    Panel2->raise();
}

void TForm1::createComponents()
{
    ALAudioIn1 = std::make_unique<TALAudioIn>();
    ALAudioIn1->setDeviceName("Default");
    platform::components::TALAudioFormat captureFormat;
    captureFormat.Channels = 1;
    captureFormat.SampleRate = 22050;
    ALAudioIn1->setAudioFormat(captureFormat);
    ALSpectrum1 = std::make_unique<TALSpectrum>();
    ALAudioOut1 = std::make_unique<TALAudioOut>();
    ALAudioOut1->setDeviceName("Default");
    ALAudioOut1->setMediaName("Pilot tone");
    ALChannelMerger1 = std::make_unique<TALChannelMerger>();
    ALSignalGen1 = std::make_unique<TALSignalGen>();
    // The generator takes its frequency from the constant of the calls code, so the two cannot
    // drift apart.
    ALSignalGen1->setFrequency(double(calls::kPilotFrequency));
    ALSignalGen1->setAmplitude(20000);
    ALSignalGen1->setPhase(0.0f);

    monitor::buildLineMonitor(ALAudioIn1->outputPin(), SLScope1->inputPin(0), *ALSpectrum1, SLScope2->inputPin(0));
    styleLineScopes(*SLScope1, *SLScope2);
    // After the scopes and the readout: the stack's decoder only copies what they have drawn.
    m_callStack = std::make_unique<CallStack>(*this, [this](const StackRow& row) { callBack(row); });
    ALAudioIn1->outputPin().connect(m_callStack->lineInput());
    // The pilot chain runs from generator through merger to output. It is wired once here, and
    // FormCreate() leaves its output disabled.
    ALSignalGen1->outputPin().connect(ALChannelMerger1->inputPin(0));
    ALChannelMerger1->outputPin().connect(ALAudioOut1->inputPin());
}

void TForm1::bindEvents()
{
    // All thirty share one handler, which gets the button as its sender.
    for (int n = 1; n <= 30; ++n) (this->*kCallButtonMembers[n])->onClick = [this](QObject* s) { FreeButton1Click(s); };
    FreeButton31->onClick = [this](QObject* s) { FreeButton31Click(s); };
    // Push-to-talk needs the press and the release as separate events, as a click comes only after
    // both.
    FreeButton32->OnMouseDown = [this](QObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        FreeButton32MouseDown(s, b, sh, x, y);
    };
    FreeButton32->OnMouseUp = [this](QObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        FreeButton32MouseUp(s, b, sh, x, y);
    };
    for (TFreeButton* b : {FreeButton33, FreeButton34, FreeButton35, FreeButton36})
        b->onClick = [this](QObject* s) { FreeButton33Click(s); };
    FreeButton37->onClick = [this](QObject* s) { FreeButton37Click(s); };
    FreeButton38->onClick = [this](QObject* s) { FreeButton38Click(s); };
    FreeButton39->onClick = [this](QObject* s) { FreeButton39Click(s); };
    FreeButton42->onClick = [this](QObject* s) { FreeButton42Click(s); };
    FreeButton40->onClick = [this](QObject* s) { FreeButton40Click(s); };
    FreeButton41->onClick = [this](QObject* s) { FreeButton41Click(s); };
    FreeButton43->onClick = [this](QObject* s) { FreeButton43Click(s); };
    FreeButton44->onClick = [this](QObject* s) { FreeButton44Click(s); };
    bindSoundIntent();
    ALSpectrum1->OnFrequencyResult = [this](QObject* s, int ch, double f, double maxF) {
        ALSpectrum1FrequencyResult(s, ch, f, maxF);
    };
    // Queued, so the handler runs later from the event loop and never inside the call that
    // reported the failure. A new keying may have begun by then, which is why the keying's number
    // travels with the message. With `this` as context, Qt drops the connection when the window
    // goes.
    QObject::connect(
        &ALAudioOut1->failures(), &platform::components::DeviceFailures::failed, this,
        [this](quint64 keying, const QString& message) { ALAudioOut1Failed(keying, message); }, Qt::QueuedConnection);
    QObject::connect(
        &tones::ToneOutputFailures(), &platform::components::DeviceFailures::failed, this,
        [this](quint64, const QString& message) { ToneOutputFailed(message); }, Qt::QueuedConnection);
}

// Every control that sends on the tone output when released; push-to-talk
// sends its key-down bursts on the press itself, so the pointer over it is
// the warning there (in the modes that key with bursts, not the pilot).
void TForm1::bindSoundIntent()
{
    for (int n = 1; n <= 30; ++n) {
        TFreeButton* b = this->*kCallButtonMembers[n];
        // The button is captured by value, because the condition outlives the loop. The mode is
        // looked up at each press, since it can change after the binding.
        m_soundIntent.watchPresses(b, [b] {
            const calls::CallModeRow* mode = CurrentModeRow();
            // The null check has to come first, as the other two read the row. Buttons that send
            // nothing in the current mode, and modes with the DTIV panels, announce nothing.
            return mode && !mode->dtivPanels && ButtonSends(*mode, b->Tag());
        });
    }
    // These have no condition, so each left press on an enabled one announces a sound.
    for (TFreeButton* b :
         {FreeButton31, FreeButton33, FreeButton34, FreeButton35, FreeButton36, FreeButton43, FreeButton44})
        m_soundIntent.watchPresses(b);
    // Keying sends bursts on the tone output only where the pilot does not key.
    const auto burstKeying = [] {
        const calls::CallModeRow* mode = CurrentModeRow();
        return mode && !mode->pilotKeying;
    };
    // These two act on release like the other buttons, but depend on the way the mode keys, so
    // they take the condition that push-to-talk has.
    m_soundIntent.watchPresses(FreeButton40, burstKeying);
    m_soundIntent.watchPresses(FreeButton41, burstKeying);
    m_soundIntent.watchHover(FreeButton32, burstKeying);
}

// Capture first, so that nothing is delivered into the scopes or the
// readout any more; then the pilot chain, clock before output.
void TForm1::destroyComponents()
{
    // The handler is cut off before the capture stops, so a late result cannot reach the window
    // during the teardown. The check is for a spectrum that is already gone; reset() on an empty
    // pointer does nothing.
    if (ALSpectrum1) ALSpectrum1->OnFrequencyResult = nullptr;
    ALAudioIn1.reset();
    ALSpectrum1.reset();
    ALSignalGen1.reset();
    ALChannelMerger1.reset();
    ALAudioOut1.reset();
    // Goes last, when the capture whose pin feeds its line input no longer exists.
    m_callStack.reset();
}

void TForm1::FormCreate(QObject*)
{
    // Each slot holds the address of the form's field, not the button itself, so it follows the
    // field if that is set anew. Slot 0 is not filled.
    for (int i = 1; i <= 30; ++i) CallButtons[size_t(i)] = &(this->*kCallButtonMembers[i]);
    CreateDtivGrid(this);
    // Comes after the button table and the DTIV grid are in place, so the first mode is set on a
    // complete window.
    SetCallMode(0);
    ALAudioOut1->setEnabled(false);
    // The format is set up before the output is opened.
    tones::InitToneFormat();
    tones::OpenToneOutput();
}

void TForm1::FormDestroy(QObject*)
{
    // Runs even when FormCreate() failed before OpenToneOutput(), since the constructor only
    // reports that failure. Closing must therefore cope with an output that was never opened.
    tones::CloseToneOutput();
}

}  // namespace talu::console
