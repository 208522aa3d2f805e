/*
 * Creates a throwaway certificate chain by running the openssl program three times: a self-signed
 * authority, a key and signing request for host, then the authority signing that request with a
 * subjectAltName for host and server-auth usage. All files stay in dir and any failing step
 * throws.
 */
#include "test_pki.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "child_process.h"

namespace qor::agent::update_testing {

namespace fs = std::filesystem;

namespace {

void openssl(const std::vector<std::string>& args) {
  process::SpawnOptions options;
  // Lets "openssl" be found through PATH.
  options.search_path = true;
  auto child = process::ChildProcess::spawn("openssl", args, options);
  if (!child) throw std::runtime_error(child.error().to_string());
  auto run = process::run_to_end(*child);
  if (!run) throw std::runtime_error(run.error().to_string());
  // A non-zero exit throws with the subcommand and its stderr, e.g. "openssl req: ...".
  if (run->status.code != 0) throw std::runtime_error("openssl " + args.front() + ": " + run->err);
}

}  // namespace

TestPki make_test_pki(const fs::path& dir, const std::string& host) {
  fs::create_directories(dir);
  TestPki pki{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  const fs::path ca_key = dir / "ca.key";
  const fs::path csr = dir / "server.csr";
  const fs::path ext = dir / "server.ext";
  // -nodes leaves the keys unencrypted, so the server can load them without a passphrase;
  // certificates last two days.
  openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
           ca_key.string(), "-out", pki.ca_cert.string(), "-days", "2", "-subj", "/CN=qor update test CA",
           "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
  openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
           pki.server_key.string(), "-out", csr.string(), "-subj", "/CN=" + host});
  // TLS clients match the host against subjectAltName; the temporary stream closes the file before
  // the signing step reads it.
  std::ofstream(ext) << "subjectAltName=DNS:" << host << "\nextendedKeyUsage=serverAuth\n";
  // -CAcreateserial writes a serial file beside the authority's certificate.
  openssl({"x509", "-req", "-in", csr.string(), "-CA", pki.ca_cert.string(), "-CAkey", ca_key.string(),
           "-CAcreateserial", "-out", pki.server_cert.string(), "-days", "2", "-extfile", ext.string()});
  return pki;
}

}  // namespace qor::agent::update_testing
