// What the two install paths (the full package, the release prepared file by file) share:
// the package's identity and attempt count, the room they need, the texts they show.
#pragma once

#include <cstdint>
#include <string>

#include "core/String.h"

namespace steps {

// velmo.ini in the program folder.
String ConfigFile();

// Starts on which the same package may fail before it is dropped.
constexpr int kMaxAttempts = 3;
// Room kept free beyond the package's uncompressed bytes: a block per file for the file
// system's rounding, and a little for the journal and the configuration files.
constexpr int64_t kSlackPerFile = 4096;
constexpr int64_t kSlack = 1 << 20;
constexpr int kProgressInstalling = 20;
constexpr int kProgressStaged = 90;

// The install attempts per package, in the updater's own INI (section Atualizacao): Pacote
// identifies the package by its signature, Tentativas counts the starts that tried it.
extern const char16_t kAttemptsSection[];

// The start of every message of an install that was undone.
extern const char16_t kUndone[];

// The package's identity: the signature line of its signature file.
String PackageId(const std::string& sigText);

// Counts one more start that tries the package `id`; answers the count, this one included.
int CountAttempt(const String& id);

// Tells the user that the package's (or the manifest's) signature does not check out, and why.
void ShowInvalidSignature(const String& reason);

// True when velmo.ini can be replaced (or created): what the final steps need.
bool ConfigWritable();

}  // namespace steps
