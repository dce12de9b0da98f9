// Expanding PATH arguments: the order of files and subdirectories, the
// extension in any case, and what a missing or empty directory gives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hushkit/common/inputs/input_paths.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace hush {

namespace {

// Builds one tree of files, directories and links for each test. The files hold a single byte and
// are still listed without an error, so expansion goes by names and file types, not by audio
// content.
class InputPaths : public testing::Test {
 protected:
  void SetUp() override {
    // Parents come before their children, because mkdir makes one level at a time.
    for (const char* dir : {"d", "d/sub1", "d/sub1/deeper", "d/sub2", "d/x.wav", "d/empty", "e"}) {
      ASSERT_EQ(mkdir((root / dir).c_str(), 0755), 0) << dir;
    }
    // notes.txt, wav and .wav.bak are there to be left out.
    for (const char* file : {"d/b.wav", "d/a.WAV", "d/C.wav", "d/Z.Wav", "d/a b.wav", "d/\xc3\xa9.wav",
                             "d/notes.txt", "d/wav", "d/.wav.bak", "d/sub1/m.wav", "d/sub1/deeper/n.wav",
                             "d/sub2/k.wav", "d/x.wav/y.wav", "e/only.txt", "single.wav"}) {
      WriteBytes(root / file, Bytes{1});
    }
    // One link to a directory and one to a file: the first is not followed even when recursive,
    // the second is listed like a file under its own name.
    ASSERT_EQ(symlink((root / "d/sub1").c_str(), (root / "d/link").c_str()), 0);
    ASSERT_EQ(symlink((root / "d/b.wav").c_str(), (root / "d/linked.wav").c_str()), 0);
  }

  // Gives each entry as its path below root, with " ! " and the error appended if it has one, so
  // that one list of strings checks order, paths and errors together.
  std::vector<std::string> Expand(const std::vector<std::string>& args, bool recursive,
                                  std::vector<InputNote>* notes = nullptr) const {
    std::vector<InputNote> ignored;
    std::vector<std::string> out;
    for (const InputEntry& entry : ExpandInputs(args, recursive, notes ? *notes : ignored)) {
      // The + 1 drops the separator after root. Entries must lie below root, since substr throws
      // when the start is past the end.
      out.push_back(entry.path.substr(root.path().size() + 1) + (entry.error.empty() ? "" : " ! " + entry.error));
    }
    return out;
  }

  TempDir root;
};

// Byte order: upper case before lower, ' ' before '.', bytes over 0x7F last.
const std::vector<std::string> kTopFiles = {"d/C.wav",  "d/Z.Wav",      "d/a b.wav",
                                            "d/a.WAV",  "d/b.wav",      "d/linked.wav",
                                            "d/\xc3\xa9.wav"};

TEST_F(InputPaths, ADirectoryGivesItsWavFilesInByteOrder) {
  EXPECT_EQ(Expand({root / "d"}, false), kTopFiles);
}

TEST_F(InputPaths, RecursiveAddsSubdirectoriesDepthFirstAfterTheFiles) {
  std::vector<std::string> expected = kTopFiles;
  // "link" points at sub1 and is not followed; "x.wav" is a directory.
  for (const char* more : {"d/sub1/m.wav", "d/sub1/deeper/n.wav", "d/sub2/k.wav", "d/x.wav/y.wav"}) {
    // A directory's own files come before those of its subdirectories, so sub1/m.wav precedes
    // sub1/deeper/n.wav, and sub1 is finished before sub2 begins.
    expected.push_back(more);
  }
  EXPECT_EQ(Expand({root / "d"}, true), expected);
}

TEST_F(InputPaths, ArgumentsKeepTheirOrderAndFilesNeedNoWavExtension) {
  // The extension matters only for what a directory lists; e/only.txt is named directly and is
  // kept. A missing path holds its place as an entry with an error, and the arguments after it are
  // still expanded.
  const std::vector<std::string> expected = {"e/only.txt", "d/sub2/k.wav", "single.wav", "missing.wav ! no such file or directory",
                                             "d/sub1/m.wav"};
  EXPECT_EQ(Expand({root / "e/only.txt", root / "d/sub2", root / "single.wav", root / "missing.wav", root / "d/sub1"},
                   false),
            expected);
}

TEST_F(InputPaths, ATrailingSeparatorIsNotDoubled) {
  EXPECT_EQ(Expand({root / "d/sub2/"}, false), std::vector<std::string>{"d/sub2/k.wav"});
}

TEST_F(InputPaths, ADirectoryWithoutWavFilesGivesANoteAndNoEntries) {
  std::vector<InputNote> notes;
  // The note is separate from the entries: a directory with nothing to offer is no failed input.
  // Notes follow the order of the arguments.
  EXPECT_EQ(Expand({root / "e", root / "d/empty"}, false, &notes), std::vector<std::string>{});
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].path, root / "e");
  EXPECT_EQ(notes[1].path, root / "d/empty");
}

// Guards a note that said ".wav" whatever extensions were looked for.
TEST_F(InputPaths, TheNoteNamesTheExtensionsLookedFor) {
  const struct {
    std::vector<std::string> extensions;
    bool recursive;
    std::string note;
  } cases[] = {
      {{"wav"}, false, "no .wav files in the directory"},
      {{"wav"}, true, "no .wav files in the directory or below it"},
      {{"mp3"}, false, "no .mp3 files in the directory"},
      {{"wav", "flac"}, false, "no .wav or .flac files in the directory"},
      {{"aiff", "aif", "aifc"}, true, "no .aiff, .aif or .aifc files in the directory or below it"},
  };
  for (const auto& c : cases) {
    std::vector<InputNote> notes;
    // The extensions are given without their dot. Expand passes no list and gets .wav files.
    EXPECT_TRUE(ExpandInputs({root / "e"}, c.recursive, notes, &c.extensions).empty());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].reason, c.note);
  }
}

TEST_F(InputPaths, AnUnreadableDirectoryIsAnError) {
  // Root can read a directory of mode 0, so the expected error would not occur.
  if (geteuid() == 0) GTEST_SKIP() << "root lists every directory whatever its mode";
  ASSERT_EQ(chmod((root / "d/sub2").c_str(), 0), 0);
  const auto got = Expand({root / "d/sub2"}, false);
  // The mode is restored before the checks, because a failing ASSERT returns at once and would
  // leave the directory unreadable.
  chmod((root / "d/sub2").c_str(), 0755);
  ASSERT_EQ(got.size(), 1u);
  // A prefix test: rfind from position 0 can match only at the start, and whatever follows in the
  // message is left open.
  EXPECT_EQ(got[0].rfind("d/sub2 ! cannot list the directory", 0), 0u) << got[0];
}

TEST(HasWavExtension, MatchesAnyCaseAndNothingElse) {
  // A name that is nothing but the extension counts. The dot is required and the match must reach
  // the end of the name, so "wav" and "a.wav " with its trailing space do not.
  for (const char* yes : {"a.wav", "a.WAV", "a.wAv", ".wav", "x.y.Wav"}) EXPECT_TRUE(HasWavExtension(yes)) << yes;
  for (const char* no : {"wav", "a.wave", "a.wav ", "a_wav", "a.wa", "", "a.gap"}) {
    EXPECT_FALSE(HasWavExtension(no)) << no;
  }
}

}  // namespace

}  // namespace hush
