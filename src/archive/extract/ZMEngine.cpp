/*
 * Moves an entry's bytes from the input stream through a codec to the output stream, counting both
 * sides. A run is Prepare, then optionally PrepareCrypt, then Decompress; FState is 0 only between
 * a successful Prepare and the end of the run. SetInSize belongs before Prepare, which records
 * that size for RewindIn, and SetToBeWritten after it, since Prepare clears the limit. FOutSize is
 * not reset there, so the caller sets it for each entry.
 */
#include "archive/extract/ZMEngine.h"

#include <algorithm>

#include "archive/extract/ZMCoDec.h"
#include "archive/extract/ZMCrypt.h"
#include "archive/messages/ZMMsg.h"

void TZMBuffer::SetSize(unsigned size) {
  if (size > FActualSize) {
    FMyBuffer.resize(size);
    FActualSize = size;
  }
  FSize = size;
}

TZMEngine::TZMEngine(int bufSize) {
  if (bufSize < 0) {
    // Widened to 64 bits first, because negating the lowest int would overflow.
    FZBufferSize = unsigned(-int64_t(bufSize));
  } else {
    // The default 8192 gives k = 8 and so 9 KiB; 0 gives 4 KiB, and 100000 is clamped to 64 KiB.
    const unsigned k = std::clamp(unsigned(bufSize) / 1024, 3u, 63u);
    FZBufferSize = (k + 1) * 1024;
  }
  FInBuffer.SetSize(FZBufferSize);
  FOutBuffer.SetSize(FZBufferSize);
}

TZMEngine::~TZMEngine() = default;

void TZMEngine::EndRun() {
  FEncrypted = false;
  FState = 1;
}

int TZMEngine::Prepare(int compressionType) {
  FState = -1;
  FEncrypted = false;
  FToBeWritten = -1;
  FCRC = 0;
  FWrote = 0;
  FInSizeAtStart = FInSize;
  FInQuiet = 0;
  const int r = SelectCoDec(compressionType);
  if (r == 0) FState = 0;
  return r;
}

int TZMEngine::PrepareCrypt(TZMCryptTypes cryptType) {
  if (FState != 0) return MakeExtErr(ZM_ZMEngine, __LINE__, ZS_LogicError);
  const int r = SelectCryptor(cryptType == ZcZip);
  if (r < 0) return r;
  FEncrypted = cryptType == ZcZip;
  return 0;
}

int64_t TZMEngine::DoReadIn(uint8_t* buffer, int64_t count) {
  if (FInSize >= 0 && count > FInSize) count = FInSize;
  if (count <= 0) return 0;
  const int64_t n = FInStrm->Read(buffer, count);
  if (n <= 0) return n;
  if (FInSize >= 0) FInSize -= n;
  // After a rewind over 1000 bytes, a read of 4096 reports only 3096, so progress does not count
  // them twice.
  const int64_t quiet = std::min(n, FInQuiet);
  FInQuiet -= quiet;
  if (FOnProgress && n > quiet) FOnProgress(this, n - quiet, true);
  return n;
}

bool TZMEngine::RewindIn() {
  if (FEncrypted || FInSizeAtStart < 0 || !FRewind || !FRewind()) return false;
  FInQuiet = std::max(FInQuiet, FInSizeAtStart - FInSize);
  FInSize = FInSizeAtStart;
  return true;
}

int64_t TZMEngine::DoWriteOut(const uint8_t* buffer, int64_t count) {
  if (count <= 0) return 0;
  // A limit of zero or less turns the length check off.
  if (FToBeWritten > 0) {
    FOutSize += count;
    if (FOutSize > FToBeWritten) return MakeExtErr(ZM_ZMEngine, __LINE__, ZS_WrongLength);
  }
  if (FOutStrm) {
    const int64_t w = FOutStrm->Write(buffer, count);
    if (w < 0) return w;
    if (w != count) return MakeExtErr(ZM_ZMEngine, __LINE__, ZS_WriteFileError);
  }
  FWrote += count;
  if (FOnProgress) FOnProgress(this, count, false);
  return 0;
}

TZMDecompressor::~TZMDecompressor() = default;

void TZMDecompressor::EndRun() {
  if (FDecryptor) FDecryptor->Clear();
  // Only the pointer is dropped; FTheCryptor still owns the object for the next encrypted entry.
  FDecryptor = nullptr;
  TZMEngine::EndRun();
}

int TZMDecompressor::SelectCoDec(int method) {
  if (FCoDec && FCoDec->Supports(method)) return FCoDec->Initial(method);
  // Stored and deflated entries alternate in many archives (small or incompressible files
  // are stored): the other codec is kept for the next switch, with the inflater's buffers.
  std::swap(FCoDec, FSpareCoDec);
  if (FCoDec && FCoDec->Supports(method)) return FCoDec->Initial(method);
  // Neither kept codec fits: the one used last now sits in FSpareCoDec, and the older one is
  // replaced here.
  if (method == 0)
    FCoDec = std::make_unique<TZMCoDecStore>(*this);
  else if (method == 8)
    FCoDec = std::make_unique<TZMCoDecInflate>(*this);
  else
    return -ZS_UnknownZipVersion;
  return FCoDec->Initial(method);
}

int TZMDecompressor::SelectCryptor(bool on) {
  if (!on) {
    FDecryptor = nullptr;
    return 0;
  }
  if (!FTheCryptor) FTheCryptor = std::make_unique<TZMZipDecryptor>(*this);
  FDecryptor = static_cast<TZMDecryptorBase*>(FTheCryptor.get());
  return 0;
}

int64_t TZMDecompressor::ReadIn(uint8_t* buffer, int64_t count) {
  if (FEncrypted && FDecryptor) return FDecryptor->ReadIn(buffer, count);
  return DoReadIn(buffer, count);
}

int TZMDecompressor::Decompress() {
  if (FState != 0 || !FCoDec) return MakeExtErr(ZM_ZMEngine, __LINE__, ZS_LogicError);
  int r = 0;
  try {
    r = FCoDec->Execute();
  } catch (...) {
    // A progress callback may raise to cancel; the decryptor is cleared and the state left at 1
    // before the exception goes on.
    EndRun();
    throw;
  }
  EndRun();
  return r;
}
