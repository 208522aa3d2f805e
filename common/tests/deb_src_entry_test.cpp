// scripts/deb-src-entry.sh, which setup.sh runs to give the cross build a deb-src entry:
// the entry copies the machine's own Debian entry for the release (its mirror, its
// components, its key), from deb822 files or one-line lists, and names no host of its own.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Run {
  int status = -1;
  std::string out;
};

Run entryFor(const fs::path& aptFolder) {
  const std::string command = "bash '" QOR_DEB_SRC_ENTRY "' '" + aptFolder.string() + "' bookworm 2>/dev/null";
  Run run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.out += buffer;
  run.status = ::pclose(pipe);
  return run;
}

TEST(DebSrcEntry, CopiesTheMachinesOwnDebianEntryForTheRelease) {
  struct File {
    std::string name;
    std::string text;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    std::string expected;  // empty: no entry, the script fails
  };
  const std::string mirrorStanza =
      "Types: deb-src\nURIs: http://mirror.lan/debian\nSuites: bookworm\nComponents: main contrib\n"
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n";
  const Case cases[] = {
      {"deb822 with a local mirror, security first",
       {{"sources.list.d/debian.sources",
         "Types: deb\nURIs: http://mirror.lan/debian-security\nSuites: bookworm-security\nComponents: main\n\n"
         "# the main archive\nTypes: deb\nURIs: http://mirror.lan/debian\nSuites: bookworm bookworm-updates\n"
         "Components: main contrib\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"}},
       mirrorStanza},
      {"a disabled stanza is passed over",
       {{"sources.list.d/a.sources",
         "Types: deb\nURIs: http://old.lan/debian\nSuites: bookworm\nComponents: main\nEnabled: no\n"},
        {"sources.list.d/b.sources",
         "Types: deb deb-src\nURIs: http://mirror.lan/debian\nSuites: bookworm\nComponents: main contrib\n"
         "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"}},
       mirrorStanza},
      {"one-line list with a signed-by option",
       {{"sources.list",
         "# deb http://nowhere/debian bookworm main\n"
         "deb http://mirror.lan/debian-security bookworm-security main\n"
         "deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.lan/debian "
         "bookworm main contrib\n"}},
       mirrorStanza},
      {"one-line list without options",
       {{"sources.list.d/mirror.list", "deb http://mirror.lan/debian bookworm main\n"}},
       "Types: deb-src\nURIs: http://mirror.lan/debian\nSuites: bookworm\nComponents: main\n"},
      {"only another release", {{"sources.list", "deb http://mirror.lan/debian trixie main\n"}}, ""},
  };
  for (const Case& c : cases) {
    const fs::path folder = fs::temp_directory_path() / ("qor-apt-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "sources.list.d");
    for (const File& f : c.files) std::ofstream(folder / f.name) << f.text;
    const auto run = entryFor(folder);
    if (c.expected.empty()) {
      EXPECT_NE(run.status, 0) << c.name;
      EXPECT_EQ(run.out, "") << c.name;
    } else {
      EXPECT_EQ(run.status, 0) << c.name;
      EXPECT_EQ(run.out, c.expected) << c.name;
    }
    fs::remove_all(folder);
  }
}

}  // namespace
