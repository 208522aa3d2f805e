#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include <grp.h>

#include "user_account.h"

namespace qor::users {

namespace {

Result<UserAccount> from_lookup(int rc, const passwd* found, const std::string& what) {
  if (found == nullptr) {
    return Error(rc != 0 ? errno_text(rc) : "no such user").context("look up user " + what);
  }
  return UserAccount{found->pw_uid, found->pw_gid, found->pw_dir ? found->pw_dir : "",
                     found->pw_name ? found->pw_name : "", found->pw_shell ? found->pw_shell : ""};
}

std::vector<char> lookup_buffer() {
  const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  return std::vector<char>(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
}

}  // namespace

Result<UserAccount> find_user(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  auto buf = lookup_buffer();
  const int rc = getpwuid_r(uid, &entry, buf.data(), buf.size(), &found);
  return from_lookup(rc, found, "uid " + std::to_string(uid));
}

Result<UserAccount> find_user(const std::string& name_or_uid) {
  uid_t uid = 0;
  const char* end = name_or_uid.data() + name_or_uid.size();
  if (!name_or_uid.empty() && std::from_chars(name_or_uid.data(), end, uid).ptr == end) {
    return find_user(uid);
  }
  passwd entry{};
  passwd* found = nullptr;
  auto buf = lookup_buffer();
  const int rc = getpwnam_r(name_or_uid.c_str(), &entry, buf.data(), buf.size(), &found);
  return from_lookup(rc, found, name_or_uid);
}

Result<std::vector<gid_t>> groups_of(const UserAccount& user) {
  std::vector<gid_t> groups(32);
  for (;;) {
    int count = static_cast<int>(groups.size());
    if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<std::size_t>(count));
      return groups;
    }
    // Too small: count now says how many there are.
    if (count <= static_cast<int>(groups.size())) return Error("getgrouplist failed").context("groups of " + user.name);
    groups.resize(static_cast<std::size_t>(count));
  }
}

}  // namespace qor::users
