// SPDX-License-Identifier: Apache-2.0
#pragma once

// The console's one window: every control and component as a member, and
// every event handler as a method. Controls are children of the window and
// go with it; the components are destroyed first, explicitly, so that no
// capture or pilot thread outlives a control it feeds.

#include "console/CallStack.h"
#include "console/SoundIntent.h"
#include "console/TransmitLimit.h"
#include "console/WindowKeys.h"
#include "console/WindowSequenceHost.h"
#include "monitor/ALSpectrum.h"
#include "platform/components/ALAudioIn.h"
#include "platform/components/ALAudioOut.h"
#include "platform/components/ALChannelMerger.h"
#include "platform/components/ALSignalGen.h"
#include "platform/ui/Controls.h"
#include "platform/ui/FreeButton.h"
#include "platform/ui/Scope.h"
#include "platform/ui/SegmentText.h"

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace talu::console {

using monitor::TALSpectrum;
using platform::components::TALAudioIn;
using platform::components::TALAudioOut;
using platform::components::TALChannelMerger;
using platform::components::TALSignalGen;
using platform::ui::TBevel;
using platform::ui::TFreeButton;
using platform::ui::TILSegmentText;
using platform::ui::TMouseButton;
using platform::ui::TPanel;
using platform::ui::TShiftState;
using platform::ui::TSLScope;
using platform::ui::TStaticText;

class TForm1 : public QWidget {
public:
    // Builds every control and component, starts capture, then runs
    // FormCreate. Throws when capture cannot be started (the program then
    // does not come up).
    TForm1();
    // Runs FormDestroy, then stops the components, then the controls go.
    ~TForm1() override;

    TFreeButton* FreeButton1 = nullptr;
    TFreeButton* FreeButton2 = nullptr;
    TFreeButton* FreeButton3 = nullptr;
    TFreeButton* FreeButton4 = nullptr;
    TFreeButton* FreeButton5 = nullptr;
    TFreeButton* FreeButton6 = nullptr;
    TFreeButton* FreeButton7 = nullptr;
    TFreeButton* FreeButton8 = nullptr;
    TFreeButton* FreeButton9 = nullptr;
    TFreeButton* FreeButton10 = nullptr;
    TFreeButton* FreeButton11 = nullptr;
    TFreeButton* FreeButton12 = nullptr;
    TFreeButton* FreeButton13 = nullptr;
    TFreeButton* FreeButton14 = nullptr;
    TFreeButton* FreeButton15 = nullptr;
    TFreeButton* FreeButton16 = nullptr;
    TFreeButton* FreeButton17 = nullptr;
    TFreeButton* FreeButton18 = nullptr;
    TFreeButton* FreeButton19 = nullptr;
    TFreeButton* FreeButton20 = nullptr;
    TFreeButton* FreeButton21 = nullptr;
    TFreeButton* FreeButton22 = nullptr;
    TFreeButton* FreeButton23 = nullptr;
    TFreeButton* FreeButton24 = nullptr;
    TFreeButton* FreeButton25 = nullptr;
    TFreeButton* FreeButton26 = nullptr;
    TFreeButton* FreeButton27 = nullptr;
    TFreeButton* FreeButton28 = nullptr;
    TFreeButton* FreeButton29 = nullptr;
    TFreeButton* FreeButton30 = nullptr;
    TStaticText* StaticText1 = nullptr;
    TStaticText* StaticText2 = nullptr;
    TStaticText* StaticText3 = nullptr;
    TStaticText* StaticText4 = nullptr;
    TStaticText* StaticText5 = nullptr;
    TStaticText* StaticText6 = nullptr;
    TStaticText* StaticText7 = nullptr;
    TStaticText* StaticText8 = nullptr;
    TStaticText* StaticText9 = nullptr;
    TStaticText* StaticText10 = nullptr;
    TStaticText* StaticText11 = nullptr;
    TStaticText* StaticText12 = nullptr;
    TStaticText* StaticText13 = nullptr;
    TStaticText* StaticText14 = nullptr;
    TStaticText* StaticText15 = nullptr;
    TStaticText* StaticText16 = nullptr;
    TStaticText* StaticText17 = nullptr;
    TStaticText* StaticText18 = nullptr;
    TStaticText* StaticText19 = nullptr;
    TStaticText* StaticText20 = nullptr;
    TStaticText* StaticText21 = nullptr;
    TStaticText* StaticText22 = nullptr;
    TStaticText* StaticText23 = nullptr;
    TStaticText* StaticText24 = nullptr;
    TStaticText* StaticText25 = nullptr;
    TStaticText* StaticText26 = nullptr;
    TStaticText* StaticText27 = nullptr;
    TStaticText* StaticText28 = nullptr;
    TStaticText* StaticText29 = nullptr;
    TStaticText* StaticText30 = nullptr;
    TFreeButton* FreeButton31 = nullptr;
    TFreeButton* FreeButton32 = nullptr;
    TFreeButton* FreeButton33 = nullptr;
    TFreeButton* FreeButton34 = nullptr;
    TFreeButton* FreeButton35 = nullptr;
    TFreeButton* FreeButton36 = nullptr;
    TFreeButton* FreeButton37 = nullptr;
    TFreeButton* FreeButton38 = nullptr;
    TFreeButton* FreeButton39 = nullptr;
    TBevel* Bevel1 = nullptr;
    TILSegmentText* ILSegmentText1 = nullptr;
    TBevel* Bevel2 = nullptr;
    std::unique_ptr<TALAudioIn> ALAudioIn1;
    TSLScope* SLScope1 = nullptr;
    std::unique_ptr<TALSpectrum> ALSpectrum1;
    TBevel* Bevel3 = nullptr;
    TFreeButton* FreeButton40 = nullptr;
    TFreeButton* FreeButton41 = nullptr;
    TBevel* Bevel4 = nullptr;
    TBevel* Bevel5 = nullptr;
    std::unique_ptr<TALAudioOut> ALAudioOut1;
    std::unique_ptr<TALChannelMerger> ALChannelMerger1;
    std::unique_ptr<TALSignalGen> ALSignalGen1;
    TSLScope* SLScope2 = nullptr;
    TBevel* Bevel6 = nullptr;
    TILSegmentText* ILSegmentText2 = nullptr;
    TFreeButton* FreeButton42 = nullptr;
    TPanel* Panel1 = nullptr;
    TPanel* Panel2 = nullptr;
    TFreeButton* FreeButton43 = nullptr;
    TFreeButton* FreeButton44 = nullptr;

    // The call button that CallButtons[i] designates (i = 1..30), and the
    // DTIV grid button in column a, row b (1..11).
    TFreeButton* callButton(int i) const { return *CallButtons[size_t(i)]; }
    TFreeButton* dtivButton(int a, int b) const { return DtivButtons[size_t(a)][size_t(b)]; }

    void FormCreate(QObject* Sender);
    void FreeButton1Click(QObject* Sender);
    void FreeButton37Click(QObject* Sender);
    void FreeButton38Click(QObject* Sender);
    void FreeButton39Click(QObject* Sender);
    void FreeButton31Click(QObject* Sender);
    void FreeButton33Click(QObject* Sender);
    void ButtonIVClick(QObject* Sender);
    void FreeButton32MouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void FreeButton32MouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void FormDestroy(QObject* Sender);
    void FreeButton40Click(QObject* Sender);
    void FreeButton41Click(QObject* Sender);
    void ALSpectrum1FrequencyResult(QObject* Sender, int AChannel, double Frequency, double MaxFrequency);
    void FreeButton42Click(QObject* Sender);
    void FreeButton43Click(QObject* Sender);
    void FreeButton44Click(QObject* Sender);
    // A failure of the pilot output that no handler saw (queued from the
    // pilot's own threads): the keying it belongs to is taken back and the
    // error box shown.
    void ALAudioOut1Failed(quint64 keying, const QString& message);
    // A call queued on a tone output that the sound server then failed to
    // set up: it was not heard, so the error box tells.
    void ToneOutputFailed(const QString& message);

    // What a keying of the pilot output ("ТАНГ." pressed, "ПРД") changed,
    // so that one that failed can be taken back. Set while the key is down
    // or the transmit button latched.
    struct Keying {
        uint64_t output = 0;                                 // ALAudioOut1->keying() of its switching on
        bool generator = false;                              // it switched the pilot generator on
        bool latched = false;                                // by "ПРД"
        bool transmitEnabled = true, receiveEnabled = true;  // "ПРД", "ПРМ" before
        QString textBefore;
        QString textShown;
    };
    std::optional<Keying> m_keying;

    // The keyboard (tool tips included) and --transmit-limit.
    WindowKeys& windowKeys() { return *m_windowKeys; }
    TransmitLimit& transmitLimit() { return m_transmitLimit; }
    // The keying has lasted the transmit limit: taken back as "ПРМ" (or,
    // for a held "ТАНГ.", as its release) would, and the error box tells.
    void TransmitLimitReached();

    // The calls heard on the line and sent from here, and their window.
    CallStack& callStack() { return *m_callStack; }
    // Opens the stack's window beside this one where the screen has room.
    void showCallStack();
    // Sends the call of a heard row again, as the clicks on its mode button
    // and then on its call button would; a row it cannot tell does nothing.
    void callBack(const StackRow& row);

private:
    friend void SetCallMode(int32_t mode);
    friend void CreateDtivGrid(TForm1* form);

    void createControls();
    void createComponents();
    void bindEvents();
    void bindSoundIntent();
    void destroyComponents();

    // Index 1..30: the member that holds call button i.
    std::array<TFreeButton**, 31> CallButtons{};
    // [column 1..11][row 1..11]
    std::array<std::array<TFreeButton*, 12>, 12> DtivButtons{};

    WindowSequenceHost m_sequenceHost{*this};
    std::unique_ptr<CallStack> m_callStack;
    SoundIntent m_soundIntent;
    TransmitLimit m_transmitLimit{[this] { TransmitLimitReached(); }};
    std::unique_ptr<WindowKeys> m_windowKeys;
};

// The one window, set before FormCreate runs.
extern TForm1* Form1;

}  // namespace talu::console
