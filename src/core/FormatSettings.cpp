#include "core/FormatSettings.h"

TFormatSettings& FormatSettings() {
  static TFormatSettings settings = TFormatSettings::Brazil();
  return settings;
}
