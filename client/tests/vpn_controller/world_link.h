// The other side of a link, for tests that watch what leaves this machine while the
// kill-switch should hold: a network namespace of the test's own ("world") joined to
// this process's namespace by a veth pair, where a UDP service counts the datagrams that
// arrive, and senders in this namespace that send it one datagram every 20 ms.
//
// This binary runs in a namespace of its own (loopback only) and the kill-switch it
// engages closes only that one; WorldLink refuses to build the link anywhere else, so a
// test run by hand in the machine's own namespace skips instead of closing it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "netns.h"

namespace qor::vpn::test {

class WorldLink {
 public:
  // Empty, with `why` set, when this process is not root or not alone in its namespace.
  static std::unique_ptr<WorldLink> make(std::string& why);
  ~WorldLink();
  WorldLink(const WorldLink&) = delete;
  WorldLink& operator=(const WorldLink&) = delete;

  // Datagrams that reached the world's counting service so far.
  [[nodiscard]] int arrived() const;

  // A process of `uid` in this namespace sending the world's counting service a datagram
  // every 20 ms, at most 3000 of them (a minute), until destroyed.
  class Sender {
   public:
    Sender(uid_t uid, gid_t gid);
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

   private:
    pid_t pid_ = -1;
  };

 private:
  WorldLink() = default;

  std::unique_ptr<agent::testing_support::Netns> world_;
  std::unique_ptr<agent::testing_support::Echo> echo_;
};

}  // namespace qor::vpn::test
