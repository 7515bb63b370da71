// The plan over real files whose contents are only what the plan looks
// at: which named file is taken as another's earlier output, and which job
// is refused for where its writes would land, whatever order the names
// come in.
#include "app/plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "image/writer.h"
#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace fs = std::filesystem;

namespace {

// A plan written short: "run", or the line a job that is not run prints,
// with the folder's path taken out.
std::vector<std::string> plansOf(const fs::path& dir, const std::vector<std::string>& names,
                                 const std::set<std::pair<std::string, std::string>>& copies,
                                 std::vector<std::pair<std::string, std::string>>* asked) {
  const std::string folder = dir.string() + "/";
  const auto shorten = [&](std::string text) {
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder))
      text.erase(at, folder.size());
    return text;
  };
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(folder + name);
  const auto isEarlierOutput = [&](const Job& job, const PlannedWrite&,
                                   const PlannedInput& candidate) {
    asked->emplace_back(shorten(job.input->name), shorten(candidate.name));
    return copies.count(asked->back()) > 0;
  };
  std::vector<std::string> shown;
  for (const Job& job : planRun(paths, isEarlierOutput).jobs)
    shown.push_back(job.kind == Job::Kind::Rip ? "run" : shorten(job.line));
  return shown;
}

// Files that are WAVE rips as far as their first bytes tell.
void writeRips(const fs::path& dir, const std::vector<std::string>& names) {
  const std::vector<std::uint8_t> header = canonicalHeader(1);
  for (const std::string& name : names)
    if (!fs::exists(dir / name)) writeFile(dir / name, std::string(header.begin(), header.end()));
}

}  // namespace

TEST(Plan, AFileInACopysPlaceIsTheCopyOnlyWhenItHoldsOne) {
  const std::string copyOfA = "File is an earlier repaired copy of a.wav: not scanned.";
  const struct {
    const char* what;
    std::vector<std::string> names;
    std::set<std::pair<std::string, std::string>> copies;  // (rip, copy) that hold
    std::vector<std::string> want;
  } cases[] = {
      {"a copy after its rip",
       {"a.wav", "a_fixed.wav"},
       {{"a.wav", "a_fixed.wav"}},
       {"run", copyOfA}},
      {"a copy before its rip",
       {"a_fixed.wav", "a.wav"},
       {{"a.wav", "a_fixed.wav"}},
       {copyOfA, "run"}},
      {"a rip in the copy's place",
       {"a.wav", "a_fixed.wav"},
       {},
       {"Rip a.wav refused: its copy a_fixed.wav would replace the named rip a_fixed.wav!", "run"}},
      {"the rip named twice",
       {"a.wav", "./a.wav", "a_fixed.wav"},
       {{"a.wav", "a_fixed.wav"}, {"./a.wav", "a_fixed.wav"}},
       {"run", "Rip ./a.wav refused: its copy ./a_fixed.wav would replace the copy of a.wav!",
        copyOfA}},
      // a.raw's copy is a_fixed.wav too: a.wav may not replace it.
      {"another rip's copy",
       {"a.wav", "a.raw", "a_fixed.wav"},
       {{"a.raw", "a_fixed.wav"}},
       {"Rip a.wav refused: its copy a_fixed.wav would replace the named rip a_fixed.wav!", "run",
        "File is an earlier repaired copy of a.raw: not scanned."}},
      // a_fixed's copy has the name a_fixed.wav's would have, but a copy
      // writes nothing.
      {"a rip whose copy a copy would have",
       {"a.wav", "a_fixed.wav", "a_fixed"},
       {{"a.wav", "a_fixed.wav"}},
       {"run", copyOfA, "run"}},
      // What an older run that repaired its copies again left.
      {"a copy of a copy",
       {"a_fixed_fixed.wav", "a_fixed.wav", "a.wav"},
       {{"a.wav", "a_fixed.wav"}, {"a_fixed.wav", "a_fixed_fixed.wav"}},
       {"File is an earlier repaired copy of a_fixed.wav: not scanned.", copyOfA, "run"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("plan");
    writeRips(dir.path(), c.names);
    std::vector<std::pair<std::string, std::string>> asked;
    EXPECT_EQ(plansOf(dir.path(), c.names, c.copies, &asked), c.want);
  }
}

TEST(Plan, OnlyAFileInARunningJobsWritesPlaceIsCompared) {
  TempDir dir("plan-asked");
  writeRips(dir.path(), {"a.wav", "b.wav", "a_fixed.flac", "c_fixed.wav"});
  std::vector<std::pair<std::string, std::string>> asked;
  EXPECT_EQ(plansOf(dir.path(), {"a.wav", "b.wav", "a_fixed.flac", "c_fixed.wav"}, {}, &asked),
            (std::vector<std::string>{"run", "run", "run", "run"}));
  EXPECT_TRUE(asked.empty());
  writeRips(dir.path(), {"a_fixed.wav"});
  plansOf(dir.path(), {"b.wav", "a_fixed.wav", "a.wav"}, {}, &asked);
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"a.wav", "a_fixed.wav"}}));
}

TEST(Plan, ASheetsCopyDiffersFromItOnlyInFileNamesThatAreCopies) {
  PlannedSheet original;
  original.name = "disc.cue";
  original.text =
      "REM GENRE Folk\r\nFILE \"music/disc.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n"
      "    INDEX 01 00:00:00\r\n";
  std::string why;
  ASSERT_TRUE(parseCueSheet(original.text, &original.sheet, &why)) << why;
  const auto withFile = [&](const std::string& file) {
    std::string text = original.text;
    text.replace(text.find("\"music/disc.wav\""), 16, file);
    return text;
  };
  const struct {
    std::string copy;
    bool is;
  } cases[] = {
      {withFile("\"disc_fixed.wav\""), true},
      {withFile("\"music/disc_fixed.flac\""), true},
      {original.text, true},
      {withFile("\"other_fixed.wav\""), false},
      {withFile("disc_fixed.wav"), false},  // unquoted: not as the copy writes it
      {withFile("\"disc_fixed.wav\"").replace(10, 4, "Jazz"), false},
      {"FILE \"disc_fixed.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSheetCopyOf(original, c.copy), c.is) << c.copy;
}

TEST(Plan, AFileIsToldFromItsFirstBytesAndASheetByItsName) {
  TempDir dir("plan-kinds");
  const std::string riff("RIFF\0\0\0\0", 8);
  const struct {
    const char* name;
    std::string bytes;
    InputKind kind;
  } cases[] = {
      {"a.wav", riff + "WAVE", InputKind::Wave},  // the shortest file told as WAVE
      {"b.wav", riff + "WAV", InputKind::Other},
      {"c.wav", "RIFX" + std::string(4, '\0') + "WAVE", InputKind::Other},
      {"d.flac", "fLaC", InputKind::Flac},
      {"e.wav", "fLaC", InputKind::Flac},  // by content, whatever the name
      {"f.CUE", "REM\n", InputKind::CueSheet},
      {"g.cue", riff + "WAVE", InputKind::Wave},
      {"h.log", "Exact\n", InputKind::Other},
      {"i.wav", "RF64" + std::string(4, '\xFF') + "WAVE", InputKind::Wave},
  };
  std::vector<std::string> names;
  for (const auto& c : cases) {
    writeFile(dir / c.name, c.bytes);
    names.push_back((dir / c.name).string());
  }
  const RunPlan plan = planRun(names);
  ASSERT_EQ(plan.jobs.size(), std::size(cases));
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(plan.jobs[i].named->kind, cases[i].kind);
    // Only audio plans a copy.
    const bool audio = cases[i].kind == InputKind::Wave || cases[i].kind == InputKind::Flac;
    EXPECT_EQ(plan.jobs[i].writes.empty(), !audio);
  }
}

// A sheet's BINARY or MOTOROLA file is raw PCM in that byte order, its
// copy keeping its type; a file whose bytes say what it is is read as that,
// whatever the sheet calls it.
TEST(Plan, ASheetsBinaryOrMotorolaFileIsARawImage) {
  TempDir dir("plan-raw");
  const std::string tracks = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  const struct {
    const char* file;
    const char* type;
    std::string bytes;
    InputKind kind;
    const char* copy;
  } cases[] = {
      {"a.bin", "BINARY", std::string(2352, '\0'), InputKind::RawPcm, "a_fixed.bin"},
      {"b.img", "MOTOROLA", std::string(2352, '\x01'), InputKind::RawPcmBigEndian, "b_fixed.img"},
      {"c.bin", "binary", "", InputKind::RawPcm, "c_fixed.bin"},
      {"d", "Motorola", "x", InputKind::RawPcmBigEndian, "d_fixed"},
      {"e.bin", "BINARY", std::string("RIFF\0\0\0\0WAVE", 12), InputKind::Wave, "e_fixed.wav"},
      {"f.bin", "MOTOROLA", "fLaC", InputKind::Flac, "f_fixed.flac"},
      {"g.bin", "AIFF", std::string(2352, '\0'), InputKind::Other, "g_fixed.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    writeFile(dir / c.file, c.bytes);
    const std::string sheet = std::string(c.file) + ".cue";
    writeFile(dir / sheet, "FILE \"" + std::string(c.file) + "\" " + c.type + "\n" + tracks);
    const RunPlan plan = planRun({(dir / sheet).string()});
    ASSERT_EQ(plan.jobs.size(), 1u);
    const Job& job = plan.jobs.front();
    ASSERT_EQ(job.kind, Job::Kind::Disc);
    EXPECT_EQ(job.input->kind, c.kind);
    ASSERT_EQ(job.writes.size(), 2u);
    EXPECT_EQ(job.writes.front().path, (dir / c.copy).string());
  }
  // Its sheet's copy names the copy of that type.
  PlannedSheet original;
  original.text = "FILE \"disc.bin\" BINARY\n" + tracks;
  std::string why;
  ASSERT_TRUE(parseCueSheet(original.text, &original.sheet, &why)) << why;
  std::string copy = original.text;
  EXPECT_TRUE(isSheetCopyOf(original, copy.replace(5, 10, "\"disc_fixed.bin\"")));
  original.text = "FILE \"disc.bin\" WAVE\n" + tracks;
  ASSERT_TRUE(parseCueSheet(original.text, &original.sheet, &why)) << why;
  copy = original.text;
  EXPECT_FALSE(isSheetCopyOf(original, copy.replace(5, 10, "\"disc_fixed.bin\"")));
}

// A sheet's FILE is looked for as its bytes, then as Windows-1252 in UTF-8
// when those bytes are not UTF-8, each also with backslashes as separators;
// then the same stem as FLAC, then as WAVE, which standard error is told of.
TEST(Plan, ASheetsFileIsLookedForInEachFormOfItsName) {
  const struct {
    const char* what;
    std::string file;                 // as the FILE line writes it
    std::vector<std::string> exists;  // beside the sheet
    std::string read;                 // what the disc reads; empty: refused
    bool note;                        // standard error says what was taken
  } cases[] = {
      {"as written", "a.wav", {"a.wav", "a.flac"}, "a.wav", false},
      {"Windows-1252", "Caf\xE9.wav", {"Caf\xC3\xA9.wav"}, "Caf\xC3\xA9.wav", false},
      {"its bytes before Windows-1252",
       "Caf\xE9.wav",
       {"Caf\xE9.wav", "Caf\xC3\xA9.wav"},
       "Caf\xE9.wav",
       false},
      {"backslashes", "..\\audio\\a.wav", {"audio/a.wav"}, "sheets/../audio/a.wav", false},
      {"a name with a backslash in it", "x\\a.wav", {"x\\a.wav", "x/a.wav"}, "x\\a.wav", false},
      {"Windows-1252 and backslashes",
       "M\xFCsik\\a.wav",
       {"M\xC3\xBCsik/a.wav"},
       "M\xC3\xBCsik/a.wav",
       false},
      {"compressed", "a.wav", {"a.flac"}, "a.flac", true},
      {"FLAC before WAVE", "a.ape", {"a.wav", "a.flac"}, "a.flac", true},
      {"WAVE", "a.ape", {"a.wav"}, "a.wav", true},
      {"WAVE before WavPack", "a.ape", {"a.wv", "a.wav"}, "a.wav", true},
      {"WavPack", "a.wav", {"a.wv"}, "a.wv", true},
      {"no ending", "a", {"a.wav"}, "a.wav", true},
      {"compressed, with backslashes",
       "..\\audio\\a.wav",
       {"audio/a.flac"},
       "sheets/../audio/a.flac",
       true},
      {"a dot in a folder only", "v.2/a", {"v.2/a.flac"}, "v.2/a.flac", true},
      {"nothing of the name", "a.wav", {"b.flac", "a.wav.flac"}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("plan-file-forms");
    const bool inSheets = c.file.starts_with("..");
    const fs::path sheetFolder = inSheets ? dir / "sheets" : dir.path();
    fs::create_directories(sheetFolder);
    for (const std::string& name : c.exists) {
      fs::create_directories((dir / name).parent_path());
      writeRips(dir.path(), {name});
    }
    const fs::path sheet = dir / (inSheets ? "sheets/disc.cue" : "disc.cue");
    writeFile(sheet,
              "FILE \"" + c.file + "\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    const RunPlan plan = planRun({sheet.string()});
    ASSERT_EQ(plan.jobs.size(), 1u);
    const Job& job = plan.jobs[0];
    const std::string folder = dir.path().string() + "/";
    if (c.read.empty()) {
      EXPECT_EQ(job.kind, Job::Kind::Refused);
      EXPECT_EQ(job.line, "Cue sheet " + sheet.string() + ", line 1: cannot open " + folder +
                              c.file + ": No such file or directory");
      continue;
    }
    ASSERT_EQ(job.kind, Job::Kind::Disc) << job.line;
    EXPECT_EQ(job.input->name, folder + c.read);
    EXPECT_EQ(job.warning, c.note
                               ? sheet.string() + ", line 1: there is no " + sheetFolder.string() +
                                     "/" + c.file + "; " + folder + c.read + " is read in its place"
                               : "");
  }
}

TEST(Plan, ASheetsCopyNamesACopyInTheFormItsFileIsNamedIn) {
  const struct {
    std::string own;
    std::string copy;
  } cases[] = {
      {"a.wav", "a_fixed.flac"},
      {"music/.a.wav", "music/a_fixed.flac"},
      {"..\\audio\\a.wav", "..\\audio\\a_fixed.flac"},
      {"..\\audio\\.a.wav", "..\\audio\\a_fixed.flac"},
      {"M\xFCsik\\Caf\xE9.wav", "M\xFCsik\\Caf\xE9_fixed.flac"},
  };
  for (const auto& c : cases) EXPECT_EQ(sheetCopyName(c.own, kFlacCopyEnding), c.copy) << c.own;
}
