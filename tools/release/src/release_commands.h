// The command line of qor-release, what a release engineer runs on the build machine:
//   qor-release keygen {key file}              a new key pair: the seed into the new key
//                                              file, the public key on standard output
//   qor-release pubkey --key {key file}        the public key of a key file
//   qor-release pack --version {v} --platform linux|windows {folder} {out.zip}
//                                              the release folder as a package, with
//                                              its release record (release.json)
//   qor-release sign {package} --key {key file}
//                                              {"sha256": …, "sig": …} for update.apply
// Written against streams, so the tests run it in-process as well as the real program.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qor::release {

// The exit code: 0 on success, 1 on a failure (explained on `err`), 2 on a usage error.
int run_release_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qor::release
