// Path text with POSIX separators: the root stays itself, a bare name has no
// directory, and a trailing separator leaves an empty name.
#include "platform/path_text.h"

#include <gtest/gtest.h>

namespace hush {

namespace {

struct PathCase {
  const char* path;
  const char* expected;
};

// Guards the pieces of /take.wav going to "" (the current directory)
// instead of "/".
TEST(PathTextTest, DirectoryOf) {
  const PathCase cases[] = {
      {"/", "/"},
      {"/x", "/"},
      {"/take.wav", "/"},
      {"x", ""},
      {"", ""},
      {"a/b/", "a/b"},
      {"a/b", "a"},
      {"/a/b.wav", "/a"},
      {"./x", "."},
  };
  for (const PathCase& c : cases) EXPECT_EQ(DirectoryOf(c.path), c.expected) << '"' << c.path << '"';
}

TEST(PathTextTest, JoinPath) {
  const struct {
    const char* directory;
    const char* name;
    const char* expected;
  } cases[] = {
      {"", "x.wav", "x.wav"},
      {"/", "x.wav", "/x.wav"},
      {"a", "x.wav", "a/x.wav"},
      {"a/", "x.wav", "a/x.wav"},
      {"/a/b", "x", "/a/b/x"},
      {"a", "", "a/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinPath(c.directory, c.name), c.expected) << '"' << c.directory << "\" + \"" << c.name << '"';
  }
}

TEST(PathTextTest, BaseName) {
  const PathCase cases[] = {
      {"/", ""}, {"/x", "x"}, {"x", "x"}, {"a/b/", ""}, {"a/b.c.wav", "b.c.wav"}, {"", ""}, {"/a/.take", ".take"},
  };
  for (const PathCase& c : cases) EXPECT_EQ(BaseName(c.path), c.expected) << '"' << c.path << '"';
}

TEST(PathTextTest, WithoutExtension) {
  const PathCase cases[] = {
      {"take.wav", "take"},
      {"take.1.wav", "take.1"},
      {"/a/take.wav", "/a/take"},
      {".take", ".take"},
      {"a/.take", "a/.take"},
      {"a/.take.wav", "a/.take"},
      {"take", "take"},
      {"a.b/take", "a.b/take"},  // a dot in a directory is no extension
      {"a.b/", "a.b/"},
      {"take.", "take"},
      {"/", "/"},
      {"", ""},
  };
  for (const PathCase& c : cases) EXPECT_EQ(WithoutExtension(c.path), c.expected) << '"' << c.path << '"';
}

// Worked by hand: "." and ".." go as text, never above the root.
TEST(PathTextTest, AbsolutePath) {
  const struct {
    const char* directory;
    const char* path;
    const char* expected;
  } cases[] = {
      {"/w", "set/a.wav", "/w/set/a.wav"},
      {"/w", "./set//a.wav", "/w/set/a.wav"},
      {"/w/x", "../a.wav", "/w/a.wav"},
      {"/w", "../../../a.wav", "/a.wav"},
      {"/w", "/abs/./b/../c.wav", "/abs/c.wav"},
      {"/w", "set/", "/w/set"},
      {"/w", "set/m.csv/..", "/w/set"},
      {"/", "a", "/a"},
      {"/w", ".", "/w"},
      {"/w", "..", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(AbsolutePath(c.directory, c.path), c.expected) << c.directory << " " << c.path;
}

TEST(PathTextTest, RelativePath) {
  const struct {
    const char* directory;
    const char* path;
    const char* expected;
  } cases[] = {
      {"/w/set", "/w/set/a.wav", "a.wav"},
      {"/w", "/w/set/a.wav", "set/a.wav"},
      {"/w/lists/a", "/w/set/a.wav", "../../set/a.wav"},
      {"/w/set", "/w/set", "."},
      {"/", "/a.wav", "a.wav"},
      {"/w/set", "/a.wav", "../../a.wav"},
      {"/w/se", "/w/set/a.wav", "../set/a.wav"},  // a common prefix of text is no common directory
  };
  for (const auto& c : cases) EXPECT_EQ(RelativePath(c.directory, c.path), c.expected) << c.directory << " " << c.path;
}

}  // namespace

}  // namespace hush
