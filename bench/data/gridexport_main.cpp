// Exports a grid over a query of ROWS records (default 1,048,575: with the title row,
// a full sheet) to FILE with TUtil::GridToExcelFile, and reports the process's memory: what
// the data set holds, and the peak of the export beyond it. Memory is read from the kernel's
// /proc/self files, so this runs on Linux only.
// Usage: bench_gridexport FILE [ROWS]. Prints "key value" lines; exit code 0 on success.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/FormatSettings.h"
#include "core/Text.h"
#include "data/DBGrid.h"
#include "data/Query.h"
#include "util/UUtils.h"

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
long StatusKiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

// Starts a new peak: the kernel sets VmHWM to the current resident size.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return bool(clear.flush());
}

double MiB(long kib) { return kib / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [ROWS]\n", argv[0]);
    return 2;
  }
  const long rows = argc > 2 ? std::atol(argv[2]) : 1048575;
  FormatSettings() = TFormatSettings::Brazil();

  // The records come from a table in a database file, so that SQLite's own cache stays small
  // and what the process gains while the query opens is the data set.
  const std::string database = std::string(argv[1]) + ".db";
  std::remove(database.c_str());
  TZConnection connection;
  connection.Database = FromUtf8(database);
  // Every tenth name looks like a formula; it must stay text.
  connection.ExecuteDirect(
      u"CREATE TABLE NOTA (ID INTEGER, NOME VARCHAR(60), VALOR NUMERIC(15,2), EMISSAO DATE);"
      u"INSERT INTO NOTA WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I "
      u"< " +
      IntToStr(int64_t(rows)) +
      u") SELECT I, CASE WHEN I % 10 = 0 THEN '=HYPERLINK(\"x\";\"' || I || '\")' "
      u"ELSE 'Cliente ' || I END, (I % 100000) + 0.25, "
      u"date('2026-03-01', '+' || (I % 28) || ' days') FROM N;");
  TZQuery data;
  data.Connection = &connection;
  data.SQL.SetText(u"SELECT ID, NOME, VALOR, EMISSAO FROM NOTA");
  const long beforeOpen = StatusKiB("VmRSS");
  data.Open();
  const long withData = StatusKiB("VmRSS");

  TDataSource source;
  source.DataSet = &data;
  TDBGrid grid;
  grid.DataSource = &source;
  for (const char16_t* name : {u"ID", u"NOME", u"VALOR", u"EMISSAO"}) grid.Columns.Add(name);

  if (!ResetPeak()) std::fprintf(stderr, "the peak could not be reset; it includes the load\n");
  const auto began = std::chrono::steady_clock::now();
  const bool saved = TUtil::GridToExcelFile(grid, FromUtf8(argv[1]));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const long peak = StatusKiB("VmHWM");

  std::printf("rows %ld\n", rows);
  std::printf("saved %s\n", saved ? "yes" : "no");
  std::printf("data_set_mib %.1f\n", MiB(withData - beforeOpen));
  std::printf("rss_with_data_set_mib %.1f\n", MiB(withData));
  std::printf("export_peak_mib %.1f\n", MiB(peak));
  std::printf("export_beyond_data_set_mib %.1f\n", MiB(peak - withData));
  std::printf("export_seconds %.1f\n", seconds);
  data.Close();
  connection.Disconnect();
  std::remove(database.c_str());
  return saved ? 0 : 1;
}
