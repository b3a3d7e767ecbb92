/*
 * Drives a device's bootloader over the Kestro frame protocol. Every command goes through
 * Exchange, which builds the frame, applies a per-command delay and rejects error or too-short
 * replies. Decoders copy reply bytes into dev-state variables inside an atomic section, then into
 * the UI state. Compatibility follows the parent and switches the manager into bootloader mode.
 * PrepareBootloader and PrepareApplication move the device into that mode and back out. Update
 * files are checked against the boot version and the minimum firmware, then streamed one record
 * per step on a separate timer thread. That thread holds the manager's lock for each record and
 * handles retries and cancellation.
 */
#include "core/boot/bootloader_module.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/common/format.h"
#include "core/common/scope_exit.h"
#include "core/common/translation.h"
#include "core/devices/manager.h"
#include "core/link/protocol.h"
#include "core/model/section_names.h"

namespace kestro {

namespace {

// Reply byte 3 is the first data byte.
constexpr std::size_t Data0 = 3;
// Reset, baud-rate and go-to-application replies succeed only with this byte as the first data
// byte. The other commands expect 0 there.
constexpr std::uint8_t Accepted = 0xA5;
// GetInfo decodes nothing from a reply shorter than this.
constexpr std::size_t InfoReplyLength = 65;

// Sent as the frame's command byte by Exchange.
enum : std::uint8_t {
    bcGetTest = 1, bcGetInfo = 2, bcResetECU = 3, bcDoAction = 4, bcProgramBinaryFile = 5, bcFlashMassErase = 6,
    bcEepromSetFirstTimeFlag = 12, bcEepromReadSpecialArea = 13, bcEepromWriteSpecialSector = 15,
    bcFlashReadCommon1 = 16, bcFlashWriteCommon1 = 17, bcFlashReadCommon2 = 18, bcFlashWriteCommon2 = 19,
    bcChangeBaudRate = 24, bcGoToAppService = 25,
};

void SetByte(TVariable& V, std::uint8_t B) { V.SetRawData(TBytes{B}, true); }

// A field lies wholly before the reply's checksum byte, or it is not decoded: the checksum is
// no data.
bool Holds(const TAnswerArray& A, std::size_t From, std::size_t Count) { return From + Count < A.size(); }

// Copies Count bytes and cuts at the first NUL, so a padded field of 8 bytes holding 5 characters
// gives those 5.
std::string TextAt(const TAnswerArray& A, std::size_t From, std::size_t Count) {
    std::string S(reinterpret_cast<const char*>(A.data() + From), Count);
    if (auto Nul = S.find('\0'); Nul != std::string::npos) S.resize(Nul);
    return S;
}

}  // namespace

TDevStateBootloader::TDevStateBootloader(TGlobalDevState& Parent) : TBaseDevState(Parent) {
    TestBootMainVersion = TByteVariable::Create(this, QualifiedName(snBootTest, "TestBootMainVersion"));
    TestBootReleaseVersion = TByteVariable::Create(this, QualifiedName(snBootTest, "TestBootReleaseVersion"));
    TestCompatibleApplicationFamily =
        TByteVariable::Create(this, QualifiedName(snBootTest, "TestCompatibleApplicationFamily"));
    BootInfoBitOptions = TBoolByteVariable::Create(this, QualifiedName(snBootInfo, "BootInfoBitOptions"));
}

TUIStateBootloader::TUIStateBootloader(TGlobalUIState& Parent) : TModuleUIState<TDevStateBootloader>(Parent) {
    // Each flag views one bit of BootInfoBitOptions. A byte of 0xC1 sets all three, and 0x40 sets
    // only EmergencyAct_USER.
    const auto Flag = [this](const char* Name, std::uint8_t Mask) {
        return TBoolByteVariable::CreateMasked(this, QualifiedName(snBootInfo, Name), {}, *BootInfoBitOptions, Mask);
    };
    EmergencyActive = Flag("EmergencyActive", 0x01);
    EmergencyAct_USER = Flag("EmergencyAct_USER", 0x40);
    EmergencyAct_CRC = Flag("EmergencyAct_CRC", 0x80);
}

TModuleBootloader::TModuleBootloader(TManager& Manager, TGlobalUIState& ParentUIState, TDataProtocol* AProtocol)
    : TBaseModule(Manager, AProtocol) {
    FDevState = std::make_unique<TDevStateBootloader>(Manager.InternalDevState());
    FUIState = std::make_unique<TUIStateBootloader>(ParentUIState);
    FUIState->SetDevState(FDevState.get());
    FTimerThreadUpdate.SetInterval(0);
    FTimerThreadUpdate.SetDelayType(dtNormalSleep);
    FTimerThreadUpdate.SetOnWorkStep([this](TTimerThread&) { TimerThreadUpdateWorkStep(); });
    // An error on the update thread records its message and ends the update, which marks it
    // finished.
    FTimerThreadUpdate.SetOnError([this](const std::string& Message) {
        SetUpdateError(Message);
        StopUpdate();
    });
}

// The update thread calls into this object, so it is stopped before members go.
TModuleBootloader::~TModuleBootloader() { FTimerThreadUpdate.WaitFor(); }

TKestroProtocol& TModuleBootloader::Proto() const { return static_cast<TKestroProtocol&>(*Protocol()); }

// The FSleep hook replaces the real wait whenever it is set.
void TModuleBootloader::Sleep(std::chrono::milliseconds Time) const {
    if (FSleep)
        FSleep(Time);
    else
        std::this_thread::sleep_for(Time);
}

void TModuleBootloader::RegisterError(const std::string& Text) { FManager.RegisterSessionCommandError(Text); }

void TModuleBootloader::CopyFromDevState(TSectionName Section) {
    auto& UI = static_cast<TGlobalUIState&>(*FUIState->Parent());
    UI.CopyFromDevState(SectionText(Section), {vcopyReadOnly, vcopyWriteOnly});
}

int TModuleBootloader::TestBootMainVersion() const {
    TAtomicSectionGuard Guard;
    return FUIState->TestBootMainVersion->IntValue();
}

int TModuleBootloader::TestCompatibleApplicationFamily() const {
    TAtomicSectionGuard Guard;
    return FUIState->TestCompatibleApplicationFamily->IntValue();
}

// ---------------------------------------------------------------------------------------------
// Compatibility and the connection

bool TModuleBootloader::GetModuleCompatible() const {
    // Disabled means incompatible. With a parent, the parent must be compatible too.
    if (!FEnabled) return false;
    if (FParent) return Parent()->ModuleCompatible() && FModuleCompatible;
    return FModuleCompatible;
}

void TModuleBootloader::SetModuleCompatible(bool Value) {
    // An unchanged value does nothing. The flag makes a nested call during the switch return at
    // once.
    if (FModuleCompatible == Value || FSettingCompatibilityInProgress.exchange(true)) return;
    const TScopeExit Done([this] { FSettingCompatibilityInProgress = false; });
    FModuleCompatible = Value;
    // Off line nothing is sent, so no answer can switch the mode on.
    if (!FParent && !(Value && FManager.OffLineMode())) FManager.SetBootloaderMode(Value);
}

void TModuleBootloader::InitCommunication() {
    // Once the manager holds a compatible device, the bootloader is not asked and counts as
    // incompatible.
    if (FManager.DeviceCompatible()) {
        FModuleCompatible = false;
        return;
    }
    // One try without repeats. The init parameters are read only when the test left the module
    // compatible.
    if (GetTest(false) && GetModuleCompatible()) ReadInitParameters();
}

void TModuleBootloader::TimerThreadWorkStep() {
    if (FManager.DeviceCompatible()) FModuleCompatible = false;
}

// ---------------------------------------------------------------------------------------------
// Commands

bool TModuleBootloader::Exchange(std::uint8_t Command, const TBytes& Data, TAnswerArray& Answer,
                                 std::chrono::milliseconds Delay) {
    // The delay applies to this command only and is reset to 0 on every exit. Success needs a
    // non-error reply with at least one data byte, so callers may read A[Data0]; a 3-byte reply
    // fails.
    if (!Protocol()) return false;
    TCommandArray Frame = Proto().MakeCommand(Command, Data);
    bool IsErrorFrame = false;
    int Written = 0;
    Proto().SetCommandDelay(static_cast<std::uint32_t>(Delay.count()));
    const TScopeExit Reset([this] { Proto().SetCommandDelay(0); });
    const bool Ok = Proto().SendAndReceive(Frame, static_cast<int>(Frame.size()), IsErrorFrame, Answer, Written);
    return !SkipBecauseOfError(Ok, IsErrorFrame) && Answer.size() > Data0;
}

bool TModuleBootloader::GetTest(bool RepeatCommandIfError) {
    if (!Protocol()) return false;
    // The caller's repeat setting is restored on every exit, failures included.
    const bool Saved = Proto().RepeatCommandIfError();
    Proto().SetRepeatCommandIfError(RepeatCommandIfError);
    const TScopeExit Restore([this, Saved] { Proto().SetRepeatCommandIfError(Saved); });
    TAnswerArray A;
    if (!Exchange(bcGetTest, {}, A)) return false;
    {
        TAtomicSectionGuard Guard;
        // Each byte is stored only if it lies before the checksum, so a reply carrying one data
        // byte sets only the main version.
        if (Holds(A, Data0, 1)) SetByte(*FDevState->TestBootMainVersion, A[Data0]);
        if (Holds(A, Data0 + 1, 1)) SetByte(*FDevState->TestBootReleaseVersion, A[Data0 + 1]);
        if (Holds(A, Data0 + 2, 1)) SetByte(*FDevState->TestCompatibleApplicationFamily, A[Data0 + 2]);
    }
    CopyFromDevState(snBootTest);
    // Reconfiguring with the bootloader's own name takes ConfigureModules' bootloader branch,
    // which picks whose device info this module serves.
    FManager.ReconfigureModules(GetModuleName(), false);
    return true;
}

// Fixed offsets: the application block sits at 3–26, the bootloader block at 27–50 and the tester
// block at 51–62, with the serial as 4 raw bytes at 56–59. Fields reaching the checksum are
// skipped.
void DecodeDeviceIdentity(const TAnswerArray& A, TDeviceInfo& I) {
    const auto Byte = [&](std::size_t Pos, TVariable& V) {
        if (Holds(A, Pos, 1)) SetByte(V, A[Pos]);
    };
    const auto Text = [&](std::size_t Pos, std::size_t Count, TStringVariable& V) {
        if (Holds(A, Pos, Count)) V.SetStringValue(TextAt(A, Pos, Count));
    };
    Byte(3, I.AppProductFamilyName());
    Byte(4, I.AppCompatBootVersion());
    Byte(5, I.AppMainVersion());
    Byte(6, I.AppReleaseVersion());
    Byte(7, I.AppRevisionVersion());
    Text(8, 8, I.AppTimeCompilation());
    Text(16, 11, I.AppDateCompilation());
    Byte(27, I.BootProductFamilyName());
    Byte(28, I.BootCompatAppFamily());
    Byte(29, I.BootMainVersion());
    Byte(30, I.BootReleaseVersion());
    Byte(31, I.BootRevisionVersion());
    Text(32, 8, I.BootTimeCompilation());
    Text(40, 11, I.BootDateCompilation());
    Byte(51, I.TesterProductName());
    Byte(52, I.TesterKitType());
    Byte(53, I.TesterApplicationType());
    Byte(54, I.TesterHardwareCylinders());
    Byte(55, I.TesterEmulatorType());
    if (Holds(A, 56, 4)) I.TesterSerialNumber().SetRawData(TBytes(A.begin() + 56, A.begin() + 60), true);
    Byte(60, I.TesterProductionYear());
    Byte(61, I.TesterProductionMonth());
    Byte(62, I.TesterProductionDay());
}

void TModuleBootloader::DecodeInfo(const TAnswerArray& A) {
    TDeviceInfo* I = DeviceInfo();
    // Without device info there is nowhere to store the reply, so nothing is decoded.
    if (!I) return;
    TAtomicSectionGuard Guard;
    const auto Byte = [&](std::size_t Pos, TVariable& V) {
        if (Holds(A, Pos, 1)) SetByte(V, A[Pos]);
    };
    DecodeDeviceIdentity(A, *I);
    Byte(63, *FDevState->BootInfoBitOptions);
    if (Holds(A, 64, 1)) {
        // Bits 1–2 of byte 64, plus one, give the hardware type: 0x04 gives (0x04 >> 1) + 1 = 3.
        // For extended boots, byte 64 is then reread below as the service mode.
        SetByte(I->HardwareType(), static_cast<std::uint8_t>(((A[64] & 0x06) >> 1) + 1));
        SetByte(I->TesterServiceMode(), 0);
    }
    // These versions were just set from this same reply by DecodeDeviceIdentity.
    const int Main = I->BootMainVersion().IntValue(), Release = I->BootReleaseVersion().IntValue();
    std::size_t Next = 64;
    // Every newest boot is also extended, so NoPetrolAdd, when read, comes from byte 69. Example:
    // boot 7.6 reads it, while 7.5 is extended only and keeps it at 0.
    if (ExtendedBoot(Main, Release)) {
        Byte(64, I->TesterServiceMode());
        Byte(65, I->MinSoftVer_Major());
        Byte(66, I->MinSoftVer_Minor());
        Byte(67, I->MinSoftVer_Release());
        Byte(68, I->MinSoftVer_Build());
        Next = 69;
    }
    SetByte(I->TesterNoPetrolAdd(), 0);
    if (NewestBoot(Main, Release)) Byte(Next, I->TesterNoPetrolAdd());
}

bool TModuleBootloader::GetInfo() {
    if (!GetModuleCompatible()) return false;
    TAnswerArray A;
    if (!Exchange(bcGetInfo, {}, A)) return false;
    // A short reply is logged but still reported as answered, and no field is changed.
    if (A.size() < InfoReplyLength) {
        const int Len = static_cast<int>(A.size());
        RegisterError(Format("[B] Decode_GetInfo: [Answer] = %d, Offset = %d, Len = %d, Expected = %d",
                             {Len, 3, Len, static_cast<int>(InfoReplyLength)}));
        return true;
    }
    DecodeInfo(A);
    CopyFromDevState(snDevInfo);
    CopyFromDevState(snBootInfo);
    return true;
}

bool TModuleBootloader::ResetECU() {
    if (!GetModuleCompatible()) return false;
    TAnswerArray A;
    // Reset counts only when the device answers with Accepted.
    return Exchange(bcResetECU, {}, A) && A[Data0] == Accepted;
}

bool TModuleBootloader::DoAction(TDoActionBootloader Param) {
    if (!GetModuleCompatible()) return false;
    // An out-of-range action is logged but still sent.
    if (Param == doACT_BOOT_UNKNOWN || Param > doACT_BOOT_allowReturnUartTo9600)
        RegisterError(Format("[B] Prepare_DoAction {case}: Param = %d", {int{Param}}));
    TAnswerArray A;
    if (!Exchange(bcDoAction, {Param}, A)) return false;
    // The reply's first data byte echoes the action, and the switch follows the echo. After a
    // successful exchange the method returns true whatever the echo was.
    const int Echo = A[Data0], Len = static_cast<int>(A.size());
    switch (Echo) {
        case doACT_BOOT_readEmergencyActive:
        case doACT_BOOT_clearEmergencyActive:
            // The emergency actions carry the new options byte at index 4, so at least 6 bytes are
            // needed. The UI flags are refreshed from it.
            if (A.size() < 6) {
                RegisterError(Format("[B] Decode_DoAction {1B}: Param = %d, [Answer] = %d, Offset = %d, Len = %d, "
                                     "Expected = %d",
                                     {Echo, Len, 4, Len, 6}));
                break;
            }
            {
                TAtomicSectionGuard Guard;
                SetByte(*FDevState->BootInfoBitOptions, A[4]);
            }
            CopyFromDevState(snBootInfo);
            break;
        case doACT_BOOT_blockReturnUartTo9600:
        case doACT_BOOT_allowReturnUartTo9600:
            // The UART actions carry no data, so only the length is checked.
            if (A.size() < 5)
                RegisterError(Format("[BOOT] Decode_DoAction {0B}: Param = %d, [Answer] = %d, Offset = %d, Len = %d, "
                                     "Expected = %d",
                                     {Echo, Len, 4, Len, 5}));
            break;
        default:
            RegisterError(Format("[B] Decode_DoAction {case}: Param = %d", {Echo}));
    }
    return true;
}

bool TModuleBootloader::ProgramBinaryFile() {
    if (!GetModuleCompatible()) return false;
    const auto& Stream = *FUpdateStreamIn;
    // The file's last UpdateInfoSize bytes are its info block. Records occupy everything before
    // End.
    const std::size_t End = Stream.size() - UpdateInfoSize;
    if (FUpdatePosition >= End) {
        // Only a file without records gets here, and such a file is refused before any update.
        StopUpdate();
        return true;
    }
    // A partial record before the info block is a read error, not something to send.
    if (End - FUpdatePosition < UpdateRecordSize) {
        SetUpdateError(Tr("Error while reading update file."));
        return false;
    }
    const TBytes Record(Stream.begin() + static_cast<std::ptrdiff_t>(FUpdatePosition),
                        Stream.begin() + static_cast<std::ptrdiff_t>(FUpdatePosition + UpdateRecordSize));
    // The position advances before sending and is rolled back below when the record is retried.
    FUpdatePosition += UpdateRecordSize;
    TAnswerArray A;
    if (!Exchange(bcProgramBinaryFile, Record, A) || A.size() < 6) {
        SetUpdateError(Tr("Error while sending new program to ECU"));
        return false;
    }
    // A zero at byte 4 means the record was taken, which ends the run of failures.
    if (A[4] == 0) {
        FUpdateActErrRepeatCnt = 0;
        return true;
    }
    // Sum counts every refusal and Act counts refusals of the current record. All three counters
    // appear in the final error text.
    ++FUpdateSumErrRepeatCnt;
    if (FUpdateActErrRepeatCnt == 0) FUpdatePrevErrRepeatCnt = 0;
    ++FUpdatePrevErrRepeatCnt;
    ++FUpdateActErrRepeatCnt;
    // Below MaxRecordAttempts the record is rewound and the step undone. The next step sends the
    // same record again and counts the step anew.
    if (FUpdateActErrRepeatCnt < MaxRecordAttempts) {
        FUpdatePosition -= UpdateRecordSize;
        --FUpdateStep;
        return true;
    }
    SetUpdateError(Format("%s (A4:%d, A5:%d) [a:%d/p:%d/s:%d]",
                          {Tr("Error while sending new program to ECU"), int{A[4]}, int{A[5]},
                           FUpdateActErrRepeatCnt.load(), FUpdatePrevErrRepeatCnt.load(),
                           FUpdateSumErrRepeatCnt.load()}));
    return false;
}

bool TModuleBootloader::FlashMassErase() {
    if (!GetModuleCompatible()) return false;
    TAnswerArray A;
    // Mass erase waits EraseDelay and succeeds on a zero first data byte.
    return Exchange(bcFlashMassErase, {}, A, EraseDelay) && A[Data0] == 0;
}

bool TModuleBootloader::EepromSetFirstTimeFlag() {
    if (!GetModuleCompatible()) return false;
    TAnswerArray A;
    return Exchange(bcEepromSetFirstTimeFlag, {}, A) && A[Data0] == 0;
}

bool TModuleBootloader::EepromReadSpecialArea() {
    if (!GetModuleCompatible()) return false;
    TAnswerArray A;
    return Exchange(bcEepromReadSpecialArea, {}, A) && A[Data0] == 0;
}

bool TModuleBootloader::EepromWriteSpecialSector(std::uint8_t Sector, const std::array<std::uint8_t, 4>& Data) {
    if (!GetModuleCompatible()) return false;
    TAnswerArray A;
    // The frame is the sector followed by its 4 bytes, with a 500 ms command delay.
    return Exchange(bcEepromWriteSpecialSector, {Sector, Data[0], Data[1], Data[2], Data[3]}, A,
                    std::chrono::milliseconds{500}) &&
           A[Data0] == 0;
}

bool TModuleBootloader::FlashReadCommon1(std::uint8_t Len) {
    if (!GetModuleCompatible()) return false;
    TAnswerArray A;
    // Len is the only data byte sent. The five tester fields come from bytes 3–7, the service mode
    // from byte 8 when Len > 5, and NoPetrolAdd from byte 9 when Len > 6; Len 7 reads all seven.
    if (!Exchange(bcFlashReadCommon1, {Len}, A)) return false;
    if (TDeviceInfo* I = DeviceInfo()) {
        TAtomicSectionGuard Guard;
        TVariable* Fields[] = {&I->TesterProductName(), &I->TesterKitType(), &I->TesterApplicationType(),
                               &I->TesterHardwareCylinders(), &I->TesterEmulatorType()};
        for (std::size_t N = 0; N < std::size(Fields); ++N)
            if (Holds(A, 3 + N, 1)) SetByte(*Fields[N], A[3 + N]);
        if (Len > 5 && Holds(A, 8, 1)) SetByte(I->TesterServiceMode(), A[8]);
        if (Len > 6 && Holds(A, 9, 1)) SetByte(I->TesterNoPetrolAdd(), A[9]);
    }
    return true;
}

bool TModuleBootloader::FlashWriteCommon1(std::uint8_t Len) {
    if (!GetModuleCompatible()) return false;
    TDeviceInfo* I = DeviceInfo();
    if (!I) return false;
    TBytes Data;
    {
        TAtomicSectionGuard Guard;
        // Same field order as FlashReadCommon1, each field's first raw byte. Len 5 sends 5 bytes
        // and Len 7 sends 7.
        for (TVariable* V : {static_cast<TVariable*>(&I->TesterProductName()), static_cast<TVariable*>(&I->TesterKitType()),
                             static_cast<TVariable*>(&I->TesterApplicationType()),
                             static_cast<TVariable*>(&I->TesterHardwareCylinders()),
                             static_cast<TVariable*>(&I->TesterEmulatorType())})
            Data.push_back(V->RawData()[0]);
        if (Len > 5) Data.push_back(I->TesterServiceMode().RawData()[0]);
        if (Len > 6) Data.push_back(I->TesterNoPetrolAdd().RawData()[0]);
    }
    TAnswerArray A;
    return Exchange(bcFlashWriteCommon1, Data, A, std::chrono::milliseconds{500}) && A[Data0] == 0;
}

bool TModuleBootloader::FlashReadCommon2() {
    if (!GetModuleCompatible()) return false;
    TAnswerArray A;
    // Asks for 7 bytes: the 4-byte serial, then year, month and day.
    if (!Exchange(bcFlashReadCommon2, {7}, A)) return false;
    if (TDeviceInfo* I = DeviceInfo()) {
        TAtomicSectionGuard Guard;
        if (Holds(A, 3, 4)) I->TesterSerialNumber().SetRawData(TBytes(A.begin() + 3, A.begin() + 7), true);
        if (Holds(A, 7, 1)) SetByte(I->TesterProductionYear(), A[7]);
        if (Holds(A, 8, 1)) SetByte(I->TesterProductionMonth(), A[8]);
        if (Holds(A, 9, 1)) SetByte(I->TesterProductionDay(), A[9]);
    }
    return true;
}

bool TModuleBootloader::FlashWriteCommon2() {
    if (!GetModuleCompatible()) return false;
    TDeviceInfo* I = DeviceInfo();
    if (!I) return false;
    TBytes Data;
    {
        TAtomicSectionGuard Guard;
        Data = I->TesterSerialNumber().RawData();
        // The serial is padded or cut to exactly 4 bytes, so the date always lands at bytes 4–6.
        Data.resize(4);
        Data.push_back(I->TesterProductionYear().RawData()[0]);
        Data.push_back(I->TesterProductionMonth().RawData()[0]);
        Data.push_back(I->TesterProductionDay().RawData()[0]);
    }
    TAnswerArray A;
    return Exchange(bcFlashWriteCommon2, Data, A, std::chrono::milliseconds{500}) && A[Data0] == 0;
}

bool TModuleBootloader::ExtendedBoot(int Main, int Release) {
    return (Main == 7 && Release >= 4) || (Main == 8 && Release >= 2) || (Main == 5 && Release >= 4) ||
           (Main == 9 && Release >= 4);
}

// The same mains as ExtendedBoot with higher releases, so each newest boot is also extended.
bool TModuleBootloader::NewestBoot(int Main, int Release) {
    return (Main == 7 && Release >= 6) || (Main == 8 && Release >= 4) || (Main == 5 && Release >= 6) ||
           (Main == 9 && Release >= 6);
}

namespace {

bool ServedExtendedBoot(TDeviceInfo* I) {
    if (!I) return false;
    TAtomicSectionGuard Guard;
    return TModuleBootloader::ExtendedBoot(I->BootMainVersion().IntValue(), I->BootReleaseVersion().IntValue());
}

}  // namespace

bool TModuleBootloader::ChangeBaudRate(TBaudRateType BaudRate) {
    // Both commands need an extended boot recorded in the served device info.
    if (!GetModuleCompatible() || !ServedExtendedBoot(DeviceInfo())) return false;
    TAnswerArray A;
    return Exchange(bcChangeBaudRate, {static_cast<std::uint8_t>(BaudRate)}, A) && A[Data0] == Accepted;
}

bool TModuleBootloader::GoToAppService() {
    if (!GetModuleCompatible() || !ServedExtendedBoot(DeviceInfo())) return false;
    TAnswerArray A;
    return Exchange(bcGoToAppService, {}, A) && A[Data0] == Accepted;
}

// ---------------------------------------------------------------------------------------------
// Entering and leaving the bootloader

bool TModuleBootloader::PrepareBootloader(std::string& Error) {
    // A failed open is swallowed. The bootloader then fails to answer, and Error reports that.
    if (!FManager.OffLineMode() && !FManager.ComPort().IsOpen()) {
        try {
            FManager.ComPort().Open();
        } catch (const std::exception&) {
            // Nothing will answer; the text below says so.
        }
    }
    FPrepareBootloaderInProgress = true;
    const TScopeExit Done([this] { FPrepareBootloaderInProgress = false; });
    // Outside bootloader mode, the application is asked through its device info to jump. Then
    // comes EnterDelay and a flush of stale received bytes before the bootloader is tested with
    // repeats. Success is judged only by the manager's mode afterwards.
    if (!FManager.BootloaderMode()) {
        if (TDeviceInfo* I = DeviceInfo()) {
            I->GetTest(true);
            I->GetInfo();
            I->GoToBootloader();
        }
        Sleep(EnterDelay);
        FManager.ComPort().ClearBuffer(cbRxOnly);
    }
    if (GetTest(true)) GetInfo();
    if (FManager.BootloaderMode()) {
        Error.clear();
        return true;
    }
    Error = Tr("Bootloader does not respond.");
    return false;
}

bool TModuleBootloader::PrepareApplication(std::string& Error) {
    if (!FManager.BootloaderMode()) {
        Error = Tr("Bootloader error or device not connected");
        return false;
    }
    FPrepareApplicationInProgress = true;
    const TScopeExit Done([this] { FPrepareApplicationInProgress = false; });
    // Its reply updates EmergencyActive. The application is not started while that flag is still
    // set.
    DoAction(doACT_BOOT_clearEmergencyActive);
    bool StillEmergency;
    {
        TAtomicSectionGuard Guard;
        StillEmergency = FUIState->EmergencyActive->Enabled();
    }
    if (StillEmergency) {
        Error = Tr("Problem with restarting ECU.");
        return false;
    }
    // The delay and the flush of received bytes happen whether or not the reset was accepted.
    const bool Reset = ResetECU();
    Sleep(ResetDelay);
    FManager.ComPort().ClearBuffer(cbRxOnly);
    TDeviceInfo* I = DeviceInfo();
    // The application's answer must count: out of bootloader mode first.
    if (Reset) {
        FModuleCompatible = false;
        FManager.SetBootloaderMode(false);
    }
    // The application's own test, with repeats, must answer. Otherwise the manager's device
    // compatibility is cleared.
    const bool Test = Reset && I && I->GetTest(true);
    if (Test) {
        Error.clear();
        return true;
    }
    FManager.SetDeviceCompatible(false);
    Error = Tr("ECU does not respond after reset.");
    return false;
}

std::string TModuleBootloader::GetEmergencyActiveStatus() const {
    TAtomicSectionGuard Guard;
    // Gives one digit per flag, for example " [1/0/1]" when EmergencyActive and EmergencyAct_CRC
    // are set.
    return Format(" [%d/%d/%d]", {FUIState->EmergencyActive->Enabled() ? 1 : 0,
                                  FUIState->EmergencyAct_USER->Enabled() ? 1 : 0,
                                  FUIState->EmergencyAct_CRC->Enabled() ? 1 : 0});
}

// ---------------------------------------------------------------------------------------------
// Update files

void TModuleBootloader::SetMinimumFirmware(std::string GasEcu, std::string Adapter) {
    // CheckUpdateFile reads both minimums under the same lock.
    std::lock_guard Lock(FMinimumLock);
    FMinimumGasEcu = std::move(GasEcu);
    FMinimumAdapter = std::move(Adapter);
}

bool TModuleBootloader::CheckUpdateFile(TUpdateFile& AFile, std::string& Error, bool Refresh) {
    std::error_code Ec;
    // A missing file clears both Exists and Valid.
    if (!std::filesystem::is_regular_file(AFile.FullPath, Ec)) {
        AFile.Exists = AFile.Valid = false;
        Error = Tr("file not found");
        return false;
    }
    // Without Refresh, a file already known to exist is not reread and returns false, keeping its
    // earlier Valid.
    if (!Refresh && AFile.Exists) return false;
    AFile.Exists = true;
    // Valid is cleared first, so any failing step below leaves it false.
    AFile.Valid = false;
    if (!LoadUpdateFile(AFile)) {
        Error = Tr("Update file error: problem reading info section");
        return false;
    }
    Error = ParseUpdateFile(*AFile.Content, AFile);
    if (!Error.empty()) return false;

    TDeviceInfo* I = DeviceInfo();
    int BootMain = -1;
    if (I) {
        TAtomicSectionGuard Guard;
        BootMain = I->BootMainVersion().IntValue();
    }
    // On line, the file's bootloader version must equal the device's boot main version. With no
    // device info BootMain stays -1.
    if (!FManager.OffLineMode() && BootMain != static_cast<int>(AFile.Bootloader)) return false;
    std::string Minimum;
    {
        std::lock_guard Lock(FMinimumLock);
        // Files for any family other than the Gas ECU or the adapter are refused.
        if (AFile.Device == FamilyGasEcu)
            Minimum = FMinimumGasEcu;
        else if (AFile.Device == FamilyAdapter)
            Minimum = FMinimumAdapter;
        else
            return false;
    }
    // By number: as text "10.0a r1" would sort before "4.0a r1".
    const auto Have = TFirmwareVersion::Parse(AFile.Firmware), Need = TFirmwareVersion::Parse(Minimum);
    // An unparsable file version refuses the file. An unparsable or empty minimum imposes no
    // limit.
    if (!Have || (Need && *Have < *Need)) return false;
    AFile.Valid = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Streaming

std::string TModuleBootloader::UpdateError() const {
    std::lock_guard Lock(FErrorLock);
    return FUpdateError;
}

void TModuleBootloader::SetUpdateError(std::string Text) {
    std::lock_guard Lock(FErrorLock);
    FUpdateError = std::move(Text);
}

void TModuleBootloader::StartUpdate(const TUpdateFile& AFile) {
    // A file without content becomes an empty stream, so the work step can read its size without a
    // null check.
    FUpdateStreamIn = AFile.Content ? AFile.Content : std::make_shared<const std::vector<std::uint8_t>>();
    FUpdatePosition = 0;
    FUpdateMax = static_cast<std::uint32_t>(AFile.RecordCount());
    FUpdateStep = 0;
    SetUpdateError({});
    FUpdateFinished = false;
    FUpdateInProgress = true;
    FUpdateActErrRepeatCnt = FUpdatePrevErrRepeatCnt = FUpdateSumErrRepeatCnt = 0;
    // All state is set before the thread is enabled, so its first step sees a fresh update.
    FTimerThreadUpdate.SetEnabled(true);
}

void TModuleBootloader::StopUpdate() {
    FUpdateInProgress = false;
    FTimerThreadUpdate.SwitchOff();
    FUpdateFinished = true;
}

void TModuleBootloader::CancelUpdate() {
    // The exchange lets only the first of several cancels act.
    if (!FUpdateInProgress.exchange(false)) return;
    // The record on its way finishes first, so that nothing is sent once this returns.
    FTimerThreadUpdate.SetEnabled(false);
    // A cancel after the last record with no error leaves the error empty. Otherwise, even over an
    // earlier error, the text becomes "Update cancelled".
    const bool Complete = FUpdateStreamIn && FUpdatePosition + UpdateInfoSize >= FUpdateStreamIn->size();
    if (!Complete || !UpdateError().empty()) SetUpdateError(Tr("Update cancelled"));
    FUpdateFinished = true;
}

void TModuleBootloader::TimerThreadUpdateWorkStep() {
    // Once the update has been stopped or cancelled, a remaining step only marks it finished.
    if (!FUpdateInProgress) {
        FUpdateFinished = true;
        return;
    }
    if (FUpdateStreamIn->size() < UpdateInfoSize) {
        SetUpdateError(Tr("Error while reading update file."));
        StopUpdate();
        return;
    }
    // The step is counted before sending, and ProgramBinaryFile undoes it on a retry.
    ++FUpdateStep;
    bool Ok;
    {
        // A job of the window's must not interleave with a record.
        TManagerLockGuard Lock(FManager.ManagerLock());
        Ok = ProgramBinaryFile();
    }
    if (!Ok) {
        StopUpdate();
        return;
    }
    // FUpdateInProgress is checked again because a cancel may have cleared it during the record.
    // Setting the step to FUpdateMax shows the update as complete.
    if (FUpdateInProgress && FUpdatePosition >= FUpdateStreamIn->size() - UpdateInfoSize) {
        FUpdateStep = static_cast<std::int32_t>(FUpdateMax.load());
        StopUpdate();
    }
}

}  // namespace kestro
