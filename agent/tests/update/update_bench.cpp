// Run by hand, never by ctest:
//   build/<dir>/agent/tests/update/qor_agent_update_bench [rounds]
// Verifies (SHA-256 and Ed25519) and unpacks a 100 MiB release package the way the
// agent does, and for comparison runs `sha256sum` and `unzip` on the same file. Prints
// the median of each and the ratio of ours to the two tools, both one after the other
// and started side by side (concurrently, as our two digests run). Goal: at most 1.2.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_package.h"
#include "update/package_verify.h"
#include "update/zip_extract.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qor::agent::update_testing::PackageEntry;

namespace {

// A release-like mix: executables and libraries that compress moderately, already
// compressed assets that do not, and text.
std::vector<PackageEntry> release_files() {
  // Fixed seed, so every run of the bench builds the same package bytes and results stay
  // comparable across runs.
  std::mt19937_64 rng(42);
  std::vector<PackageEntry> files;
  auto random_bytes = [&](std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
  };
  auto binary_like = [&](std::size_t n) {  // repeats with variation: deflates to ~40%
    std::string s;
    s.reserve(n);
    // One random 4 KiB block is the base of every chunk in the file, which gives deflate repeats
    // to find.
    const std::string block = random_bytes(4096);
    while (s.size() < n) {
      std::string b = block;
      // Overwrites 600 random positions of the copy; indices may repeat, so at most 600 of the
      // 4096 bytes differ.
      for (int i = 0; i < 600; ++i) b[rng() % b.size()] = static_cast<char>(rng());
      s += b;
    }
    s.resize(n);
    return s;
  };
  // Raw sizes are 64 MiB of binary-like files, 72 MiB of random assets and a little over 4 MiB of
  // text, about 140 MiB before compression.
  files.push_back({"agent/QOR.Agent.exe", binary_like(12 << 20), 0100755});
  files.push_back({"agent/sing-box.exe", binary_like(30 << 20), 0100755});
  files.push_back({"agent/qor-updater.exe", binary_like(2 << 20), 0100755});
  files.push_back({"qor_client.exe", binary_like(20 << 20), 0100755});
  for (int i = 0; i < 18; ++i) {
    files.push_back({"assets/pack" + std::to_string(i) + ".bin", random_bytes(4 << 20), 0100644});
  }
  std::string text;
  while (text.size() < (4 << 20)) text += "QOR release notes line " + std::to_string(text.size()) + "\n";
  files.push_back({"docs/notes.txt", text, 0100644});
  return files;
}

double seconds_of(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Takes the samples by value so sorting leaves the caller's vector untouched; with an even count
// it picks the upper middle value, e.g. v[2] of four, and rounds is at least 1, so v is never
// empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Looks the tool up on PATH; a spawn failure, such as a missing tool, throws, and main catches
// nothing, so the bench then ends through std::terminate.
qor::process::ChildProcess start_tool(const std::string& tool, const std::vector<std::string>& args) {
  qor::process::SpawnOptions options;
  options.search_path = true;
  auto child = qor::process::ChildProcess::spawn(tool, args, options);
  if (!child) throw std::runtime_error(child.error().to_string());
  return std::move(*child);
}

// A failed wait or any nonzero exit code throws.
void finish_tool(qor::process::ChildProcess& child) {
  auto run = qor::process::run_to_end(child);
  if (!run || run->status.code != 0) throw std::runtime_error("tool failed");
}

void run_tool(const std::string& tool, const std::vector<std::string>& args) {
  auto child = start_tool(tool, args);
  finish_tool(child);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi yields 0 for text that is not a number, and max turns that and any negative count into
  // one round; without an argument, five rounds.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path root = fs::temp_directory_path() / "qor-update-bench";
  // Clears what an earlier run left, including one that returned early on a verify or extract
  // error.
  fs::remove_all(root);
  fs::create_directories(root);
  std::printf("building the package...\n");
  const std::string package = qor::agent::update_testing::make_zip(release_files());
  const fs::path file = root / "package.zip";
  // Only the external tools read this file; our side works on the in-memory string, so its time
  // excludes reading from disk.
  std::ofstream(file, std::ios::binary).write(package.data(), static_cast<std::streamsize>(package.size()));
  const auto key = qor::agent::update_testing::SigningKey::generate();
  const std::string sha = qor::agent::update_testing::sha256_of(package);
  const std::string sig = key.sign_hex(package);
  std::printf("package: %.1f MiB\n", static_cast<double>(package.size()) / (1 << 20));

  // ours spans t0..t1, tools is the sequential sum t1..t3, and side_by_side spans t4..t5.
  std::vector<double> ours, tools, hash_only, unzip_only, side_by_side;
  for (int r = 0; r < rounds; ++r) {
    fs::remove_all(root / "ours");
    fs::remove_all(root / "tools");
    fs::create_directories(root / "ours");
    // Timed together: the digest and signature check, then extraction into a freshly emptied
    // directory.
    auto t0 = Clock::now();
    if (auto st = qor::agent::update::verify_package(package, sha, sig, key.public_hex); !st) {
      std::fprintf(stderr, "verify: %s\n", st.error().to_string().c_str());
      return 1;
    }
    if (auto st = qor::agent::update::extract_package(package, root / "ours"); !st) {
      std::fprintf(stderr, "extract: %s\n", st.error().to_string().c_str());
      return 1;
    }
    auto t1 = Clock::now();
    run_tool("sha256sum", {file.string()});
    auto t2 = Clock::now();
    run_tool("unzip", {"-q", "-o", file.string(), "-d", (root / "tools").string()});
    auto t3 = Clock::now();
    // Removed outside every timed span, so the side-by-side unzip extracts into an empty
    // directory, as the sequential one did.
    fs::remove_all(root / "tools");
    auto t4 = Clock::now();
    // Both children are started before either is waited on, so they run at once and t5 marks the
    // finish of the slower one.
    auto hasher = start_tool("sha256sum", {file.string()});
    auto unzipper = start_tool("unzip", {"-q", "-o", file.string(), "-d", (root / "tools").string()});
    finish_tool(hasher);
    finish_tool(unzipper);
    auto t5 = Clock::now();
    side_by_side.push_back(seconds_of(t5 - t4));
    ours.push_back(seconds_of(t1 - t0));
    hash_only.push_back(seconds_of(t2 - t1));
    unzip_only.push_back(seconds_of(t3 - t2));
    tools.push_back(seconds_of(t3 - t1));
    std::printf("round %d: ours %.3f s, sha256sum %.3f s + unzip %.3f s = %.3f s, side by side %.3f s\n", r + 1,
                ours.back(), hash_only.back(), unzip_only.back(), tools.back(), side_by_side.back());
  }
  // Ratios are taken of the medians, not as medians of per-round ratios.
  std::printf("median: ours %.3f s; sha256sum then unzip %.3f s (ratio %.2f); side by side %.3f s (ratio %.2f); "
              "goal <= 1.20\n",
              median(ours), median(tools), median(ours) / median(tools), median(side_by_side),
              median(ours) / median(side_by_side));
  fs::remove_all(root);
  return 0;
}
