// The release tool: keys, packages and signatures, checked with libsodium and libzip
// directly, and once through the real program the way a release engineer runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "child_process.h"
#include "file_text.h"
#include "json_util.h"
#include "package_builder.h"
#include "package_signature.h"
#include "release_commands.h"
#include "signing_key.h"

namespace qor::release {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Decodes hex with libsodium, expecting success, and trims the vector to the decoded count, so a
// short decode shows up as a size mismatch.
std::vector<unsigned char> from_hex(const std::string& hex) {
  std::vector<unsigned char> bytes(hex.size() / 2);
  size_t len = 0;
  EXPECT_EQ(sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, &len, nullptr), 0);
  bytes.resize(len);
  return bytes;
}

class ReleaseTool : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX and creates the folder, so each test gets a fresh directory that
  // TearDown removes with all its contents.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qor-release-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Creates the parents, writes the bytes, then sets the permissions exactly, whatever the umask
  // left.
  static void write(const fs::path& path, const std::string& text, fs::perms perms) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
  }

  // Runs the command in-process: exit code, standard output, standard error.
  static std::tuple<int, std::string, std::string> command(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = run_release_command(args, out, err);
    return {code, out.str(), err.str()};
  }

  fs::path dir_;
};

TEST_F(ReleaseTool, SignatureVerifiesWithThePublicKeyOverTheWholePackage) {
  // The trailing line break is accepted because from_hex trims surrounding white space.
  const auto key = SigningKey::from_hex(std::string(64, 'a') + "\n");
  ASSERT_TRUE(key.ok()) << key.error().to_string();
  // The explicit length keeps the bytes after the embedded NUL, which a plain C string would cut
  // off.
  const std::string package("PK\x03\x04 the package \0 with a NUL", 30);
  write(dir_ / "release.zip", package, fs::perms::owner_read | fs::perms::owner_write);
  auto signature = sign_package(dir_ / "release.zip", *key);
  ASSERT_TRUE(signature.ok()) << signature.error().to_string();

  EXPECT_THAT(signature->sha256, MatchesRegex("[0-9a-f]{64}"));
  EXPECT_THAT(signature->sig, MatchesRegex("[0-9a-f]{128}"));
  // libsodium's own SHA-256 of the same bytes must equal the decoded digest.
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(package.data()), package.size());
  EXPECT_EQ(from_hex(signature->sha256), std::vector<unsigned char>(digest.begin(), digest.end()));

  const auto sig = from_hex(signature->sig);
  const auto pub = from_hex(key->public_key_hex());
  ASSERT_EQ(sig.size(), 64U);
  ASSERT_EQ(pub.size(), 32U);
  EXPECT_EQ(crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(package.data()),
                                        package.size(), pub.data()),
            0);
  // Flipping the low bit of the last byte must make the same signature fail.
  std::string tampered = package;
  tampered.back() ^= 1;
  EXPECT_NE(crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(tampered.data()),
                                        tampered.size(), pub.data()),
            0);
  // Exact text: sha256 first, sig second, no spaces.
  EXPECT_EQ(signature_json(*signature),
            R"({"sha256":")" + signature->sha256 + R"(","sig":")" + signature->sig + R"("})");
}

TEST_F(ReleaseTool, RefusesABadKeyFile) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file at all
    const char* error;
  };
  // Each bad key must fail the sign command with code 1, nothing on out, and an error naming the
  // key file. "two seeds" is 64 characters long, so it passes the length check and fails only in
  // decoding, at the space.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, "read key file"},
      {"empty", "", "found 0 characters"},
      {"too short", std::string(63, '0'), "found 63 characters"},
      {"too long", std::string(66, '0'), "found 66 characters"},
      {"not hex", std::string(63, '0') + "g", "not hexadecimal"},
      {"two seeds", std::string(32, '0') + " " + std::string(31, '0'), "not hexadecimal"},
  };
  // One valid package serves all cases, so each failure comes from the key file.
  write(dir_ / "package.zip", "package", fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path key_file = dir_ / (std::string(c.name) + ".hex");
    if (c.content) write(key_file, *c.content, fs::perms::owner_read | fs::perms::owner_write);
    auto [code, out, err] = command({"sign", (dir_ / "package.zip").string(), "--key", key_file.string()});
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "");
    EXPECT_THAT(err, HasSubstr(c.error));
    EXPECT_THAT(err, HasSubstr(key_file.string()));
  }
}

TEST_F(ReleaseTool, KeygenWritesAPrivateSeedAndNeverOverwritesAKey) {
  const fs::path key_file = dir_ / "release-key.hex";
  auto [code, out, err] = command({"keygen", key_file.string()});
  ASSERT_EQ(code, 0) << err;
  const std::string seed = test_support::read_file(key_file);
  EXPECT_THAT(seed, MatchesRegex("[0-9a-f]{64}\n"));
  // perms::all masks off the set-id and sticky bits, so only the 0600 permission bits are
  // compared.
  EXPECT_EQ(fs::status(key_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  auto key = SigningKey::from_hex(seed);
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(out, key->public_key_hex() + "\n");
  // pubkey on the written file must print the same public key.
  EXPECT_EQ(std::get<1>(command({"pubkey", "--key", key_file.string()})), out);

  // A second keygen on the same path fails with EEXIST's message and leaves the first seed in
  // place.
  auto [again, again_out, again_err] = command({"keygen", key_file.string()});
  EXPECT_EQ(again, 1);
  EXPECT_THAT(again_err, HasSubstr("File exists"));
  EXPECT_EQ(test_support::read_file(key_file), seed) << "the first key is kept";
}

TEST_F(ReleaseTool, PackKeepsThePermissionBitsAndTheFolders) {
  const fs::path release = dir_ / "release";
  // exec is 0755 and data is 0644, matching the modes expected in the archive.
  const auto exec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                    fs::perms::others_exec;
  const auto data = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  write(release / "agent" / "qor-agent", "agent", exec);
  write(release / "agent" / "qor-updater", "updater", exec);
  write(release / "qor_client", "client", exec);
  write(release / "share" / "readme.txt", "read me", data);
  fs::create_directories(release / "empty");
  // Folders get 0755 explicitly, so their entries do not depend on the umask.
  for (const char* folder : {"agent", "empty", "share"}) fs::permissions(release / folder, exec);
  auto packed = pack_folder(release, ReleaseRecord{"qor", "linux", "2.0.0"}, dir_ / "release.zip");
  ASSERT_TRUE(packed.ok()) << packed.error().to_string();
  // Four files plus release.json; the three folders are entries but are not counted.
  EXPECT_EQ(*packed, 5);

  int code = 0;
  zip_t* archive = zip_open((dir_ / "release.zip").c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(archive, nullptr);
  std::map<std::string, std::pair<unsigned, std::string>> entries;  // name → mode, content
  ASSERT_GT(zip_get_num_entries(archive, 0), 0);
  // Index 0 must be the record, whatever the sorted folder order.
  EXPECT_STREQ(zip_get_name(archive, 0, 0), "release.json") << "the record comes first";
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string name = zip_get_name(archive, index, 0);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    ASSERT_EQ(zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes), 0);
    EXPECT_EQ(opsys, ZIP_OPSYS_UNIX) << name;
    std::string content;
    if (!name.ends_with("/")) {
      zip_stat_t st;
      zip_stat_index(archive, index, 0, &st);
      content.resize(st.size);
      zip_file_t* file = zip_fopen_index(archive, index, 0);
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(zip_fread(file, content.data(), content.size()), static_cast<zip_int64_t>(content.size()));
      zip_fclose(file);
    }
    // The upper 16 bits hold the Unix mode; 07777 drops the file type, so 0100755 reads as 0755.
    entries[name] = {(attributes >> 16) & 07777, content};
  }
  zip_close(archive);
  const std::map<std::string, std::pair<unsigned, std::string>> expected = {
      {"agent/", {0755, ""}},          {"agent/qor-agent", {0755, "agent"}}, {"agent/qor-updater", {0755, "updater"}},
      {"empty/", {0755, ""}},          {"qor_client", {0755, "client"}},     {"share/", {0755, ""}},
      {"share/readme.txt", {0644, "read me"}},
      {"release.json", {0644, "{\"product\":\"qor\",\"platform\":\"linux\",\"version\":\"2.0.0\"}\n"}},
  };
  EXPECT_EQ(entries, expected);
}

TEST_F(ReleaseTool, PackRefusesALink) {
  const fs::path release = dir_ / "release";
  write(release / "qor_client", "client", fs::perms::owner_all);
  // The link points outside the folder; pack_folder must refuse it rather than pack its target.
  fs::create_symlink("/etc/passwd", release / "passwd");
  auto packed = pack_folder(release, ReleaseRecord{"qor", "linux", "2.0.0"}, dir_ / "release.zip");
  ASSERT_FALSE(packed.ok());
  EXPECT_THAT(packed.error().to_string(), HasSubstr("a symbolic link cannot be packed"));
  // The writer was dropped without close(), so libzip never created the file.
  EXPECT_FALSE(fs::exists(dir_ / "release.zip")) << "no half archive is left";
}

TEST_F(ReleaseTool, PackWritesARecordOnlyFromAVersionAndAPlatformItKnows) {
  write(dir_ / "release" / "qor_client", "client", fs::perms::owner_all);
  const std::string folder = (dir_ / "release").string();
  const std::string zip = (dir_ / "release.zip").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* error;
  };
  // Missing or repeated options are usage errors (code 2). A value that parses but breaks the
  // version or platform rule is a failure (code 1). In every case no archive appears.
  const std::vector<Case> cases = {
      {"no version", {"pack", "--platform", "linux", folder, zip}, 2, "usage:"},
      {"no platform", {"pack", "--version", "2.0.0", folder, zip}, 2, "usage:"},
      {"version twice", {"pack", "--version", "2", "--version", "3", "--platform", "linux", folder, zip}, 2, "usage:"},
      {"a line break in the version", {"pack", "--version", "2.0\nx", "--platform", "linux", folder, zip}, 1,
       "version must match [0-9A-Za-z.+-]{1,64}"},
      {"another platform", {"pack", "--version", "2.0.0", "--platform", "macos", folder, zip}, 1,
       "platform must be linux or windows: macos"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [code, out, err] = command(c.args);
    EXPECT_EQ(code, c.code);
    EXPECT_THAT(err, HasSubstr(c.error));
    EXPECT_FALSE(fs::exists(zip));
  }
  // A folder that already has a record of its own would give the package two.
  write(dir_ / "release" / "release.json", "{}", fs::perms::owner_all);
  // windows is a known platform, so only the existing record can stop this pack.
  auto [code, out, err] = command({"pack", "--version", "2.0.0", "--platform", "windows", folder, zip});
  EXPECT_EQ(code, 1);
  EXPECT_THAT(err, HasSubstr("the folder already holds release.json"));
  EXPECT_FALSE(fs::exists(zip));
}

TEST_F(ReleaseTool, TheProgramPacksAndSignsAsTheReleaseEngineerRunsIt) {
  write(dir_ / "release" / "qor_client", "client", fs::perms::owner_all);
  // Runs the built program as a separate process and collects its exit status, standard output and
  // standard error.
  auto run = [](const std::vector<std::string>& args) {
    auto child = process::ChildProcess::spawn(QOR_RELEASE_EXE, args);
    EXPECT_TRUE(child.ok()) << child.error().to_string();
    auto done = process::run_to_end(*child);
    EXPECT_TRUE(done.ok());
    return std::move(done).value();
  };
  auto keygen = run({"keygen", (dir_ / "key.hex").string()});
  ASSERT_EQ(keygen.status.code, 0) << keygen.err;
  ASSERT_EQ(run({"pack", "--version", "2.0.0", "--platform", "windows", (dir_ / "release").string(),
                 (dir_ / "release.zip").string()})
                .status.code,
            0);
  auto sign = run({"sign", (dir_ / "release.zip").string(), "--key", (dir_ / "key.hex").string()});
  ASSERT_EQ(sign.status.code, 0) << sign.err;
  ASSERT_FALSE(sign.out.empty());
  EXPECT_EQ(sign.out.back(), '\n');
  // The only line break is the last character, so the JSON sits on one line.
  EXPECT_EQ(sign.out.find('\n'), sign.out.size() - 1) << "one line";
  auto doc = json::parse(sign.out);
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(doc->is_object());
  EXPECT_EQ(doc->size(), 2U);
  const std::string package = test_support::read_file(dir_ / "release.zip");
  const auto sig = from_hex(doc->at("sig").get<std::string>());
  // keygen prints the 64-character public key and a line break; substr drops the line break.
  const auto pub = from_hex(keygen.out.substr(0, 64));
  ASSERT_EQ(sig.size(), 64U);
  EXPECT_EQ(crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(package.data()),
                                        package.size(), pub.data()),
            0);
  // Without --key, sign does not match its shape and falls through to usage.
  EXPECT_EQ(run({"sign", (dir_ / "release.zip").string()}).status.code, 2) << "no key: usage";
}

}  // namespace
}  // namespace qor::release
