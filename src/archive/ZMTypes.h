// Enumerations, sets and event signatures shared by the archive component's classes.
#pragma once

#include <cstdint>
#include <functional>

#include "archive/ZMSet.h"
#include "archive/messages/ZMErrors.h"
#include "core/String.h"

class TCustomZipManager;
class TZMDirEntry;
class TZMProgressDetails;

// Runner states.
enum class TZMStates { ZsDisabled, ZsIdle, ZsReentered, ZsBusy, ZsReentry };

// Extraction options; bit = 1 << ordinal.
enum TZMExtrOptsEnum : int {
  ExtrDirNames = 0,  // 0x01
  ExtrOverWrite,     // 0x02
  ExtrFreshen,       // 0x04
  ExtrUpdate,        // 0x08
  ExtrTest,          // 0x10
  ExtrForceDirs,     // 0x20
  ExtrNTFS,          // 0x40
  ExtrSafe,          // 0x80
};
using TZMExtrOpts = TZMSet<TZMExtrOptsEnum>;

// Name decoding. Cached in entry status bits as value << 16; 0 or above 4 = nothing cached.
enum TZMEncodingOpts : int { ZeoAuto = 0, ZeoNone, ZeoOEM, ZeoUTF8, ZeoUPath };

enum class TZMLoadOpts { ZloNoLoad, ZloFull, ZloSilent };
// What the runner does with the current archive after an operation that changes it.
enum TZMReloads : int { ZlrNone = 0, ZlrClear, ZlrLoaded, ZlrReload, ZlrAny };
enum TZMVerbosity : int { ZvOff = 0, ZvVerbose, ZvTrace };
enum class TZipShowProgress { ZspNone, ZspFull, ZspExtra };

enum TZMOperOpts : int { ZorFSpecArgs = 0, ZorZip };
using TZMOperRes = TZMSet<TZMOperOpts>;

// Multi-part archives.
enum class TZipNumberScheme { ZnsNone, ZnsVolume, ZnsName, ZnsExt };
enum TZMSpanOptsEnum : int {
  SpNoVolumeName = 0,  // 0x01
  SpCompatName,        // 0x02
  SpWipeFiles,         // 0x04
  SpTryFormat,         // 0x08: an unformatted disk counts as present
  SpAnyTime,           // 0x10: parts need not share a time stamp
  SpExactName,         // 0x20: no search for other parts
};
using TZMSpanOpts = TZMSet<TZMSpanOptsEnum>;
enum class TZMDiskAction { ZdaYesToAll, ZdaOk, ZdaErase, ZdaReject, ZdaCancel };
enum TZMZipDiskStatusEnum : int {
  ZdsEmpty = 0,
  ZdsHasFiles,
  ZdsPreviousDisk,
  ZdsSameFileName,
  ZdsNotEnoughSpace
};
using TZMZipDiskStatus = TZMSet<TZMZipDiskStatusEnum>;
// What an archive file begins with.
enum class TZipFileSigs { ZfsNone, ZfsLocal, ZfsMulti, ZfsDOS };

// Dialog buttons (the toolkit's TMsgDlgBtn order).
enum TMsgDlgBtn : int {
  mbYes = 0,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};
using TMsgDlgButtons = TZMSet<TMsgDlgBtn>;

// Progress steps passed to OnProgress.
enum class TZMProgressType {
  NewFile,
  ProgressUpdate,
  EndOfItem,
  EndOfBatch,
  TotalFiles2Process,
  TotalSize2Process,
  NewExtra,
  ExtraUpdate
};

// Events (called only when assigned). Sender is the component.
using TZMNotifyEvent = std::function<void(TCustomZipManager* Sender)>;
using TZMStateChange =
    std::function<void(TCustomZipManager* Sender, TZMStates State, bool& NoCursor)>;
using TZMMessageEvent =
    std::function<void(TCustomZipManager* Sender, int ErrCode, const String& ErrMsg)>;
using TZMProgressEvent =
    std::function<void(TCustomZipManager* Sender, TZMProgressDetails& Details)>;
using TZMCheckTerminateEvent = std::function<void(TCustomZipManager* Sender, bool& Abort)>;
using TZMDialogEvent = std::function<void(TCustomZipManager* Sender, const String& Title,
                                          String& Msg, int& Result, TMsgDlgButtons Btns)>;
using TZMLoadStrEvent = std::function<void(int Ident, String& DefStr)>;
using TZMSkippedEvent = std::function<void(TCustomZipManager* Sender, const String& ForFile,
                                           TZMSkipTypes SkipType, int& ExtError)>;
using TZMExtractOverwriteEvent =
    std::function<void(TCustomZipManager* Sender, const String& ForFile, bool IsOlder,
                       bool& DoOverwrite, int DirIndex)>;
using TZMCRC32ErrorEvent =
    std::function<void(TCustomZipManager* Sender, const String& ForFile, uint32_t FoundCRC,
                       uint32_t ExpectedCRC, bool& DoExtract)>;
// RepeatCount: rounds left (0-15); Action: mbOK to try NewPassword, mbCancel, mbAbort or
// mbNoToAll (cancel all) to stop asking.
using TZMPasswordErrorEvent =
    std::function<void(TCustomZipManager* Sender, bool IsZipAction, String& NewPassword,
                       const String& ForFile, unsigned& RepeatCount, TMsgDlgBtn& Action)>;
using TZMSetExtNameEvent = std::function<void(TCustomZipManager* Sender, String& OldFileName,
                                              const TZMDirEntry& CRec, bool& IsChanged)>;
using TZMGetNextDiskEvent = std::function<void(TCustomZipManager* Sender, int DiskSeqNo,
                                               int DiskTotal, char16_t Drive, bool& AbortAction)>;
using TZMStatusDiskEvent =
    std::function<void(TCustomZipManager* Sender, int PreviousDisk, const String& PreviousFile,
                       TZMZipDiskStatus Status, TZMDiskAction& Action)>;
