// The decoding engine: counted reading from the archive, counted writing to the output, the
// codec of the entry's method and the optional decryptor. One engine serves a whole operation;
// Prepare resets it for each entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "archive/ZMStream.h"

class TZMEngine;
class TZMCoDecBase;
class TZMCryptorBase;
class TZMDecryptorBase;

enum TZMCryptTypes { ZcNone = 0, ZcZip };

// Called after every read (IsRead) and every write, with the byte count. May raise (a cancel).
using TZMEngineProgress = std::function<void(TZMEngine* Sender, int64_t Count, bool IsRead)>;
// Puts the input stream back at the entry's first data byte, ready to give all its bytes again;
// false when it cannot.
using TZMEngineRewind = std::function<bool()>;

// A byte buffer that only grows.
class TZMBuffer {
 public:
  uint8_t* BufPtr() { return FMyBuffer.data(); }
  unsigned Size() const { return FSize; }
  // Reallocates only when growing beyond what is allocated.
  void SetSize(unsigned size);

 private:
  unsigned FActualSize = 0;
  std::vector<uint8_t> FMyBuffer;
  unsigned FSize = 0;
};

class TZMEngine {
 public:
  // bufSize < 0: exactly -bufSize bytes per buffer; > 0: bufSize / 1024 clamped to 3..63,
  // plus one, KiB.
  explicit TZMEngine(int bufSize = 8192);
  virtual ~TZMEngine();
  TZMEngine(const TZMEngine&) = delete;
  TZMEngine& operator=(const TZMEngine&) = delete;

  virtual void EndRun();
  // Makes the codec for a method current; 0 or a negative code.
  virtual int SelectCoDec(int method) = 0;
  virtual int SelectCryptor(bool on) = 0;
  // Reads compressed bytes (through the decryptor when the run is encrypted).
  virtual int64_t ReadIn(uint8_t* buffer, int64_t count) { return DoReadIn(buffer, count); }
  virtual int64_t WriteOut(const uint8_t* buffer, int64_t count) {
    return DoWriteOut(buffer, count);
  }

  // Resets the run (state -1, no encryption, CRC 0) and selects the codec; state 0 on success.
  int Prepare(int compressionType);
  // Only in state 0 (else 70); ZcZip switches reading to the decryptor.
  int PrepareCrypt(TZMCryptTypes cryptType);

  // At most FInSize bytes (when not negative) from FInStrm: bytes read, 0 at the end, or the
  // stream's negative result. Reports every read.
  int64_t DoReadIn(uint8_t* buffer, int64_t count);
  // Checks the running total against the expected size (134 when exceeded; nothing written),
  // writes to FOutStrm when set (133 on a short write, the stream's negative result as is),
  // reports. 0 or a negative code.
  int64_t DoWriteOut(const uint8_t* buffer, int64_t count);

  // The way back to the entry's first data byte (see RewindIn); kept until replaced.
  void SetRewind(TZMEngineRewind r) { FRewind = std::move(r); }
  // Reads the entry's compressed bytes again from the first one (those read before are not
  // reported again); false when no way back was given or it failed. Not for encrypted runs.
  bool RewindIn();

  uint32_t CRC() const { return FCRC; }
  void SetCRC(uint32_t v) { FCRC = v; }
  bool Encrypted() const { return FEncrypted; }
  TZMBuffer& InBuffer() { return FInBuffer; }
  TZMBuffer& OutBuffer() { return FOutBuffer; }
  // A large block for the stored codec's copies; grown on first use and kept for the engine's
  // life (its size is bounded by the codec).
  TZMBuffer& WholeIn() { return FWholeIn; }
  int64_t InSize() const { return FInSize; }
  void SetInSize(int64_t v) { FInSize = v; }
  TZMStream* InStrm() const { return FInStrm; }
  void SetInStrm(TZMStream* s) { FInStrm = s; }
  void SetOnProgress(TZMEngineProgress p) { FOnProgress = std::move(p); }
  int64_t OutSize() const { return FOutSize; }
  void SetOutSize(int64_t v) { FOutSize = v; }
  TZMStream* OutStrm() const { return FOutStrm; }
  void SetOutStrm(TZMStream* s) { FOutStrm = s; }
  int State() const { return FState; }
  int64_t ToBeWritten() const { return FToBeWritten; }
  void SetToBeWritten(int64_t v) { FToBeWritten = v; }
  int64_t Wrote() const { return FWrote; }
  unsigned ZBufferSize() const { return FZBufferSize; }
  TZMCoDecBase* CoDec() const { return FCoDec.get(); }
  int CompLevel() const { return FCompLevel; }

 protected:
  int FCompLevel = 9;
  uint32_t FCRC = 0;
  bool FEncrypted = false;
  TZMBuffer FInBuffer;
  int64_t FInSize = -1;
  int64_t FInSizeAtStart = -1;  // FInSize when the run was prepared
  int64_t FInQuiet = 0;         // bytes to read again without reporting them (after a rewind)
  TZMEngineRewind FRewind;
  TZMStream* FInStrm = nullptr;
  TZMEngineProgress FOnProgress;
  TZMBuffer FOutBuffer;
  TZMBuffer FWholeIn;
  int64_t FOutSize = -1;
  TZMStream* FOutStrm = nullptr;
  int FState = -1;
  std::unique_ptr<TZMCryptorBase> FTheCryptor;
  int64_t FToBeWritten = -1;
  int64_t FWrote = 0;
  unsigned FZBufferSize = 8192;
  std::unique_ptr<TZMCoDecBase> FCoDec;
  std::unique_ptr<TZMCoDecBase> FSpareCoDec;  // the one used before FCoDec, kept for reuse
};

class TZMDecompressor : public TZMEngine {
 public:
  using TZMEngine::TZMEngine;
  ~TZMDecompressor() override;

  void EndRun() override;
  int SelectCoDec(int method) override;
  int SelectCryptor(bool on) override;
  int64_t ReadIn(uint8_t* buffer, int64_t count) override;

  // Only in state 0 (else 70): runs the codec over the whole entry, then ends the run.
  // Answers the codec's result (0 or a negative code).
  int Decompress();
  // The decryptor of the current run (null when not encrypted).
  TZMDecryptorBase* Decryptor() const { return FDecryptor; }

 private:
  TZMDecryptorBase* FDecryptor = nullptr;
};
