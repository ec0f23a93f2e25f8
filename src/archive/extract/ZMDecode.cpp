// Decoding one entry: locating its data, unlocking it and checking the CRC.
#include <algorithm>

#include "archive/ZipMgr.h"
#include "archive/extract/ZMCrypt.h"
#include "archive/extract/ZMUnzipOpr.h"
#include "archive/messages/ZMException.h"
#include "archive/messages/ZMMsg.h"
#include "ui/UI.h"

int TZMUnzipOpr::PrepareDecode(TZMEntryBase* rec, TZMStream* out) {
  TZipLocalHeader lh;
  int r = rec->SeekLocalData(lh, rec->_FileName());
  if (r < 0) return r;
  FReadAhead.Reset(FZReader->Stream(), rec->CompressedSize());
  FExtractor.SetInStrm(&FReadAhead);
  FExtractor.SetInSize(rec->CompressedSize());
  FExtractor.SetOutSize(rec->UncompressedSize());
  FExtractor.SetOutStrm(out);
  // The codec may need the entry's data again from its first byte (zlib decides a stream the
  // fast decoders cannot be trusted with).
  FExtractor.SetRewind([this, rec] {
    TZipLocalHeader again;
    if (rec->SeekLocalData(again, rec->_FileName()) < 0) return false;
    FReadAhead.Reset(FZReader->Stream(), rec->CompressedSize());
    return true;
  });
  r = FExtractor.Prepare(lh.ComprMethod);
  if (r < 0) return r;
  if (!rec->Encrypted()) return 0;
  r = FExtractor.PrepareCrypt(ZcZip);
  if (r < 0) return r;
  // The check byte: the high byte of the time with a data descriptor, else of the CRC.
  const uint8_t check =
      (lh.Flag & 0x0008) ? uint8_t(lh.ModifDateTime >> 8) : uint8_t(lh.CRC32 >> 24);
  r = FExtractor.Decryptor()->DecodeInit(check);
  if (r < 0) return r;
  return UnlockEntry(rec, Options().FPassword);
}

int TZMUnzipOpr::UnlockEntry(TZMEntryBase* rec, const String& specPassword) {
  TZMDecryptorBase& d = *FExtractor.Decryptor();
  auto tryPass = [&](const String& pass, bool& tried) -> int {
    if (pass.empty()) return 1;
    tried = true;
    const int r = d.Unlock(pass);
    if (r < 0) {
      Diag(u"could not read encryption header");
      return MakeExtErr(ZM_ZMUnzipOpr, __LINE__, ZS_LOHBadRead);
    }
    return r;
  };
  bool tried = false;
  if (!specPassword.empty()) {
    // A password given with the filespec is tried alone.
    const int r = tryPass(specPassword, tried);
    return r == 0 ? 0 : r < 0 ? r : MakeExtErr(ZM_ZMUnzipOpr, __LINE__, ZS_PasswordFail);
  }
  const bool hadPassword = !FBody.Password().empty();
  if (hadPassword) {
    const int r = tryPass(FBody.Password(), tried);
    if (r <= 0) return r;
  }
  auto outOfRounds = [&] {
    return MakeExtErr(ZM_ZMBody, __LINE__,
                      (tried || hadPassword) ? ZS_PasswordFail : ZS_NoExtrPassword);
  };
  const bool hasEvent = FMaster && FMaster->OnPasswordError;
  if (AnswerNoAll) return outOfRounds();
  if (FUnattended && !hasEvent) {
    const int code = outOfRounds();
    ShowError(code);
    return code;
  }
  unsigned rounds = unsigned(std::clamp(FBody.PasswordReqCount(), 0, 15));
  while (rounds > 0) {
    String answer;
    if (hasEvent) {
      unsigned left = rounds - 1;
      TMsgDlgBtn action = mbOK;
      FMaster->OnPasswordError(FMaster, false, answer, rec->FileName(), left, action);
      if (action == mbNoToAll) AnswerNoAll = true;
      if (action == mbCancel || action == mbAbort || action == mbNoToAll)
        return MakeExtErr(ZM_ZMBody, __LINE__, ZS_Canceled);
      rounds = std::min(left, 15u) + 1;
    } else {
      const auto reply = ui::UI().AskText(
          {ZipLoadStr(ZS_PasswordCaption), ZipLoadStr(ZS_EnterPassword) + rec->FileName(), true});
      if (!reply) return MakeExtErr(ZM_ZMBody, __LINE__, ZS_Canceled);
      answer = *reply;
    }
    --rounds;
    if (answer.empty()) continue;
    FBody.SetPassword(answer);
    const int r = tryPass(answer, tried);
    if (r <= 0) return r;
  }
  return outOfRounds();
}

int TZMUnzipOpr::CheckCRC(bool& keepAnyway) {
  keepAnyway = false;
  const uint32_t found = FExtractor.CRC(), expected = FZRec->CRC32();
  if (found == expected) return 0;
  Diag(Format(u" >>> crc error:  %4x should be %4x", {found, expected}));
  if (FMaster && FMaster->OnCRC32Error)
    FMaster->OnCRC32Error(FMaster, FZRec->FileName(), found, expected, keepAnyway);
  return MakeExtErr(ZM_ZMUnzipOpr, __LINE__, ZS_CRCError);
}
