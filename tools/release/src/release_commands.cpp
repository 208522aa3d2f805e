/*
 * Dispatches the four qor-release commands. parse splits the arguments after the command word into
 * options and positionals. run_release_command then accepts a command only in its exact shape and
 * calls the key, packing and signing code. Any other shape prints the usage and returns 2, and a
 * failure inside a command prints one line and returns 1.
 */
#include "release_commands.h"

#include <optional>

#include "package_builder.h"
#include "package_signature.h"
#include "release_record.h"
#include "signing_key.h"
#include "utf8_path.h"

namespace qor::release {
namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  qor-release keygen {key file}\n"
    "  qor-release pubkey --key {key file}\n"
    "  qor-release pack --version {version} --platform linux|windows {folder} {out.zip}\n"
    "  qor-release sign {package} --key {key file}\n";

int usage(std::ostream& err) {
  err << kUsage;
  return 2;
}

int failed(std::ostream& err, const std::string& command, const Error& error) {
  err << "qor-release " << command << ": " << error.to_string() << "\n";
  return 1;
}

// "--key {file}", "--version {v}", "--platform {p}" (each at most once) and the
// positional arguments around them.
struct Parsed {
  std::vector<std::string> positional;
  std::optional<std::string> key;
  std::optional<std::string> version;
  std::optional<std::string> platform;
  bool ok = true;
  // True when neither --version nor --platform was given; each command checks --key separately.
  [[nodiscard]] bool only_key() const { return !version && !platform; }
};

// Starts at 1 to skip the command word. An option takes the next argument as its value, whatever
// that argument is. A repeated option, an option at the very end or an unknown "--" word marks the
// result not ok. Example: sign pkg --key k gives positional {pkg} and key k.
Parsed parse(const std::vector<std::string>& args) {
  Parsed parsed;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::optional<std::string>* option = args[i] == "--key"        ? &parsed.key
                                         : args[i] == "--version"  ? &parsed.version
                                         : args[i] == "--platform" ? &parsed.platform
                                                                   : nullptr;
    if (option != nullptr) {
      if (i + 1 >= args.size() || option->has_value()) {
        parsed.ok = false;
        return parsed;
      }
      *option = args[++i];
    } else if (args[i].starts_with("--")) {
      parsed.ok = false;
      return parsed;
    } else {
      parsed.positional.push_back(args[i]);
    }
  }
  return parsed;
}

}  // namespace

int run_release_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usage(err);
  const std::string& command = args.front();
  const Parsed p = parse(args);
  if (!p.ok) return usage(err);

  // keygen takes its key file as a positional and refuses --key.
  if (command == "keygen" && p.positional.size() == 1 && !p.key && p.only_key()) {
    auto key = SigningKey::generate();
    if (!key) return failed(err, command, key.error());
    if (auto written = key->write_file(path_from_text(p.positional[0])); !written) {
      return failed(err, command, written.error());
    }
    out << key->public_key_hex() << "\n";
    return 0;
  }
  if (command == "pubkey" && p.positional.empty() && p.key && p.only_key()) {
    auto key = SigningKey::read_file(path_from_text(*p.key));
    if (!key) return failed(err, command, key.error());
    out << key->public_key_hex() << "\n";
    return 0;
  }
  // Version and platform are checked before pack_folder runs, so a bad value never creates an
  // archive.
  if (command == "pack" && p.positional.size() == 2 && !p.key && p.version && p.platform) {
    if (!is_version_text(*p.version)) return failed(err, command, Error(std::string(kVersionTextRule)));
    if (!is_release_platform(*p.platform)) {
      return failed(err, command, Error("platform must be linux or windows: " + *p.platform));
    }
    const ReleaseRecord record{std::string(kReleaseProduct), *p.platform, *p.version};
    auto packed = pack_folder(path_from_text(p.positional[0]), record, path_from_text(p.positional[1]));
    if (!packed) return failed(err, command, packed.error());
    // The summary goes to err, which leaves out empty for pack.
    err << "packed " << *packed << " files into " << p.positional[1] << "\n";
    return 0;
  }
  if (command == "sign" && p.positional.size() == 1 && p.key && p.only_key()) {
    auto key = SigningKey::read_file(path_from_text(*p.key));
    if (!key) return failed(err, command, key.error());
    auto signature = sign_package(path_from_text(p.positional[0]), *key);
    if (!signature) return failed(err, command, signature.error());
    out << signature_json(*signature) << "\n";
    return 0;
  }
  // This also covers a known command with the wrong arguments, such as sign without --key.
  return usage(err);
}

}  // namespace qor::release
