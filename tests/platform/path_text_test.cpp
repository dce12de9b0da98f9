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

}  // namespace

}  // namespace hush
