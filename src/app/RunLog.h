// The updater's own log: one entry per start, in the log file of TUtil::GravaLog (the
// executable's path with ".log"), written once when the start ends.
//
// The entry is GravaLog's header line and one line of fields separated by "; ":
//   Fase: download; Versão: 4.2.0.0 -> 4.2.1.0; Recebidos: 1048576 bytes; Duração: 2,345 s;
//   Rota: http://proxy:3128 (configuração do sistema); Status: 0; Erro: -; Origem dos bytes: -
// An empty value is written "-"; line breaks inside a value become " / ". No password is ever
// part of it (the route names the proxy without any login). Before an entry is added to a file
// larger than kRotateBytes, the file is renamed to the same name with ".1" (replacing an older
// one), so the log keeps at most two files.
#pragma once

#include <cstdint>
#include <optional>

#include "core/String.h"
#include "ui/UI.h"

class TRunLog {
 public:
  static constexpr int64_t kRotateBytes = 1 << 20;

  // Starts the clock and resets the process's traffic tally (server/Traffic.h).
  TRunLog();

  String Phase;          // "download", "instalação", or what ended the start before a phase
  String VersionBefore;  // installed when the start began
  String VersionAfter;   // installed, or downloaded and waiting to be installed, at the end
  int ExitStatus = 0;
  String Error;  // the first error the start reported; empty when none
  // Which way each byte of the package came (whole download, resumed part, patch...): filled
  // by the steps that choose between them; empty = not told.
  String ByteOrigins;

  // The entry's message line, with the bytes received, the route and the duration taken from
  // the traffic tally and the clock now.
  String Text() const;
  // Rotates the file when needed and appends the entry. Never throws: a log that cannot be
  // written does not change the outcome of the start.
  void Write() const;

 private:
  uint64_t FStartMs;
};

// A user interface that forwards everything to another and keeps the text of the first error
// dialog shown through it, for the log.
class TErrorRecorder : public ui::IUserInterface {
 public:
  explicit TErrorRecorder(ui::IUserInterface& target) : FTarget(target) {}
  const String& FirstError() const { return FFirstError; }

  ui::TModalResult ShowDialog(const ui::TDialogRequest& request) override;
  std::optional<String> AskText(const ui::TInputRequest& r) override { return FTarget.AskText(r); }
  void SetTitle(const String& title) override { FTarget.SetTitle(title); }
  String Title() const override { return FTarget.Title(); }
  void Terminate() override { FTarget.Terminate(); }
  bool Terminated() const override { return FTarget.Terminated(); }
  void ProcessMessages() override { FTarget.ProcessMessages(); }
  void SetCursor(ui::TCursor cursor) override { FTarget.SetCursor(cursor); }
  ui::ISplashWindow& Splash() override { return FTarget.Splash(); }
  ui::ITrayIcon& Tray() override { return FTarget.Tray(); }
  void SetIcon(const std::vector<ui::TBitmap>& images) override { FTarget.SetIcon(images); }
  void SetMainFormOnTaskBar(bool value) override { FTarget.SetMainFormOnTaskBar(value); }
  std::unique_ptr<ui::ITimer> CreateTimer() override { return FTarget.CreateTimer(); }
  void Run() override { FTarget.Run(); }

 private:
  ui::IUserInterface& FTarget;
  String FFirstError;
};

// One start's entry, written when the scope ends (also when an exception leaves it): the
// versions before and after, the exit status and the first error dialog shown meanwhile.
// `exitStatus` is read at the end. The phase is set by the caller; a start that ended before
// choosing one is named by its exit status.
class TRunLogScope {
 public:
  explicit TRunLogScope(const int& exitStatus);
  ~TRunLogScope();
  TRunLogScope(const TRunLogScope&) = delete;
  TRunLogScope& operator=(const TRunLogScope&) = delete;

  TRunLog Entry;

 private:
  const int& FExitStatus;
  TErrorRecorder FRecorder;
  ui::ScopedUI FRecording;
};
